/*
 * Sets the value from the pointer's height before the base class handles the press: with 0..100 on
 * 200 pixels, y 50 is ratio 0.25 and gives 75.
 */
#include "qverslider.h"

#include <QDebug>
#include <QMouseEvent>

namespace KavroFirmwareUpdata {

QVerSlider::QVerSlider(QWidget *parent)
    : QSlider(parent)
{
}

void QVerSlider::mousePressEvent(QMouseEvent *event)
{
    const double ratio = event->position().y() / height();
    qDebug() << "xxxxxx" << ratio;
    setValue(int(maximum() - (minimum() + (maximum() - minimum()) * ratio)));
    QSlider::mousePressEvent(event);
}

void QVerSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    emit ValueChanged();
}

} // namespace KavroFirmwareUpdata
