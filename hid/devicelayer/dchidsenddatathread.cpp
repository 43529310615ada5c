/*
 * Drains the manager's send queue, one frame per timer tick. The worker thread only runs the timer
 * and its event loop; the write happens in onTimeout on the creating thread, which must therefore
 * run an event loop too. To stop, call setStop(true) first and then emit stopRequested, which ends
 * the loop.
 */
#include "dchidsenddatathread.h"

#include "basicdchidmanager.h"

#include <QDebug>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

namespace Parlox {

DCHidSendDataThread::DCHidSendDataThread(basicDCHIDManager *manager)
    : m_manager(manager)
{
}

// A 10-byte frame gains 55 zero bytes; one of 65 or more passes unchanged.
QByteArray DCHidSendDataThread::paddedFrame(const QByteArray &frame)
{
    QByteArray padded = frame;
    if (padded.size() < kFrameBytes)
        padded.resize(kFrameBytes, '\0');
    return padded;
}

void DCHidSendDataThread::run()
{
    qDebug() << "Worker thread: " << QThread::currentThreadId();
    QEventLoop loop;
    QTimer timer;
    // this object belongs to the creating thread: the ticks run there, this thread keeps time
    connect(&timer, &QTimer::timeout, this, &DCHidSendDataThread::onTimeout);
    connect(this, &DCHidSendDataThread::stopRequested, &loop, &QEventLoop::quit);
    const auto tick = [this, &timer](bool on) {
        if (on && !timer.isActive())
            timer.start(kTickMs);
        else if (!on)
            timer.stop();
        m_ticking = on;
    };
    // With the timer as context the lambda runs on this thread, the only one that may start or
    // stop it.
    connect(this, &DCHidSendDataThread::framesQueued, &timer, [tick] { tick(true); });
    connect(this, &DCHidSendDataThread::queueEmptied, &timer, [tick] { tick(false); });
    // a stop requested before the connection above would never reach the loop
    if (m_stop)
        return;
    {
        // frames queued before the connections above
        QMutexLocker lock(&m_manager->queueLock());
        if (!m_manager->sendQueue().isEmpty())
            tick(true);
    }
    loop.exec();
    m_ticking = false;
}

void DCHidSendDataThread::onTimeout()
{
    if (m_stop)
        return;
    QMutexLocker lock(&m_manager->queueLock());
    QList<QByteArray> &queue = m_manager->sendQueue();
    if (!queue.isEmpty()) {
        if (queue.first().isEmpty()) {
            qDebug() << "DCHidSendDataThread: an empty frame was dropped";
            queue.removeFirst();
        } else {
            m_currentFrame = paddedFrame(queue.first());
            // The queue lock stays held through the retries, so whoever queues a frame waits for
            // the write to end.
            m_lastResult = m_manager->SendWithRetries(m_currentFrame.constData());
            if (m_lastResult) {
                queue.removeFirst();
            } else {
                qDebug() << "DCHidSendDataThread: a write failed;" << queue.size() << "queued frames dropped";
                queue.clear(); // the failed frame and all behind it
            }
        }
    }
    // If the lock were released first, a frame queued in between could start the timer before this
    // stop and be left without ticks.
    if (queue.isEmpty())
        emit queueEmptied();
}

} // namespace Parlox
