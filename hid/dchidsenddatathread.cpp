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
    // a stop requested before the connection above would never reach the loop
    if (m_stop)
        return;
    timer.start(kTickMs);
    loop.exec();
}

void DCHidSendDataThread::onTimeout()
{
    if (m_stop)
        return;
    QMutexLocker lock(&m_manager->queueLock());
    QList<QByteArray> &queue = m_manager->sendQueue();
    if (queue.isEmpty())
        return;
    if (queue.first().isEmpty()) {
        qDebug() << "DCHidSendDataThread: an empty frame was dropped";
        queue.removeFirst();
        return;
    }
    m_currentFrame = paddedFrame(queue.first());
    m_lastResult = m_manager->SendWithRetries(m_currentFrame.constData());
    if (m_lastResult)
        queue.removeFirst();
    else
        queue.clear(); // the failed frame and all behind it
}

} // namespace Parlox
