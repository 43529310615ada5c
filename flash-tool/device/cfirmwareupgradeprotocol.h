#pragma once

#include "cprotocol.h"

namespace KavroFirmwareUpdata {

constexpr int kSupportedDeviceCount = 6;
// The device models the tool knows, in table order.
extern DeviceTableRow supportedDeviceTable[kSupportedDeviceCount];

// The frame protocol of the flashing tool: frame length 11, the supported-device table, and
// forwarders into the attached device manager (which must be attached before they are used).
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

    ICommDeviceMgmt *deviceManager() const { return m_deviceManager; }
    void setDeviceManager(ICommDeviceMgmt *manager) { m_deviceManager = manager; }

    bool ReceiveReply(uint8_t *reply);
    int SendAndWait(const uint8_t *frame, uint8_t *reply, int length);
    bool WritePacket(const uint8_t *packet, uint8_t *reply, int index);
    bool SendAndRead(const uint8_t *frame, uint8_t *reply, int length);

private:
    ICommDeviceMgmt *m_deviceManager = nullptr; // not owned
};

} // namespace KavroFirmwareUpdata
