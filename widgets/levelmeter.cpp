/*
 * Paints a level bar: setLevel clamps and stores the value and asks for a repaint, and paintEvent
 * draws the background and then the bar from the stored value.
 */
#include "levelmeter.h"

#include <QLinearGradient>
#include <QPainter>

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
}

void LevelMeter::setLevel(double level)
{
    // the poll repeats a level many times a second: only a change is painted
    const double bounded = qBound(0.0, level, 100.0);
    if (bounded == m_level)
        return;
    m_level = bounded;
    update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF whole = rect();
    painter.setBrush(QColor(20, 21, 27));
    painter.drawRoundedRect(whole, 2, 2);
    if (m_level <= 0)
        return;
    QRectF bar = whole;
    // Cut down to whole pixels: level 50 gives 44 of 88, level 1 gives 0.
    bar.setWidth(int(whole.width() * m_level / 100));
    // Spans the whole meter, not the bar, so a short bar shows just the first colours of the
    // scale.
    QLinearGradient gradient(whole.topLeft(), whole.topRight());
    gradient.setColorAt(0.00, QColor(15, 192, 179));
    gradient.setColorAt(0.53, QColor(15, 192, 179));
    gradient.setColorAt(0.77, QColor(255, 172, 106));
    gradient.setColorAt(0.89, QColor(255, 172, 106));
    gradient.setColorAt(1.00, QColor(248, 74, 75));
    painter.setBrush(gradient);
    painter.drawRoundedRect(bar, 2, 2);
}
