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
class QTimer;

namespace KavroFirmwareUpdata {

class MySlider;

// The RV200 window's advanced page: mute, input level, headphone volume, monitor mix, EQ mode,
// mic gain, and the limiter and compressor with their threshold sliders, on/off boxes and detail
// buttons. Slider moves prepare the pending frame and record the value for the window's
// send-on-change poll; the EQ buttons and the on/off boxes queue at once; the mute goes to the
// device through the basic page.
class rv200_rightview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kResendMs = 40;

    explicit rv200_rightview(QWidget *parent = nullptr);

    void initUI();
    // the full read's values as the device reported them (the three thresholds and the mix as
    // 16-bit device values)
    void refresh_page(int mute, int mixValue, int eqMode, int micGain, int limiterThresholdValue,
                      int compressorThresholdValue, int limiterOn, int compressorOn, int headphone);
    // a report of the device (op 3)
    void receive_param(uint8_t idLow, int value);
    // the stored thresholds again after a panel closed
    void load_xianfuqi_data();
    void load_yasuoqi_data();

    QCheckBox *mute_box = nullptr;
    MySlider *headphone_slider = nullptr;
    MySlider *mix_slider = nullptr;
    QLabel *eq_strip = nullptr;
    QList<QPushButton *> eq_buttons; // object names "200" to "203"
    QList<QLabel *> level_bars;      // green, orange, red
    QLabel *headphone_value_label = nullptr;
    QLabel *mask_label = nullptr;
    QList<QLabel *> value_labels;       // mic gain, limiter threshold, compressor threshold
    QList<MySlider *> dyn_sliders;      // same order
    QList<QCheckBox *> switch_boxes;    // limiter, compressor
    QList<QPushButton *> detail_buttons; // limiter, compressor
    QStringList eq_mode_names;
    QLabel *eq_mode_label = nullptr;
    QString eq_mode_key;
    QTimer *resend_timer = nullptr;
    int last_value = 0;
    // 1 headphone, 2 monitor mix, 3 mic gain, 4 limiter threshold, 5 compressor threshold
    int last_kind = 0;

signals:
    // 1 the limiter panel, 2 the compressor panel
    void show_limitOrcomp_view(int kind);
    void WH70_timer_out();

public slots:
    void change_eq();
    void headsetVolume_eq_chanege_value(int value);
    void headsetVolume_release_value(int value);
    void mic_eq_chanege_value(int value);
    void slider_release_value(int value);
    void hunyin_chanege_value(int value);
    void hunyin_release_value(int value);
    void select_btn_click();
    void isopen_btn_click(int state);
    void mute_btn_click(int state);
    void headsetVolume_eq_press_value();
    void handleTimeout();

private:
    void showEqMode(int mode);
    void setMixLook(int value);
    void prepareAndRecord(int kind, int value);
    // the limiter (0) or compressor (1) row switched on or off
    void showDynamicsSwitch(int row, bool on, bool touchEnabled);

    QLabel *mute_caption = nullptr;
    QLabel *headphone_caption = nullptr;
    QLabel *mix_caption = nullptr;
    QLabel *eq_caption = nullptr;
    QLabel *mic_gain_caption = nullptr;
    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
