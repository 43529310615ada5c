#pragma once

#include "waitableevent.h"

#include <thread>

// A thread with a "running" and a "stop" event (both manual-reset). The thread sets running,
// clears stop, runs Run() and clears running when Run() returns.
class CThreadObject
{
public:
    CThreadObject();
    virtual ~CThreadObject();

    CThreadObject(const CThreadObject &) = delete;
    CThreadObject &operator=(const CThreadObject &) = delete;

protected:
    virtual unsigned Run() = 0;

    // False when the thread runs already or cannot be started; waits until it is running.
    bool StartThread();
    // Signals stop and waits for the thread without limit.
    void StopThread();
    bool IsRunning() const { return m_running.isSet(); }

    WaitableEvent m_running{WaitableEvent::Reset::Manual};
    WaitableEvent m_stop{WaitableEvent::Reset::Manual};

private:
    std::thread m_thread;
};

// Receives the driver's device notifications, one call per distinct type.
class IUsbAudioEventMonitor
{
public:
    virtual ~IUsbAudioEventMonitor() = default;
    virtual void OnDeviceNotification(uint32_t type) = 0;
};
