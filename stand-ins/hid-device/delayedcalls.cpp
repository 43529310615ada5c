/*
 * Posts each request as a queued call to a context object on the owner's thread, whose event loop
 * then starts the timer and runs the callback, so nothing fires unless that loop runs.
 */
#include "delayedcalls.h"

#include <QObject>
#include <QTimer>

DelayedCalls::DelayedCalls()
    : m_owner(QThread::currentThread())
{
}

DelayedCalls::~DelayedCalls()
{
    std::lock_guard lock(m_mutex);
    if (!m_context)
        return;
    // queued calls and timers go with the context
    if (m_context->thread() == QThread::currentThread())
        delete m_context;
    else
        m_context->deleteLater();
}

// The caller holds m_mutex, so that two threads asking first cannot make two contexts.
QObject *DelayedCalls::context()
{
    if (!m_context) {
        // made on first use, living on the owner's thread
        m_context = new QObject;
        m_repeating = new QTimer(m_context);
        m_context->moveToThread(m_owner);
    }
    return m_context;
}

void DelayedCalls::after(int ms, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    QObject *context = this->context();
    QMetaObject::invokeMethod(
        context, [context, ms, fn = std::move(fn)] { QTimer::singleShot(qMax(ms, 0), context, fn); },
        Qt::QueuedConnection);
}

void DelayedCalls::setRepeating(int ms, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    context();
    QTimer *timer = m_repeating;
    QMetaObject::invokeMethod(
        timer,
        [timer, ms, fn = std::move(fn)] {
            // Without this the previous callback would stay connected and run beside the new one
            // at every timeout.
            QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
            if (ms <= 0) {
                timer->stop();
                return;
            }
            QObject::connect(timer, &QTimer::timeout, timer, fn);
            timer->start(ms);
        },
        Qt::QueuedConnection);
}
