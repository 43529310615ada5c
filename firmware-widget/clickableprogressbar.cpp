/*
 * Draws a progress bar as a capsule with its own background, fill and border, and lets it act as a
 * button. The setters store a colour or width and call update(), so paintEvent() picks the change
 * up at the next repaint. Border and hover are tied together: the hover fill appears only while
 * the bar has a visible border.
 */
#include "clickableprogressbar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ClickableProgressBar::ClickableProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
}

void ClickableProgressBar::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void ClickableProgressBar::setProgressColor(const QColor &color)
{
    m_progressColor = color;
    update();
}

void ClickableProgressBar::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void ClickableProgressBar::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void ClickableProgressBar::clearBorder()
{
    // Either value alone makes hasBorder() false, which also turns off the hover fill.
    m_borderColor = Qt::transparent;
    m_borderWidth = 0;
    update();
}

void ClickableProgressBar::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QProgressBar::enterEvent(event);
}

void ClickableProgressBar::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QProgressBar::leaveEvent(event);
}

void ClickableProgressBar::mousePressEvent(QMouseEvent *event)
{
    // a click is the press, not the release
    if (!m_clickable) {
        // An ignored press goes on to the parent widget, so a disabled button does not swallow it.
        event->ignore();
        return;
    }
    QProgressBar::mousePressEvent(event);
    emit clicked();
}

void ClickableProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(path, m_hovered && hasBorder() ? kHoverColor : m_backgroundColor);

    // An empty range such as 0..0 would divide by zero, so only the background is drawn. For a 300
    // px bar with range 0..100, value 25 fills 75 px; a value below the minimum gives a negative
    // width and is skipped.
    if (minimum() < maximum()) {
        const double filled = r.width() * double(value() - minimum()) / double(maximum() - minimum());
        if (filled > 0) {
            painter.setClipPath(path);
            painter.fillRect(QRectF(0, 0, filled, r.height()), m_progressColor);
            painter.setClipping(false);
        }
    }
    if (hasBorder()) {
        painter.setPen(QPen(m_borderColor, m_borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the outline is moved in by half its width: a 2 px
        // border is drawn 1 px inside and is not cut off at the widget's edge.
        const double half = m_borderWidth / 2;
        const QRectF inner = r.adjusted(half, half, -half, -half);
        painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
}
