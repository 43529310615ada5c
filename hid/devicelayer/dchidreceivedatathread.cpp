#include "dchidreceivedatathread.h"

#include "basicdchidmanager.h"

namespace Parlox {

DCHidReceiveDataThread::DCHidReceiveDataThread(basicDCHIDManager *manager)
    : m_manager(manager)
{
}

void DCHidReceiveDataThread::run()
{
    while (!m_stop) {
        // a read waits for a report or a wake-up; only failures come back at once
        if (m_manager->ReadOnce(m_quickRead) == basicDCHIDManager::ReadOutcome::Failed)
            pauseAfterFailure();
    }
}

void DCHidReceiveDataThread::pauseAfterFailure()
{
    for (int rested = 0; rested < kFailedReadPauseMs && !m_stop; rested += kPauseStepMs)
        QThread::msleep(kPauseStepMs);
}

} // namespace Parlox
