#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Parlox {

// What a device's waits share: the lock, the condition that completions and wake-ups signal,
// and the wake-up itself (hid_closeEvent), which stays set until a read ends: a wake-up sent
// between reads ends the next one.
struct HidWaitSignal
{
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
};

// One read or write handed to a back end. It owns its bytes and is shared with the back end, so
// a request the caller stopped waiting for can still finish safely: nothing is ever written
// into a caller's buffer except by the waiting call itself. Inline, as a back-end module
// finishes requests without linking the code that made them.
class HidRequest
{
public:
    enum class WaitResult { Finished, Woken, TimedOut };
    using Deadline = std::chrono::steady_clock::time_point;

    HidRequest(std::shared_ptr<HidWaitSignal> signal, QByteArray outgoing = {},
               Deadline deadline = Deadline::max())
        : m_signal(std::move(signal))
        , m_outgoing(std::move(outgoing))
        , m_deadline(deadline)
    {
    }

    const QByteArray &outgoing() const { return m_outgoing; }
    // when the caller stops waiting; a write must not be taken from then on
    Deadline deadline() const { return m_deadline; }

    // Any thread, first call wins: result is the byte count, or -1 with an error text.
    void complete(int result, const QByteArray &incoming = {}, const QString &error = {})
    {
        {
            std::lock_guard lock(m_signal->mutex);
            if (m_finished)
                return;
            m_finished = true;
            m_result = result;
            m_incoming = incoming;
            m_error = error;
        }
        m_signal->changed.notify_all();
    }

    void cancel() { complete(-1, {}, QStringLiteral("The I/O operation has been aborted.")); }

    bool isFinished() const
    {
        std::lock_guard lock(m_signal->mutex);
        return m_finished;
    }

    // timeoutMs < 0 waits without limit; a wakeable wait also ends on hid_closeEvent
    WaitResult wait(int timeoutMs, bool wakeable)
    {
        std::unique_lock lock(m_signal->mutex);
        const auto ready = [&] { return m_finished || (wakeable && m_signal->woken); };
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

    int result() const
    {
        std::lock_guard lock(m_signal->mutex);
        return m_result;
    }

    QByteArray incoming() const
    {
        std::lock_guard lock(m_signal->mutex);
        return m_incoming;
    }

    QString error() const
    {
        std::lock_guard lock(m_signal->mutex);
        return m_error;
    }

private:
    const std::shared_ptr<HidWaitSignal> m_signal;
    const QByteArray m_outgoing;
    const Deadline m_deadline;
    bool m_finished = false;
    int m_result = -1;
    QByteArray m_incoming;
    QString m_error;
};

} // namespace Parlox
