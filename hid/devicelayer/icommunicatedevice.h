#pragma once

#include <cstddef>
#include <functional>

namespace Parlox {

// One transport to one device: open by path, raw writes and reads, a read that another
// thread can wake.
class ICommunicateDevice
{
public:
    using ReceiveCallback = std::function<void(const unsigned char *data, size_t count)>;

    virtual ~ICommunicateDevice();

    virtual bool IsVirtual() const = 0; // a transport without hardware behind it
    virtual int GetVid() const = 0;
    virtual int GetPid() const = 0;
    virtual bool IsOpen() const = 0;
    virtual const char *GetProductString() const = 0;
    virtual bool OpenDevice(const char *path, int vid, int pid) = 0;
    virtual int CloseDevice() = 0;
    virtual void WakeRead() = 0;
    virtual bool Write(const unsigned char *data, size_t length) = 0;
    // *length: the buffer's capacity on entry, the byte count (or -1) on return
    virtual bool Read(void *buffer, size_t *length, int timeoutMs) = 0;
    virtual int GetReportLength() const = 0;
    virtual const char *GetDevicePath() const = 0;
    virtual void DiscardInput() = 0;
    virtual void SetReceiveCallback(ReceiveCallback callback) = 0;
    virtual void ClearReceiveCallback() = 0;

protected:
    ReceiveCallback m_receiveCallback;
};

} // namespace Parlox
