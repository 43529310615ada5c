/*
 * Draws the SVG stretched over the whole button; QPushButton's own painting is not called, so a
 * text or icon would not show.
 */
#include "mypushbutton.h"

#include <QPainter>

namespace KavroFirmwareUpdata {

mypushbutton::mypushbutton(QWidget *parent)
    : QPushButton(parent)
{
    m_renderer.load(QStringLiteral(":/image/images/Mainwindows/21518.svg"));
}

mypushbutton::mypushbutton()
    : QPushButton(nullptr)
{
}

void mypushbutton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    m_renderer.render(&painter, QRectF(0, 0, width(), height()));
    // The position is fixed, so a button narrower than 150 pixels shows none of the circle.
    painter.drawEllipse(QPoint(200, 50), kCircleRadius, kCircleRadius);
}

} // namespace KavroFirmwareUpdata
