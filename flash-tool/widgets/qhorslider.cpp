/*
 * Sets the value from the pointer before the base class handles the press: with 0..100 on 200
 * pixels, x 50 gives 25.
 */
#include "qhorslider.h"

#include <QMouseEvent>

namespace KavroFirmwareUpdata {

QHorSlider::QHorSlider(QWidget *parent)
    : QSlider(parent)
{
}

void QHorSlider::mousePressEvent(QMouseEvent *event)
{
    setValue(int(minimum() + (maximum() - minimum()) * event->position().x() / width()));
    QSlider::mousePressEvent(event);
}

void QHorSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    emit ValueChanged();
}

} // namespace KavroFirmwareUpdata
