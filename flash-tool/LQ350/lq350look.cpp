/*
 * Fills one style sheet template with three pictures (groove, handle, filled part) for each of two
 * looks. Setting a look also stores its name in a dynamic property of the slider, so the look can
 * be read back without searching the style sheet.
 */
#include "lq350look.h"

#include <QWidget>

namespace KavroFirmwareUpdata::lq350look {

namespace {

QString sliderStyle(const char *handle, const char *filled)
{
    return QStringLiteral("QSlider::groove:horizontal{height:4px;background:rgba(0,0,0,100);border-image:url(%1);}"
                          "QSlider::handle:horizontal{width:12px;height:12px;margin:-4px 0;border-image:url(%2);}"
                          "QSlider::sub-page:horizontal{background:rgba(0,0,0,100);border-radius:4px;border-image:url(%3);}")
        .arg(picture(QStringLiteral("rv200_right_slider_bgimg.png")), picture(QLatin1String(handle)),
             picture(QLatin1String(filled)));
}

} // namespace

QString normalSliderStyle()
{
    return sliderStyle("rv200_round.png", "rv200_right_addslider_bgimg.png");
}

QString dimmedSliderStyle()
{
    return sliderStyle("rv200_round__disabled.png", "rv200_right_addslider_disabled.png");
}

// A slider that never went through setSliderLook has no such property, and the result is an empty
// string.
QString sliderLook(const QWidget *slider)
{
    return slider->property("look").toString();
}

void setSliderLook(QWidget *slider, bool dimmed)
{
    slider->setStyleSheet(dimmed ? dimmedSliderStyle() : normalSliderStyle());
    slider->setProperty("look", dimmed ? QStringLiteral("dimmed") : QStringLiteral("normal"));
}

} // namespace KavroFirmwareUpdata::lq350look
