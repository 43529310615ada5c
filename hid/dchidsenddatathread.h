#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

namespace Parlox {

class basicDCHIDManager;

// Keeps a 1 ms timer on its own thread; each tick is handled on the thread that created this
// object and writes the first queued frame.
class DCHidSendDataThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1;
    static constexpr int kFrameBytes = 65; // shorter frames go out zero-filled

    explicit DCHidSendDataThread(basicDCHIDManager *manager);

    void setStop(bool stop) { m_stop = stop; }

    // the frame as the device layer writes it: zero-filled to a full report
    static QByteArray paddedFrame(const QByteArray &frame);

signals:
    void blockCreatehidSendData();
    void stopRequested();

public slots:
    void onTimeout();

protected:
    void run() override;

private:
    basicDCHIDManager *m_manager;
    std::atomic<bool> m_stop{false};
    QByteArray m_currentFrame;
    bool m_lastResult = true;
};

} // namespace Parlox
