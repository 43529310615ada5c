#include "lq350_leftview.h"

#include "lq350look.h"
#include "lq350pagetop.h"
#include "lq350state.h"
#include "myslider.h"
#include "microphonestate.h"
#include "rv200look.h"
#include "sliderbusyflags.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace KavroFirmwareUpdata {

using namespace lq350look;

namespace {

constexpr const char *kColourImages[] = {"lq350_red.png",      "lq350_orange.png",   "lq350_yellow.png",
                                         "lq350_green.png",    "lq350_iceblue_.png", "lq350_darkblue.png",
                                         "lq350_pruple.png",   "lq350_rgb.png"};
constexpr int kFirstColourName = 300;
constexpr int kColourMarkerOffset = 6;
const QString kLightOffButton = QStringLiteral("200");

MySlider *normalSlider(QWidget *parent, const QRect &geometry)
{
    auto *slider = new MySlider(parent);
    slider->setOrientation(Qt::Horizontal);
    slider->setGeometry(geometry);
    slider->setRange(0, 100);
    setSliderLook(slider, false);
    return slider;
}

} // namespace

lq350_leftview::lq350_leftview(QWidget *parent)
    : QWidget(parent)
    , style_builder(this)
    , param_builder(this)
{
    style_builder.hide();
    param_builder.hide();
}

lq350_leftview::~lq350_leftview() = default;

void lq350_leftview::initUI()
{
    pictureLabel(this, QStringLiteral("lq350/leftview_bgimg_top.png"), {0, 0, width(), 380});

    adoptLq350PageTop(this, createLq350PageTop(this, tr("麦克风静音"), tr("耳机音量"), tr("麦克风增益")));
    connect(mute_box, &QCheckBox::stateChanged, this, &lq350_leftview::mute_btn_click);
    connect(headphone_slider, &QSlider::valueChanged, this, &lq350_leftview::headsetVolume_eq_chanege_value);
    connect(headphone_slider, &MySlider::sliderReleasedAt, this, &lq350_leftview::headsetVolume_release_value);
    connect(mic_gain_slider, &QSlider::valueChanged, this, &lq350_leftview::micgain_eq_change_value);
    connect(mic_gain_slider, &MySlider::sliderReleasedAt, this, &lq350_leftview::micgain_release_value);

    textLabel(this, tr("音色调节"), {20, 300, 116, 24});
    const miclook::ToneRow tones = miclook::createToneRow(this, 335, {tr("低沉"), tr("自然"), tr("明亮")}, tr("经典"));
    tone_strip = tones.strip;
    tone_buttons = tones.buttons;
    legacy_button = tones.legacy;
    for (QPushButton *button : std::as_const(tone_buttons))
        connect(button, &QPushButton::clicked, this, &lq350_leftview::change_yinse);
    connect(legacy_button, &QPushButton::clicked, this, &lq350_leftview::change_yinse);

    top_mask = pictureLabel(this, QStringLiteral("lq350/leftViewTop.png"), {0, 0, width(), 380});
    top_mask->show();

    light_section = pictureLabel(this, QStringLiteral("lq350/leftview_bgimg_light.png"), {0, 389, width(), 215});
    textLabel(light_section, tr("RGB灯光"), {20, 10, 116, 24});
    light_switch_label = pictureLabel(light_section, QStringLiteral("lq350/lq350_open.png"), {100, 15, 120, 20});
    const QStringList switchTexts{tr("关"), tr("开")};
    for (int i = 0; i < 2; ++i) {
        auto *button = new QPushButton(switchTexts[i], light_switch_label);
        button->setObjectName(QString::number(200 + i));
        button->setGeometry(60 * i, 0, 60, 20);
        button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;color:white;}"));
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, &lq350_leftview::light_switch_click);
        light_switch_buttons.append(button);
    }
    textLabel(light_section, tr("亮度调节"), {20, 49, 156, 24});
    pictureLabel(light_section, QStringLiteral("lq350/lq350_light_bgimg.png"), {20, 83, 22, 22});
    brightness_slider = normalSlider(light_section, {56, 88, 300, 12});
    connect(brightness_slider, &QSlider::valueChanged, this, &lq350_leftview::light_change_value);
    connect(brightness_slider, &MySlider::sliderReleasedAt, this, &lq350_leftview::light_release_value);
    brightness_value_label = textLabel(light_section, QStringLiteral("0"), {379, 81, 36, 24});
    textLabel(light_section, tr("颜色选择"), {20, 120, 156, 24});
    colour_group = new QButtonGroup(this);
    colour_group->setExclusive(true);
    for (int i = 0; i < kColourCount; ++i) {
        auto *box = new QCheckBox(light_section);
        box->setGeometry(20 + 50 * i, 163, 24, 24);
        box->setObjectName(QString::number(kFirstColourName + i));
        box->setStyleSheet(style_builder.get_checkbox_style(
            QStringLiteral("url(%1)").arg(picture(QStringLiteral("lq350/") + QLatin1String(kColourImages[i]))), 24));
        colour_group->addButton(box);
        connect(box, &QCheckBox::clicked, this, &lq350_leftview::rgb_btn_click);
        colour_boxes.append(box);
    }
    colour_boxes.first()->setChecked(true);
    colour_marker = new QCheckBox(light_section);
    colour_marker->setGeometry(26, kColourMarkerY, 12, 10);
    colour_marker->setStyleSheet(QStringLiteral("QCheckBox::indicator{width:12px;height:10px;border-image:url(%1);}")
                                     .arg(picture(QStringLiteral("lq350/lq350_arrow.png"))));
    light_off_mask = pictureLabel(light_section, QStringLiteral("lq350/leftViewBottom.png"), {0, 45, width(), 170});
    light_mask = pictureLabel(light_section, QStringLiteral("lq350/WH70_rgb_mask.png"), {0, 0, width(), 215});
    light_mask->show();
}

void lq350_leftview::mute_btn_click(int state)
{
    if (QCheckBox *other = registered(mute_boxes, 1))
        other->setChecked(state != 0); // that page only mirrors back: one frame either way
    param_builder.send_mute(state);
}

void lq350_leftview::change_yinse()
{
    const QString name = sender() ? sender()->objectName() : QString();
    legacy_button->setStyleSheet(miclook::legacyButtonStyle(false));
    selected_tone = name;
    miclook::showTone(tone_strip, legacy_button, name);
    param_builder.send_tone(miclook::toneIndex(name));
}

void lq350_leftview::headsetVolume_eq_chanege_value(int value)
{
    headphone_value_label->setText(QString::number(value));
    if (QSlider *other = registered(headphone_sliders, 1))
        other->setValue(value); // that page's own step runs as well
    recordSliderStep(kHeadphoneKind, "30", uint(value));
    param_builder.prepare_headphone_volume(uint8_t(value));
    sliderBusyFlags::lq350_headphone_busy = 1;
    restartSendLastTimer(kSendLastMs);
}

void lq350_leftview::headsetVolume_release_value(int)
{
    showStoredSliderValue(headphone_slider, registered(headphone_sliders, 1), headphone_value_label, QStringLiteral("30"));
    sliderBusyFlags::lq350_headphone_busy = 0;
}

void lq350_leftview::micgain_eq_change_value(int value)
{
    mic_gain_value_label->setText(QString::number(value));
    if (QSlider *other = registered(paired_sliders, 1))
        other->setValue(value);
    recordSliderStep(kMicGainKind, "23", uint(value));
    param_builder.prepare_mic_gain(uint8_t(value));
    sliderBusyFlags::lq350_mic_gain_busy = 1;
    restartSendLastTimer(kSendLastMs);
}

void lq350_leftview::micgain_release_value(int)
{
    showStoredSliderValue(mic_gain_slider, registered(paired_sliders, 1), mic_gain_value_label, QStringLiteral("23"));
    sliderBusyFlags::lq350_mic_gain_busy = 0;
}

void lq350_leftview::light_change_value(int value)
{
    brightness_value_label->setText(QString::number(value));
    recordSliderStep(kBrightnessKind, "37", uint(value));
    param_builder.prepare_light_brightness(uint8_t(value));
    restartSendLastTimer(kSendLastMs);
}

void lq350_leftview::light_release_value(int) {}

void lq350_leftview::showLightSwitch(bool on)
{
    // the picture's lit half is the state to switch to
    setPicture(light_switch_label, on ? QStringLiteral("lq350/lq350_close.png") : QStringLiteral("lq350/lq350_open.png"));
    light_off_mask->setVisible(!on);
}

void lq350_leftview::light_switch_click()
{
    const bool on = !(sender() && sender()->objectName() == kLightOffButton);
    showLightSwitch(on);
    param_builder.send_light_switch(on ? 1 : 0);
}

void lq350_leftview::showColour(int index)
{
    QCheckBox *box = colour_boxes[index];
    box->setChecked(true); // the exclusive group unchecks the others
    colour_marker->move(box->x() + kColourMarkerOffset, kColourMarkerY);
}

void lq350_leftview::rgb_btn_click(bool)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    colour_marker->move(box->x() + kColourMarkerOffset, kColourMarkerY);
    param_builder.send_light_color(uint8_t(box->objectName().toInt() - kFirstColourName));
}

void lq350_leftview::handleTimeout() {}

void lq350_leftview::refreshValues(int mute, int headphone, int micGain, int tone, int lightSwitch, int brightness,
                                   int colour)
{
    {
        const QSignalBlocker block(mute_box);
        mute_box->setChecked(mute != 0);
    }
    showSliderValue(headphone_slider, headphone_value_label, headphone);
    showSliderValue(mic_gain_slider, mic_gain_value_label, micGain);
    // tones above 3 have no picture and no name of their own: the legacy look and name
    selected_tone = miclook::toneName(tone);
    miclook::showTone(tone_strip, legacy_button, selected_tone);
    showLightSwitch(lightSwitch != 0);
    {
        const QSignalBlocker block(brightness_slider);
        brightness_slider->setValue(brightness);
    }
    brightness_value_label->setText(QString::number(brightness));
    qDebug() << "测试------------------" << colour;
    if (colour >= 0 && colour < kColourCount)
        showColour(colour);
}

void lq350_leftview::applyDevicePush(uint8_t id, int value, int, int byte12)
{
    switch (id) {
    case 0x22: {
        const QSignalBlocker block(mute_box);
        mute_box->setChecked(value != 0);
        break;
    }
    case 0x30:
        showSliderValue(headphone_slider, headphone_value_label, value, sliderBusyFlags::lq350_headphone_busy);
        lq350_slider_map[QStringLiteral("30")] = uint(value);
        lq350_sent_map[QStringLiteral("30")] = uint(value);
        break;
    case 0x23:
        showSliderValue(mic_gain_slider, mic_gain_value_label, value, sliderBusyFlags::lq350_mic_gain_busy);
        lq350_slider_map[QStringLiteral("23")] = uint(value);
        lq350_sent_map[QStringLiteral("23")] = uint(value);
        break;
    case 0x36:
        showLightSwitch(value != 0);
        if (byte12 >= 0 && byte12 < kColourCount)
            showColour(byte12);
        qDebug() << "打印数据------" << byte12;
        break;
    default:
        break;
    }
}

} // namespace KavroFirmwareUpdata
