#pragma once

#include "cfirmwareupgradeprotocol.h"
#include "devicestate.h"
#include "testtimescale.h"

#include <QByteArray>
#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace KavroFirmwareUpdata {

// The worker that talks to the device for the flashing window and the model windows. Its send
// pump (rv200_startSendMsg) runs in the operator's own thread and sends the firmware packets of
// a transfer with their acknowledgement waits and the parameter frames of the shared queues;
// its receive step, called by the receive thread, reads one report and dispatches it. Every list
// and flag it shares with the windows and the receive thread goes through the shared state's
// lock or an atomic; no sleep and no device call happens under the lock.
class DevOperator : public QObject, public CFirmwareUpgradeProtocol
{
    Q_OBJECT
public:
    using Report = std::array<uint8_t, 64>;

    // pacing of the pump
    static constexpr int kPumpCycleMs = 1;
    static constexpr int kWritePauseMs = 5;      // before each write frame
    static constexpr int kInfoReadPauseMs = 5;   // before each info read
    static constexpr int kParamReadPauseMs = 30; // before each parameter read
    // the packet transfer
    static constexpr int kAckWindowMs = 200;          // DfuAckWait
    static constexpr int kHeaderAnsweredPauseMs = 3000; // after an acknowledged packet 0
    static constexpr int kFirstPacketsPauseMs = 2000;   // after packets 1 and 2
    static constexpr int kGroupSize = 5;
    // the reset frame, and the other loops
    static constexpr int kResetPauseMs = 500;
    static constexpr int kTzs300CycleMs = 10;
    static constexpr int kTzs300PauseMs = 5;
    static constexpr int kReadLoopCycleMs = 1;
    static constexpr int kReadLoopPauseMs = 5;
    static constexpr int kMaxParamReplies = 33;
    static constexpr int kParamRepliesSignalled = 31;
    static constexpr int kMaxQueuedReplies = 64;

    // the waits in use; tests shorten those that are not what they test (here, or for a tool
    // they start, the pauses through VELMORIX_TEST_TIME_SCALE)
    static inline std::atomic<int> writePauseMs{TestTimeScale::scaled(kWritePauseMs)};
    static inline std::atomic<int> infoReadPauseMs{TestTimeScale::scaled(kInfoReadPauseMs)};
    static inline std::atomic<int> paramReadPauseMs{TestTimeScale::scaled(kParamReadPauseMs)};
    static inline std::atomic<int> ackWindowMs{kAckWindowMs};
    static inline std::atomic<int> headerAnsweredPauseMs{TestTimeScale::scaled(kHeaderAnsweredPauseMs)};
    static inline std::atomic<int> firstPacketsPauseMs{TestTimeScale::scaled(kFirstPacketsPauseMs)};
    static inline std::atomic<int> resetPauseMs{TestTimeScale::scaled(kResetPauseMs)};

    // The reset frame: the write of 0x1008 = 0 with byte 0 = 0 and the checksum of bytes 2..9.
    static const std::array<uint8_t, 12> kDfuResetFrame;

    explicit DevOperator(QObject *parent = nullptr);
    ~DevOperator() override;

    // protocol slots 8 to 10
    void Reserved() override;
    void OnDeviceOpened(ICommDeviceMgmt *manager) override;
    void OnDeviceClosed() override;

    // one read and dispatch; the receive thread calls it
    void receiveStep();
    // drops stale input before a transfer
    void flushInput();
    // sends the reset frame (leave DFU mode), then pauses; blocks at least the pause
    void sendDfuReset();
    void sendDfuPacket(const QByteArray &packet, int index);

    // Ends the forever loops (the pump, startSendMsg, rv200_startReceiveMsg) at their next
    // cycle or wait; in use nothing asks for it before the process ends.
    void requestStop();
    bool stopRequested() const { return m_stopRequested; }

    // collected parameter replies (at most 33) and the last one handled
    SharedList<QByteArray> param_replies;
    SharedValue<Report> last_reply;
    // The reports that rv200_sysreceive_datasignal announced, in order: a later report may
    // overwrite last_reply before the queued signal is handled, so the windows take them from
    // here, each once (the oldest are dropped beyond kMaxQueuedReplies).
    SharedList<QByteArray> reply_queue;
    QList<QByteArray> takeReplies() { return reply_queue.clear(); }
    std::atomic<bool> ack_pending{false};
    // the packets of the current transfer: the window assigns the whole list in one step
    SharedList<QByteArray> packet_list;
    SharedList<QByteArray> packet_batch;
    std::atomic<int> sent_count{0};
    std::atomic<quint32> device_pid{0};
    SharedValue<Report> last_info_reply;
    // status reports seen
    static inline std::atomic<int> dfu_status_count{0};

signals:
    void connectDevice();
    void disconnectDevice();
    void refresh_main_signal();
    void rv200_refresh_main_signal();
    void rv200_sysreceive_datasignal();
    void rv200_progress_current_value(int value);
    void rv200_break_fail_mess(int result);
    void blockDfuStatus(int status);
    void blockModelCodel();

public slots:
    void startSendMsg();
    void rv200_startSendMsg();
    void rv200_startReceiveMsg();

private:
    // sleeps, woken early by a stop request; false once a stop was requested
    bool pause(int ms);
    // blocks while all the lists are empty; false once a stop was requested
    template <class... Lists>
    bool waitForWork(const Lists &...lists);
    void transferPackets();
    void transferShortImage();
    void sendTail();
    // busy-waits (no sleep) until the receive step clears ack_pending or the window passes
    bool dfuAckWait();
    void countSent(int packets);
    // sends a read request (10 bytes and two zeros) or a write with SendAndWait
    template <class Frame>
    int sendFrame(const Frame &frame);

    std::atomic<bool> m_stopRequested{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
};

} // namespace KavroFirmwareUpdata
