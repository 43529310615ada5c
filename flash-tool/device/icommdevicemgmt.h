#pragma once

#include <QList>

#include <cstdint>

namespace KavroFirmwareUpdata {

class ICommunicateDevice;
class ICommProtocol;

// The device manager as the tool's protocol and operator reach it; slots in this order.
class ICommDeviceMgmt
{
public:
    virtual ~ICommDeviceMgmt();
    virtual bool Init() = 0;
    virtual void SetProtocol(ICommProtocol *protocol) = 0;
    virtual void SetReserved(qint64 value) = 0;
    virtual bool IsConnected() = 0;
    virtual bool OpenPath(const char *path, quint32 vendorId, quint32 productId) = 0;
    virtual bool OpenFirstSupported(int unused1, int unused2) = 0;
    virtual bool OpenByPid(quint32 productId) = 0;
    virtual QList<quint32> ListPresentPids() = 0;
    virtual void Close() = 0;
    // reply buffers are 64 bytes; count is not used
    virtual bool WriteThenRead(const uint8_t *frame, uint8_t *reply, int count, int length) = 0;
    virtual int HidSendRetry(const uint8_t *frame, uint8_t *reply, int count, int length) = 0;
    virtual bool WriteDfuPacket(const uint8_t *packet, uint8_t *reply, int index) = 0;
    virtual bool Receive(uint8_t *reply) = 0;
    virtual bool WriteWithCrc(uint8_t *frame) = 0;
    virtual ICommunicateDevice *GetDevice() = 0;
    virtual void FlushInput() = 0;

    // The model windows' device of choice, after the slots above.
    // From now on an arrival opens only a device with these ids (closing a held one of others).
    virtual void AskForDevice(quint32 vendorId, quint32 productId);
    // Asks for the device with these ids, closes a held device of other ids and opens the first
    // one present.
    virtual bool OpenAskedDevice(quint32 vendorId, quint32 productId);
};

} // namespace KavroFirmwareUpdata
