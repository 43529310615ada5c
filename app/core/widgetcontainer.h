#pragma once

#include "firmwareupgradewidget.h"
#include "mainparametersettingwidget.h"
#include "mainsoundpadwidget.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QTimer;
class QWindow;

// The bridge between the QML window and the widget libraries' panels: the sound pad embedded as
// a native child of the window, the settings and firmware panels as windows centred over it.
// The panels' signals become this object's signals (wired to the mixer by main); the mixer's
// state reaches the panels through its slots. GUI thread only.
class WidgetContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool soundPadVisible READ soundPadVisible NOTIFY soundPadVisibleChanged)
    Q_PROPERTY(QString currentFirmwareVersion READ currentFirmwareVersion NOTIFY firmwareVersionChanged)
    Q_PROPERTY(bool firmwareUpdateAvailable READ firmwareUpdateAvailable NOTIFY firmwareVersionChanged)

public:
    // a stereo-bind change is passed on once the switch has been still this long
    static constexpr int kBindGuardMs = 1000;

    explicit WidgetContainer(QObject *parent = nullptr);
    ~WidgetContainer() override;

    bool soundPadVisible() const { return m_soundPadVisible; }
    QString currentFirmwareVersion() const { return m_currentFirmwareVersion; }
    bool firmwareUpdateAvailable() const { return m_firmwareUpdateAvailable; }

    void setMainWindow(QObject *root);

    // the panels, for the wiring's tests
    VelmorixCustomLibrary::MainSoundPadWidget *soundPadWidget() const { return m_soundPad; }
    QWidget *soundPadContainer() const { return m_soundPadContainer; }
    VelmorixCustomLibrary::MainParameterSettingWidget *settingWidget() const { return m_settingWidget; }
    VelmorixFirmwareUpgrade::FirmwareUpgradeWidget *upgradeWidget() const { return m_upgradeWidget; }

    Q_INVOKABLE void initWidget();
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void setWidgetRect(int x, int y, int width, int height);
    Q_INVOKABLE void setWidgetVisible(bool isVisble);
    Q_INVOKABLE void initSoundPadWidget();
    Q_INVOKABLE void setSoundPadRect(int x, int y, int width, int height);
    Q_INVOKABLE void setSoundPadVisible(bool isVisble, bool saveConfig = true);
    Q_INVOKABLE void restoreSoundPadVisibleFromConfig();
    Q_INVOKABLE void initSettingWidget();
    Q_INVOKABLE void setSettingRect();
    Q_INVOKABLE void setSettingVisible(bool isVisble);
    Q_INVOKABLE void initUpgradeWidget();
    Q_INVOKABLE void setUpgradeRect();
    Q_INVOKABLE void setUpgradeVisible(bool isVisble);
    Q_INVOKABLE void setSoundPadMaskVisible(bool isVisble);
    Q_INVOKABLE void setHardwareChannelName(bool isLeft, QString name);
    Q_INVOKABLE void forwardDragEnterToSoundPad(int sceneX, int sceneY);
    Q_INVOKABLE void forwardDragMoveToSoundPad(int sceneX, int sceneY);
    Q_INVOKABLE void forwardDropToSoundPad(QList<QUrl> urls, int sceneX, int sceneY);
    Q_INVOKABLE void forwardDragLeaveToSoundPad();
    Q_INVOKABLE void setLanguageStyle(bool isEnglish);
    Q_INVOKABLE void setMicMute(QString channelName, bool isMute);
    Q_INVOKABLE void applyExitMobileOperations();
    Q_INVOKABLE void flushPendingOperations();
    Q_INVOKABLE bool hasPendingOperations();

signals:
    void soundPadVisibleChanged();
    void asioDelayTimeVisible(bool isVisible);
    void safeModeStatusChanged(bool isOpen);
    void currentSampleChanged(double sampleRate);
    void currentBufferSizeChanged(int bufferSize);
    void stereoBindStatusChanged(bool isBind);
    void streamVolumeChanged(int value);
    void chatVolumeChanged(int value);
    void streamMuteStatusChanged(bool streamStatus);
    void chatMuteStatusChanged(bool chatStatus);
    void allMuteStatusChanged(bool chatStatus);
    void firmwareVersionChanged(QString version, bool isUpdate);
    void requestAsioInfoUpdated();

public slots:
    void onSafeModeStatusChanged(bool status);
    void onASIOLatencyStatusChanged(bool isVisible);
    void onCurrentSampleChanged(double curSample);
    void onCurrentBufferSizeChanged(int curBufferSize);
    void onSoundPadLevelUpdated(double leftLevel, double rightLevel);
    void onStereoBindStatusChanged(bool isBind);
    void onStreamVolumeChanged(int value);
    void onChatVolumeChanged(int value);
    void onStreamStatusChanged(bool streamStatus);
    void onChatStatusChanged(bool chatStatus);
    void onSoundPadChannelInfoUpdated(QVariantMap map);
    void onAsionInfoUpdated(QVariantMap asioInfo);
    void onConnectDeviceChanged(QString deviceName);
    void onDevicePidUpdated(int pid);
    void onDeviceUpdateFailed();
    void onFirmwareVersionChanged(QString version, bool isUpdate);
    void onCloseMicMonitor(bool isOpen);
    void onCloseOtgMonitor(bool isOpen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool configuredBindState() const;
    void centreOnMainWindow(QWidget *panel);
    QPoint soundPadPoint(int sceneX, int sceneY) const;
    void sendDeviceModeSettings();
    void countLinkDrop(int status);

    QObject *m_rootObject = nullptr;
    QPointer<QWindow> m_mainWindow;
    QPointer<QWidget> m_soundPadContainer;
    QPointer<VelmorixCustomLibrary::MainSoundPadWidget> m_soundPad;
    QPointer<VelmorixCustomLibrary::MainParameterSettingWidget> m_settingWidget;
    QPointer<VelmorixFirmwareUpgrade::FirmwareUpgradeWidget> m_upgradeWidget;
    bool m_soundPadVisible = true;
    bool m_soundPadMaskVisible = false;
    QVariantMap m_soundPadChannelInfo;
    QVariantMap m_asioInfo;
    int m_devicePid = 0;
    int m_deviceModel = 1;
    QPointer<QTimer> m_bindGuardTimer;
    bool m_pendingBindState = false;
    bool m_shuttingDown = false;
    QString m_lastDeviceName;
    bool m_deviceChanging = false;
    QString m_currentFirmwareVersion;
    bool m_firmwareUpdateAvailable = false;
    // the monitor and OTG settings of the audio mode wait for the new device's HID link and for
    // its model settings (the mixer's first sound pad channel state after the change)
    bool m_modeSettingsPending = false;
    bool m_modelSettingsLoaded = false;
    // The HID side may learn of an unplug after the mixer has seen the device come back: a link
    // still up then is the removed device's, and is trusted again only once it has dropped.
    int m_linkDrops = 0;
    int m_linkDropsAtConnect = 0;
    int m_staleLinkDrops = -1; // the drop count the stale link had; -1 when there is none
};
