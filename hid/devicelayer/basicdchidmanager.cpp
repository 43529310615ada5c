/*
 * Narrows the general HID manager to one held device and passes its events on to callbacks.
 * ReadOnce does a single read through ReadAll and hands a filled buffer to the receive callback,
 * while SendWithRetries writes one frame through SendRaw. A device notification ends in the
 * overridden Disconnect, which only reports a status; closing goes through DisconnectDevice.
 */
#include "basicdchidmanager.h"

#include "chid_device.h"

#include <QDebug>

#include <cstring>

namespace Parlox {

basicDCHIDManager::basicDCHIDManager()
    : m_readBuffer(new unsigned char[kReadBufferBytes]())
{
}

basicDCHIDManager::~basicDCHIDManager() = default;

void basicDCHIDManager::Disconnect(int status)
{
    if (m_statusCallback)
        m_statusCallback(status);
    qDebug() << "disconnectxxxxxx" << status;
}

void basicDCHIDManager::OnRandomData(DataRandom *, int id)
{
    qDebug() << "receive" << id;
}

void basicDCHIDManager::OnContinuousData(DataContinuous *, int id)
{
    qDebug() << "xxxxxx" << id;
}

void basicDCHIDManager::OnRawData(unsigned char *data, int)
{
    // The callback is told 64 bytes whatever arrived, so data must point to at least that many.
    if (data && m_receiveCallback)
        m_receiveCallback(data, kReadBufferBytes);
}

void basicDCHIDManager::SetReceiveCallback(ReceiveCallback callback)
{
    m_receiveCallback = std::move(callback);
}

void basicDCHIDManager::SetStatusCallback(StatusCallback callback)
{
    m_statusCallback = std::move(callback);
}

void basicDCHIDManager::SetOpenParameters(int vid, int pid, const char *path)
{
    m_openVid = vid;
    m_openPid = pid;
    m_devicePath = QString::fromUtf8(path);
}

void basicDCHIDManager::SetTimedRead(bool on)
{
    m_timedRead = on;
}

basicDCHIDManager::ReadOutcome basicDCHIDManager::ReadOnce(bool quick)
{
    size_t count = kReadBufferBytes;
    memset(m_readBuffer.get(), 0, kReadBufferBytes);
    // Timed mode wins over quick; with neither, -1 blocks until a report, an error or a wake-up.
    const int timeoutMs = m_timedRead ? kTimedReadMs : quick ? kQuickReadMs : -1;
    ReadAll(m_readBuffer.get(), &count, timeoutMs);
    // a buffer left zero (time-out, wake-up, error) is not delivered
    if (m_receiveCallback && m_readBuffer[1] != 0)
        m_receiveCallback(m_readBuffer.get(), kReadBufferBytes);
    // ReadAll gives its outcome through count, where size_t(-1) stands for a read error or no
    // device.
    if (count == size_t(-1))
        return ReadOutcome::Failed;
    return count == 0 ? ReadOutcome::Nothing : ReadOutcome::Report;
}

bool basicDCHIDManager::SendWithRetries(const char *frame)
{
    return SendRaw(reinterpret_cast<unsigned char *>(const_cast<char *>(frame)), kSendTries, kHeldDeviceId);
}

void basicDCHIDManager::WakeRead()
{
    // no map lock: the read to wake holds it
    std::lock_guard guard(m_mapGuard);
    if (m_devices.empty())
        return;
    CHID_Device *device = m_devices.begin()->second.get();
    qDebug() << device->GetProductString();
    // The guard keeps the device in the map, so it cannot be deleted before this call returns.
    device->WakeRead();
}

void basicDCHIDManager::DisconnectDevice()
{
    // Qualified to get past the override above, which closes nothing.
    CHID_DeviceManager::Disconnect(kHeldDeviceId);
}

} // namespace Parlox
