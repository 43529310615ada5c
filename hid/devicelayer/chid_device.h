#pragma once

#include "icommunicatedevice.h"

#include <atomic>

struct hid_device_;

namespace Parlox {

// One HID interface opened by path through the library's hid_* functions.
class CHID_Device : public ICommunicateDevice
{
public:
    static constexpr size_t kPathBytes = 256;
    static constexpr size_t kProductBytes = 128;
    static constexpr unsigned kOpenReportLength = 65; // report number + 64 bytes
    static constexpr unsigned kShortReportLength = 64; // frames that start with 0x4B or 0xC4

    CHID_Device();
    ~CHID_Device() override;

    bool IsVirtual() const override;
    int GetVid() const override;
    int GetPid() const override;
    bool IsOpen() const override;
    const char *GetProductString() const override;
    bool OpenDevice(const char *path, int vid, int pid) override;
    int CloseDevice() override;
    void WakeRead() override;
    bool Write(const unsigned char *data, size_t length) override;
    bool Read(void *buffer, size_t *length, int timeoutMs) override;
    int GetReportLength() const override;
    const char *GetDevicePath() const override;
    void DiscardInput() override;
    void SetReceiveCallback(ReceiveCallback callback) override;
    void ClearReceiveCallback() override;

private:
    char m_path[kPathBytes] = {};
    char m_product[kProductBytes] = {};
    hid_device_ *m_handle = nullptr;
    std::atomic<unsigned> m_reportLength{0}; // set by writes, read by the reading thread
    int m_vid = 0;
    int m_pid = 0;
};

} // namespace Parlox
