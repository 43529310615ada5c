#pragma once

#include <QMutex>
#include <QThread>

#include <atomic>

namespace KavroFirmwareUpdata {

class DevOperator;

// The receive thread: about every 2 ms, while a model device is connected, one receive step of
// the operator (a read of up to 64 ms and its dispatch).
class DFU_thread : public QThread
{
    Q_OBJECT
public:
    static constexpr int kCycleMs = 2;
    static constexpr int kLoopReportEvery = 500;

    explicit DFU_thread(QObject *parent = nullptr);
    ~DFU_thread() override;

    // Ends the loop after its current pass; in use nothing asks for it before the process ends.
    void requestStop();

    DevOperator *dev_operator = nullptr; // set by the creator before start, not owned

    // shared by every receive thread of the process
    static inline std::atomic<int> loop_count{0};
    static inline std::atomic<bool> last_seen_modelconnect{false};

protected:
    void run() override;

private:
    QMutex m_mutex;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace KavroFirmwareUpdata
