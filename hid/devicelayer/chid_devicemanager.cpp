/*
 * Keeps the open HID devices in a map by id and carries frames to them and reports back. Devices
 * enter through AutoConnectDevice or PathConnectDevice and leave through retireDevice, which
 * closes them once no read or write is using them. SendRandom and SendContinuous build parameter
 * frames that reach the device through sendFrame and SendRaw. Three locks work together, taken in
 * the order m_mapLock, m_ioLock, m_mapGuard: the first is held through reads, the second through
 * writes, the third just for short looks at the map.
 */
#include "chid_devicemanager.h"

#include "chid_device.h"
#include "hidapi.h"
#include "parameterframe.h"

#include <QDebug>
#include <QThread>

#include <vector>

namespace Parlox {

namespace {

constexpr size_t kRawShortLength = 64; // frames that start with 0xC4
constexpr size_t kRawFullLength = 65;

using ParameterFrame::appendWord;

} // namespace

// Runs with the manager as context and reacts only to the path that SetOpenParameters stored;
// while that is empty, no notification matches.
void OnDeviceNotification(unsigned short, unsigned short, const char *path, int removed, void *context)
{
    if (!context)
        return;
    auto *manager = static_cast<CHID_DeviceManager *>(context);
    const QString notified = QString::fromUtf8(path);
    const QString held = manager->devicePath();
    // Disconnect is virtual: in basicDCHIDManager the flag arrives as a status for the callback,
    // and no device is closed.
    if (!held.isEmpty() && held.compare(notified, Qt::CaseInsensitive) == 0)
        manager->Disconnect(removed);
    qDebug() << "=xxxx===pppp" << notified;
}

CHID_DeviceManager::CHID_DeviceManager() = default;

CHID_DeviceManager::~CHID_DeviceManager()
{
    // Done first, so that the registration no longer points to this manager while its devices go
    // away.
    hid_register_device_notification(nullptr, nullptr);
    std::map<int, std::unique_ptr<CHID_Device>> devices;
    {
        std::lock_guard guard(m_mapGuard);
        // Moved out under the guard but retired after it is released: retireDevice waits for
        // m_mapLock, whose holder may itself be waiting for the guard in ReadAll.
        devices.swap(m_devices);
    }
    for (auto &entry : devices)
        retireDevice(std::move(entry.second));
    m_deviceInfos.clear();
}

// The result tells whether a device is held, not just whether hidapi started: with nothing plugged
// in it is false, though m_initialised is set and notifications are registered.
bool CHID_DeviceManager::Init(int vid, int pid)
{
    m_enumVid = vid;
    m_enumPid = pid;
    if (hid_init() != 0)
        return false;
    m_initialised = true;
    hid_register_device_notification(&OnDeviceNotification, this);
    return AutoConnectDevice();
}

// Compares without regard to case, as the notification handler does; -1 means a null or unknown
// path.
int CHID_DeviceManager::GetDeviceId(const char *path)
{
    if (!path)
        return -1;
    std::lock_guard guard(m_mapGuard);
    for (const auto &[id, device] : m_devices) {
        if (qstricmp(device->GetDevicePath(), path) == 0)
            return id;
    }
    return -1;
}

bool CHID_DeviceManager::AutoConnectDevice()
{
    hid_device_info *devs = hid_enumerate(quint16(m_enumVid), quint16(m_enumPid));
    bool any = false;
    for (hid_device_info *d = devs; d; d = d->next) {
        // A path that is already held counts as connected and is not opened a second time.
        if (GetDeviceId(d->path) >= 0) {
            any = true;
            continue;
        }
        auto device = std::make_unique<CHID_Device>();
        if (!device->OpenDevice(d->path, m_enumVid, m_enumPid))
            continue;
        // Taken only for the insert, so a slow open does not hold up map lookups.
        std::lock_guard guard(m_mapGuard);
        m_devices[m_nextDeviceId++] = std::move(device);
        any = true;
    }
    hid_free_enumeration(devs);
    return any;
}

int CHID_DeviceManager::GetDeviceCount()
{
    std::lock_guard guard(m_mapGuard);
    return int(m_devices.size());
}

bool CHID_DeviceManager::IsDeviceOpen(int id)
{
    std::lock_guard guard(m_mapGuard);
    const auto it = m_devices.find(id);
    return it != m_devices.end() && it->second->IsOpen();
}

bool CHID_DeviceManager::PathConnectDevice(char *path, int)
{
    qDebug() << "[openHIDHandle] CHID_DeviceManager::PathConnectDevice is called!!!";

    // the held device is closed and deleted before the new path opens
    std::map<int, std::unique_ptr<CHID_Device>> held;
    {
        std::lock_guard guard(m_mapGuard);
        held.swap(m_devices);
    }
    for (auto &entry : held)
        retireDevice(std::move(entry.second));

    auto device = std::make_unique<CHID_Device>();
    qDebug().noquote() << QStringLiteral("PathConnectDevice 中的pid是%1，vid是%2").arg(m_enumPid).arg(m_enumVid);
    // On failure no device is held any more, since the earlier ones were retired above.
    if (!device->OpenDevice(path, m_enumVid, m_enumPid)) {
        qDebug() << "---------------------" << static_cast<const void *>(device.get()) << m_openPid;
        return false;
    }
    {
        std::lock_guard guard(m_mapGuard);
        m_devices[kHeldDeviceId] = std::move(device);
    }
    hid_register_device_notification(&OnDeviceNotification, this);
    qDebug() << "[openHIDHandle] PathConnectDevice设备连接成功!";
    return true;
}

void CHID_DeviceManager::Disconnect(int id)
{
    if (id != kHeldDeviceId)
        return;
    std::unique_ptr<CHID_Device> device = takeDevice(id);
    if (device)
        retireDevice(std::move(device));
}

// Hands ownership to the caller; of two callers racing for one id, the second gets null, so a
// device is retired once.
std::unique_ptr<CHID_Device> CHID_DeviceManager::takeDevice(int id)
{
    std::lock_guard guard(m_mapGuard);
    const auto it = m_devices.find(id);
    if (it == m_devices.end())
        return {};
    std::unique_ptr<CHID_Device> device = std::move(it->second);
    m_devices.erase(it);
    return device;
}

// The caller must hold none of the three locks, and the device must have left the map. The wake-up
// has to come before m_mapLock is requested: a reader blocked without a time-out holds that lock,
// and the wait for it could otherwise go on without end. m_ioLock then waits for a write in
// progress.
void CHID_DeviceManager::retireDevice(std::unique_ptr<CHID_Device> device)
{
    if (!device)
        return;
    // out of the map already, so a woken reader does not start on it again
    device->WakeRead();
    QMutexLocker mapLock(&m_mapLock);
    QMutexLocker ioLock(&m_ioLock);
    device->CloseDevice();
    device->ClearReceiveCallback();
    device.reset();
    // Both lockers are still in scope, so reads and sends also wait out this pause.
    QThread::msleep(kDisconnectPauseMs);
}

// Returns the device with the lowest id. The pointer outlives the guard, so the caller must hold
// m_ioLock or m_mapLock while using it; retireDevice needs both before it deletes.
CHID_Device *CHID_DeviceManager::firstDevice()
{
    std::lock_guard guard(m_mapGuard);
    return m_devices.empty() ? nullptr : m_devices.begin()->second.get();
}

CHID_Device *CHID_DeviceManager::deviceById(int id)
{
    std::lock_guard guard(m_mapGuard);
    const auto it = m_devices.find(id);
    return it == m_devices.end() ? nullptr : it->second.get();
}

// Rebuilds the list that GetDeviceInfo searches, so call this first. It covers every interface
// matching the vendor and product ids, not just the held ones, but stays empty while no device is
// held.
std::list<std::shared_ptr<DeviceInfo>> CHID_DeviceManager::GetDeviceList()
{
    m_deviceInfos.clear();
    if (GetDeviceCount() == 0)
        return m_deviceInfos;
    hid_device_info *devs = hid_enumerate(quint16(m_enumVid), quint16(m_enumPid));
    // Building a std::wstring from a null pointer is undefined, so a missing text becomes an empty
    // one.
    const auto wide = [](const wchar_t *text) { return text ? std::wstring(text) : std::wstring(); };
    for (hid_device_info *d = devs; d; d = d->next) {
        auto info = std::make_shared<DeviceInfo>();
        info->path = d->path ? d->path : "";
        info->vendorId = d->vendor_id;
        info->productId = d->product_id;
        info->serialNumber = wide(d->serial_number);
        info->releaseNumber = d->release_number;
        info->manufacturer = wide(d->manufacturer_string);
        info->product = wide(d->product_string);
        info->usagePage = d->usage_page;
        info->usage = d->usage;
        info->interfaceNumber = d->interface_number;
        m_deviceInfos.push_back(info);
    }
    hid_free_enumeration(devs);
    return m_deviceInfos;
}

std::shared_ptr<DeviceInfo> CHID_DeviceManager::GetDeviceInfo(int id)
{
    std::string path;
    {
        std::lock_guard guard(m_mapGuard);
        const auto it = m_devices.find(id);
        if (it == m_devices.end())
            return {};
        // Copied while the guard is held, because the device and its path buffer may be gone once
        // it is released.
        path = it->second->GetDevicePath();
    }
    for (const auto &info : m_deviceInfos) {
        if (qstricmp(info->path.c_str(), path.c_str()) == 0)
            return info;
    }
    return {};
}

bool CHID_DeviceManager::SendRandom(DataRandom *data, int tries, int id)
{
    // Counts 4 bytes a pair even for command 0x04, which sends 2: 14 pairs take 56 bytes and pass,
    // 15 would take 60 and are refused.
    if (!data || int(data->pairs.size()) * 4 > ParameterFrame::kMaxPayload)
        return false;
    const bool isRead = data->command == 0x04;
    QByteArray payload;
    for (const auto &[parameter, value] : data->pairs) {
        appendWord(payload, parameter);
        if (!isRead)
            appendWord(payload, value);
    }
    return sendFrame(ParameterFrame::build(data->command, payload), tries, id);
}

bool CHID_DeviceManager::SendContinuous(DataContinuous *data, int tries, int id)
{
    // The start id and count take 4 bytes, so 26 values fit (56 bytes) and 27 do not (58).
    if (!data || 4 + int(data->values.size()) * 2 > ParameterFrame::kMaxPayload)
        return false;
    QByteArray payload;
    appendWord(payload, data->startId);
    // Sent as given, not worked out from the number of values.
    appendWord(payload, data->count);
    for (const uint16_t value : data->values)
        appendWord(payload, value);
    return sendFrame(ParameterFrame::build(data->command, payload), tries, id);
}

bool CHID_DeviceManager::sendFrame(const QByteArray &frame, int tries, int id)
{
    // SendRaw takes a writable pointer and reads 65 bytes for a first byte other than 0xC4, the
    // size build pads each frame to.
    QByteArray copy = frame;
    return SendRaw(reinterpret_cast<unsigned char *>(copy.data()), tries, id);
}

bool CHID_DeviceManager::SendRaw(unsigned char *data, int tries, int id)
{
    if (!data)
        return false;
    const size_t length = data[0] == ParameterFrame::kMarker ? kRawShortLength : kRawFullLength;
    // a device is not closed under a write
    QMutexLocker ioLock(&m_ioLock);
    if (id == kHeldDeviceId) {
        // Id 0 stands for the first device in the map, whatever id it was stored under.
        CHID_Device *device = firstDevice();
        return device && device->Write(data, length); // one attempt, whatever tries says
    }
    CHID_Device *device = deviceById(id);
    if (!device)
        return false;
    // Zero or negative tries still give one attempt.
    for (int attempt = 0; attempt < std::max(tries, 1); ++attempt) {
        if (device->Write(data, length))
            return true;
    }
    return false;
}

// The outcome is in *length, not in the result, which is false on every path: a byte count, 0 for
// a time-out, or size_t(-1) for an error or no device. On entry *length must hold the buffer's
// capacity.
bool CHID_DeviceManager::ReadAll(void *buffer, size_t *length, int timeoutMs)
{
    const size_t capacity = *length;
    // held through the reads: a device is closed only when no reader is on it
    QMutexLocker mapLock(&m_mapLock);
    // The pointers are collected so that m_mapGuard is free during a blocking read; sends and
    // WakeRead need it. m_mapLock keeps the devices alive meanwhile.
    std::vector<CHID_Device *> devices;
    {
        std::lock_guard guard(m_mapGuard);
        for (const auto &entry : m_devices)
            devices.push_back(entry.second.get());
    }
    if (devices.empty()) {
        *length = size_t(-1);
        return false;
    }
    for (CHID_Device *device : devices) {
        // Starts again from the capacity for each device, as Read overwrites it; with several
        // devices, the last one's count is what the caller sees.
        size_t count = capacity;
        device->Read(buffer, &count, timeoutMs);
        *length = count;
    }
    return false;
}

QString CHID_DeviceManager::devicePath() const
{
    return m_devicePath;
}

} // namespace Parlox
