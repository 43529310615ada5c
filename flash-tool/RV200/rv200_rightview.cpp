/*
 * Builds the controls and keeps them in step with user moves and device reports. A slider move
 * updates its label, prepares a frame and records the position under a key, and a timer may
 * prepare the same value once more. Device values come in the other way, mostly with signals
 * blocked so that they don't count as user moves. The registries of headphone sliders and mute
 * boxes are shared with the basic page, which must register first: index 0 is read as its control,
 * index 1 as this page's. initUI() must run before the slots, a refresh or a report, which use its
 * widgets.
 */
#include "rv200_rightview.h"

#include "devicestate.h"
#include "myslider.h"
#include "rv200look.h"
#include "rv200state.h"
#include "rv200values.h"
#include "sliderbusyflags.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace KavroFirmwareUpdata {

using namespace rv200look;

namespace {

// the strip's picture per EQ mode
constexpr const char *kEqStrips[] = {"rv200_eq1_bgimg.png", "rv200_eq2_bgimg.png", "rv200_eq3_bgimg.png",
                                     "rv200_eq4_bgimg.png"};
constexpr const char *kEqSprites[] = {"rv200_eq1_btn.png", "rv200_eq2_btn.png", "rv200_eq3_btn.png",
                                      "rv200_eq4_btn.png"};
// An EQ button's object name is this base plus its mode, so mode 2 is "202"; change_eq() subtracts
// the base to get the mode back.
constexpr int kFirstEqName = 200;
constexpr int kModes = 4;

// the dynamics rows: mic gain, limiter threshold, compressor threshold
constexpr int kMicGainRow = 0;
constexpr int kLimiterRow = 1;
constexpr int kCompressorRow = 2;
// a threshold slider's position is its dB value plus this offset
constexpr int kLimiterOffset = 40;
// Position 50 of 80 therefore means -30 dB, and the top position means 0 dB. The stored lists and
// the maps hold positions, not decibels.
constexpr int kCompressorOffset = 80;

// These must match the object names initUI() gives, 1000 plus the row, because the shared slots
// tell their senders apart by name alone.
const QString kMicGainName = QStringLiteral("1000");
const QString kLimiterName = QStringLiteral("1001");
// 100 plus the limiter's row. Its on/off box and its detail button both carry this name, so
// isopen_btn_click() and select_btn_click() can make the same test.
const QString kLimiterBoxName = QStringLiteral("101");

// Folds a number into an index the four-entry tables can take: 0 to 2 pass through, and everything
// else gives 3. So 1 stays 1, while 3, 7 and -200 all give 3.
int modeOf(int value)
{
    return value >= 0 && value < kModes - 1 ? value : kModes - 1;
}

QString decibelText(int value)
{
    return QString::number(value) + QStringLiteral("dB");
}

// Gives an empty name when a slot is called directly instead of through a signal, as sender() is
// null then.
QString senderName(const QObject *sender)
{
    return sender ? sender->objectName() : QString();
}

} // namespace

rv200_rightview::rv200_rightview(QWidget *parent)
    : QWidget(parent)
    , eq_mode_names{tr("平坦"), tr("高通"), tr("临场效果增益"), tr("高通&临场效果增益")}
    , eq_mode_key(QString::number(kFirstEqName))
    , param_builder(this)
{
    param_builder.hide();
    // The timer repeats by default, so handleTimeout() has to stop it to get one run per burst of
    // moves.
    resend_timer = new QTimer(this);
    connect(resend_timer, &QTimer::timeout, this, &rv200_rightview::handleTimeout);
}

// The page needs its final size before this call, as the background, the mask and the EQ label
// take their geometry from rect() and width(). Initial values and check states of the dynamics
// rows are set before their signals are connected, so building the page sends and records nothing
// for them.
void rv200_rightview::initUI()
{
    pictureLabel(this, "rv200_backimage.png", rect());

    mute_caption = textLabel(this, tr("麦克风静音"), {36, 20, 93, 24});
    mute_box = new QCheckBox(this);
    mute_box->setGeometry(36, 53, 40, 40);
    mute_box->setStyleSheet(muteBoxStyle());
    connect(mute_box, &QCheckBox::stateChanged, this, &rv200_rightview::mute_btn_click);
    mute_boxes.append(mute_box);

    level_bars = createLevelMeter(this, 91, 67);

    headphone_caption = textLabel(this, tr("耳机音量"), {36, 106, 156, 24});
    pictureLabel(this, "rv200_micvolume.png", {36, 143, 20, 18});
    headphone_slider = new MySlider(this);
    headphone_slider->setOrientation(Qt::Horizontal);
    headphone_slider->setGeometry(72, 150, 300, 12);
    headphone_slider->setRange(0, 100);
    applySliderLook(headphone_slider, SliderLook::A);
    connect(headphone_slider, &QSlider::valueChanged, this, &rv200_rightview::headsetVolume_eq_chanege_value);
    connect(headphone_slider, &MySlider::sliderReleasedAt, this, &rv200_rightview::headsetVolume_release_value);
    headphone_slider->setEnabled(false);
    // Must land at index 1, behind the basic page's slider, because the handlers look up this
    // page's own slider there.
    headphone_sliders.append(headphone_slider);
    headphone_value_label = textLabel(this, QStringLiteral("0"), {395, 140, 36, 24});
    textLabel(this, QStringLiteral("0"), {72, 170, 36, 24});
    textLabel(this, QStringLiteral("100"), {346, 170, 36, 24});

    mix_caption = textLabel(this, tr("监听混音比例"), {36, 196, 116, 24});
    pictureLabel(this, "rv200_mic.png", {36, 233, 17, 26});
    pictureLabel(this, "rv200_mic_slidermid.png", {220, 236, 2, 20});
    mix_slider = new MySlider(this);
    mix_slider->setOrientation(Qt::Horizontal);
    mix_slider->setGeometry(72, 240, 300, 12);
    // Position 100 is the middle of the mix, 0 dB, so the range stands for -100 to +100 dB.
    mix_slider->setRange(0, 200);
    mix_slider->setSingleStep(1);
    applySliderLook(mix_slider, SliderLook::M0);
    connect(mix_slider, &QSlider::valueChanged, this, &rv200_rightview::hunyin_chanege_value);
    connect(mix_slider, &MySlider::sliderReleasedAt, this, &rv200_rightview::hunyin_release_value);
    mix_slider->setEnabled(false);
    paired_sliders.append(mix_slider);
    pictureLabel(this, "rv200_pc.png", {398, 236, 32, 21});

    eq_mode_label = new QLabel(eq_mode_names[0], this);
    eq_mode_label->setGeometry(0, 280, width() - 80, 24);
    eq_mode_label->setStyleSheet(
        QStringLiteral("font-family:'Source Han Sans CN Medium';color:rgb(255,255,255);font-size:13px;"));
    eq_mode_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    eq_caption = textLabel(this, tr("均衡器"), {36, 265, 116, 24});
    eq_strip = pictureLabel(this, "rv200_eq_bgimg.png", {36, 302, 400, 30});
    for (int k = 0; k < kModes; ++k) {
        auto *button = new QPushButton(eq_strip);
        button->setGeometry(100 * k, 0, 100, 30);
        // two 100-pixel states side by side: normal, hover
        button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1) 0 100 0 0;}"
                                             "QPushButton:hover{border-image:url(%1) 0 0 0 100;}")
                                  .arg(picture(kEqSprites[k])));
        // The name carries the mode to change_eq(), which serves all four buttons.
        button->setObjectName(QString::number(kFirstEqName + k));
        connect(button, &QPushButton::clicked, this, &rv200_rightview::change_eq);
        eq_buttons.append(button);
    }
    mic_gain_caption = textLabel(this, tr("麦克风增益"), {36, 349, 116, 24});

    // Copies of the stored positions, of which only index 0, the threshold, is used on this page.
    // value(0) below gives 0 for an empty list, which shows as -40dB or -80dB.
    const QList<int> limiter = limiter_values.get();
    const QList<int> compressor = compressor_values.get();
    const QStringList scales[] = {{QStringLiteral("0"), QStringLiteral("100")},
                                  {QStringLiteral("-40dB"), QStringLiteral("0dB")},
                                  {QStringLiteral("-80dB"), QStringLiteral("0dB")}};
    for (int i = 0; i < 3; ++i) {
        QLabel *valueLabel = textLabel(this, QString(), {395, 375 + 80 * i, 36, 24}, 12);
        value_labels.append(valueLabel);
        auto *slider = new MySlider(this);
        slider->setOrientation(Qt::Horizontal);
        slider->setMinimum(0);
        slider->setGeometry(35, 383 + 80 * i, 350, 12);
        applySliderLook(slider, SliderLook::A);
        slider->setObjectName(QString::number(1000 + i));
        if (i == kMicGainRow) {
            slider->setMaximum(100);
            slider->setValue(mic_gain_value.load());
            valueLabel->setText(QString::number(slider->value()));
        } else if (i == kLimiterRow) {
            slider->setMaximum(kLimiterOffset);
            slider->setValue(limiter.value(0));
            // Read back from the slider, so the text matches the position after clamping to the
            // range. A stored 25 gives 25 - 40 = -15dB.
            valueLabel->setText(decibelText(slider->value() - kLimiterOffset));
        } else {
            slider->setMaximum(kCompressorOffset);
            slider->setValue(compressor.value(0));
            valueLabel->setText(decibelText(slider->value() - kCompressorOffset));
        }
        connect(slider, &QSlider::valueChanged, this, &rv200_rightview::mic_eq_chanege_value);
        connect(slider, &MySlider::sliderReleasedAt, this, &rv200_rightview::slider_release_value);
        // The rows start disabled although their boxes start checked. Within this class only a
        // click that switches a box on enables its slider; a refresh leaves a switched-on row as
        // it was.
        slider->setEnabled(false);
        dyn_sliders.append(slider);
        dynamics_sliders.append(slider);
        // the scale labels step 75 pixels, not 80
        textLabel(this, scales[i][0], {35, 405 + 75 * i, 36, 24}, 12);
        textLabel(this, scales[i][1], {360, 405 + 75 * i, 36, 24}, 12);
        if (i == kMicGainRow)
            continue;

        auto *box = new QCheckBox(i == kLimiterRow ? tr("限制器") : tr("压缩器"), this);
        box->setGeometry(36, 340 + 80 * i, 100, 40);
        box->setStyleSheet(QStringLiteral("QCheckBox{color:white;font-size:14px;font-family:'Source Han Sans CN Medium';}"
                                          "QCheckBox:hover{color:rgb(54,54,54);}"
                                          "QCheckBox::indicator{width:10px;height:10px;}"
                                          "QCheckBox::indicator:unchecked{image:url(%1);}"
                                          "QCheckBox::indicator:checked{image:url(%2);}")
                               .arg(picture("rv200_xianfuunclick_btn.png.png"), picture("rv200_xianfuclick_btn.png")));
        // Set before the connection below, otherwise building the page would queue a switch
        // command.
        box->setChecked(true);
        box->setObjectName(QString::number(100 + i));
        connect(box, &QCheckBox::stateChanged, this, &rv200_rightview::isopen_btn_click);
        switch_boxes.append(box);

        auto *detail = new QPushButton(this);
        detail->setGeometry(395, 340 + 80 * i, 21, 40);
        // two 21-pixel states: normal, and hover or disabled
        detail->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1) 0 21 0 0;}"
                                             "QPushButton:hover{border-image:url(%1) 0 0 0 21;}"
                                             "QPushButton:disabled{border-image:url(%1) 0 0 0 21;}")
                                  .arg(picture("rv200_sandian_btn.png")));
        detail->setObjectName(QString::number(100 + i));
        connect(detail, &QPushButton::clicked, this, &rv200_rightview::select_btn_click);
        detail_buttons.append(detail);
    }

    // Created last so that it is stacked above the other children and covers the whole page.
    mask_label = pictureLabel(this, "rv200_mengban.png", rect());
    mask_label->show();
}

// The mode indexes the tables directly and must be 0 to 3, so callers pass it through modeOf()
// first. Nothing is sent from here, which lets device reports use it too.
void rv200_rightview::showEqMode(int mode)
{
    setPicture(eq_strip, kEqStrips[mode]);
    eq_mode_label->setText(eq_mode_names[mode]);
}

// The exact middle counts as the right side: 99 gets the left look, 100 the right one.
void rv200_rightview::setMixLook(int value)
{
    applySliderLook(mix_slider, value < 100 ? SliderLook::MLeft : SliderLook::MRight);
}

// Takes the mode from the clicked button's name: "202" gives 2. Without a sender the name is
// empty, toInt() gives 0, and modeOf(-200) makes that mode 3.
void rv200_rightview::change_eq()
{
    eq_mode_key = senderName(sender());
    const int mode = modeOf(eq_mode_key.toInt() - kFirstEqName);
    showEqMode(mode);
    param_builder.send_eq_mode(mode);
}

// Builds the kind's frame into the pending buffer (not queued) and records the value for the
// window's poll.
void rv200_rightview::prepareAndRecord(int kind, int value)
{
    // The map keys are the hex parameter codes, the same ones receive_param() switches on for 30,
    // 31 and 23. Positions are recorded without conversion, so a limiter at -15 dB is stored as
    // 25. The byte casts lose nothing, as those two sliders end at 100. Kind 0, the state before a
    // first move, falls to the default and changes nothing.
    switch (kind) {
    case 1:
        param_builder.prepare_headphone_volume(uint8_t(value));
        m_slider_map[QStringLiteral("30")] = uint(value);
        break;
    case 2:
        param_builder.prepare_monitor_mix(value);
        m_slider_map[QStringLiteral("31")] = uint(value);
        break;
    case 3:
        param_builder.prepare_mic_gain(uint8_t(value));
        m_slider_map[QStringLiteral("23")] = uint(value);
        break;
    case 4:
        param_builder.prepare_limiter_threshold(value);
        m_slider_map[QStringLiteral("2d")] = uint(value);
        break;
    case 5:
        param_builder.prepare_compressor_threshold(value);
        m_slider_map[QStringLiteral("27")] = uint(value);
        break;
    default:
        break;
    }
}

void rv200_rightview::headsetVolume_eq_chanege_value(int value)
{
    headphone_value_label->setText(QString::number(value));
    // The mirroring between two sliders comes to rest by itself, because setValue() emits
    // valueChanged only when the value really changes.
    if (QSlider *basic = registered(headphone_sliders, 0))
        basic->setValue(value); // the basic page's own handling runs as well
    last_value = value;
    last_kind = 1;
    prepareAndRecord(1, value);
    // Restarting on each move means the timer fires only once the slider has been still for
    // kResendMs. A change that arrives while another page is current is recorded but not prepared
    // a second time.
    resend_timer->stop();
    if (rv200_current_page == 2)
        resend_timer->start(kResendMs);
    sliderBusyFlags::headphone_busy = 1;
}

void rv200_rightview::hunyin_chanege_value(int value)
{
    setMixLook(value);
    last_value = value;
    last_kind = 2;
    prepareAndRecord(2, value);
    if (QSlider *basic = registered(paired_sliders, 0))
        basic->setValue(value);
    resend_timer->stop();
    if (rv200_current_page == 2)
        resend_timer->start(kResendMs);
    // Until the release handler clears this, reports of the mix don't move the slider under the
    // user's hand.
    sliderBusyFlags::mix_busy = 1;
}

// Serves the three dynamics sliders. A sender that is neither "1000" nor "1001" is taken as the
// compressor, so a new slider connected here needs its own branch.
void rv200_rightview::mic_eq_chanege_value(int value)
{
    const QString name = senderName(sender());
    int kind = 5;
    if (name == kMicGainName) {
        kind = 3;
        mic_gain_value = value;
        value_labels[kMicGainRow]->setText(QString::number(value));
    } else if (name == kLimiterName) {
        kind = 4;
        // Index 0 is the threshold's place in the list; load_xianfuqi_data() reads the same place
        // back.
        storeAt(limiter_values, 0, value);
        value_labels[kLimiterRow]->setText(decibelText(value - kLimiterOffset));
    } else {
        storeAt(compressor_values, 0, value);
        value_labels[kCompressorRow]->setText(decibelText(value - kCompressorOffset));
    }
    last_value = value;
    last_kind = kind;
    prepareAndRecord(kind, value);
    resend_timer->stop();
    // Started whatever page is current, unlike for the headphone and mix sliders.
    resend_timer->start(kResendMs);
    if (kind == 3)
        sliderBusyFlags::mic_gain_busy = 1;
}

// Prepares and records the latest move again, then ends the timer. One kind and value are
// remembered for the whole page, so when two sliders move within 40 ms only the second is
// repeated.
void rv200_rightview::handleTimeout()
{
    prepareAndRecord(last_kind, last_value);
    if (last_kind == 3)
        qDebug() << "best-------------------" << last_value;
    resend_timer->stop();
}

// Settles both pages on the recorded value, not on the position passed in. With nothing recorded
// yet the sliders stay as they are, but the busy flag is still cleared so that reports show again.
void rv200_rightview::headsetVolume_release_value(int)
{
    QSlider *own = registered(headphone_sliders, 1);
    const auto stored = m_slider_map.constFind(QStringLiteral("30"));
    if (stored != m_slider_map.constEnd()) {
        // QSignalBlocker accepts a null pointer, so it may stand before the check. Blocking keeps
        // this page's change handler from setting the busy flag and starting the timer again; the
        // basic page's slider is set with live signals.
        const QSignalBlocker block(own);
        if (own)
            own->setValue(int(*stored));
        if (QSlider *basic = registered(headphone_sliders, 0))
            basic->setValue(int(*stored));
        headphone_value_label->setText(QString::number(*stored));
    }
    sliderBusyFlags::headphone_busy = 0;
}

void rv200_rightview::hunyin_release_value(int)
{
    const auto stored = m_slider_map.constFind(QStringLiteral("31"));
    if (stored != m_slider_map.constEnd()) {
        // Covers the sliders of both pages, each blocked, so aligning them prepares no frame. The
        // QPointer turns null when its slider is destroyed, hence the check.
        for (const QPointer<QSlider> &slider : std::as_const(paired_sliders)) {
            if (!slider)
                continue;
            const QSignalBlocker block(slider.data());
            slider->setValue(int(*stored));
            setMixLook(int(*stored));
        }
    }
    sliderBusyFlags::mix_busy = 0;
}

// Only the mic gain has a busy flag to clear, and its slider goes back to the last value recorded
// under "23".
void rv200_rightview::slider_release_value(int)
{
    // the threshold sliders' releases do nothing
    auto *slider = qobject_cast<QSlider *>(sender());
    if (!slider || slider->objectName() != kMicGainName)
        return;
    const auto stored = m_slider_map.constFind(QStringLiteral("23"));
    if (stored != m_slider_map.constEnd()) {
        const QSignalBlocker block(slider);
        slider->setValue(int(*stored));
        value_labels[kMicGainRow]->setText(QString::number(*stored));
    }
    sliderBusyFlags::mic_gain_busy = 0;
}

// Switching off always disables the slider and the detail button, but switching on enables them
// only with touchEnabled. A click passes true; a refresh passes false so that device values don't
// unlock a page that is still disabled. The row counts from the mic gain while the button list
// starts at the limiter, so row 2 uses detail_buttons[1].
void rv200_rightview::showDynamicsSwitch(int row, bool on, bool touchEnabled)
{
    QSlider *slider = dyn_sliders[row];
    QPushButton *detail = detail_buttons[row - kLimiterRow];
    if (on) {
        if (touchEnabled) {
            detail->setEnabled(true);
            slider->setEnabled(true);
        }
        applySliderLook(slider, SliderLook::A);
    } else {
        detail->setEnabled(false);
        slider->setEnabled(false);
        applySliderLook(slider, SliderLook::ADisabled);
    }
}

void rv200_rightview::isopen_btn_click(int state)
{
    const bool limiter = senderName(sender()) == kLimiterBoxName;
    // Qt reports 0 for unchecked and 2 for checked, so the state is reduced to 0 or 1 before it is
    // sent.
    const bool on = state != 0;
    showDynamicsSwitch(limiter ? kLimiterRow : kCompressorRow, on, true);
    if (limiter)
        param_builder.send_limiter_switch(on ? 1 : 0);
    else
        param_builder.send_compressor_switch(on ? 1 : 0);
    qDebug() << "isopen_btn_click" << state;
}

void rv200_rightview::select_btn_click()
{
    emit show_limitOrcomp_view(senderName(sender()) == kLimiterBoxName ? 1 : 2);
}

// Forwards the state by checking the other box. If that box already has the state, no signal
// follows and nothing is sent.
void rv200_rightview::mute_btn_click(int state)
{
    // the basic page's own handler sends the mute
    if (QCheckBox *basic = registered(mute_boxes, 0))
        basic->setChecked(state != 0);
    qDebug() << "xxsssss" << state;
}

void rv200_rightview::headsetVolume_eq_press_value()
{
    qDebug() << "XXXXXXXXXXKKKKKKmouseMoveEvent";
}

void rv200_rightview::refresh_page(int mute, int mixValue, int eqMode, int micGain, int limiterThresholdValue,
                                   int compressorThresholdValue, int limiterOn, int compressorOn, int headphone)
{
    // with live signals: the mirror runs, and the basic page, already refreshed, sends nothing
    mute_box->setChecked(mute != 0);

    // A decoded -20 dB gives position 80, which gets the left look below.
    const int mix = decibelsOf(mixValue) + 100;
    {
        // Blocked so that a value just read from the device isn't prepared, recorded or marked as
        // a drag.
        const QSignalBlocker block(mix_slider);
        mix_slider->setValue(mix);
    }
    setMixLook(mix);

    if (QSlider *own = registered(headphone_sliders, 1)) {
        const QSignalBlocker block(own);
        own->setValue(headphone);
    }
    headphone_value_label->setText(QString::number(headphone));

    // The key keeps the reported number while the picture uses the folded one: a mode of 5 gives
    // the key "205" but shows mode 3.
    eq_mode_key = QString::number(eqMode + kFirstEqName);
    showEqMode(modeOf(eqMode));

    const int limiterDb = decibelsOf(limiterThresholdValue);
    const int compressorDb = decibelsOf(compressorThresholdValue);
    // The sliders count from 0, so the offsets turn decibels into positions: a limiter at -12 dB
    // goes to 28, a compressor at -30 dB to 50. The labels below are written from the decibels
    // themselves.
    const int positions[] = {micGain, limiterDb + kLimiterOffset, compressorDb + kCompressorOffset};
    for (int i = 0; i < 3; ++i) {
        const QSignalBlocker block(dyn_sliders[i]);
        dyn_sliders[i]->setValue(positions[i]);
    }
    value_labels[kMicGainRow]->setText(QString::number(micGain));
    value_labels[kLimiterRow]->setText(decibelText(limiterDb));
    value_labels[kCompressorRow]->setText(decibelText(compressorDb));

    // a box switched on keeps the enabled state its slider has
    const int switches[] = {limiterOn, compressorOn};
    for (int row = kLimiterRow; row <= kCompressorRow; ++row) {
        const bool on = switches[row - kLimiterRow] != 0;
        QCheckBox *box = switch_boxes[row - kLimiterRow];
        // With live signals isopen_btn_click() would send the switch straight back and enable the
        // row.
        const QSignalBlocker block(box);
        box->setChecked(on);
        showDynamicsSwitch(row, on, false);
    }
}

void rv200_rightview::receive_param(uint8_t idLow, int value)
{
    switch (idLow) {
    case 0x22: {
        // Blocked, unlike in refresh_page(), so a reported mute is not forwarded to the basic
        // page's handler and sent again.
        const QSignalBlocker block(mute_box);
        mute_box->setChecked(value != 0);
        break;
    }
    case 0x34: {
        // While this page's box is checked the level bars are hidden, whatever level is reported.
        const QCheckBox *own = registered(mute_boxes, 1);
        if (own && own->isChecked())
            setBarsVisible(level_bars, false);
        else
            showLevel(level_bars, value);
        break;
    }
    case 0x31:
        // During a drag the report is dropped for display; the slider then follows the next report
        // after the release.
        if (!sliderBusyFlags::mix_busy) {
            const int mix = decibelsOf(value) + 100;
            {
                const QSignalBlocker block(mix_slider);
                mix_slider->setValue(mix);
            }
            setMixLook(mix);
        }
        break;
    case 0x23:
        if (!sliderBusyFlags::mic_gain_busy) {
            const QSignalBlocker block(dyn_sliders[kMicGainRow]);
            dyn_sliders[kMicGainRow]->setValue(value);
            value_labels[kMicGainRow]->setText(QString::number(value));
        }
        // Runs during a drag as well: only the slider and its label wait for the release, while
        // the maps and mic_gain_value take the report at once.
        holdDeviceValue(m_slider_map, sent_slider_map, QStringLiteral("23"), uint(value));
        mic_gain_value = value;
        break;
    case 0x30:
        if (!sliderBusyFlags::headphone_busy) {
            if (QSlider *own = registered(headphone_sliders, 1)) {
                const QSignalBlocker block(own);
                own->setValue(value);
            }
            headphone_value_label->setText(QString::number(value));
        }
        break;
    case 0x25:
        showEqMode(modeOf(value));
        eq_mode_key = QString::number(value + kFirstEqName);
        break;
    default:
        break;
    }
}

// Picks up a threshold that was changed in limiter_values while the panel was open. The signals
// are blocked because that value needs no new frame, record or timer run from this page.
void rv200_rightview::load_xianfuqi_data()
{
    QSlider *slider = dyn_sliders[kLimiterRow];
    {
        const QSignalBlocker block(slider);
        slider->setValue(limiter_values.get().value(0));
    }
    value_labels[kLimiterRow]->setText(decibelText(slider->value() - kLimiterOffset));
}

void rv200_rightview::load_yasuoqi_data()
{
    QSlider *slider = dyn_sliders[kCompressorRow];
    {
        const QSignalBlocker block(slider);
        slider->setValue(compressor_values.get().value(0));
    }
    // The slider has clamped the stored position by now, so 50 reads as -30dB and an empty list as
    // -80dB.
    value_labels[kCompressorRow]->setText(decibelText(slider->value() - kCompressorOffset));
}

} // namespace KavroFirmwareUpdata
