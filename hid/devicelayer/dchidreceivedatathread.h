#pragma once

#include <QThread>

#include <atomic>

namespace Parlox {

class basicDCHIDManager;

// Reads input reports in a loop until stopped; each report goes out through the device
// manager's receive callback on this thread.
class DCHidReceiveDataThread : public QThread
{
    Q_OBJECT
public:
    // after a failed read (device gone, none held) the loop rests this long, in short steps
    static constexpr int kFailedReadPauseMs = 50;
    static constexpr int kPauseStepMs = 5;

    explicit DCHidReceiveDataThread(basicDCHIDManager *manager);

    void setStop(bool stop) { m_stop = stop; }
    bool stopRequested() const { return m_stop; }
    void setQuickRead(bool quick) { m_quickRead = quick; }

signals:
    void blockCreatehidreceiveData();

protected:
    void run() override;

private:
    void pauseAfterFailure();

    basicDCHIDManager *m_manager;
    std::atomic<bool> m_stop{false};
    bool m_quickRead = false;
};

} // namespace Parlox
