#pragma once

#include <QByteArray>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Parlox {

class CHID_Device;

// One enumerated HID interface, as the enumeration reports it.
struct DeviceInfo
{
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;
    uint16_t releaseNumber = 0;
    std::wstring manufacturer;
    std::wstring product;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    int interfaceNumber = -1;
};

// A parameter frame of id/value pairs (random read or write).
struct DataRandom
{
    uint8_t command = 0;
    std::vector<std::pair<uint16_t, uint16_t>> pairs; // a read leaves the values 0
};

// A parameter frame of consecutive ids from a start id (continuous read or write).
struct DataContinuous
{
    uint8_t command = 0;
    uint16_t startId = 0;
    uint16_t count = 0;
    std::vector<uint16_t> values; // empty for a read
};

// Keeps the open devices by id, opens by path, writes and reads, and turns device changes into
// a status report.
class ICommDeviceMgmt
{
public:
    virtual ~ICommDeviceMgmt();

    virtual bool Init(int vid, int pid) = 0;
    virtual int GetDeviceId(const char *path) = 0;
    virtual bool AutoConnectDevice() = 0;
    virtual int GetDeviceCount() = 0;
    virtual bool IsDeviceOpen(int id) = 0;
    virtual bool PathConnectDevice(char *path, int unused) = 0;
    virtual void Disconnect(int id) = 0;
    virtual std::list<std::shared_ptr<DeviceInfo>> GetDeviceList() = 0;
    virtual std::shared_ptr<DeviceInfo> GetDeviceInfo(int id) = 0;
    virtual bool SendRandom(DataRandom *data, int tries, int id) = 0;
    virtual bool SendContinuous(DataContinuous *data, int tries, int id) = 0;
    virtual bool SendRaw(unsigned char *data, int tries, int id) = 0;
    virtual void OnRandomData(DataRandom *data, int id) = 0;
    virtual void OnContinuousData(DataContinuous *data, int id) = 0;

protected:
    std::list<std::shared_ptr<DeviceInfo>> m_deviceInfos;
    std::map<int, std::unique_ptr<CHID_Device>> m_devices;
};

} // namespace Parlox
