/*
 * Draws an on/off switch whose thumb slides between the ends. A left-button release flips
 * m_checked, emits toggled() and starts the timer; each tick then moves the thumb by one pixel and
 * repaints until it reaches its end. The state thus changes at once, and the slide only catches up
 * with it.
 */
#include "switchcontrol.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace KavroFirmwareUpdata {

namespace {

const QColor kUncheckedTrack(83, 83, 83);
constexpr double kTrackOpacity = 0.8;
constexpr double kDisabledTrackOpacity = 0.26;

} // namespace

SwitchControl::SwitchControl(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(&m_timer, &QTimer::timeout, this, &SwitchControl::onTimeout);
}

QSize SwitchControl::sizeHint() const
{
    return minimumSizeHint();
}

QSize SwitchControl::minimumSizeHint() const
{
    return QSize(2 * (m_height + m_margin), m_height + 2 * m_margin);
}

void SwitchControl::mousePressEvent(QMouseEvent *event)
{
    // An accepted press is what brings the release to this widget; presses without the left button
    // go on to the parent.
    if (isEnabled())
        event->setAccepted(event->buttons() & Qt::LeftButton);
}

void SwitchControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isEnabled())
        return;
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_checked = !m_checked;
    emit toggled(m_checked);
    // A click during a slide simply turns it round, as onTimeout() reads the direction from
    // m_checked at every tick.
    m_timer.start(kTickMs);
}

void SwitchControl::onTimeout()
{
    if (m_checked) {
        m_x += 1;
        if (m_x >= width() + 7 - m_height)
            m_timer.stop();
    } else {
        m_x -= 1;
        if (m_x <= m_height / 2)
            m_timer.stop();
    }
    update();
}

void SwitchControl::resizeEvent(QResizeEvent *event)
{
    m_x = m_height / 2;
    m_y = m_height / 2;
    QWidget::resizeEvent(event);
}

void SwitchControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor track;
    QColor thumb;
    if (isEnabled()) {
        track = m_checked ? m_background : kUncheckedTrack;
        thumb = m_thumb;
        painter.setOpacity(kTrackOpacity);
    } else {
        track = m_background;
        thumb = m_disabled;
        painter.setOpacity(kDisabledTrackOpacity);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin), m_radius,
                        m_radius);
    painter.fillPath(path.simplified(), track);

    // The track's opacity must not carry over to the thumb.
    painter.setOpacity(1.0);
    painter.setBrush(thumb);
    // Ten less than the height leaves 5 pixels above and below the thumb.
    const int side = height() - 10;
    painter.drawEllipse(QRectF(m_x - m_height / 2 + 5, m_y - m_height / 2 + 5, side, side));
}

} // namespace KavroFirmwareUpdata
