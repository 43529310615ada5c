#pragma once

#include "icommdevicemgmt.h"

#include <QMutex>
#include <QString>

#include <mutex>

namespace Parlox {

// Device-change notification: a removal or arrival of the held device's path reaches the
// manager (the context) as Disconnect(removed).
void OnDeviceNotification(unsigned short vid, unsigned short pid, const char *path, int removed, void *context);

// HID devices held by id (only id 0 in this system). A reader holds the map lock while it
// reads; whoever closes a device first takes it out of the map and wakes its read, so the
// reader lets go and never picks it up again.
class CHID_DeviceManager : public ICommDeviceMgmt
{
public:
    static constexpr int kDisconnectPauseMs = 10;
    static constexpr int kHeldDeviceId = 0;

    CHID_DeviceManager();
    ~CHID_DeviceManager() override;

    bool Init(int vid, int pid) override;
    int GetDeviceId(const char *path) override;
    bool AutoConnectDevice() override;
    int GetDeviceCount() override;
    bool IsDeviceOpen(int id) override;
    bool PathConnectDevice(char *path, int unused) override;
    void Disconnect(int id) override;
    std::list<std::shared_ptr<DeviceInfo>> GetDeviceList() override;
    std::shared_ptr<DeviceInfo> GetDeviceInfo(int id) override;
    bool SendRandom(DataRandom *data, int tries, int id) override;
    bool SendContinuous(DataContinuous *data, int tries, int id) override;
    bool SendRaw(unsigned char *data, int tries, int id) override;
    virtual void OnRawData(unsigned char *data, int id) = 0;

    // One read per held device into buffer; *length: capacity on entry, the last read's count
    // on return (-1 when no device is held). Always false: the data is in the buffer.
    bool ReadAll(void *buffer, size_t *length, int timeoutMs);

    QString devicePath() const;

protected:
    // the device under that id taken out of the map (null when none)
    std::unique_ptr<CHID_Device> takeDevice(int id);
    // wakes its read, waits until no read or write uses it, closes and deletes it
    void retireDevice(std::unique_ptr<CHID_Device> device);
    // the first held device, for a caller that holds the I/O lock
    CHID_Device *firstDevice();
    CHID_Device *deviceById(int id);
    bool sendFrame(const QByteArray &frame, int tries, int id);

    bool m_initialised = false;
    int m_enumVid = 0;
    int m_enumPid = 0;
    int m_nextDeviceId = 0;
    int m_openVid = 0;
    int m_openPid = 0;
    QString m_devicePath;
    // Lock order, after KavroHIDManager's user lock and basicDCHIDManager's queue lock: the map
    // lock (held through reads and a device's retirement), then the I/O lock (held through writes
    // and the closing of a device), then the map guard (the map's own structure, innermost and
    // never held across I/O). None is taken while a later one is held.
    QMutex m_mapLock;
    QMutex m_ioLock;
    mutable std::mutex m_mapGuard;
};

} // namespace Parlox
