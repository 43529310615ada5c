/*
 * Lets the user set the limiter's threshold, attack and release in a panel with a reset and a
 * confirm button. The three change slots meet in change(), which shows the value, stores it in the
 * shared limiter_values, prepares a frame, records it in the shared map and starts a timer for one
 * more preparation. Kinds run from 1 to 3 and list indexes from 0 to 2, so lookups subtract one.
 * initUI() must run before the other methods, which index the widgets it creates.
 */
#include "rv200_xianzhiqi_view.h"

#include "devicestate.h"
#include "myslider.h"
#include "rv200dynamicspanel.h"
#include "rv200look.h"
#include "rv200state.h"
#include "rv200values.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

namespace KavroFirmwareUpdata {

using namespace rv200look;

namespace {

// threshold, attack, release: limiter_values' index is the kind minus one
constexpr int kKinds = 3;
// The map key of each kind, in the same order as limiter_values. "2d" is also written by the
// advanced page's threshold slider, so both share one entry.
constexpr const char *kKeys[kKinds] = {"2d", "2e", "2f"};
// the defaults a reset writes, as slider positions
const QList<int> kLimiterDefaults{40, 100, 200};

} // namespace

rv200_xianzhiqi_view::rv200_xianzhiqi_view(QWidget *parent)
    : QWidget(parent)
    , param_builder(this)
{
    param_builder.hide();
    resend_timer = new QTimer(this);
    connect(resend_timer, &QTimer::timeout, this, &rv200_xianzhiqi_view::handleTimeout);
}

// Paints nothing itself; the panel's look comes from the child widgets made in initUI().
void rv200_xianzhiqi_view::paintEvent(QPaintEvent *)
{
}

void rv200_xianzhiqi_view::initUI()
{
    QLabel *panel = dynamicsPanelFrame(this);
    title_label = dynamicsPanelTitle(panel, 168);

    struct Control
    {
        QPoint at;      // the caption's place; the slider is 35 pixels lower
        int maximum;
        const char *lowScale;
        const char *highScale;
        int highScaleX; // from the slider's left
        void (rv200_xianzhiqi_view::*changed)(int);
        void (rv200_xianzhiqi_view::*released)(int);
    };
    // One row per kind, in the order of kKeys and limiter_values; moving a row would pair a slider
    // with the wrong key and stored value.
    const Control controls[kKinds] = {
        {{60, 98}, 40, "-40dB", "0dB", 320, &rv200_xianzhiqi_view::xianfu_chanege_value,
         &rv200_xianzhiqi_view::xianfu_release_value},
        {{508, 98}, 200, "0ms", "200ms", 310, &rv200_xianzhiqi_view::qidong_chanege_value,
         &rv200_xianzhiqi_view::qidong_release_value},
        {{508, 210}, 500, "0ms", "500ms", 310, &rv200_xianzhiqi_view::huifu_chanege_value,
         &rv200_xianzhiqi_view::huifu_release_value},
    };
    const QList<int> values = limiter_values.get();
    for (int i = 0; i < kKinds; ++i) {
        const Control &control = controls[i];
        const int x = control.at.x();
        const int sliderY = control.at.y() + 35;
        caption_labels.append(panelTextLabel(panel, QString(), {control.at, QSize(168, 24)}));
        auto *slider = new MySlider(panel);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(0, control.maximum);
        slider->setGeometry(x, sliderY, 350, 12);
        applySliderLook(slider, SliderLook::A);
        // Set before the connections below, so opening values are neither prepared nor recorded. A
        // list that is too short gives 0.
        slider->setValue(values.value(i));
        connect(slider, &QSlider::valueChanged, this, control.changed);
        connect(slider, &MySlider::sliderReleasedAt, this, control.released);
        sliders.append(slider);
        value_labels.append(panelTextLabel(panel, QString(), {x + 360, sliderY - 8, 50, 24}));
        // Needs the label appended just above, because showValue() finds it by kind.
        showValue(i + 1, values.value(i));
        panelTextLabel(panel, QLatin1String(control.lowScale), {x, sliderY + 25, 50, 24});
        panelTextLabel(panel, QLatin1String(control.highScale), {x + control.highScaleX, sliderY + 25, 50, 24});
    }

    buttons = dynamicsPanelButtons(panel);
    connect(buttons[0], &QPushButton::clicked, this, &rv200_xianzhiqi_view::reset_click);
    connect(buttons[1], &QPushButton::clicked, this, &rv200_xianzhiqi_view::confirm_click);
    retranslate_ui();
}

// Fills the captions that initUI() leaves empty. It touches only texts, so it can be called again
// after a language change without disturbing the values.
void rv200_xianzhiqi_view::retranslate_ui()
{
    title_label->setText(tr("限制器"));
    caption_labels[0]->setText(tr("限幅阈值"));
    caption_labels[1]->setText(tr("启动时间"));
    caption_labels[2]->setText(tr("恢复时间"));
    buttons[0]->setText(tr("重置"));
    buttons[1]->setText(tr("确认"));
}

// Only the threshold is shifted to decibels; attack and release positions are already
// milliseconds, so 120 reads 120ms.
void rv200_xianzhiqi_view::showValue(int kind, int value)
{
    value_labels[kind - 1]->setText(kind == 1 ? QString::number(value - kThresholdOffset) + QStringLiteral("dB")
                                              : QString::number(value) + QStringLiteral("ms"));
}

// Changes what is shown and nothing else: with the signals blocked, change() doesn't run, and
// limiter_values, the map and the timer stay as they were. A caller that wants the values kept
// must store them itself, as reset_click() does.
void rv200_xianzhiqi_view::set_values(int threshold, int attack, int release)
{
    const int values[kKinds] = {threshold, attack, release};
    for (int i = 0; i < kKinds; ++i) {
        const QSignalBlocker block(sliders[i]);
        sliders[i]->setValue(values[i]);
        showValue(i + 1, values[i]);
    }
}

void rv200_xianzhiqi_view::prepareAndRecord(int kind, int value)
{
    switch (kind) {
    case 1:
        param_builder.prepare_limiter_threshold(value);
        break;
    case 2:
        // The attack slider ends at 200 and fits a byte. The release goes up to 500 and is passed
        // whole.
        param_builder.prepare_limiter_attack(uint8_t(value));
        break;
    case 3:
        param_builder.prepare_limiter_release(value);
        break;
    default:
        // Leaves before the key lookup, where kind 0 would index the table at -1.
        return;
    }
    m_slider_map[QLatin1String(kKeys[kind - 1])] = uint(value);
}

void rv200_xianzhiqi_view::change(int kind, int value)
{
    showValue(kind, value);
    // Stored at once, not on confirm, so the advanced page can read the threshold back whichever
    // way the panel closes.
    storeAt(limiter_values, kind - 1, value);
    last_value = value;
    last_kind = kind;
    prepareAndRecord(kind, value);
    // Each move pushes the second preparation back, so a drag gets one, kResendMs after its last
    // step.
    resend_timer->stop();
    resend_timer->start(kResendMs);
}

void rv200_xianzhiqi_view::hide_click()
{
    emit close_xianfuqi_view();
    hide();
}

void rv200_xianzhiqi_view::xianfu_chanege_value(int value)
{
    change(1, value);
}

void rv200_xianzhiqi_view::xianfu_release_value(int)
{
}

void rv200_xianzhiqi_view::qidong_chanege_value(int value)
{
    change(2, value);
}

void rv200_xianzhiqi_view::qidong_release_value(int)
{
}

void rv200_xianzhiqi_view::huifu_chanege_value(int value)
{
    change(3, value);
}

void rv200_xianzhiqi_view::huifu_release_value(int)
{
}

void rv200_xianzhiqi_view::handleTimeout()
{
    prepareAndRecord(last_kind, last_value);
    resend_timer->stop();
}

void rv200_xianzhiqi_view::reset_click()
{
    set_values(kLimiterDefaults[0], kLimiterDefaults[1], kLimiterDefaults[2]);
    // The defaults are shown and stored whether or not the reset could be queued. If it was not,
    // the map and a running timer are left alone, so the poll still works from the values recorded
    // before.
    const bool queued = param_builder.send_limiter_reset();
    limiter_values.set(kLimiterDefaults);
    if (queued) {
        // The device has the defaults now: the poll must neither send an older value the
        // re-prepare puts back nor take a later move back to the last sent value as no change.
        resend_timer->stop();
        for (int i = 0; i < kKinds; ++i)
            holdDeviceValue(m_slider_map, sent_slider_map, QLatin1String(kKeys[i]), uint(kLimiterDefaults[i]));
    }
}

// The sleep blocks the event loop, so the timer can't fire during it, and the stop afterwards
// drops a preparation still due. The last move isn't lost by that, as change() had already
// recorded it.
void rv200_xianzhiqi_view::confirm_click()
{
    emit close_xianfuqi_view();
    QThread::msleep(kConfirmSleepMs);
    resend_timer->stop();
    hide();
}

} // namespace KavroFirmwareUpdata
