/*
 * Supplies style sheets for the mute box and the sliders, and builds and drives the level meter. A
 * slider's look is chosen by enum: applySliderLook sets the matching sheet and stores the look's
 * name as a property on the slider. The meter is three coloured bars over a white scale; showLevel
 * turns a raw report into a lit width and resizes or hides the bars in the order createLevelMeter
 * returned them.
 */
#include "rv200look.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace KavroFirmwareUpdata::rv200look {

// The four numbers after each url cut the 120-pixel picture from the top, right, bottom and left.
// "0 80 0 0" drops the right 80 pixels and leaves the first state, "0 40 0 40" the middle one, "0
// 0 0 80" the last.
QString muteBoxStyle()
{
    // three 40-pixel states side by side: unchecked, unchecked hover, checked
    return QStringLiteral("QCheckBox::indicator{width:40px;height:40px;}"
                          "QCheckBox::indicator:unchecked{border-image:url(%1) 0 80 0 0;}"
                          "QCheckBox::indicator:unchecked:hover{border-image:url(%1) 0 40 0 40;}"
                          "QCheckBox::indicator:checked{border-image:url(%1) 0 0 0 80;}")
        .arg(picture("rv200_mute_btn.png"));
}

namespace {

// The handle is 12 pixels high on a 4-pixel groove, so a margin of -4 lets it stand out equally
// above and below.
QString handle(const char *name)
{
    return QStringLiteral("QSlider::handle:horizontal{width:12px;height:12px;margin:-4px 0px;border-image:url(%1);}")
        .arg(picture(name));
}

QString styleOf(SliderLook look)
{
    // %1 takes an optional extra property, used for MLeft's rounded groove, and %2 the picture.
    const QString grooveA = QStringLiteral("QSlider::groove:horizontal{background:rgba(0,0,0,100);height:4px;"
                                           "border:0px solid #FFFFFF;%1border-image:url(%2);}");
    switch (look) {
    case SliderLook::A:
    case SliderLook::ADisabled: {
        const bool enabled = look == SliderLook::A;
        return grooveA.arg(QString(), picture("rv200_right_slider_bgimg.png"))
               + handle(enabled ? "rv200_round.png" : "rv200_round__disabled.png")
               + QStringLiteral("QSlider::sub-page:horizontal{background:rgba(0,0,0,100);border-radius:4px;"
                                "border-image:url(%1);}")
                     .arg(picture(enabled ? "rv200_right_addslider_bgimg.png" : "rv200_right_addslider_disabled.png"));
    }
    case SliderLook::M0:
    case SliderLook::MLeft:
        return grooveA.arg(look == SliderLook::MLeft ? QStringLiteral("border-radius:2px;") : QString(),
                           picture("rv200_micslider_left.png"))
               + handle("rv200_round.png")
               + QStringLiteral("QSlider::sub-page:horizontal{border-radius:4px;border-image:url(%1);}")
                     .arg(picture("rv200_mic_slider_back_right.png"));
    // Styles the add-page, the part after the handle, where the other looks style the sub-page
    // before it.
    case SliderLook::MRight:
        return QStringLiteral("QSlider::groove:horizontal{background:rgba(0,0,0,100);border-radius:2px;height:4px;"
                              "border-image:url(%1);}")
                   .arg(picture("rv200_micslider_right.png"))
               + handle("rv200_round.png")
               + QStringLiteral("QSlider::add-page:horizontal{background:rgba(0,0,0,100);border-radius:2px;"
                                "border-image:url(%1);}")
                     .arg(picture("rv200_mic_slider_back.png"));
    }
    return QString();
}

} // namespace

QString sliderLookName(SliderLook look)
{
    switch (look) {
    case SliderLook::A:
        return QStringLiteral("A");
    case SliderLook::ADisabled:
        return QStringLiteral("A-disabled");
    case SliderLook::M0:
        return QStringLiteral("M0");
    case SliderLook::MLeft:
        return QStringLiteral("M-left");
    case SliderLook::MRight:
        return QStringLiteral("M-right");
    }
    return QString();
}

// Changes the appearance only: ADisabled does not disable the slider.
void applySliderLook(QSlider *slider, SliderLook look)
{
    slider->setStyleSheet(styleOf(look));
    slider->setProperty("sliderLook", sliderLookName(look));
}

QList<QLabel *> createLevelMeter(QWidget *parent, int x, int y)
{
    constexpr int kHeight = 12;
    auto *scale = new QLabel(parent);
    scale->setGeometry(x, y, kGreenWidth + kOrangeWidth + kRedWidth, kHeight);
    scale->setStyleSheet(QStringLiteral("background-color:white"));
    const QList<QPair<QRect, QString>> looks{{{x, y, kGreenWidth, kHeight}, QStringLiteral("green")},
                                             {{x + kGreenWidth, y, kOrangeWidth, kHeight}, QStringLiteral("rgb(255,171,33)")},
                                             {{x + kGreenWidth + kOrangeWidth, y, kRedWidth, kHeight}, QStringLiteral("red")}};
    QList<QLabel *> bars;
    for (const auto &[geometry, colour] : looks) {
        auto *bar = new QLabel(parent);
        bar->setGeometry(geometry);
        bar->setStyleSheet(QStringLiteral("background-color:%1").arg(colour));
        bars.append(bar);
    }
    // Created last so that it stacks above the bars; the white scale, created first, shows
    // wherever a bar is shortened or hidden.
    pictureLabel(parent, "rv200_dianping_bg.png", scale->geometry());
    return bars;
}

// Raw 2000 gives 100, 1500 gives 50, and 1995 gives 99, as the cut comes after adding 100. There
// is no lower limit: 900 gives -10.
int levelOf(int raw)
{
    return std::min(int(std::trunc((raw - 2000) / 10.0 + 100.0)), 100);
}

void setBarsVisible(const QList<QLabel *> &bars, bool visible)
{
    for (QLabel *bar : bars)
        bar->setVisible(visible);
}

// Level 50 lights 174 pixels, all green. Level 80 lights 278.4: green is full and orange gets 278
// - 261 = 17. From level 92, 320.16 pixels, red appears, at its full width since it is never
// resized. A negative level leaves green at width 0.
void showLevel(const QList<QLabel *> &bars, int raw)
{
    QLabel *green = bars[0];
    QLabel *orange = bars[1];
    QLabel *red = bars[2];
    const double lit = levelOf(raw) * kMeterScale;
    green->show();
    if (lit < kGreenWidth) {
        green->resize(std::max(int(std::trunc(lit)), 0), green->height());
        orange->hide();
        red->hide();
    } else if (lit < kGreenWidth + kOrangeWidth) {
        green->resize(kGreenWidth, green->height());
        orange->resize(int(std::trunc(lit)) - kGreenWidth, orange->height());
        orange->show();
        red->hide();
    } else {
        green->resize(kGreenWidth, green->height());
        orange->resize(kOrangeWidth, orange->height());
        orange->show();
        red->show();
    }
}

} // namespace KavroFirmwareUpdata::rv200look
