#include "lq350look.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace KavroFirmwareUpdata::lq350look {

namespace {

const QString kFontFamily = QStringLiteral("Source Han Sans CN Medium");

QString sliderStyle(const char *handle, const char *filled)
{
    return QStringLiteral("QSlider::groove:horizontal{height:4px;background:rgba(0,0,0,100);border-image:url(%1);}"
                          "QSlider::handle:horizontal{width:12px;height:12px;margin:-4px 0;border-image:url(%2);}"
                          "QSlider::sub-page:horizontal{background:rgba(0,0,0,100);border-radius:4px;border-image:url(%3);}")
        .arg(picture(QStringLiteral("rv200_right_slider_bgimg.png")), picture(QLatin1String(handle)),
             picture(QLatin1String(filled)));
}

} // namespace

QString picture(const QString &name)
{
    return QStringLiteral(":/image/images/") + name;
}

void setPicture(QLabel *label, const QString &name)
{
    if (label->objectName().isEmpty())
        label->setObjectName(QStringLiteral("picture_%1").arg(quintptr(label), 0, 16));
    label->setStyleSheet(QStringLiteral("#%1{border-image:url(%2);}").arg(label->objectName(), picture(name)));
    label->setProperty("picture", name);
}

QLabel *pictureLabel(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setGeometry(geometry);
    setPicture(label, name);
    return label;
}

QLabel *textLabel(QWidget *parent, const QString &text, const QRect &geometry, int pixels)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    QPalette palette = label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font(kFontFamily);
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

QString normalSliderStyle()
{
    return sliderStyle("rv200_round.png", "rv200_right_addslider_bgimg.png");
}

QString dimmedSliderStyle()
{
    return sliderStyle("rv200_round__disabled.png", "rv200_right_addslider_disabled.png");
}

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
