/*
 * Keeps the table of supported devices and manages the life of the device manager that carries
 * this protocol's traffic. Opening usually builds a fresh manager, attaches it to this object and
 * then asks it for a device; sends and receives go through the attached pointer. A shared lock
 * lets a sender and the receiver work at the same time, while replacing or deleting the manager
 * takes the lock exclusively and so waits for transfers in progress.
 */
#include "cfirmwareupgradeprotocol.h"

#include "cdevicemanager.h"
#include "chidbase.h"
#include "devicestate.h"
#include "toolhidapi.h"

#include <QDebug>

#include <cstring>

namespace KavroFirmwareUpdata {

// Row order matters: the search for the first supported device runs from top to bottom, and
// kTzs300Row is an index into this table. The next pointers stay null until GetDeviceTable links
// them.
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
    // Both ids must match, since vendor 0x3A9E alone covers four rows.
    for (const DeviceTableRow &row : supportedDeviceTable) {
        if (row.vendorId == vendorId && row.productId == productId)
            return true;
    }
    return false;
}

DeviceTableRow *CFirmwareUpgradeProtocol::GetDeviceTable(int, int)
{
    // With a count of six, rows 0 to 4 point at their successor and row 5 ends the list with null.
    for (int i = 0; i < kSupportedDeviceCount; ++i)
        supportedDeviceTable[i].next = i + 1 < kSupportedDeviceCount ? &supportedDeviceTable[i + 1] : nullptr;
    qDebug() << "kkkhhhhxxxxx" << supportedDeviceTable[0].vendorId << supportedDeviceTable[0].productId;
    return &supportedDeviceTable[0];
}

// The lock covers only the reading of the pointer, not its later use; the transfer methods hold it
// for their whole call instead.
ICommDeviceMgmt *CFirmwareUpgradeProtocol::deviceManager() const
{
    std::shared_lock lock(m_managerLock);
    return m_deviceManager;
}

void CFirmwareUpgradeProtocol::setDeviceManager(ICommDeviceMgmt *manager)
{
    std::unique_lock lock(m_managerLock);
    m_deviceManager = manager;
}

void CFirmwareUpgradeProtocol::deleteDeviceManager()
{
    std::unique_lock lock(m_managerLock);
    // An attached manager other than the global one stays attached and is not deleted.
    if (m_deviceManager == g_device_manager)
        m_deviceManager = nullptr;
    delete g_device_manager;
    g_device_manager = nullptr;
}

// The exclusive lock is held to the end, through the old manager's Close and destructor, which can
// call OnDeviceClosed on the protocol; that handler must therefore not take m_managerLock.
bool CFirmwareUpgradeProtocol::replaceDeviceManager(bool closeFirst)
{
    std::unique_lock lock(m_managerLock);
    if (g_device_manager) {
        if (closeFirst)
            g_device_manager->Close();
        if (m_deviceManager == g_device_manager)
            m_deviceManager = nullptr;
        delete g_device_manager;
        g_device_manager = nullptr;
    }
    auto *manager = new CDeviceManager<CHidBase>;
    // Stored before Init, so a manager whose Init failed is still deleted by the next replacement,
    // though it is not attached to this object.
    g_device_manager = manager;
    if (!manager->Init())
        return false;
    m_deviceManager = manager;
    // Until its protocol is set, the manager ignores plug notices and refuses to open.
    manager->SetProtocol(this);
    manager->SetReserved(0);
    return true;
}

bool CFirmwareUpgradeProtocol::openDeviceWithPid(quint32 productId)
{
    if (!replaceDeviceManager(true))
        return false;
    char path[ICommunicateDevice::kPathBufferBytes] = {};
    if (!firstDevicePath(kKavroVendorId, productId, path))
        return false;
    return g_device_manager->OpenPath(path, kKavroVendorId, productId);
}

bool CFirmwareUpgradeProtocol::openSupportedDevice()
{
    return replaceDeviceManager(true) && g_device_manager->OpenFirstSupported(0, 0);
}

bool CFirmwareUpgradeProtocol::openTzs300Device()
{
    const DeviceTableRow &row = supportedDeviceTable[kTzs300Row];
    // The new manager remembers the request, so the device is opened on arrival even if it is
    // absent now; openDeviceWithPid leaves no such request.
    return replaceDeviceManager(true) && g_device_manager->OpenAskedDevice(row.vendorId, row.productId);
}

bool CFirmwareUpgradeProtocol::createDeviceManager()
{
    replaceDeviceManager(false);
    return false;
}

// Works on the existing manager without replacing it, and fails when there is none.
bool CFirmwareUpgradeProtocol::openDeviceByPid(quint32 productId)
{
    return g_device_manager && g_device_manager->OpenAskedDevice(kKavroVendorId, productId);
}

QList<quint32> CFirmwareUpgradeProtocol::presentDevicePids()
{
    QList<quint32> present;
    if (!deviceManager()) // none attached, or its device layer did not initialise
        return present;
    // one enumeration of its own: the device manager's open device and kept list stay untouched
    hid_device_info *devices = hid_enumerate(0, 0);
    for (const DeviceTableRow &row : supportedDeviceTable) {
        // A row is reported once however many such devices are connected, and the result follows
        // table order.
        for (const hid_device_info *d = devices; d; d = d->next) {
            if (d->vendor_id == row.vendorId && d->product_id == row.productId) {
                present.append(row.productId);
                break;
            }
        }
    }
    hid_free_enumeration(devices);
    return present;
}

bool CFirmwareUpgradeProtocol::ReceiveReply(uint8_t *reply)
{
    // Shared, so this can run while SendAndWait holds its own shared lock; an exclusive lock here
    // would keep the acknowledgement out until the sender gave up.
    std::shared_lock lock(m_managerLock);
    return m_deviceManager && m_deviceManager->Receive(reply);
}

int CFirmwareUpgradeProtocol::SendAndWait(const uint8_t *frame, uint8_t *reply, int length)
{
    // Held through all retries so the manager cannot be deleted during the wait; a replacement may
    // be held up for about 1800 ms.
    std::shared_lock lock(m_managerLock);
    return m_deviceManager ? m_deviceManager->HidSendRetry(frame, reply, kSendTries, length)
                           : CDeviceManager<CHidBase>::kNoDevice;
}

bool CFirmwareUpgradeProtocol::WritePacket(const uint8_t *packet, uint8_t *reply, int index)
{
    std::shared_lock lock(m_managerLock);
    return m_deviceManager && m_deviceManager->WriteDfuPacket(packet, reply, index);
}

bool CFirmwareUpgradeProtocol::SendAndRead(const uint8_t *frame, uint8_t *reply, int length)
{
    std::shared_lock lock(m_managerLock);
    return m_deviceManager && m_deviceManager->WriteThenRead(frame, reply, kSendTries, length);
}

// False means that no manager is attached.
bool CFirmwareUpgradeProtocol::FlushDeviceInput()
{
    std::shared_lock lock(m_managerLock);
    if (!m_deviceManager)
        return false;
    m_deviceManager->FlushInput();
    return true;
}

} // namespace KavroFirmwareUpdata
