#pragma once

#include "icommdevicemgmt.h"
#include "icommunicatedevice.h"
#include "testtimescale.h"

#include <atomic>

namespace KavroFirmwareUpdata {

// The one object through which the tool reaches the device: it owns the device, opens it by
// path, by the supported-device table or by product id, sends parameter frames and waits for
// the receive thread to acknowledge them, and follows plug and unplug notifications (which
// arrive on the thread that called Init, from its event loop).
template <class Device>
class CDeviceManager : public ICommDeviceMgmt
{
public:
    static constexpr int kSendTries = 3;
    static constexpr int kCrcWriteTries = 5;
    // how long a sent frame waits for its acknowledgement before it is written again
    static constexpr int kAckWindowMs = 600;
    static constexpr int kWriteFailedWaitMs = 500;
    static constexpr int kPacketWriteFailedWaitMs = 200;
    // the pause between closing the device and telling the protocol
    static constexpr int kCloseWaitMs = 500;
    // the waits in use; tests shorten them here, or through VELMORIX_TEST_TIME_SCALE for a tool
    // they start (there the acknowledgement window is a wait: only the reset frame uses it, which
    // the device does not answer)
    static inline std::atomic<int> ackWindowMs{TestTimeScale::scaled(kAckWindowMs)};
    static inline std::atomic<int> writeFailedWaitMs{TestTimeScale::scaled(kWriteFailedWaitMs)};
    static inline std::atomic<int> packetWriteFailedWaitMs{TestTimeScale::scaled(kPacketWriteFailedWaitMs)};
    static inline std::atomic<int> closeWaitMs{TestTimeScale::scaled(kCloseWaitMs)};

    // HidSendRetry's results
    static constexpr int kAcknowledged = 1;
    static constexpr int kNoDevice = -1;
    static constexpr int kNoAcknowledgement = -100;
    static constexpr int kOtherParameter = -201;
    static constexpr int kBadChecksum = -301;

    CDeviceManager();
    ~CDeviceManager() override;

    bool Init() override;
    void SetProtocol(ICommProtocol *protocol) override;
    void SetReserved(qint64 value) override;
    bool IsConnected() override;
    bool OpenPath(const char *path, quint32 vendorId, quint32 productId) override;
    bool OpenFirstSupported(int unused1, int unused2) override;
    bool OpenByPid(quint32 productId) override;
    QList<quint32> ListPresentPids() override;
    void Close() override;
    bool WriteThenRead(const uint8_t *frame, uint8_t *reply, int count, int length) override;
    int HidSendRetry(const uint8_t *frame, uint8_t *reply, int count, int length) override;
    bool WriteDfuPacket(const uint8_t *packet, uint8_t *reply, int index) override;
    bool Receive(uint8_t *reply) override;
    bool WriteWithCrc(uint8_t *frame) override;
    ICommunicateDevice *GetDevice() override;
    void FlushInput() override;
    void AskForDevice(quint32 vendorId, quint32 productId) override;
    bool OpenAskedDevice(quint32 vendorId, quint32 productId) override;

private:
    static void onHotplug(const char *path, int removed, quint32 vendorId, quint32 productId, void *context);
    void closeAndTell();
    void closeOtherDevice(quint32 vendorId, quint32 productId);

    ICommunicateDevice *m_device = nullptr;
    ICommProtocol *m_protocol = nullptr;
    qint64 m_reserved = 0;
    // shared by the sender (HidSendRetry) and the receive thread (Receive): the pending bytes
    // are stored before the flag is raised
    std::atomic<bool> m_waiting{false};
    std::atomic<uint8_t> m_pendingIdLow{0};
    std::atomic<uint8_t> m_pendingIdHigh{0};
    std::atomic<uint8_t> m_pendingOp{0};
    std::atomic<int> m_lastError{kNoAcknowledgement};
    // the device a model window asked for; none: any arrival of the maker is opened
    std::atomic<bool> m_asked{false};
    std::atomic<quint32> m_askedVendorId{0};
    std::atomic<quint32> m_askedProductId{0};
};

class CHidBase;
extern template class CDeviceManager<CHidBase>;

// The manager in use; the protocol's open routines replace it.
extern ICommDeviceMgmt *g_device_manager;

// The path of the first HID device with these ids (at most 511 characters); false when none.
bool firstDevicePath(quint32 vendorId, quint32 productId, char (&path)[ICommunicateDevice::kPathBufferBytes]);

} // namespace KavroFirmwareUpdata
