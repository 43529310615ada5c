#pragma once

#include "send_receive_massage_control.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace KavroFirmwareUpdata {

class MySlider;

// The RV200 window's basic page: mute, input level, headphone volume, monitor mix, tone and
// pickup distance. Slider moves only prepare the pending frame and record the value for the
// window's send-on-change poll; button choices are queued at once.
class rv200_leftview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kResendMs = 40;

    explicit rv200_leftview(QWidget *parent = nullptr);

    void initUI();
    // the full read's values; nothing is sent and the maps are not touched
    void refresh_page(int mute, int mixRaw, int tone, int distance, int headphone);
    // a report of the device (op 3)
    void receive_param(uint8_t key, int value);

    // the monitor-mix slider's position of a device value
    static int mixOf(int raw);

    QString selected_distance;
    QString selected_tone;
    int last_value = 0;
    int last_kind = 0; // 1 headphone volume, 2 monitor mix

    QLabel *mask_label = nullptr;
    QCheckBox *mute_box = nullptr;
    MySlider *headphone_slider = nullptr;
    QLabel *headphone_value_label = nullptr;
    MySlider *mix_slider = nullptr;
    QList<QLabel *> level_bars; // green, orange, red
    QLabel *tone_strip = nullptr;
    QPushButton *legacy_button = nullptr;
    QList<QPushButton *> tone_buttons; // "dichen", "ziran", "mingliang"
    QLabel *distance_picture = nullptr;
    QLabel *distance_range_label = nullptr;
    QLabel *distance_strip = nullptr;
    QList<QPushButton *> distance_buttons;
    QTimer *resend_timer = nullptr;

public slots:
    void mic_chanege_value(int value);
    void mix_release_value(int value);
    void headsetVolume_eq_chanege_value(int value);
    void headsetVolume_release_value(int value);
    void change_yinse();
    void change_yuanzhongjin();
    void mute_btn_click(int state);
    void handleTimeout();

private:
    void setMixLook(int value);
    void showDistance(const QString &name);

    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
