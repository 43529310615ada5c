/*
 * Makes a slider jump to the pointer on a left press and follow it while the button is held. Press
 * and move both turn the pointer's x into a value, set it and emit it, and the release reports the
 * last one. Wheel and key input end by clearing the shared busy flags, the wheel after a delay.
 */
#include "myslider.h"

#include "sliderbusyflags.h"

#include <QDebug>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace KavroFirmwareUpdata {

MySlider::MySlider(QWidget *parent)
    : QSlider(parent)
    , m_leaveTimer(new QTimer(this))
{
    setEnabled(true);
    setCursor(Qt::PointingHandCursor);
    setPageStep(1);
    connect(m_leaveTimer, &QTimer::timeout, this, &MySlider::OnMouseLeave);
}

void MySlider::OnMouseLeave()
{
    sliderBusyFlags::clearAll();
    // A QTimer repeats until it is stopped.
    m_leaveTimer->stop();
}

// Rounds to the nearest step: at width 200 and range 0 to 100, x 51 gives 25.5 and so 26. The
// clamp holds a drag beyond either end at that limit.
int MySlider::valueAt(double x) const
{
    const double ratio = x / width();
    const double value = std::clamp(minimum() + (maximum() - minimum()) * ratio, double(minimum()), double(maximum()));
    return int(value + 0.5);
}

void MySlider::mousePressEvent(QMouseEvent *event)
{
    // other buttons are ignored entirely: the default press never runs
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    const int value = valueAt(event->position().x());
    m_lastValue = value;
    setValue(value);
    emit sliderCustomChangeValue(value);
}

void MySlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    QSlider::mouseMoveEvent(event);
    const int value = valueAt(event->position().x());
    m_lastValue = value;
    emit sliderCustomChangeValue(value);
    setValue(value);
}

void MySlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed) {
        QSlider::mouseReleaseEvent(event);
        m_pressed = false;
        emit sliderReleasedAt(m_lastValue);
    }
    qDebug() << "gunlllllllllllll" << m_lastValue;
}

void MySlider::wheelEvent(QWheelEvent *event)
{
    QAbstractSlider::wheelEvent(event);
    // Each wheel event restarts the wait, so the flags clear only once the wheel has rested.
    m_leaveTimer->start(kLeaveTimeoutMs);
}

void MySlider::keyReleaseEvent(QKeyEvent *event)
{
    QWidget::keyReleaseEvent(event);
    sliderBusyFlags::clearAll();
}

} // namespace KavroFirmwareUpdata
