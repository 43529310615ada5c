#pragma once

#include <QtGlobal>

#include <cstdint>

namespace KavroFirmwareUpdata {

class ICommDeviceMgmt;

// A row of the supported-device table; GetDeviceTable links the rows through next.
struct DeviceTableRow
{
    char name[576];
    quint32 vendorId;
    quint32 productId;
    quint32 reserved; // handed to the device layer's Enumerate
    DeviceTableRow *next;
};

// The frame protocol as the device manager and the operator use it; slots in this order.
class ICommProtocol
{
public:
    virtual ~ICommProtocol();
    virtual bool IsSupported(int unused, quint32 vendorId, quint32 productId) = 0;
    virtual DeviceTableRow *GetDeviceTable(int unused1, int unused2) = 0;
    virtual bool IsValid() = 0;
    virtual uint8_t PackCrc8(uint8_t *frame) = 0;
    virtual bool CheckReply(const uint8_t *reply) = 0; // at least 12 bytes
    virtual void PrepareFrame(uint8_t *frame) = 0;
    virtual void FinishFrame(uint8_t *frame) = 0;
    virtual void Reserved() = 0;
    virtual void OnDeviceOpened(ICommDeviceMgmt *manager) = 0;
    virtual void OnDeviceClosed() = 0;
    virtual quint32 GetFrameLength() = 0;
    virtual void SetFrameLength(quint32 length) = 0;
};

} // namespace KavroFirmwareUpdata
