#pragma once

#include "common_funtion.h"
#include "send_receive_massage_control.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace KavroFirmwareUpdata {

class MySlider;

// The LQ350 window's basic page: mute, headphone volume, mic gain, tone and the RGB light.
// Slider steps only prepare the pending frame and record the value for the window's
// send-on-change poll (send_last_timer prepares the last one again); mute, tone, light switch and
// colour are queued at once. Mute, headphone and mic gain are mirrored into the advanced page.
class lq350_leftview : public QWidget
{
    Q_OBJECT
public:
    // send_last_timer after a step of this page's sliders
    static constexpr int kSendLastMs = 20;
    static constexpr int kColourCount = 8;
    static constexpr int kColourMarkerY = 192;

    explicit lq350_leftview(QWidget *parent = nullptr);
    ~lq350_leftview() override;

    void initUI();
    // the full read's values, every control set with its signals blocked (nothing is sent)
    void refreshValues(int mute, int headphone, int micGain, int tone, int lightSwitch, int brightness, int colour);
    // a report of the device (op 3): bytes 6, 8, 10 and 12
    void applyDevicePush(uint8_t id, int value, int byte10, int byte12);

    QString selected_tone;

    QCheckBox *mute_box = nullptr;
    MySlider *headphone_slider = nullptr;
    QLabel *headphone_value_label = nullptr;
    MySlider *mic_gain_slider = nullptr;
    QLabel *mic_gain_value_label = nullptr;
    QList<QLabel *> level_bars; // green, orange, red
    QLabel *tone_strip = nullptr;
    QList<QPushButton *> tone_buttons; // "dichen", "ziran", "mingliang"
    QPushButton *legacy_button = nullptr;
    QLabel *top_mask = nullptr;
    QLabel *light_section = nullptr;
    QLabel *light_switch_label = nullptr;
    QList<QPushButton *> light_switch_buttons; // off "200", on "201"
    MySlider *brightness_slider = nullptr;
    QLabel *brightness_value_label = nullptr;
    QList<QCheckBox *> colour_boxes;
    QButtonGroup *colour_group = nullptr;
    QCheckBox *colour_marker = nullptr;
    QLabel *light_off_mask = nullptr;
    QLabel *light_mask = nullptr;

public slots:
    void mute_btn_click(int state);
    void change_yinse();
    void headsetVolume_eq_chanege_value(int value);
    void headsetVolume_release_value(int value);
    void micgain_eq_change_value(int value);
    void micgain_release_value(int value);
    void light_change_value(int value);
    void light_release_value(int value);
    void light_switch_click();
    void rgb_btn_click(bool checked);
    void handleTimeout();

private:
    void showLightSwitch(bool on);
    void showColour(int index);

    common_funtion style_builder;
    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
