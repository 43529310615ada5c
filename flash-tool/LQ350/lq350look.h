#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace KavroFirmwareUpdata::lq350look {

// The LQ350 pages' shared looks: pictures by resource path, white text labels, slider styles.

// ":/image/images/" + name
QString picture(const QString &name);
// shows the picture in this label alone (the widgets inside it keep their own looks)
void setPicture(QLabel *label, const QString &name);
QLabel *pictureLabel(QWidget *parent, const QString &name, const QRect &geometry);
// white text in every colour group, the tool's font at pixels
QLabel *textLabel(QWidget *parent, const QString &text, const QRect &geometry, int pixels = 15);
// the sliders' normal look, and the dimmed one of a switched-off threshold
QString normalSliderStyle();
QString dimmedSliderStyle();
// the look a test reads back: "normal" or "dimmed"
QString sliderLook(const QWidget *slider);
void setSliderLook(QWidget *slider, bool dimmed);

} // namespace KavroFirmwareUpdata::lq350look
