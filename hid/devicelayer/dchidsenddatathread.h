#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

namespace Parlox {

class basicDCHIDManager;

// Keeps a 1 ms timer on its own thread while frames wait; each tick is handled on the thread
// that created this object and writes the first queued frame. The timer starts when a frame is
// queued (framesQueued) and stops on the tick that finds the queue empty, so an idle link costs
// nothing.
class DCHidSendDataThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1;
    static constexpr int kFrameBytes = 65; // shorter frames go out zero-filled

    explicit DCHidSendDataThread(basicDCHIDManager *manager);

    void setStop(bool stop) { m_stop = stop; }
    // whether the timer runs
    bool isTicking() const { return m_ticking; }

    // the frame as the device layer writes it: zero-filled to a full report
    static QByteArray paddedFrame(const QByteArray &frame);

signals:
    void blockCreatehidSendData();
    void stopRequested();
    // emitted under the queue's lock by whoever queues a frame, and by the tick that empties it,
    // so that the timer sees them in the queue's order
    void framesQueued();
    void queueEmptied();

public slots:
    void onTimeout();

protected:
    void run() override;

private:
    basicDCHIDManager *m_manager;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ticking{false};
    QByteArray m_currentFrame;
    bool m_lastResult = true;
};

} // namespace Parlox
