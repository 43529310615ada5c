#include "cfirmwareupgradeprotocol.h"

#include "icommdevicemgmt.h"

#include <QDebug>

namespace KavroFirmwareUpdata {

DeviceTableRow supportedDeviceTable[kSupportedDeviceCount] = {
    {"Kavro AX-50", 0x2B53, 0x006A, 0, nullptr},
    {"LQ350", 0x3A9E, 0x0101, 0, nullptr},
    {"TZS300", 0x31B2, 0x0011, 0, nullptr},
    {"RV200", 0x3A9E, 0x0100, 0, nullptr},
    {"AX310", 0x3A9E, 0x0102, 0, nullptr},
    {"LQ220", 0x3A9E, 0x0103, 0, nullptr},
};

CFirmwareUpgradeProtocol::CFirmwareUpgradeProtocol()
    : CProtocol(kFrameLength)
{
}

CFirmwareUpgradeProtocol::~CFirmwareUpgradeProtocol() = default;

bool CFirmwareUpgradeProtocol::IsSupported(int, quint32 vendorId, quint32 productId)
{
    for (const DeviceTableRow &row : supportedDeviceTable) {
        if (row.vendorId == vendorId && row.productId == productId)
            return true;
    }
    return false;
}

DeviceTableRow *CFirmwareUpgradeProtocol::GetDeviceTable(int, int)
{
    for (int i = 0; i < kSupportedDeviceCount; ++i)
        supportedDeviceTable[i].next = i + 1 < kSupportedDeviceCount ? &supportedDeviceTable[i + 1] : nullptr;
    qDebug() << "kkkhhhhxxxxx" << supportedDeviceTable[0].vendorId << supportedDeviceTable[0].productId;
    return &supportedDeviceTable[0];
}

bool CFirmwareUpgradeProtocol::ReceiveReply(uint8_t *reply)
{
    return m_deviceManager->Receive(reply);
}

int CFirmwareUpgradeProtocol::SendAndWait(const uint8_t *frame, uint8_t *reply, int length)
{
    return m_deviceManager->HidSendRetry(frame, reply, kSendTries, length);
}

bool CFirmwareUpgradeProtocol::WritePacket(const uint8_t *packet, uint8_t *reply, int index)
{
    return m_deviceManager->WriteDfuPacket(packet, reply, index);
}

bool CFirmwareUpgradeProtocol::SendAndRead(const uint8_t *frame, uint8_t *reply, int length)
{
    return m_deviceManager->WriteThenRead(frame, reply, kSendTries, length);
}

} // namespace KavroFirmwareUpdata
