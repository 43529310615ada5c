/*
 * Turns pointer positions into a knob angle and, while painting, into volume or EQ frames. The
 * mouse handlers only update m_angle through computeAngle() and ask for a repaint or emit
 * updateDegree(). paintEvent() draws the knob, derives the value from m_angle and queues a frame
 * when that value differs from the last one it sent, so nothing is queued until a paint takes
 * place.
 */
#include "myspinbutton.h"

#include "devicestate.h"
#include "tzs300frames.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace KavroFirmwareUpdata {

MySpinButton::MySpinButton(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setAttribute(Qt::WA_StyledBackground);
}

// Angles start at 0 on the left and grow clockwise: 90 at the top, 180 on the right. A pointer at
// dx 10, dy 10 has an arctangent of 45 and gives 225; dx -10, dy 10 has -45 and gives 315.
void MySpinButton::computeAngle(const QPoint &position)
{
    const int dx = position.x() - m_boxWidth / 2;
    const int dy = position.y() - m_boxHeight / 2;
    const double degrees = std::atan(double(dy) / double(dx)) * 180 / kPi;
    // A stop at 2 holds until the pointer is back in the same lower quadrant at 51 whole degrees
    // or less, or until a new press, so dragging across the gap cannot flip the knob from one end
    // to the other.
    if (dx > 0 && dy >= 0)
        m_maximumStop = int(degrees) > kStopDegrees ? 2 : 1;
    else if (dx < 0 && dy > 0)
        m_minimumStop = int(degrees) < -kStopDegrees ? 2 : 1;
    // past a stop, in the gap below the centre: the knob stays put
    if (m_maximumStop == 2 || m_minimumStop == 2)
        return;

    double raw;
    if (dx == 0)
        raw = dy <= 0 ? 90 : 270;
    else if (dx > 0)
        raw = degrees + 180;
    else if (dy > 0)
        raw = degrees + 360;
    else
        raw = degrees;

    if (raw >= kMaximumAngle && dx >= 0)
        raw = kMaximumAngle;
    else if (raw <= kMinimumAngle && dy > 0 && dx < 0)
        raw = kMinimumAngle;
    m_angle = raw;
}

void MySpinButton::mousePressEvent(QMouseEvent *event)
{
    m_maximumStop = 1;
    m_minimumStop = 1;
    computeAngle(event->position().toPoint());
    update();
}

void MySpinButton::mouseMoveEvent(QMouseEvent *event)
{
    computeAngle(event->position().toPoint());
    update();
}

void MySpinButton::mouseReleaseEvent(QMouseEvent *event)
{
    computeAngle(event->position().toPoint());
    emit updateDegree();
}

void MySpinButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QPointF centre(m_boxWidth / 2.0, m_boxHeight / 2.0);
    QTransform rotation;
    rotation.translate(centre.x(), centre.y());
    rotation.rotate(m_angle);
    rotation.translate(-centre.x(), -centre.y());
    painter.setWorldTransform(rotation);

    const QPixmap knob(m_pixmapPath);
    if (!knob.isNull())
        painter.drawPixmap(QRectF(centre.x() - m_pixmapSize / 2.0, centre.y() - m_pixmapSize / 2.0, m_pixmapSize,
                                  m_pixmapSize),
                           knob, QRectF(knob.rect()));

    QPen pen(QColor(245, 179, 53), m_kind == 1 ? 2.0 : 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    const QRect box(kArcInset, kArcInset, m_boxWidth - 2 * kArcInset, m_boxHeight - 2 * kArcInset);
    // The arc starts at the knob's left, 2864 / 16 = 179 degrees, which the rotation has carried
    // to the pointer, and runs back counter-clockwise to the minimum: at angle 90 it spans 140
    // degrees.
    const int span = m_angle < kMinimumAngle ? int(16 * (m_angle + 50)) : int(16 * (m_angle - kMinimumAngle));
    painter.drawArc(box, kArcStart, span);

    // the sweep from the minimum: 0..280
    const int sweep = m_angle > kMaximumAngle ? int(m_angle - kMinimumAngle) : int(m_angle + 50);
    if (m_kind == 1) {
        const int volume = int(sweep / 2.8);
        if (volume != m_lastVolume) {
            emit volume_click();
            tzs300_request_queue.append(Tzs300Frames::write(kVolumeCode, {uint8_t(volume), 0, 0, 0}));
            m_lastVolume = volume;
        }
    } else if (m_kind >= 2 && m_kind <= 4) {
        const int band = m_kind - 2;
        // Maps the sweep 0..280 to -120..120: 140 gives 50 * 2.4 - 120 = 0. The lowest value,
        // -120, is stored as the byte 0x88.
        const int value = int(sweep / 2.8 * 2.4 - 120);
        if (value != m_lastEq[band]) {
            eq_band_bytes[band] = uint8_t(value & 0xFF);
            if (m_companion)
                m_companion->setVisible(m_angle >= 90 && m_angle <= kMaximumAngle);
            // One frame carries all three bands, so the other two knobs' bytes come from the
            // shared array.
            tzs300_request_queue.append(
                Tzs300Frames::write(kEqCode, {eq_band_bytes[0], eq_band_bytes[1], eq_band_bytes[2], 0}));
            qDebug() << "kkk-----myspinbutton---------------" << value;
            m_lastEq[band] = value;
        }
    }
}

} // namespace KavroFirmwareUpdata
