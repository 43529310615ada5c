#pragma once

#include <QtGlobal>

#include <cstdint>

struct hid_device_info;

namespace KavroFirmwareUpdata {

// called as callback(path, removed, vendorId, productId, context); the path is valid only
// during the call
using HotplugCallback = void (*)(const char *path, int removed, quint32 vendorId, quint32 productId,
                                 void *context);

// The tool's HID device as the device manager uses it; slots in this order.
class ICommunicateDevice
{
public:
    static constexpr int kReportBytes = 64;      // the buffers of ReadWait and Read
    static constexpr int kPathBufferBytes = 512; // GetDeviceInfo's path buffer

    virtual ~ICommunicateDevice();
    virtual bool Init() = 0;
    // the arguments are not used: the device picks its own record
    virtual hid_device_info *Enumerate(quint32 vendorId, quint32 productId, quint32 reserved) = 0;
    // copies at most kPathBufferBytes - 1 bytes of the path and a terminator
    virtual bool GetDeviceInfo(hid_device_info *record, char *path, quint32 *vendorId, quint32 *productId) = 0;
    virtual quint32 GetVendorId() = 0;
    virtual quint32 GetProductId() = 0;
    virtual bool IsOpen() = 0;
    virtual const char *GetProductName() = 0;
    virtual bool Open(const char *path, quint32 vendorId, quint32 productId) = 0;
    virtual int Close() = 0;
    virtual bool Write(const uint8_t *data, int length) = 0;
    // out: kReportBytes bytes, or null
    virtual bool ReadWait(uint8_t *out) = 0;
    virtual bool Read(uint8_t *out) = 0;
    virtual void FlushInput() = 0;
    virtual quint32 GetInputReportLength() = 0;
    virtual const char *GetDevicePath() = 0;
    virtual void SetHotplugCallback(HotplugCallback callback, void *context) = 0;
    // after the slots above: a handle is held, whatever product id is expected
    virtual bool HoldsHandle();
};

} // namespace KavroFirmwareUpdata
