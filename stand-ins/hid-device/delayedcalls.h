#pragma once

#include <QThread>

#include <functional>
#include <mutex>

class QObject;
class QTimer;

// Calls a simulated device makes later or at a rate, on the thread that made the device (its
// event loop), from any thread. Nothing runs once the object is gone.
class DelayedCalls
{
public:
    DelayedCalls();
    ~DelayedCalls();

    DelayedCalls(const DelayedCalls &) = delete;
    DelayedCalls &operator=(const DelayedCalls &) = delete;

    void after(int ms, std::function<void()> fn);
    // fn every ms milliseconds; 0 stops it
    void setRepeating(int ms, std::function<void()> fn);

private:
    QObject *context();

    QThread *const m_owner;
    std::mutex m_mutex;
    QObject *m_context = nullptr;
    QTimer *m_repeating = nullptr;
};
