#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWindow;

// The bridge between the QML window and the widget libraries' panels (settings panel, sound
// pad, firmware panel). This first form embeds no panel yet: it keeps the sound pad's
// visibility in the global configuration and accepts every call the window and the mixer make,
// so that the window and the wiring of `main` are complete; the panels come later.
class WidgetContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool soundPadVisible READ soundPadVisible NOTIFY soundPadVisibleChanged)
    Q_PROPERTY(bool firmwareUpdateAvailable READ firmwareUpdateAvailable NOTIFY firmwareVersionChanged)
    Q_PROPERTY(QString currentFirmwareVersion READ currentFirmwareVersion NOTIFY firmwareVersionChanged)

public:
    explicit WidgetContainer(QObject *parent = nullptr);

    bool soundPadVisible() const { return m_soundPadVisible; }
    bool firmwareUpdateAvailable() const { return false; }
    QString currentFirmwareVersion() const { return {}; }

    void setMainWindow(QObject *root);
    void flushPendingOperations() {}
    void applyExitMobileOperations() {}

    // visible: shown or hidden; store: also kept in the global configuration
    Q_INVOKABLE void setSoundPadVisible(bool visible, bool store = true);
    Q_INVOKABLE void restoreSoundPadVisibleFromConfig();
    Q_INVOKABLE void initSoundPadWidget() {}
    Q_INVOKABLE void initSettingWidget() {}
    Q_INVOKABLE void initUpgradeWidget() {}
    Q_INVOKABLE void setSoundPadRect(int, int, int, int) {}
    Q_INVOKABLE void setSoundPadMaskVisible(bool) {}
    Q_INVOKABLE void setSettingVisible(bool) {}
    Q_INVOKABLE void setUpgradeVisible(bool) {}
    Q_INVOKABLE void setHardwareChannelName(bool, QString) {}
    Q_INVOKABLE void setLanguageStyle(bool) {}
    Q_INVOKABLE void forwardDragEnterToSoundPad(int, int) {}
    Q_INVOKABLE void forwardDragMoveToSoundPad(int, int) {}
    Q_INVOKABLE void forwardDropToSoundPad(QList<QUrl>, int, int) {}
    Q_INVOKABLE void forwardDragLeaveToSoundPad() {}
    Q_INVOKABLE void shutdown() {}

signals:
    void soundPadVisibleChanged();
    void firmwareVersionChanged(QString version, bool isUpdate);
    void asioDelayTimeVisible(bool isVisible);
    void safeModeStatusChanged(bool isOpen);
    void currentSampleChanged(double sampleRate);
    void currentBufferSizeChanged(int bufferSize);
    void stereoBindStatusChanged(bool isBind);
    void streamVolumeChanged(int value);
    void chatVolumeChanged(int value);
    void streamMuteStatusChanged(bool streamStatus);
    void chatMuteStatusChanged(bool chatStatus);
    void allMuteStatusChanged(bool allMute);
    void requestAsioInfoUpdated();

public slots:
    void onSoundPadLevelUpdated(double, double) {}
    void onAsionInfoUpdated(QVariantMap) {}
    void onSoundPadChannelInfoUpdated(QVariantMap) {}
    void onConnectDeviceChanged(QString) {}
    void onDevicePidUpdated(int) {}
    void onCloseMicMonitor(bool) {}
    void onCloseOtgMonitor(bool) {}

private:
    bool m_soundPadVisible = true;
};
