#pragma once

#include "cprotocol.h"

#include <QList>

#include <shared_mutex>

namespace KavroFirmwareUpdata {

constexpr int kSupportedDeviceCount = 6;
constexpr int kTzs300Row = 2;
// The device models the tool knows, in table order.
extern DeviceTableRow supportedDeviceTable[kSupportedDeviceCount];

// The frame protocol of the flashing tool: frame length 11, the supported-device table,
// forwarders into the attached device manager (without one they fail: -1 or false), and the
// routines that create the process's device manager (g_device_manager) with this protocol.
// The routines run on the GUI thread, whose event loop then carries the plug notifications.
// The forwarders may run on other threads (the pump, the receive thread): a replacement of the
// manager waits until the calls in flight have left it.
class CFirmwareUpgradeProtocol : public CProtocol
{
public:
    static constexpr quint32 kFrameLength = 11;
    static constexpr int kSendTries = 3;

    CFirmwareUpgradeProtocol();
    ~CFirmwareUpgradeProtocol() override;

    bool IsSupported(int unused, quint32 vendorId, quint32 productId) override;
    // links the rows in table order (the last one's next is null) and returns row 0
    DeviceTableRow *GetDeviceTable(int unused1, int unused2) override;

    ICommDeviceMgmt *deviceManager() const;
    void setDeviceManager(ICommDeviceMgmt *manager);

    // Replace g_device_manager (closing the old one's device first), then open the first HID
    // device of the maker with this product id; false when there is none.
    bool openDeviceWithPid(quint32 productId);
    // Replace g_device_manager (closing first), then open the first supported device present.
    bool openSupportedDevice();
    // Replace g_device_manager (closing first), then open the TZS300 mixer of its table row;
    // arrivals open only that device.
    bool openTzs300Device();
    // Replace g_device_manager without closing first; false also after success.
    bool createDeviceManager();
    // On the existing manager: open the maker's device with this product id, closing first a
    // held device of another one (also when none is present); arrivals open only that device
    // from now on.
    bool openDeviceByPid(quint32 productId);
    // The product ids of the table rows whose own device is present, in table order, from one
    // enumeration per call; empty without a working manager.
    QList<quint32> presentDevicePids();

    bool ReceiveReply(uint8_t *reply);
    int SendAndWait(const uint8_t *frame, uint8_t *reply, int length);
    bool WritePacket(const uint8_t *packet, uint8_t *reply, int index);
    bool SendAndRead(const uint8_t *frame, uint8_t *reply, int length);
    // the manager's FlushInput; false without a manager
    bool FlushDeviceInput();

protected:
    // deletes g_device_manager (closing nothing) while no forwarder is inside it
    void deleteDeviceManager();

private:
    // false when the new manager cannot initialise; it stays g_device_manager half-built
    bool replaceDeviceManager(bool closeFirst);

    mutable std::shared_mutex m_managerLock; // shared: a forwarder's call; unique: a replacement
    ICommDeviceMgmt *m_deviceManager = nullptr; // not owned
};

} // namespace KavroFirmwareUpdata
