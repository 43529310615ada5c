/*
 * Emits its signals straight from the event handlers without calling QPushButton's own, which is
 * why the mouse neither presses the button down nor leads to clicked().
 */
#include "custommainbutton.h"

#include <QMouseEvent>

namespace KavroFirmwareUpdata {

customMainButton::customMainButton(QWidget *parent)
    : QPushButton(parent)
{
}

void customMainButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit custom_click();
}

void customMainButton::mouseReleaseEvent(QMouseEvent *)
{
}

void customMainButton::mouseMoveEvent(QMouseEvent *)
{
}

void customMainButton::leaveEvent(QEvent *)
{
    emit custom_leave();
}

} // namespace KavroFirmwareUpdata
