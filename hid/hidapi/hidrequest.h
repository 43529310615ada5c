#pragma once

#include "parlox_global.h"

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
// into a caller's buffer except by the waiting call itself.
class PARLOX_EXPORT HidRequest
{
public:
    enum class WaitResult { Finished, Woken, TimedOut };
    using Deadline = std::chrono::steady_clock::time_point;

    HidRequest(std::shared_ptr<HidWaitSignal> signal, QByteArray outgoing = {},
               Deadline deadline = Deadline::max());

    const QByteArray &outgoing() const { return m_outgoing; }
    // when the caller stops waiting; a write must not be taken from then on
    Deadline deadline() const { return m_deadline; }

    // Any thread, first call wins: result is the byte count, or -1 with an error text.
    void complete(int result, const QByteArray &incoming = {}, const QString &error = {});
    void cancel();

    bool isFinished() const;
    // timeoutMs < 0 waits without limit; a wakeable wait also ends on hid_closeEvent
    WaitResult wait(int timeoutMs, bool wakeable);

    int result() const;
    QByteArray incoming() const;
    QString error() const;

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
