#pragma once

#include "send_receive_massage_control.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace KavroFirmwareUpdata {

class MySlider;

// The RV200 window's compressor panel, covering the window with rounded corners: threshold,
// release, attack, ratio and maximum gain, a reset to the defaults and a confirm that closes it.
// Slider moves prepare the pending frame for the window's send-on-change poll; the reset is queued
// at once.
class rv200_yasuoqi_view : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kResendMs = 40;
    // a release keeps re-preparing its value this long, and confirm blocks this long
    static constexpr int kReleaseLoopMs = 40;
    static constexpr int kConfirmSleepMs = 40;
    static constexpr int kCornerRadius = 12;

    explicit rv200_yasuoqi_view(QWidget *parent = nullptr);

    void initUI();
    // the sliders and their texts, in slider order (compressor_values is not touched)
    void set_values(int threshold, int release, int attack, int ratio, int gain);

    QList<QLabel *> value_labels; // slider order
    QList<MySlider *> sliders;    // "100" threshold, "101" release, "102" attack, "103" ratio, "104" gain
    QLabel *title_label = nullptr;
    QList<QLabel *> caption_labels; // the four grid captions
    QList<QPushButton *> buttons;   // reset, confirm
    QTimer *resend_timer = nullptr;
    int last_value = 0;
    int last_kind = 0; // 1 to 5: the slider's row plus one

signals:
    void close_yasuoqi_view();

public slots:
    void hide_click();
    void slider_chanege_value(int value);
    void slider_release_value(int value);
    void reset_click();
    void confirm_click();
    void handleTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // the kind's builder; false for any other kind
    bool prepare(int kind, int value);
    void prepareAndRecord(int kind, int value);
    void showValue(int row, int value);

    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
