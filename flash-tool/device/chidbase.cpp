/*
 * Wraps one hidapi handle so that reads and writes on other threads can overlap with a close.
 * Enumerate picks a record, GetDeviceInfo copies its path and ids out, and Open turns a path into
 * the handle; Init has to succeed before that. A read, write or flush borrows the handle through a
 * Use object, which counts it as busy under m_handleMutex. Close takes the handle away under the
 * same mutex and frees it once that count is back to zero.
 */
#include "chidbase.h"

#include "devicestate.h"
#include "toolhidapi.h"

#include <QDebug>
#include <QString>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

namespace KavroFirmwareUpdata {

namespace {

// copies at most size - 1 bytes and always terminates
void copyTerminated(char *target, size_t size, const char *source)
{
    // strncpy pads a short copy with zeros but leaves a long one unterminated, hence the next
    // line. With size 128 at most 127 bytes are kept; size must not be 0, since size - 1 would
    // wrap.
    strncpy(target, source, size - 1);
    target[size - 1] = '\0';
}

void printRecord(const hid_device_info *d)
{
    printf("Device Found\n  type: %04hx %04hx\n  path: %s\n  serial_number: %ls", d->vendor_id, d->product_id,
           d->path, d->serial_number ? d->serial_number : L"");
    printf("\n");
    printf("  Manufacturer: %ls\n", d->manufacturer_string ? d->manufacturer_string : L"");
    printf("  Product:      %ls\n", d->product_string ? d->product_string : L"");
    printf("  Release:      %hx\n", d->release_number);
    printf("  Interface:    %d\n", d->interface_number);
    printf("  Usage Page:   %04x\n", d->usage_page);
    printf("  Usage:       %04x\n", d->usage);
    fflush(stdout);
}

} // namespace

class CHidBase::Use
{
public:
    explicit Use(CHidBase &base)
        : m_base(base)
    {
        // The handle is read and counted in one locked step. Were the two apart, Close could see
        // no users and free the handle just before this one began to use it.
        std::lock_guard lock(base.m_handleMutex);
        m_handle = base.m_handle;
        if (m_handle)
            ++base.m_handleUsers;
    }
    ~Use()
    {
        // An empty Use was not counted, so it must not lower the count either.
        if (!m_handle)
            return;
        std::lock_guard lock(m_base.m_handleMutex);
        if (--m_base.m_handleUsers == 0)
            m_base.m_handleIdle.notify_all();
    }
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;

    hid_device *handle() const { return m_handle; }

private:
    CHidBase &m_base;
    hid_device *m_handle = nullptr;
};

CHidBase::CHidBase() = default;

CHidBase::~CHidBase()
{
    // The owner closes first; a handle still held (a manager replaced while IsOpen said no)
    // is closed here rather than lost.
    Close();
    // The list comes from hidapi, so it is released, like the handle, before hid_exit, which runs
    // only after a successful Init.
    hid_free_enumeration(m_enumeration);
    m_enumeration = nullptr;
    if (m_initialised)
        hid_exit();
}

bool CHidBase::Init()
{
    if (m_initialised)
        return true;
    if (hid_init() != 0)
        return false;
    m_initialised = true;
    return true;
}

// The arguments are ignored: the first record with the maker's vendor id wins, and in OTG mode its
// product id must be 0x0011 as well. The returned record lives in m_enumeration and is freed by
// the next call, so callers must copy what they need before that.
hid_device_info *CHidBase::Enumerate(quint32, quint32, quint32)
{
    hid_free_enumeration(m_enumeration);
    m_enumeration = nullptr;
    // onDeviceChange drops notifications while this is set. Each way out must clear it, or plug
    // events would stay ignored.
    m_enumerating = true;
    hid_device_info *devices = hid_enumerate(0, 0);
    const bool otgOnly = otg_firmware;
    hid_device_info *picked = nullptr;
    for (hid_device_info *d = devices; d; d = d->next) {
        if (d->vendor_id == kKavroVendorId && (!otgOnly || d->product_id == kOtgProductId)) {
            picked = d;
            break;
        }
    }
    if (!picked) {
        hid_free_enumeration(devices);
        m_enumerating = false;
        return nullptr;
    }
    printRecord(picked);
    m_enumeration = devices;
    m_enumerating = false;
    return picked;
}

bool CHidBase::GetDeviceInfo(hid_device_info *record, char *path, quint32 *vendorId, quint32 *productId)
{
    if (!record)
        return false;
    copyTerminated(path, kPathBufferBytes, record->path ? record->path : "");
    *vendorId = record->vendor_id;
    *productId = record->product_id;
    return true;
}

quint32 CHidBase::GetVendorId()
{
    return m_vendorId;
}

quint32 CHidBase::GetProductId()
{
    return m_productId;
}

// Compares the id passed to Open, not one read from the device. A device opened as 0x0011 while
// expected_product_id is 0 gives false here, though HoldsHandle gives true.
bool CHidBase::IsOpen()
{
    std::lock_guard lock(m_handleMutex);
    return m_handle && m_productId == expected_product_id;
}

bool CHidBase::HoldsHandle()
{
    std::lock_guard lock(m_handleMutex);
    return m_handle != nullptr;
}

const char *CHidBase::GetProductName()
{
    return m_productName;
}

bool CHidBase::Open(const char *path, quint32 vendorId, quint32 productId)
{
    if (!m_initialised || !path)
        return false;
    {
        std::lock_guard lock(m_handleMutex);
        // A held handle counts as success without comparing path or ids, so switching devices
        // needs a Close first.
        if (m_handle)
            return true;
    }
    hid_device *handle = hid_open_path(path);
    if (!handle)
        return false;

    wchar_t product[kProductStringChars] = {};
    if (hid_get_product_string(handle, product, kProductStringChars) == 0) {
        const QByteArray local = QString::fromWCharArray(product).toLocal8Bit();
        copyTerminated(m_productName, sizeof m_productName, local.constData());
    }
    copyTerminated(m_devicePath, sizeof m_devicePath, path);
    m_inputReportLength = quint32(hid_max_input_report_len(handle));
    m_vendorId = vendorId;
    m_productId = productId;
    // The handle is published last, so a thread that finds it also finds the report length and ids
    // of this device.
    std::lock_guard lock(m_handleMutex);
    m_handle = handle;
    return true;
}

int CHidBase::Close()
{
    hid_device *handle = nullptr;
    {
        std::unique_lock lock(m_handleMutex);
        handle = std::exchange(m_handle, nullptr);
        if (handle) {
            // a read waiting in another thread ends now; reads and writes in flight leave
            // before the device is freed, and later ones find no handle
            hid_closeEvent(handle);
            // The wait releases the mutex, which lets finishing Use objects lower the count. A
            // thread that still held a Use itself would wait here for ever.
            m_handleIdle.wait(lock, [this] { return m_handleUsers == 0; });
        }
    }
    hid_close(handle);
    // The path and the ids keep their values after a close; only the name and report length are
    // reset.
    m_productName[0] = '\0';
    m_inputReportLength = 0;
    return 0;
}

bool CHidBase::Write(const uint8_t *data, int length)
{
    const Use use(*this);
    if (!use.handle())
        return false;
    // A negative length becomes 0, because -1 cast to size_t would be an enormous count.
    hid_write(use.handle(), data, size_t(std::max(length, 0)));
    return true;
}

bool CHidBase::readReport(uint8_t *out, int timeoutMs)
{
    const Use use(*this);
    if (!use.handle())
        return false;
    // each read has its own buffer: the receive thread and a sender's reply wait may read at once
    uint8_t input[kReportBytes] = {};
    // 0 means the time-out passed and -1 an error; both leave out untouched. A shorter report is
    // copied with zeros up to kReportBytes, so out needs that much room. With a null out the
    // report is consumed and the result is still true.
    if (hid_read_timeout(use.handle(), input, sizeof input, timeoutMs) <= 0)
        return false;
    if (out)
        memcpy(out, input, sizeof input);
    return true;
}

bool CHidBase::ReadWait(uint8_t *out)
{
    return readReport(out, kReadWaitTimeoutMs);
}

bool CHidBase::Read(uint8_t *out)
{
    return readReport(out, kReadTimeoutMs);
}

void CHidBase::FlushInput()
{
    const Use use(*this);
    if (!use.handle())
        return;
    uint8_t input[kReportBytes];
    int dropped = 0;
    // Ends at the first 1 ms without a report. The cap of 100 keeps a device that reports
    // constantly from holding the caller here.
    while (dropped < kFlushMaxReports
           && hid_read_timeout(use.handle(), input, sizeof input, kFlushReadTimeoutMs) > 0) {
        ++dropped;
        qDebug() << "[FlushReadBuffer] 丢弃残留数据包 #" << dropped;
    }
    if (dropped > 0)
        qDebug() << "[FlushReadBuffer] 共清理" << dropped << "个残留数据包";
}

quint32 CHidBase::GetInputReportLength()
{
    return m_inputReportLength;
}

const char *CHidBase::GetDevicePath()
{
    return m_devicePath;
}

void CHidBase::SetHotplugCallback(HotplugCallback callback, void *context)
{
    hid_register_device_notification(callback ? &CHidBase::onDeviceChange : nullptr, callback ? this : nullptr);
    m_hotplugCallback = callback;
    m_hotplugContext = context;
}

void CHidBase::onDeviceChange(unsigned short vendorId, unsigned short productId, const char *path, int removed,
                              void *context)
{
    auto *self = static_cast<CHidBase *>(context);
    if (!self || self->m_enumerating)
        return;
    qDebug() << "testddddddd" << path << removed << vendorId << productId << self->m_hotplugContext;
    // A callback registered with a null context is not called.
    if (self->m_hotplugContext)
        self->m_hotplugCallback(path, removed, vendorId, productId, self->m_hotplugContext);
}

} // namespace KavroFirmwareUpdata
