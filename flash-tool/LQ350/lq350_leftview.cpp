#include "lq350_leftview.h"

#include "lq350look.h"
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

const QString kWhiteButtonText = QStringLiteral("color:white;font-size:15px;font-family:'Source Han Sans CN Medium';");

QString stripButtonStyle()
{
    return QStringLiteral("QPushButton{background:transparent;border:none;") + kWhiteButtonText
           + QStringLiteral("}QPushButton:hover{color:rgb(54,54,54);}");
}

QString legacyButtonStyle(bool highlighted)
{
    return QStringLiteral("QPushButton{border-image:url(%1);")
               .arg(picture(highlighted ? QStringLiteral("jingdian_btn_high.png") : QStringLiteral("jingdian_btn.png")))
           + kWhiteButtonText + QStringLiteral("}QPushButton:hover{color:rgb(54,54,54);}");
}

// the tone buttons' names in wire order (0 to 2), and the strip's picture for each
struct ToneLook
{
    const char *name;
    const char *strip;
};
constexpr ToneLook kTones[] = {{"dichen", "dichen_btn.png"}, {"ziran", "ziran_btn.png"}, {"mingliang", "mingliang_btn.png"}};
const QString kLegacyTone = QStringLiteral("jingdian");
const QString kNeutralStrip = QStringLiteral("rv200_yinse.png");

constexpr const char *kColourImages[] = {"lq350_red.png",      "lq350_orange.png",   "lq350_yellow.png",
                                         "lq350_green.png",    "lq350_iceblue_.png", "lq350_darkblue.png",
                                         "lq350_pruple.png",   "lq350_rgb.png"};
constexpr int kFirstColourName = 300;
constexpr int kColourMarkerOffset = 6;
const QString kLightOffButton = QStringLiteral("200");

int toneIndex(const QString &name)
{
    for (int i = 0; i < 3; ++i) {
        if (name == QLatin1String(kTones[i].name))
            return i;
    }
    return 3;
}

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

    textLabel(this, tr("麦克风静音"), {20, 20, 93, 24});
    mute_box = new QCheckBox(this);
    mute_box->setGeometry(20, 53, 40, 40);
    mute_box->setStyleSheet(rv200look::muteBoxStyle());
    connect(mute_box, &QCheckBox::stateChanged, this, &lq350_leftview::mute_btn_click);
    mute_boxes.append(mute_box);

    // the level meter is a fixed decoration on this model
    auto *meterBack = new QLabel(this);
    meterBack->setGeometry(75, 67, 348, 12);
    meterBack->setStyleSheet(QStringLiteral("background-color:white;"));
    const QList<QPair<QRect, QString>> bars{{{75, 67, 275, 12}, QStringLiteral("rgb(0,200,83)")},
                                            {{336, 67, 58, 12}, QStringLiteral("rgb(255,171,33)")},
                                            {{394, 67, 29, 12}, QStringLiteral("rgb(255,0,0)")}};
    for (const auto &[geometry, colour] : bars) {
        auto *bar = new QLabel(this);
        bar->setGeometry(geometry);
        bar->setStyleSheet(QStringLiteral("background-color:%1;").arg(colour));
        level_bars.append(bar);
    }
    pictureLabel(this, QStringLiteral("rv200_dianping_bg.png"), {75, 67, 348, 12});

    textLabel(this, tr("耳机音量"), {20, 106, 156, 24});
    pictureLabel(this, QStringLiteral("rv200_micvolume.png"), {20, 143, 20, 18});
    headphone_slider = normalSlider(this, {56, 150, 300, 12});
    headphone_slider->setEnabled(false);
    connect(headphone_slider, &QSlider::valueChanged, this, &lq350_leftview::headsetVolume_eq_chanege_value);
    connect(headphone_slider, &MySlider::sliderReleasedAt, this, &lq350_leftview::headsetVolume_release_value);
    headphone_sliders.append(headphone_slider);
    headphone_value_label = textLabel(this, QStringLiteral("0"), {379, 145, 36, 24});
    textLabel(this, QStringLiteral("0"), {56, 170, 36, 24});
    textLabel(this, QStringLiteral("100"), {330, 170, 36, 24});

    textLabel(this, tr("麦克风增益"), {20, 196, 116, 24});
    pictureLabel(this, QStringLiteral("rv200_mic.png"), {20, 233, 17, 26});
    mic_gain_slider = normalSlider(this, {56, 240, 300, 12});
    mic_gain_slider->setEnabled(false);
    connect(mic_gain_slider, &QSlider::valueChanged, this, &lq350_leftview::micgain_eq_change_value);
    connect(mic_gain_slider, &MySlider::sliderReleasedAt, this, &lq350_leftview::micgain_release_value);
    paired_sliders.append(mic_gain_slider);
    mic_gain_value_label = textLabel(this, QStringLiteral("0"), {379, 235, 36, 24});
    textLabel(this, QStringLiteral("0"), {56, 260, 36, 24});
    textLabel(this, QStringLiteral("100"), {330, 260, 36, 24});

    textLabel(this, tr("音色调节"), {20, 300, 116, 24});
    tone_strip = pictureLabel(this, kNeutralStrip, {20, 335, 270, 30});
    const QStringList toneTexts{tr("低沉"), tr("自然"), tr("明亮")};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(toneTexts[i], tone_strip);
        button->setObjectName(QLatin1String(kTones[i].name));
        button->setGeometry(90 * i, 0, 90, 30);
        button->setStyleSheet(stripButtonStyle());
        connect(button, &QPushButton::clicked, this, &lq350_leftview::change_yinse);
        tone_buttons.append(button);
    }
    legacy_button = new QPushButton(tr("经典"), this);
    legacy_button->setObjectName(kLegacyTone);
    legacy_button->setGeometry(330, 335, 100, 30);
    legacy_button->setStyleSheet(legacyButtonStyle(false));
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

void lq350_leftview::showTone(const QString &name)
{
    const int index = toneIndex(name);
    if (index < 3) {
        legacy_button->setStyleSheet(legacyButtonStyle(false));
        setPicture(tone_strip, QLatin1String(kTones[index].strip));
    } else {
        setPicture(tone_strip, kNeutralStrip);
        legacy_button->setStyleSheet(legacyButtonStyle(true));
    }
}

void lq350_leftview::change_yinse()
{
    const QString name = sender() ? sender()->objectName() : QString();
    legacy_button->setStyleSheet(legacyButtonStyle(false));
    selected_tone = name;
    showTone(name);
    param_builder.send_tone(toneIndex(name));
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
    const auto stored = lq350_slider_map.constFind(QStringLiteral("30"));
    if (stored != lq350_slider_map.constEnd()) {
        {
            const QSignalBlocker block(headphone_slider);
            headphone_slider->setValue(int(*stored));
        }
        if (QSlider *other = registered(headphone_sliders, 1))
            other->setValue(int(*stored));
        headphone_value_label->setText(QString::number(*stored));
    }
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
    const auto stored = lq350_slider_map.constFind(QStringLiteral("23"));
    if (stored != lq350_slider_map.constEnd()) {
        {
            const QSignalBlocker block(mic_gain_slider);
            mic_gain_slider->setValue(int(*stored));
        }
        if (QSlider *other = registered(paired_sliders, 1))
            other->setValue(int(*stored));
        mic_gain_value_label->setText(QString::number(*stored));
    }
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
    {
        const QSignalBlocker block(headphone_slider);
        headphone_slider->setValue(headphone);
    }
    headphone_value_label->setText(QString::number(headphone));
    {
        const QSignalBlocker block(mic_gain_slider);
        mic_gain_slider->setValue(micGain);
    }
    mic_gain_value_label->setText(QString::number(micGain));
    // tones above 3 have no picture and no name of their own: the legacy look and name
    selected_tone = tone >= 0 && tone < 3 ? QLatin1String(kTones[tone].name) : kLegacyTone;
    showTone(selected_tone);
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
    case 0x30: {
        const QSignalBlocker block(headphone_slider);
        if (!sliderBusyFlags::lq350_headphone_busy) {
            headphone_slider->setValue(value);
            headphone_value_label->setText(QString::number(value));
        }
        lq350_slider_map[QStringLiteral("30")] = uint(value);
        lq350_sent_map[QStringLiteral("30")] = uint(value);
        break;
    }
    case 0x23: {
        const QSignalBlocker block(mic_gain_slider);
        if (!sliderBusyFlags::lq350_mic_gain_busy) {
            mic_gain_slider->setValue(value);
            mic_gain_value_label->setText(QString::number(value));
        }
        lq350_slider_map[QStringLiteral("23")] = uint(value);
        lq350_sent_map[QStringLiteral("23")] = uint(value);
        break;
    }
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
