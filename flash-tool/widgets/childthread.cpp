/*
 * Looks for the shared operator every 10 ms, then runs its send pump on this thread, with m_mutex
 * held until run returns, pump included.
 */
#include "childthread.h"

#include "devicestate.h"
#include "devoperator.h"

#include <QMutexLocker>

namespace KavroFirmwareUpdata {

childThread::childThread(QObject *parent)
    : QThread(parent)
{
}

void childThread::run()
{
    const QMutexLocker locker(&m_mutex);
    while (!isInterruptionRequested()) {
        if (DevOperator *op = g_dev_operator) {
            op->rv200_startSendMsg(); // returns only on the pump's stop request
            return;
        }
        msleep(kOperatorWaitMs);
    }
}

} // namespace KavroFirmwareUpdata
