#pragma once

#include "chid_devicemanager.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <atomic>
#include <functional>

namespace Parlox {

// The device manager of this system: device 0 only, a 64-byte read buffer whose reports go to
// the receive callback, the queue of frames for the send tick, and a status callback that
// device changes reach instead of a disconnect.
class basicDCHIDManager : public CHID_DeviceManager
{
public:
    using ReceiveCallback = std::function<void(const unsigned char *data, int count)>;
    using StatusCallback = std::function<void(int status)>;

    static constexpr int kReadBufferBytes = 64;
    static constexpr int kTimedReadMs = 10;
    static constexpr int kQuickReadMs = 20;
    static constexpr int kSendTries = 3;

    // what one ReadOnce met
    enum class ReadOutcome {
        Report,  // a report was read
        Nothing, // time-out or wake-up
        Failed,  // read error, or no device held
    };

    basicDCHIDManager();
    ~basicDCHIDManager() override;

    void Disconnect(int status) override; // reports the status, closes nothing
    void OnRandomData(DataRandom *data, int id) override;
    void OnContinuousData(DataContinuous *data, int id) override;
    void OnRawData(unsigned char *data, int id) override;

    void SetReceiveCallback(ReceiveCallback callback);
    void SetStatusCallback(StatusCallback callback);

    void SetOpenParameters(int vid, int pid, const char *path);
    void SetTimedRead(bool on);
    ReadOutcome ReadOnce(bool quick);
    bool SendWithRetries(const char *frame);
    void WakeRead();
    void DisconnectDevice(); // closes and deletes device 0

    // the frames waiting for the send tick, guarded by queueLock()
    QList<QByteArray> &sendQueue() { return m_sendQueue; }
    QMutex &queueLock() { return m_queueLock; }

private:
    ReceiveCallback m_receiveCallback;
    StatusCallback m_statusCallback;
    std::unique_ptr<unsigned char[]> m_readBuffer;
    std::atomic<bool> m_timedRead{false};
    QList<QByteArray> m_sendQueue;
    // second in Parlox's lock order (after KavroHIDManager's user lock): a send under it takes the
    // I/O lock and the map guard, never the map lock
    QMutex m_queueLock;
};

} // namespace Parlox
