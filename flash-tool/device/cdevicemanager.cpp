/*
 * Opens, closes and exchanges reports with one HID device for an attached protocol, which is told
 * when the device opens and closes. Opens and transfers give up at once unless both device and
 * protocol are set, so Init and SetProtocol have to come first. A parameter frame is sent on one
 * thread while Receive, run on another, checks the incoming report against the pending bytes and
 * lowers the waiting flag that ends the sender's wait. Plug and unplug notices end in the same
 * open and close routines.
 */
#include "cdevicemanager.h"

#include "chidbase.h"
#include "devicestate.h"
#include "icommprotocol.h"
#include "toolhidapi.h"

#include <QDebug>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace KavroFirmwareUpdata {

ICommDeviceMgmt *g_device_manager = nullptr;

bool firstDevicePath(quint32 vendorId, quint32 productId, char (&path)[ICommunicateDevice::kPathBufferBytes])
{
    hid_device_info *devices = hid_enumerate(static_cast<unsigned short>(vendorId), static_cast<unsigned short>(productId));
    if (!devices)
        return false;
    // Clearing the whole buffer and copying one byte less than its size keeps the path terminated,
    // since strncpy adds no zero when it cuts. The copy must come before the list that owns the
    // string is freed.
    memset(path, 0, sizeof path);
    strncpy(path, devices->path, sizeof path - 1);
    hid_free_enumeration(devices);
    return true;
}

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

template <class Device>
CDeviceManager<Device>::CDeviceManager() = default;

template <class Device>
CDeviceManager<Device>::~CDeviceManager()
{
    // The protocol is still attached here, so it hears of the close; a device that is not open
    // skips this and its pause.
    if (m_device && m_device->IsOpen())
        closeAndTell();
    // From here on onHotplug returns early, because it ignores notices while no protocol is set.
    m_protocol = nullptr;
    delete m_device;
}

template <class Device>
bool CDeviceManager<Device>::Init()
{
    // A second call keeps the existing device and initialises it again.
    if (!m_device)
        m_device = new Device;
    if (!m_device->Init())
        return false;
    m_device->SetHotplugCallback(&CDeviceManager::onHotplug, this);
    return true;
}

template <class Device>
void CDeviceManager<Device>::SetProtocol(ICommProtocol *protocol)
{
    m_protocol = protocol;
}

template <class Device>
void CDeviceManager<Device>::SetReserved(qint64 value)
{
    m_reserved = value;
}

template <class Device>
bool CDeviceManager<Device>::IsConnected()
{
    return m_device && m_device->IsOpen();
}

template <class Device>
bool CDeviceManager<Device>::OpenPath(const char *path, quint32 vendorId, quint32 productId)
{
    if (!m_protocol || !m_device)
        return false;
    // A device that is already open is kept and the path is ignored, yet the protocol is still
    // told of an open; switching to another model therefore needs closeOtherDevice first.
    if (!m_device->IsOpen() && !m_device->Open(path, vendorId, productId))
        return false;
    const quint32 frameLength = m_protocol->GetFrameLength();
    const quint32 inputLength = m_device->GetInputReportLength();
    printf("--xxx---%d----%d", int(frameLength), int(inputLength));
    fflush(stdout);
    qDebug() << "xxxxx" << frameLength << inputLength;
    m_protocol->OnDeviceOpened(this);
    return true;
}

template <class Device>
bool CDeviceManager<Device>::OpenFirstSupported(int, int)
{
    if (!m_protocol || !m_device)
        return false;
    hid_device_info *record = nullptr;
    // Stops at the first row that yields a record, so earlier table rows win over later ones.
    for (DeviceTableRow *row = m_protocol->GetDeviceTable(0, 0); row && !record; row = row->next)
        record = m_device->Enumerate(row->vendorId, row->productId, row->reserved);
    if (!record)
        return false;
    char path[ICommunicateDevice::kPathBufferBytes] = {};
    quint32 vendorId = 0;
    quint32 productId = 0;
    if (!m_device->GetDeviceInfo(record, path, &vendorId, &productId))
        return false;
    return OpenPath(path, vendorId, productId);
}

template <class Device>
bool CDeviceManager<Device>::OpenByPid(quint32 productId)
{
    if (!m_protocol || !m_device)
        return false;
    for (DeviceTableRow *row = m_protocol->GetDeviceTable(0, 0); row; row = row->next) {
        hid_device_info *record = m_device->Enumerate(row->vendorId, row->productId, row->reserved);
        if (!record)
            continue;
        char path[ICommunicateDevice::kPathBufferBytes] = {};
        quint32 foundVendor = 0;
        quint32 foundProduct = 0;
        if (!m_device->GetDeviceInfo(record, path, &foundVendor, &foundProduct))
            return false;
        // The record's own product id is compared, not the row's, because Enumerate can return
        // another product of the same vendor; such a record is passed over and the next row is
        // tried.
        if (foundProduct == productId)
            return OpenPath(path, foundVendor, foundProduct);
    }
    return false;
}

template <class Device>
QList<quint32> CDeviceManager<Device>::ListPresentPids()
{
    QList<quint32> present;
    if (!m_protocol || !m_device)
        return present;
    // the row's id, not the record's: the device takes the first of the vendor for every row
    for (DeviceTableRow *row = m_protocol->GetDeviceTable(0, 0); row; row = row->next) {
        if (m_device->Enumerate(row->vendorId, row->productId, row->reserved))
            present.append(row->productId);
    }
    return present;
}

template <class Device>
void CDeviceManager<Device>::closeAndTell()
{
    // Lowering the flag first ends a wait running in HidSendRetry. The device is closed next, and
    // the protocol hears of it only after the pause.
    m_waiting = false;
    if (m_device)
        m_device->Close();
    sleepMs(closeWaitMs);
    if (m_protocol)
        m_protocol->OnDeviceClosed();
}

template <class Device>
void CDeviceManager<Device>::Close()
{
    closeAndTell();
}

template <class Device>
bool CDeviceManager<Device>::WriteThenRead(const uint8_t *frame, uint8_t *reply, int, int length)
{
    if (!m_protocol || !m_device)
        return false;
    // ReadWait gets the buffer only after a write that succeeded, so after a failed one these four
    // bytes stay zero.
    memset(reply, 0, 4);
    if (m_device->Write(frame, length))
        m_device->ReadWait(reply);
    else
        qDebug() << "Send failed. cmd";
    return false;
}

// Writes the frame up to kSendTries times and polls in 1 ms steps until Receive lowers m_waiting.
// With unscaled waits, three unanswered writes take about 3 x 600 = 1800 ms and three failed ones
// 3 x 500 = 1500 ms before it gives up. The frame needs at least eight bytes, and reply is only
// zeroed here: the answer lands in the buffer given to Receive.
template <class Device>
int CDeviceManager<Device>::HidSendRetry(const uint8_t *frame, uint8_t *reply, int, int length)
{
    if (!m_protocol || !m_device)
        return kNoDevice;
    m_pendingIdLow = frame[6];
    m_pendingIdHigh = frame[7];
    m_pendingOp = frame[5];
    m_waiting = true;
    memset(reply, 0, ICommunicateDevice::kReportBytes);
    for (int attempt = 0; attempt < kSendTries; ++attempt) {
        if (!m_device)
            return kNoDevice;
        if (m_device->Write(frame, length)) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < ackWindowMs) {
                if (!m_waiting)
                    return kAcknowledged;
                sleepMs(1);
            }
        } else {
            sleepMs(writeFailedWaitMs);
            qDebug() << "Send failed. cmd";
        }
    }
    // Starts as kNoAcknowledgement; Receive stores a more exact reason when it rejects a reply to
    // operation 4.
    return m_lastError;
}

// Sends one packet without waiting for its answer: the flag is raised for Receive to lower, and a
// failed write costs one pause and is not repeated here.
template <class Device>
bool CDeviceManager<Device>::WriteDfuPacket(const uint8_t *packet, uint8_t *reply, int)
{
    if (!m_protocol || !m_device)
        return false;
    memset(reply, 0, ICommunicateDevice::kReportBytes);
    m_waiting = true;
    // One byte more than a report is written, so packet must hold kReportBytes + 1 bytes.
    if (!m_device->Write(packet, ICommunicateDevice::kReportBytes + 1)) {
        sleepMs(packetWriteFailedWaitMs);
        qDebug() << "Send failed. cmd";
    }
    return false;
}

// True means that a report was read, not that it matched the pending frame.
template <class Device>
bool CDeviceManager<Device>::Receive(uint8_t *reply)
{
    if (!m_protocol || !m_device)
        return false;
    memset(reply, 0, ICommunicateDevice::kReportBytes);
    if (!m_device->Read(reply))
        return false;
    const bool checksumRight = m_protocol->CheckReply(reply);
    // Operation 4 demands both a matching id and a right checksum. With pending id bytes 0x12
    // 0x34, a reply carrying 0x12 0x35 leaves the sender waiting and stores kOtherParameter; when
    // both checks fail, the checksum error is stored last and wins.
    if (m_pendingOp == 4) {
        const bool sameId = reply[6] == m_pendingIdLow && reply[7] == m_pendingIdHigh;
        if (sameId && checksumRight)
            m_waiting = false;
        if (!sameId)
            m_lastError = kOtherParameter;
        if (!checksumRight)
            m_lastError = kBadChecksum;
    } else {
        // any report acknowledges a write
        m_waiting = false;
    }
    return true;
}

template <class Device>
bool CDeviceManager<Device>::WriteWithCrc(uint8_t *frame)
{
    if (!m_protocol || !m_device)
        return false;
    // The CRC goes in after PrepareFrame has had its turn at the frame, and the retries below then
    // send the same bytes without a pause.
    m_protocol->PrepareFrame(frame);
    m_protocol->PackCrc8(frame);
    const int length = int(m_protocol->GetFrameLength());
    for (int attempt = 0; attempt < kCrcWriteTries; ++attempt) {
        if (m_device->Write(frame, length))
            return true;
    }
    return false;
}

template <class Device>
ICommunicateDevice *CDeviceManager<Device>::GetDevice()
{
    return m_device;
}

template <class Device>
void CDeviceManager<Device>::FlushInput()
{
    if (m_device)
        m_device->FlushInput();
}

template <class Device>
void CDeviceManager<Device>::AskForDevice(quint32 vendorId, quint32 productId)
{
    // The ids are stored before the flag so that onHotplug, once it sees m_asked, finds them in
    // place.
    m_askedVendorId = vendorId;
    m_askedProductId = productId;
    m_asked = true;
}

template <class Device>
bool CDeviceManager<Device>::OpenAskedDevice(quint32 vendorId, quint32 productId)
{
    if (!m_protocol || !m_device)
        return false;
    // Recorded before the search, so a device that is absent now is still opened by onHotplug when
    // it arrives.
    AskForDevice(vendorId, productId);
    closeOtherDevice(vendorId, productId);
    char path[ICommunicateDevice::kPathBufferBytes] = {};
    if (!firstDevicePath(vendorId, productId, path))
        return false;
    return OpenPath(path, vendorId, productId);
}

// A held device with both ids equal is left alone; otherwise Close also brings its pause and the
// notice to the protocol.
template <class Device>
void CDeviceManager<Device>::closeOtherDevice(quint32 vendorId, quint32 productId)
{
    // the device keeps a handle it holds: another model's must go first
    if (m_device && m_device->HoldsHandle()
        && (m_device->GetVendorId() != vendorId || m_device->GetProductId() != productId))
        Close();
}

template <class Device>
void CDeviceManager<Device>::onHotplug(const char *path, int removed, quint32 vendorId, quint32 productId,
                                       void *context)
{
    printf("vid:pid=%04X:%04X removal=%d, path:%s\n", vendorId, productId, removed, path);
    fflush(stdout);
    auto *self = static_cast<CDeviceManager *>(context);
    if (!self || !self->m_protocol)
        return;
    // A removal counts only when its path is that of the device in use, compared without regard to
    // case, so unplugging another device closes nothing.
    if (removed) {
        if (self->m_device && qstricmp(path, self->m_device->GetDevicePath()) == 0)
            self->Close();
    } else if (self->m_asked) {
        // Once a model was asked for, arrivals of other models are ignored, even from the same
        // vendor. The flag is not lowered again, so this holds for the life of the manager.
        if (vendorId == self->m_askedVendorId && productId == self->m_askedProductId) {
            self->closeOtherDevice(vendorId, productId);
            self->OpenPath(path, vendorId, productId);
        }
    } else if (vendorId == kKavroVendorId) {
        self->OpenPath(path, vendorId, productId);
    }
}

// The member bodies live in this source file, so a manager for another device type needs its own
// instantiation here.
template class CDeviceManager<CHidBase>;

} // namespace KavroFirmwareUpdata
