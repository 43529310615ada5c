#pragma once

#include "send_receive_massage_control.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

namespace KavroFirmwareUpdata {

class MySlider;

// The LQ350 window's advanced page: mute, headphone volume and mic gain (mirrored with the basic
// page), the EQ mode, and the limiter and compressor with their on/off boxes and thresholds.
// Threshold steps prepare the pending frame for the window's poll; EQ and switches are queued at
// once; mute reaches the device through the basic page.
class lq350_rightview : public QWidget
{
    Q_OBJECT
public:
    // send_last_timer after a step of this page's sliders
    static constexpr int kSendLastMs = 40;
    static constexpr int kLimiterRange = 40;
    static constexpr int kCompressorRange = 80;

    explicit lq350_rightview(QWidget *parent = nullptr);
    ~lq350_rightview() override;

    void initUI();
    // the full read's values
    void refreshValues(int mute, int headphone, int micGain, int eq, int limiterSwitch, int limiterThreshold,
                       int compressorSwitch, int compressorThreshold);
    // a report of the device (op 3): bytes 6 and 8
    void applyDevicePush(uint8_t id, int value);
    // the window's page switch: both dynamics off, thresholds at 0 dB and dimmed; the sliders
    // also disabled when asked
    void resetDynamics(bool disableSliders);

    // the threshold slider's position and label text of a device threshold
    static int limiterPositionOf(int threshold) { return (threshold - 2000) / 10 + kLimiterRange; }
    static int compressorPositionOf(int threshold) { return (threshold - 2000) / 10 + kCompressorRange; }
    static QString thresholdText(int threshold) { return QString::number((threshold - 2000) / 10) + QStringLiteral("dB"); }

    QCheckBox *mute_box = nullptr;
    MySlider *headphone_slider = nullptr;
    QLabel *headphone_value_label = nullptr;
    MySlider *mic_gain_slider = nullptr;
    QLabel *mic_gain_value_label = nullptr;
    QList<QLabel *> level_bars; // green, orange, red
    QLabel *eq_strip = nullptr;
    QList<QPushButton *> eq_buttons; // "200".."203"
    QStringList eq_mode_names;
    QLabel *eq_mode_label = nullptr;
    QString eq_mode_key;
    QList<QCheckBox *> switch_boxes;     // limiter, compressor
    QList<QLabel *> dynamics_name_labels; // hidden
    QList<MySlider *> threshold_sliders; // limiter, compressor
    QList<QLabel *> threshold_labels;    // limiter, compressor
    QLabel *mask_label = nullptr;

public slots:
    void mute_btn_click(int state);
    void change_eq();
    void headsetVolume_eq_chanege_value(int value);
    void headsetVolume_release_value(int value);
    void micgain_eq_chanege_value(int value);
    void micgain_release_value(int value);
    void change_limiter_comp(int value);
    void limiter_comp_release_value(int value);
    void isopen_btn_click(int state);
    void handleTimeout();

private:
    void showEq(int index);

    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
