#include "lq350_rightview.h"

#include "lq350look.h"
#include "lq350pagetop.h"
#include "lq350state.h"
#include "myslider.h"
#include "microphonestate.h"
#include "rv200look.h"
#include "sliderbusyflags.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace KavroFirmwareUpdata {

using namespace lq350look;

namespace {

constexpr int kFirstEqName = 200;
const QString kLimiterName = QStringLiteral("100");

QString eqStrip(int index)
{
    return QStringLiteral("rv200_eq%1_bgimg.png").arg(index + 1);
}

// "200".."202" their index; any other name counts as the last EQ
int eqIndexOf(const QString &name)
{
    const int index = name.toInt() - kFirstEqName;
    return index >= 0 && index < 3 && name == QString::number(kFirstEqName + index) ? index : 3;
}

} // namespace

lq350_rightview::lq350_rightview(QWidget *parent)
    : QWidget(parent)
    , param_builder(this)
{
    param_builder.hide();
    eq_mode_names = QStringList{tr("平坦"), tr("高通"), tr("临场效果增益"), tr("高通&临场效果增益")};
}

lq350_rightview::~lq350_rightview() = default;

void lq350_rightview::initUI()
{
    pictureLabel(this, QStringLiteral("rv200_backimage.png"), rect());

    adoptLq350PageTop(this, createLq350PageTop(this, tr("麦克风静音"), tr("耳机音量"), tr("麦克风增益")));
    connect(mute_box, &QCheckBox::stateChanged, this, &lq350_rightview::mute_btn_click);
    connect(headphone_slider, &QSlider::valueChanged, this, &lq350_rightview::headsetVolume_eq_chanege_value);
    connect(headphone_slider, &MySlider::sliderReleasedAt, this, &lq350_rightview::headsetVolume_release_value);
    connect(mic_gain_slider, &QSlider::valueChanged, this, &lq350_rightview::micgain_eq_chanege_value);
    connect(mic_gain_slider, &MySlider::sliderReleasedAt, this, &lq350_rightview::micgain_release_value);

    eq_mode_label = new QLabel(eq_mode_names.first(), this);
    eq_mode_label->setGeometry(0, 300, width() - 80, 24);
    eq_mode_label->setStyleSheet(QStringLiteral("font-family:'Source Han Sans CN Medium';color:rgb(255,255,255);font-size:13px;"));
    eq_mode_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    textLabel(this, tr("均衡器"), {20, 300, 116, 24});

    eq_strip = pictureLabel(this, QStringLiteral("rv200_eq_bgimg.png"), {20, 335, 400, 30});
    for (int i = 0; i < 4; ++i) {
        auto *button = new QPushButton(eq_strip);
        button->setObjectName(QString::number(kFirstEqName + i));
        button->setGeometry(100 * i, 0, 100, 30);
        // two 100-pixel cells: normal, hover
        button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1) 0 100 0 0;}"
                                             "QPushButton:hover{border-image:url(%1) 0 0 0 100;}")
                                  .arg(picture(QStringLiteral("rv200_eq%1_btn.png").arg(i + 1))));
        connect(button, &QPushButton::clicked, this, &lq350_rightview::change_eq);
        eq_buttons.append(button);
    }

    const QStringList dynamicsNames{tr("限制器"), tr("压缩器")};
    const int ranges[] = {kLimiterRange, kCompressorRange};
    for (int i = 0; i < 2; ++i) {
        const int dy = 95 * i;
        const QString name = QString::number(100 + i);
        auto *box = new QCheckBox(dynamicsNames[i], this);
        box->setGeometry(20, 392 + dy, 100, 40);
        box->setStyleSheet(QStringLiteral("QCheckBox{color:white;font-size:14px;font-family:'Source Han Sans CN Medium';}"
                                          "QCheckBox:hover{color:rgb(54,54,54);}"
                                          "QCheckBox::indicator{width:10px;height:10px;}"
                                          "QCheckBox::indicator:unchecked{border-image:url(%1);}"
                                          "QCheckBox::indicator:checked{border-image:url(%2);}")
                               .arg(picture(QStringLiteral("rv200_xianfuunclick_btn.png.png")),
                                    picture(QStringLiteral("rv200_xianfuclick_btn.png"))));
        box->setChecked(true);
        box->setObjectName(name);
        connect(box, &QCheckBox::stateChanged, this, &lq350_rightview::isopen_btn_click);
        switch_boxes.append(box);

        QLabel *nameLabel = textLabel(this, dynamicsNames[i], {39, 397 + dy, 116, 24});
        nameLabel->hide();
        dynamics_name_labels.append(nameLabel);

        auto *slider = new MySlider(this);
        slider->setOrientation(Qt::Horizontal);
        slider->setGeometry(20, 431 + dy, 350, 12);
        slider->setRange(0, ranges[i]);
        setSliderLook(slider, false);
        slider->setObjectName(name);
        connect(slider, &QSlider::valueChanged, this, &lq350_rightview::change_limiter_comp);
        connect(slider, &MySlider::sliderReleasedAt, this, &lq350_rightview::limiter_comp_release_value);
        threshold_sliders.append(slider);

        const QString lowest = QStringLiteral("-%1dB").arg(ranges[i]);
        threshold_labels.append(textLabel(this, lowest, {385, 425 + dy, 36, 24}, 12));
        textLabel(this, lowest, {20, 453 + dy, 36, 24}, 12);
        textLabel(this, QStringLiteral("0dB"), {345, 453 + dy, 36, 24}, 12);
    }

    mask_label = pictureLabel(this, QStringLiteral("lq350/rightView.png"), rect());
    mask_label->show();
}

void lq350_rightview::mute_btn_click(int state)
{
    // the basic page's slot sends the frame
    if (QCheckBox *other = registered(mute_boxes, 0))
        other->setChecked(state != 0);
}

void lq350_rightview::showEq(int index)
{
    setPicture(eq_strip, eqStrip(index));
    eq_mode_label->setText(index == 0   ? tr("平坦")
                           : index == 1 ? tr("高通")
                           : index == 2 ? tr("临场效果增益")
                                        : tr("高通&临场效果增益"));
}

void lq350_rightview::change_eq()
{
    eq_mode_key = sender() ? sender()->objectName() : QString();
    const int index = eqIndexOf(eq_mode_key);
    showEq(index);
    param_builder.send_eq_mode(index);
}

void lq350_rightview::headsetVolume_eq_chanege_value(int value)
{
    headphone_value_label->setText(QString::number(value));
    if (QSlider *other = registered(headphone_sliders, 0))
        other->setValue(value); // the basic page's step runs first and restarts the timer at its 20 ms
    recordSliderStep(kHeadphoneKind, "30", uint(value));
    param_builder.prepare_headphone_volume(uint8_t(value));
    restartSendLastTimer(kSendLastMs);
    sliderBusyFlags::lq350_headphone_busy = 1;
}

void lq350_rightview::headsetVolume_release_value(int)
{
    showStoredSliderValue(headphone_slider, registered(headphone_sliders, 0), headphone_value_label, QStringLiteral("30"));
    sliderBusyFlags::lq350_headphone_busy = 0;
}

void lq350_rightview::micgain_eq_chanege_value(int value)
{
    mic_gain_value_label->setText(QString::number(value));
    if (QSlider *other = registered(paired_sliders, 0))
        other->setValue(value);
    recordSliderStep(kMicGainKind, "23", uint(value));
    param_builder.prepare_mic_gain(uint8_t(value));
    restartSendLastTimer(kSendLastMs);
    sliderBusyFlags::lq350_mic_gain_busy = 1;
}

void lq350_rightview::micgain_release_value(int)
{
    showStoredSliderValue(mic_gain_slider, registered(paired_sliders, 0), mic_gain_value_label, QStringLiteral("23"));
    sliderBusyFlags::lq350_mic_gain_busy = 0;
}

void lq350_rightview::change_limiter_comp(int value)
{
    if (sender() && sender()->objectName() == kLimiterName) {
        threshold_labels[0]->setText(QString::number(value - kLimiterRange) + QStringLiteral("dB"));
        recordSliderStep(kLimiterThresholdKind, "2d", uint(value));
        param_builder.prepare_limiter_threshold(value);
    } else {
        threshold_labels[1]->setText(QString::number(value - kCompressorRange) + QStringLiteral("dB"));
        recordSliderStep(kCompressorThresholdKind, "27", uint(value));
        param_builder.prepare_compressor_threshold(value);
    }
    restartSendLastTimer(kSendLastMs);
}

void lq350_rightview::limiter_comp_release_value(int) {}

void lq350_rightview::isopen_btn_click(int state)
{
    const bool limiter = sender() && sender()->objectName() == kLimiterName;
    MySlider *slider = threshold_sliders[limiter ? 0 : 1];
    const bool on = state != 0;
    slider->setEnabled(on);
    if (limiter)
        param_builder.send_limiter_switch(on ? 1 : 0);
    else
        param_builder.send_compressor_switch(on ? 1 : 0);
    setSliderLook(slider, !on);
}

void lq350_rightview::handleTimeout() {}

void lq350_rightview::refreshValues(int mute, int headphone, int micGain, int eq, int limiterSwitch,
                                    int limiterThreshold, int compressorSwitch, int compressorThreshold)
{
    mute_box->setChecked(mute != 0); // live: the basic page's box has this state already
    showSliderValue(headphone_slider, headphone_value_label, headphone);
    showSliderValue(mic_gain_slider, mic_gain_value_label, micGain);
    showEq(eq >= 0 && eq < 3 ? eq : 3);
    eq_mode_key = QString::number(eq + kFirstEqName);

    const int switches[] = {limiterSwitch, compressorSwitch};
    for (int i = 0; i < 2; ++i) {
        {
            const QSignalBlocker block(switch_boxes[i]);
            switch_boxes[i]->setChecked(switches[i] != 0);
        }
        if (switches[i] != 0) {
            setSliderLook(threshold_sliders[i], false); // its enabled state stays as it is
        } else {
            threshold_sliders[i]->setEnabled(false);
            setSliderLook(threshold_sliders[i], true);
        }
    }
    {
        const QSignalBlocker block(threshold_sliders[0]);
        threshold_sliders[0]->setValue(limiterPositionOf(limiterThreshold));
    }
    {
        const QSignalBlocker block(threshold_sliders[1]);
        threshold_sliders[1]->setValue(compressorPositionOf(compressorThreshold));
    }
    threshold_labels[0]->setText(thresholdText(limiterThreshold));
    threshold_labels[1]->setText(thresholdText(compressorThreshold));
}

void lq350_rightview::applyDevicePush(uint8_t id, int value)
{
    switch (id) {
    case 0x22: {
        const QSignalBlocker block(mute_box);
        mute_box->setChecked(value != 0);
        break;
    }
    case 0x30:
        showSliderValue(headphone_slider, headphone_value_label, value, sliderBusyFlags::lq350_headphone_busy);
        break;
    case 0x23:
        showSliderValue(mic_gain_slider, mic_gain_value_label, value, sliderBusyFlags::lq350_mic_gain_busy);
        break;
    default:
        break;
    }
}

void lq350_rightview::resetDynamics(bool disableSliders)
{
    const int zeroDb[] = {kLimiterRange, kCompressorRange};
    for (int i = 0; i < 2; ++i) {
        {
            const QSignalBlocker block(switch_boxes[i]);
            switch_boxes[i]->setChecked(false);
        }
        {
            const QSignalBlocker block(threshold_sliders[i]);
            threshold_sliders[i]->setValue(zeroDb[i]);
        }
        setSliderLook(threshold_sliders[i], true);
        threshold_labels[i]->setText(QStringLiteral("0dB"));
        if (disableSliders)
            threshold_sliders[i]->setEnabled(false);
    }
}

} // namespace KavroFirmwareUpdata
