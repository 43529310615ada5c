#pragma once

#include "icommunicatedevice.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct hid_device_;
typedef struct hid_device_ hid_device;

namespace KavroFirmwareUpdata {

// The tool's HID device over hidapi: finds the maker's interface, opens it by path, writes and
// reads reports with time-outs, drops stale input and passes plug and unplug notifications to
// one callback. The GUI thread opens and closes while one thread reads and another writes: a
// close wakes the waiting read and lets the calls in flight leave before it frees the handle.
class CHidBase : public ICommunicateDevice, public QObject
{
public:
    static constexpr int kReadWaitTimeoutMs = 1024;
    static constexpr int kReadTimeoutMs = 64;
    static constexpr int kFlushReadTimeoutMs = 1;
    static constexpr int kFlushMaxReports = 100;
    static constexpr int kProductStringChars = 256;

    CHidBase();
    ~CHidBase() override;

    bool Init() override;
    hid_device_info *Enumerate(quint32 vendorId, quint32 productId, quint32 reserved) override;
    bool GetDeviceInfo(hid_device_info *record, char *path, quint32 *vendorId, quint32 *productId) override;
    quint32 GetVendorId() override;
    quint32 GetProductId() override;
    // a handle is held and the product id given to Open is the expected one
    bool IsOpen() override;
    const char *GetProductName() override;
    // keeps a handle it already holds
    bool Open(const char *path, quint32 vendorId, quint32 productId) override;
    int Close() override;
    // true whenever a handle is held, whatever the write reports
    bool Write(const uint8_t *data, int length) override;
    bool ReadWait(uint8_t *out) override;
    bool Read(uint8_t *out) override;
    void FlushInput() override;
    quint32 GetInputReportLength() override;
    const char *GetDevicePath() override;
    void SetHotplugCallback(HotplugCallback callback, void *context) override;
    bool HoldsHandle() override;

private:
    // holds the handle for one read or write; empty when none is held
    class Use;

    bool readReport(uint8_t *out, int timeoutMs);
    static void onDeviceChange(unsigned short vendorId, unsigned short productId, const char *path,
                               int removed, void *context);

    char m_devicePath[256] = {};
    char m_productName[128] = {};
    std::mutex m_handleMutex;
    std::condition_variable m_handleIdle;
    hid_device *m_handle = nullptr; // under m_handleMutex
    int m_handleUsers = 0;          // under m_handleMutex
    std::atomic<quint32> m_inputReportLength{0};
    hid_device_info *m_enumeration = nullptr;
    bool m_initialised = false;
    HotplugCallback m_hotplugCallback = nullptr;
    void *m_hotplugContext = nullptr;
    std::atomic<bool> m_enumerating{false};
    quint32 m_vendorId = 0;
    quint32 m_productId = 0;
};

} // namespace KavroFirmwareUpdata
