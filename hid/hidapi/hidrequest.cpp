/*
 * Carries one read or write from the caller to a back end and its outcome back. The caller blocks
 * in wait() while another thread calls complete(), which stores result, bytes and error together
 * under the mutex of the shared wait signal. Requests on one signal share its condition, so each
 * waiter checks its own state when notified.
 */
#include "hidrequest.h"

namespace Parlox {

HidRequest::HidRequest(std::shared_ptr<HidWaitSignal> signal, QByteArray outgoing, Deadline deadline)
    : m_signal(std::move(signal))
    , m_outgoing(std::move(outgoing))
    , m_deadline(deadline)
{
}

void HidRequest::complete(int result, const QByteArray &incoming, const QString &error)
{
    {
        std::lock_guard lock(m_signal->mutex);
        // A cancel that comes after the report leaves the report in place.
        if (m_finished)
            return;
        m_finished = true;
        m_result = result;
        m_incoming = incoming;
        m_error = error;
    }
    m_signal->changed.notify_all();
}

void HidRequest::cancel()
{
    complete(-1, {}, QStringLiteral("The I/O operation has been aborted."));
}

bool HidRequest::isFinished() const
{
    std::lock_guard lock(m_signal->mutex);
    return m_finished;
}

HidRequest::WaitResult HidRequest::wait(int timeoutMs, bool wakeable)
{
    std::unique_lock lock(m_signal->mutex);
    const auto ready = [&] { return m_finished || (wakeable && m_signal->woken); };
    // Zero only checks the state; a timed-out request stays open until it is completed or
    // cancelled.
    if (timeoutMs < 0)
        m_signal->changed.wait(lock, ready);
    else if (!m_signal->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return WaitResult::TimedOut;
    // A read that ends, with its report or woken, takes the wake-up with it: one sent while the
    // report was already there must not end the next read at once.
    if (wakeable)
        m_signal->woken = false;
    return m_finished ? WaitResult::Finished : WaitResult::Woken;
}

int HidRequest::result() const
{
    std::lock_guard lock(m_signal->mutex);
    return m_result;
}

QByteArray HidRequest::incoming() const
{
    std::lock_guard lock(m_signal->mutex);
    return m_incoming;
}

QString HidRequest::error() const
{
    std::lock_guard lock(m_signal->mutex);
    return m_error;
}

} // namespace Parlox
