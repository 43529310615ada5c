/*
 * Runs the receive loop on its own thread: each pass sleeps, samples the connection flag once and,
 * if it is set and an operator is assigned, makes one receive step.
 */
#include "dfu_thread.h"

#include "devicestate.h"
#include "devoperator.h"

#include <QDebug>
#include <QMutexLocker>

namespace KavroFirmwareUpdata {

DFU_thread::DFU_thread(QObject *parent)
    : QThread(parent)
{
}

DFU_thread::~DFU_thread()
{
    // The loop must end before the members it uses are destroyed.
    requestStop();
    wait();
}

void DFU_thread::requestStop()
{
    m_stopRequested = true;
}

void DFU_thread::run()
{
    while (!m_stopRequested) {
        QMutexLocker locker(&m_mutex);
        msleep(kCycleMs);
        const bool connected = is_modelconnect;
        const int count = ++loop_count;
        if (count == 1)
            qDebug() << "[RECV_THREAD] Receive thread started, is_modelconnect =" << connected;
        if (count % kLoopReportEvery == 0)
            qDebug() << "[RECV_THREAD] Loop running, count=" << count << ", is_modelconnect =" << connected;
        // exchange stores the new state and returns the old one, so one change gives one log line.
        if (last_seen_modelconnect.exchange(connected) != connected)
            qDebug() << "[RECV_THREAD] Connection state changed: is_modelconnect =" << connected;
        if (connected && dev_operator)
            dev_operator->receiveStep();
    }
}

} // namespace KavroFirmwareUpdata
