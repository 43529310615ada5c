/*
 * Wraps one hidapi handle with its path, product name and current report length. OpenDevice fills
 * these in, and Write and Read refuse to work without a handle. The two share m_reportLength: each
 * write sets it from the first byte of its frame, and the next read takes it as an upper limit.
 * The class takes no locks of its own, so the device manager keeps closing apart from reads and
 * writes.
 */
#include "chid_device.h"

#include "hidapi.h"

#include <QDebug>
#include <QString>

#include <cstdio>
#include <cstring>

namespace Parlox {

namespace {

constexpr size_t kProductStringChars = 256;
constexpr int kLoggedBytes = 20;

// copies at most size - 1 bytes and always terminates
void copyTerminated(char *target, size_t size, const char *source)
{
    strncpy(target, source, size - 1);
    target[size - 1] = '\0';
}

// At most limit bytes are shown: a 65-byte frame with limit 20 gives 20 values and then the dots.
QString hexBytes(const unsigned char *data, size_t length, int limit)
{
    QString text;
    const size_t shown = std::min(length, size_t(limit));
    for (size_t i = 0; i < shown; ++i)
        text += QStringLiteral(" %1").arg(data[i], 2, 16, QLatin1Char('0'));
    if (length > size_t(limit))
        text += QStringLiteral("...");
    return text;
}

} // namespace

CHID_Device::CHID_Device() = default;

// Does not close the handle, so the owner calls CloseDevice first, as the manager's retireDevice
// does.
CHID_Device::~CHID_Device() = default;

bool CHID_Device::IsVirtual() const
{
    return false;
}

int CHID_Device::GetVid() const
{
    return m_vid;
}

int CHID_Device::GetPid() const
{
    return m_pid;
}

bool CHID_Device::IsOpen() const
{
    return m_handle != nullptr;
}

const char *CHID_Device::GetProductString() const
{
    return m_product;
}

bool CHID_Device::OpenDevice(const char *path, int vid, int pid)
{
    m_vid = vid;
    m_pid = pid;
    if (!path)
        return false;
    // An open device stays on its current handle and path, whatever path is passed; CloseDevice
    // has to come before a switch.
    if (m_handle)
        return true;

    m_handle = hid_open_path(path);
    qDebug() << "===bbbbbbbbbb" << static_cast<const void *>(m_handle);
    if (!m_handle) {
        fputs("CHID_Device::OpenDevice handle not exist!\n", stdout);
        fflush(stdout);
        return false;
    }

    wchar_t product[kProductStringChars] = {};
    // Zero means success; if the name cannot be read, the device still opens and m_product is left
    // as it was.
    if (hid_get_product_string(m_handle, product, kProductStringChars) == 0) {
        const QByteArray local = QString::fromWCharArray(product).toLocal8Bit();
        copyTerminated(m_product, sizeof m_product, local.constData());
    }
    copyTerminated(m_path, sizeof m_path, path);
    m_reportLength = kOpenReportLength;
    return true;
}

int CHID_Device::CloseDevice()
{
    hid_close(m_handle);
    m_handle = nullptr;
    m_product[0] = '\0';
    // m_path is kept, so GetDevicePath still answers after closing.
    m_reportLength = 0;
    return 0;
}

void CHID_Device::WakeRead()
{
    if (m_handle)
        hid_closeEvent(m_handle);
}

bool CHID_Device::Write(const unsigned char *data, size_t length)
{
    if (!m_handle)
        return false;
    qDebug().noquote() << QStringLiteral("[HID发送] 数据长度:%1 内容:%2").arg(length).arg(hexBytes(data, length, kLoggedBytes));

    const int written = hid_write(m_handle, data, length);
    // A frame that starts with 0x51 must count as at least 65 bytes written, one with 0x4B or 0xC4
    // as 64.
    const unsigned expected = length > 0 && (data[0] == 0x4B || data[0] == 0xC4) ? kShortReportLength
                                                                                 : kOpenReportLength;
    // Stored even when the write failed, and it limits the reads that follow.
    m_reportLength = expected;
    // a report shorter than the interface's goes out zero-filled and counts with its padding
    return written > 0 && unsigned(written) >= expected;
}

bool CHID_Device::Read(void *buffer, size_t *length, int timeoutMs)
{
    if (!m_handle || !length)
        return false;
    // never past the caller's buffer
    const size_t n = std::min(size_t(m_reportLength.load()), *length);
    // A result of -1 becomes size_t(-1) in *length and a time-out becomes 0, which is how callers
    // tell an error from silence when both return false.
    const int result = hid_read_timeout(m_handle, static_cast<unsigned char *>(buffer), n, timeoutMs);
    *length = size_t(result);
    return result != 0 && result != -1;
}

int CHID_Device::GetReportLength() const
{
    return int(m_reportLength);
}

const char *CHID_Device::GetDevicePath() const
{
    return m_path;
}

void CHID_Device::DiscardInput()
{
}

void CHID_Device::SetReceiveCallback(ReceiveCallback callback)
{
    m_receiveCallback = std::move(callback);
}

void CHID_Device::ClearReceiveCallback()
{
    m_receiveCallback = nullptr;
}

} // namespace Parlox
