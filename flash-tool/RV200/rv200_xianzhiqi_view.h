#pragma once

#include "send_receive_massage_control.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace KavroFirmwareUpdata {

class MySlider;

// The RV200 window's limiter panel, covering the window: threshold, attack and release, a reset
// to the defaults and a confirm that closes it. Slider moves prepare the pending frame for the
// window's send-on-change poll; the reset is queued at once.
class rv200_xianzhiqi_view : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kResendMs = 40;
    // confirm blocks the GUI thread this long before it hides the panel
    static constexpr int kConfirmSleepMs = 40;
    // the threshold slider's position is its dB value plus this offset
    static constexpr int kThresholdOffset = 40;

    explicit rv200_xianzhiqi_view(QWidget *parent = nullptr);

    void initUI();
    // the texts again in the translator's current language
    void retranslate_ui();
    // the sliders and their texts (limiter_values is not touched)
    void set_values(int threshold, int attack, int release);

    QLabel *title_label = nullptr;
    QList<QLabel *> caption_labels; // threshold, attack, release
    QList<QLabel *> value_labels;   // same order
    QList<MySlider *> sliders;      // same order
    QList<QPushButton *> buttons;   // reset, confirm
    QTimer *resend_timer = nullptr;
    int last_value = 0;
    int last_kind = 0; // 1 threshold, 2 attack, 3 release

signals:
    void close_xianfuqi_view();

public slots:
    void hide_click();
    void xianfu_chanege_value(int value);
    void xianfu_release_value(int value);
    void qidong_chanege_value(int value);
    void qidong_release_value(int value);
    void huifu_chanege_value(int value);
    void huifu_release_value(int value);
    void reset_click();
    void confirm_click();
    void handleTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void change(int kind, int value);
    void prepareAndRecord(int kind, int value);
    void showValue(int kind, int value);

    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
