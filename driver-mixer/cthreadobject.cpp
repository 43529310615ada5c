/*
 * Runs a subclass's Run() on one thread at a time, with events that report "running" and request
 * "stop".
 */
#include "cthreadobject.h"

CThreadObject::CThreadObject() = default;

CThreadObject::~CThreadObject()
{
    if (m_thread.joinable()) {
        m_stop.set();
        m_thread.join();
    }
}

bool CThreadObject::StartThread()
{
    if (m_running.isSet())
        return false;
    if (m_thread.joinable())
        m_thread.join(); // a thread that has returned from Run()
    try {
        // Stop is cleared before running is set, so a StopThread() made after StartThread()
        // returns is not wiped out.
        m_thread = std::thread([this] {
            m_stop.reset();
            m_running.set();
            Run();
            m_running.reset();
        });
    } catch (...) {
        return false;
    }
    return m_running.wait();
}

void CThreadObject::StopThread()
{
    if (!m_thread.joinable())
        return;
    m_stop.set();
    m_thread.join();
}
