/*
 * Callers push the model, ASIO details, names, volumes and mutes into this panel through setters,
 * and learn of changes through its signals. Firmware versions for PC and OTG arrive separately,
 * through two slots. The pages, tabs and labels are held as plain pointers, which free nothing by
 * themselves.
 */
#pragma once

#include "velmorixcustomlibrary.h"
#include "velmorixcustomlibrary_global.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <QWidget>

// These stay outside the namespace on purpose of lookup: declared inside VelmorixCustomLibrary,
// the same names would denote different classes and the member pointers would change type.
class ASIOWidget;
class KnobControlWidgetBase;
class QLabel;
class QPushButton;
class StereoInputWidget;

namespace VelmorixCustomLibrary {

// The device settings panel: knob control, ASIO and (N6) stereo input pages behind a row of tabs.
// It holds no HID link of its own: its setters write through the knob page's manager.
class VELMORIXCUSTOMLIBRARY_EXPORT MainParameterSettingWidget : public QWidget
{
    Q_OBJECT
public:
    enum MuteInterface {
        FirstMuteInterface = 0,
        OtherMuteInterface = 1,
    };

    // Returned by value, so editing a copy leaves the panel untouched. The sample rate is an index
    // here but a double in samplingRateChanged, so the two cannot be interchanged.
    struct ParameterSettings
    {
        int sampleRateIndex = 0;
        int bufferSizeIndex = 0;
        bool asioStatusDisplay = false;
        bool safeMode = false;
        bool stereoBind = false;
    };

    static constexpr int kWidth = 780;
    static constexpr int kHeight = 500;
    static constexpr int kDragAreaHeight = 40;

    explicit MainParameterSettingWidget(QWidget *parent = nullptr);
    ~MainParameterSettingWidget() override;

    void setDeviceModel(DeviceModel model);
    DeviceModel deviceModel() const;
    void setASIOInfo(QMap<QString, QVariant> info);
    void setchannelName(bool first, const QString &name);
    void closeMicMonitor(bool close);
    void setMic2OTGRecVol(qint16 volume);
    void setOTGMonitorVol(qint16 volume);
    void setMicMute(MuteInterface which, bool mute);
    ParameterSettings getCurrentSettings() const;

signals:
    void stereoBindStatusChanged(bool isBind);
    void samplingRateChanged(double);
    void ASIOBufferMapChanged(int);
    void safeModeStatusChanged(bool status);
    void ASIOLatencyStatusChanged(bool status);

public slots:
    void solt_selectBtnClicked();
    void onPCFirmwareVersionReceived(QString version);
    void onOTGFirmwareVersionReceived(QString version);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUI();
    void retranslateUi();
    void checkAndUpdateVisibility();
    bool checkVersionString(const QString &version);
    bool isFirmwareVersionValid();
    void updateKnobControlVisibility();
    void selectTab(int index);
    // Both arguments are unsigned 16-bit. A negative qint16 volume passed as the value wraps
    // modulo 65536, so -1 becomes 65535.
    void writeParameter(quint16 id, quint16 value);
    QPushButton *makeTab(const QString &name, const QRect &geometry);

    QList<QPushButton *> m_tabButtons;
    QPushButton *m_closeButton = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
    KnobControlWidgetBase *m_knobPage = nullptr;
    StereoInputWidget *m_stereoPage = nullptr;
    ASIOWidget *m_asioPage = nullptr;
    QLabel *m_titleLabel = nullptr;
    DeviceModel m_model = N6;
    QString m_pcFirmwareVersion;
    QString m_otgFirmwareVersion;
    // A flag beside each string can tell a version that has not arrived from one that arrived
    // empty.
    bool m_pcVersionReceived = false;
    bool m_otgVersionReceived = false;
    bool m_knobControlVisible = true;
    QWidget *m_tabBar = nullptr;
};

} // namespace VelmorixCustomLibrary
