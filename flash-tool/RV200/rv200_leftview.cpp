/*
 * Builds the left page of the RV200 window and keeps it in step with the device and with a second
 * page. A change by the user updates the labels, goes to param_builder and, for sliders, into
 * m_slider_map, and is mirrored to the other page's widget, found at index 1 of the shared
 * registries. Values from the device arrive through refresh_page and receive_param, which block
 * signals so that they are not sent back. While a slider is busy, incoming values do not move it;
 * its release handler then sets it from the map. initUI must run first, since the other methods,
 * apart from mixOf, use its widgets.
 */
#include "rv200_leftview.h"

#include "myslider.h"
#include "rv200look.h"
#include "rv200state.h"
#include "rv200values.h"
#include "sliderbusyflags.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace KavroFirmwareUpdata {

using namespace rv200look;

namespace {

// What one microphone distance shows: the strip with its button marked, the large picture and the
// range text. The order in kDistances matches the numbers sent to the device, 0 for near to 2 for
// far.
struct DistanceLook
{
    const char *strip;
    const char *picture;
    const char *range;
};
// near, mid, far
constexpr DistanceLook kDistances[] = {{"rv200_jin_img.png", "rv200_near.png", "5CM-10CM"},
                                       {"rv200_zhong_img.png", "rv200_mid.png", "11CM-30CM"},
                                       {"rv200_yuan_img.png", "rv200_far.png", "31CM-60CM"}};
// The buttons are named "100", "101" and "102" from this. showDistance and change_yuanzhongjin
// compare with those texts directly, so the number cannot be changed here alone.
constexpr int kFirstDistanceName = 100;

} // namespace

rv200_leftview::rv200_leftview(QWidget *parent)
    : QWidget(parent)
    , param_builder(this)
{
    param_builder.hide();
}

// Moves a signed level onto the slider's 0 to 200 scale with 0 in the middle: a decoded -30
// becomes position 70, and 0 becomes 100.
int rv200_leftview::mixOf(int raw)
{
    return decibelsOf(raw) + 100;
}

void rv200_leftview::initUI()
{
    pictureLabel(this, "rv200_backimage.png", rect());

    textLabel(this, tr("麦克风静音"), {20, 20, 93, 24});
    mute_box = new QCheckBox(this);
    mute_box->setGeometry(20, 53, 40, 40);
    mute_box->setStyleSheet(muteBoxStyle());
    connect(mute_box, &QCheckBox::stateChanged, this, &rv200_leftview::mute_btn_click);
    // The order of registration matters: this page's widgets must be entry 0 and the other page's
    // entry 1, because the handlers look them up by those positions. So this page has to be built
    // before the other one.
    mute_boxes.append(mute_box);

    level_bars = createLevelMeter(this, 75, 67);

    textLabel(this, tr("耳机音量"), {20, 106, 156, 24});
    pictureLabel(this, "rv200_micvolume.png", {20, 143, 20, 18});
    headphone_slider = new MySlider(this);
    headphone_slider->setOrientation(Qt::Horizontal);
    headphone_slider->setGeometry(56, 150, 300, 12);
    headphone_slider->setRange(0, 100);
    applySliderLook(headphone_slider, SliderLook::A);
    headphone_slider->setEnabled(false);
    connect(headphone_slider, &QSlider::valueChanged, this, &rv200_leftview::headsetVolume_eq_chanege_value);
    connect(headphone_slider, &MySlider::sliderReleasedAt, this, &rv200_leftview::headsetVolume_release_value);
    headphone_sliders.append(headphone_slider);
    headphone_value_label = textLabel(this, QStringLiteral("0"), {379, 140, 36, 24});
    textLabel(this, QStringLiteral("0"), {56, 170, 36, 24});
    textLabel(this, QStringLiteral("100"), {330, 170, 36, 24});

    textLabel(this, tr("监听混音比例"), {20, 196, 116, 24});
    pictureLabel(this, "rv200_mic.png", {20, 233, 17, 26});
    pictureLabel(this, "rv200_mic_slidermid.png", {204, 236, 2, 20});
    pictureLabel(this, "rv200_pc.png", {382, 236, 32, 21});
    mix_slider = new MySlider(this);
    mix_slider->setOrientation(Qt::Horizontal);
    mix_slider->setGeometry(56, 240, 300, 12);
    mix_slider->setRange(0, 200);
    mix_slider->setSingleStep(1);
    mix_slider->setValue(0);
    setMixLook(0);
    mix_slider->setEnabled(false);
    // Connected only after range and start value are set, so building the page cannot send a mix
    // value to the device.
    connect(mix_slider, &QSlider::valueChanged, this, &rv200_leftview::mic_chanege_value);
    connect(mix_slider, &MySlider::sliderReleasedAt, this, &rv200_leftview::mix_release_value);
    paired_sliders.append(mix_slider);

    textLabel(this, tr("音色调节"), {20, 265, 116, 24});
    const miclook::ToneRow tones = miclook::createToneRow(this, 300, {tr("低沉"), tr("自然"), tr("明亮")}, tr("经典"));
    tone_strip = tones.strip;
    tone_buttons = tones.buttons;
    legacy_button = tones.legacy;
    for (QPushButton *button : std::as_const(tone_buttons))
        connect(button, &QPushButton::clicked, this, &rv200_leftview::change_yinse);
    connect(legacy_button, &QPushButton::clicked, this, &rv200_leftview::change_yinse);

    textLabel(this, tr("麦克风使用距离"), {20, 346, 168, 21});
    distance_picture = pictureLabel(this, "rv200_near.png", {(width() - 450) / 2, 368, 450, 180});
    // A child of the picture, so its position counts from the picture's corner and it moves along
    // with it.
    distance_range_label = new QLabel(QStringLiteral("5CM-10CM"), distance_picture);
    distance_range_label->setGeometry(180, 20, 100, 40);
    distance_range_label->setStyleSheet(QStringLiteral(
        "background-color:transparent;color:rgb(255,171,33);font-size:8px;font-family:'Source Han Sans CN Medium'"));
    distance_strip = pictureLabel(this, "rv200_yuanjinzhong_backimg.png", {55, 556, 360, 30});
    const QStringList distanceTexts{tr("近"), tr("中"), tr("远")};
    // Three buttons of 120 fill the strip's width of 360. The index runs near, mid, far, which
    // keeps the names in line with kDistances.
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(distanceTexts[i], distance_strip);
        button->setObjectName(QString::number(kFirstDistanceName + i));
        button->setGeometry(120 * i, 0, 120, 30);
        button->setStyleSheet(miclook::stripButtonStyle());
        connect(button, &QPushButton::clicked, this, &rv200_leftview::change_yuanzhongjin);
        distance_buttons.append(button);
    }

    // Created last and so on top of the controls: while it is shown, it takes the clicks meant for
    // them.
    mask_label = pictureLabel(this, "rv200_mengban.png", rect());
    mask_label->show();

    resend_timer = new QTimer(this);
    connect(resend_timer, &QTimer::timeout, this, &rv200_leftview::handleTimeout);
}

// Positions below 100 get the left look, 100 and above the right one: 99 is left, the exact middle
// is right. The property records which look is on.
void rv200_leftview::setMixLook(int value)
{
    applySliderLook(mix_slider, value < 100 ? SliderLook::MLeft : SliderLook::MRight);
    mix_slider->setProperty("mixLook", value < 100 ? QStringLiteral("left") : QStringLiteral("right"));
}

// Runs for each step of the slider, also when the other page moves it. The mirroring ends by
// itself, because a slider emits valueChanged only when its value really changes.
void rv200_leftview::headsetVolume_eq_chanege_value(int value)
{
    headphone_value_label->setText(QString::number(value));
    if (QSlider *other = registered(headphone_sliders, 1))
        other->setValue(value); // that page's own handling runs as well
    last_value = value;
    last_kind = 1;
    // The slider's range of 0 to 100 fits the byte, so the cast loses nothing.
    param_builder.prepare_headphone_volume(uint8_t(value));
    m_slider_map[QStringLiteral("30")] = uint(value);
    // Restarted at each step, so the repeat in handleTimeout comes only after the slider has
    // rested for kResendMs. A change mirrored here while the other page is current starts no
    // timer.
    resend_timer->stop();
    if (rv200_current_page == 1)
        resend_timer->start(kResendMs);
    // Until the release, receive_param leaves the slider and its label alone, so a device report
    // cannot pull the handle away during a drag.
    sliderBusyFlags::headphone_busy = 1;
}

// Ignores the released position and sets both sliders and the label from the stored value. With
// nothing stored, they stay as they are and only the busy flag is cleared.
void rv200_leftview::headsetVolume_release_value(int)
{
    const auto stored = m_slider_map.constFind(QStringLiteral("30"));
    if (stored != m_slider_map.constEnd()) {
        QSlider *own = registered(headphone_sliders, 0);
        // QSignalBlocker accepts a null pointer, so it may come before the test of own. Blocking
        // keeps this correction from counting as a new change.
        const QSignalBlocker block(own);
        if (own)
            own->setValue(int(*stored));
        if (QSlider *other = registered(headphone_sliders, 1))
            other->setValue(int(*stored));
        headphone_value_label->setText(QString::number(*stored));
    }
    sliderBusyFlags::headphone_busy = 0;
}

// Works like the headphone handler, but passes on the position from 0 to 200 uncast, and the map
// holds that same position.
void rv200_leftview::mic_chanege_value(int value)
{
    setMixLook(value);
    last_value = value;
    last_kind = 2;
    param_builder.prepare_monitor_mix(value);
    m_slider_map[QStringLiteral("31")] = uint(value);
    if (QSlider *other = registered(paired_sliders, 1))
        other->setValue(value);
    resend_timer->stop();
    if (rv200_current_page == 1)
        resend_timer->start(kResendMs);
    sliderBusyFlags::mix_busy = 1;
}

void rv200_leftview::mix_release_value(int)
{
    const auto stored = m_slider_map.constFind(QStringLiteral("31"));
    if (stored != m_slider_map.constEnd()) {
        // Both pages' sliders are set with signals blocked, so neither change handler runs and
        // nothing is sent again. A slider already destroyed leaves a null QPointer and is skipped.
        for (const QPointer<QSlider> &slider : std::as_const(paired_sliders)) {
            if (!slider)
                continue;
            const QSignalBlocker block(slider.data());
            slider->setValue(int(*stored));
        }
        setMixLook(int(*stored));
    }
    sliderBusyFlags::mix_busy = 0;
}

// Repeats the last slider change once after the slider has come to rest: kind 1 is the headphone
// volume, kind 2 the monitor mix. The timer repeats by default, so it is stopped here.
void rv200_leftview::handleTimeout()
{
    if (last_kind == 1) {
        param_builder.prepare_headphone_volume(uint8_t(last_value));
        m_slider_map[QStringLiteral("30")] = uint(last_value);
    } else if (last_kind == 2) {
        param_builder.prepare_monitor_mix(last_value);
        m_slider_map[QStringLiteral("31")] = uint(last_value);
    }
    resend_timer->stop();
}

// One slot serves the three tone buttons and the legacy button; the sender's object name tells
// them apart. Called directly instead of by a signal, it works with an empty name.
void rv200_leftview::change_yinse()
{
    const QString name = sender() ? sender()->objectName() : QString();
    legacy_button->setStyleSheet(miclook::legacyButtonStyle(false));
    selected_tone = name;
    miclook::showTone(tone_strip, legacy_button, name);
    param_builder.send_tone(miclook::toneIndex(name));
}

// A name other than "100" or "101", even an empty one, shows the far look.
void rv200_leftview::showDistance(const QString &name)
{
    const DistanceLook &look = name == QLatin1String("100") ? kDistances[0]
                               : name == QLatin1String("101") ? kDistances[1]
                                                              : kDistances[2];
    setPicture(distance_strip, look.strip);
    setPicture(distance_picture, look.picture);
    distance_range_label->setText(QLatin1String(look.range));
}

void rv200_leftview::change_yuanzhongjin()
{
    selected_distance = sender() ? sender()->objectName() : QString();
    showDistance(selected_distance);
    // Falls back to far just as showDistance does, so picture and sent value agree: "101" shows
    // the mid picture and sends 1.
    const int distance = selected_distance == QLatin1String("100") ? 0 : selected_distance == QLatin1String("101") ? 1 : 2;
    param_builder.send_pickup_distance(distance);
}

// Muting hides the level bars at once instead of waiting for the next level report. The other
// box's own handler runs too; setting a box to the state it already has emits nothing, which ends
// the exchange.
void rv200_leftview::mute_btn_click(int state)
{
    const bool muted = state != 0;
    if (muted)
        setBarsVisible(level_bars, false);
    if (QCheckBox *other = registered(mute_boxes, 1))
        other->setChecked(muted);
    param_builder.send_mute(state);
}

// Shows the values of a full read on this page only. Each blocker has its own small scope, so
// signals are back on as soon as that widget is set.
void rv200_leftview::refresh_page(int mute, int mixRaw, int tone, int distance, int headphone)
{
    {
        const QSignalBlocker block(mute_box);
        mute_box->setChecked(mute != 0);
    }
    const int mix = mixOf(mixRaw);
    {
        const QSignalBlocker block(mix_slider);
        mix_slider->setValue(mix);
    }
    // The blocked slider did not run mic_chanege_value, so the look has to be set here; the
    // headphone label below needs its own update for the same reason.
    setMixLook(mix);
    if (QSlider *own = registered(headphone_sliders, 0)) {
        const QSignalBlocker block(own);
        own->setValue(headphone);
    }
    headphone_value_label->setText(QString::number(headphone));
    // tones above 3 have no picture and no name of their own: the legacy look and name
    selected_tone = miclook::toneName(tone);
    miclook::showTone(tone_strip, legacy_button, selected_tone);
    // The name keeps the device's number while the look falls back to far: a distance of 5 is
    // stored as "105" and shown like 2.
    selected_distance = QString::number(distance + kFirstDistanceName);
    showDistance(distance == 0 ? QStringLiteral("100") : distance == 1 ? QStringLiteral("101") : QStringLiteral("102"));
}

// Applies one value reported by the device, chosen by its parameter id; other ids are ignored. The
// map keys are the same ids as hexadecimal text, so 0x31 belongs to "31".
void rv200_leftview::receive_param(uint8_t key, int value)
{
    switch (key) {
    case 0x22: {
        const QSignalBlocker block(mute_box);
        mute_box->setChecked(value != 0);
        break;
    }
    case 0x34: {
        // A level report that arrives while the other page's box is muted hides the bars instead
        // of lighting them.
        const QCheckBox *advancedMute = registered(mute_boxes, 1);
        if (advancedMute && advancedMute->isChecked()) {
            setBarsVisible(level_bars, false);
            break;
        }
        showLevel(level_bars, value);
        break;
    }
    case 0x31: {
        const int mix = mixOf(value);
        if (!sliderBusyFlags::mix_busy) {
            {
                const QSignalBlocker block(mix_slider);
                mix_slider->setValue(mix);
            }
            setMixLook(mix);
        }
        // Recorded even while the slider is busy, so the maps follow the device. It has to be the
        // converted position, not the raw value, because mic_chanege_value stores positions under
        // the same key.
        holdDeviceValue(m_slider_map, sent_slider_map, QStringLiteral("31"), uint(mix));
        break;
    }
    case 0x30:
        if (!sliderBusyFlags::headphone_busy) {
            if (QSlider *own = registered(headphone_sliders, 0)) {
                const QSignalBlocker block(own);
                own->setValue(value);
            }
            headphone_value_label->setText(QString::number(value));
        }
        holdDeviceValue(m_slider_map, sent_slider_map, QStringLiteral("30"), uint(value));
        break;
    default:
        break;
    }
}

} // namespace KavroFirmwareUpdata
