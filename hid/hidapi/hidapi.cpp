// The hid_* functions over the back-end seam: the Windows behaviour the callers rely on
// (padding, report number 0, the 64 ms write limit, wakeable reads, one outstanding read) is
// kept here, once, for every back end and for every program that links it. hid_close and
// hid_exit differ between Parlox and the flashing tool: each defines them over hidaccess.h.

#include "hidapi.h"

#include "hidaccess.h"

#include "hidbackend.h"
#include "hiddevicenotifier.h"
#include "hidrequest.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kWriteCompletionLimitMs = 64;
constexpr size_t kPathCopyBytes = 512;

using Parlox::HidBackend;
using Parlox::HidRequest;

std::mutex s_globalErrorMutex;
std::wstring s_globalError;

void setGlobalError(const QString &text)
{
    std::lock_guard lock(s_globalErrorMutex);
    s_globalError = text.toStdWString();
}

wchar_t *duplicate(const QString &text)
{
    const std::wstring w = text.toStdWString();
    auto *copy = static_cast<wchar_t *>(malloc((w.size() + 1) * sizeof(wchar_t)));
    wmemcpy(copy, w.c_str(), w.size() + 1);
    return copy;
}

int copyString(const QString &text, wchar_t *string, size_t maxlen)
{
    if (!string || maxlen == 0)
        return -1;
    const std::wstring w = text.toStdWString();
    const size_t count = std::min(w.size(), maxlen - 1);
    wmemcpy(string, w.c_str(), count);
    string[count] = L'\0';
    return 0;
}

} // namespace

struct hid_device_
{
    std::unique_ptr<Parlox::HidBackendDevice> backend;
    std::shared_ptr<Parlox::HidWaitSignal> readSignal = std::make_shared<Parlox::HidWaitSignal>();
    std::shared_ptr<HidRequest> pendingRead; // at most one read is outstanding
    bool blocking = true;
    std::mutex errorMutex;
    std::wstring lastError;

    void setError(const QString &text)
    {
        // the system's message ends at its first carriage return
        std::lock_guard lock(errorMutex);
        lastError = text.section(QLatin1Char('\r'), 0, 0).toStdWString();
    }
};

extern "C" {

int hid_init(void)
{
    HidBackend::instance();
    const QString error = HidBackend::instanceError();
    if (error.isEmpty())
        return 0;
    setGlobalError(error);
    return -1;
}

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    hid_init();
    QString error;
    const auto list = HidBackend::instance().enumerate(&error);
    if (!error.isEmpty())
        setGlobalError(error);
    hid_device_info *first = nullptr;
    hid_device_info *last = nullptr;
    for (const auto &info : list) {
        if ((vendor_id && info.vendorId != vendor_id) || (product_id && info.productId != product_id))
            continue;
        auto *entry = static_cast<hid_device_info *>(calloc(1, sizeof(hid_device_info)));
        entry->path = strdup(info.path.toLocal8Bit().constData());
        entry->vendor_id = info.vendorId;
        entry->product_id = info.productId;
        entry->serial_number = duplicate(info.serialNumber);
        entry->release_number = info.releaseNumber;
        entry->manufacturer_string = duplicate(info.manufacturer);
        entry->product_string = duplicate(info.product);
        entry->usage_page = info.usagePage;
        entry->usage = info.usage;
        entry->interface_number = info.interfaceNumber;
        (last ? last->next : first) = entry;
        last = entry;
    }
    return first;
}

void hid_free_enumeration(struct hid_device_info *devs)
{
    while (devs) {
        hid_device_info *next = devs->next;
        free(devs->path);
        free(devs->serial_number);
        free(devs->manufacturer_string);
        free(devs->product_string);
        free(devs);
        devs = next;
    }
}

hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *serial_number,
                     int interface_number)
{
    hid_device_info *devs = hid_enumerate(vendor_id, product_id);
    hid_device *handle = nullptr;
    for (hid_device_info *d = devs; d; d = d->next) {
        if (d->vendor_id != vendor_id || d->product_id != product_id || d->interface_number != interface_number)
            continue;
        if (serial_number && (!d->serial_number || wcscmp(serial_number, d->serial_number) != 0))
            continue;
        handle = hid_open_path(d->path);
        break;
    }
    hid_free_enumeration(devs);
    return handle;
}

hid_device *hid_open_path(const char *path)
{
    if (!path)
        return nullptr;
    hid_init();
    QString error;
    auto backend = HidBackend::instance().open(QString::fromLocal8Bit(path), &error);
    if (!backend) {
        setGlobalError(error);
        return nullptr;
    }
    auto *dev = new hid_device;
    dev->backend = std::move(backend);
    return dev;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    if (!dev || !data)
        return -1;
    // a short report goes out zero-filled to the full output report length
    const size_t reportLength = size_t(std::max(dev->backend->outputReportLength(), 0));
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(length));
    if (length < reportLength)
        bytes.resize(qsizetype(reportLength), '\0');

    // a write has its own signal: hid_closeEvent wakes reads only
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteCompletionLimitMs);
    auto request = std::make_shared<HidRequest>(std::make_shared<Parlox::HidWaitSignal>(), bytes, deadline);
    dev->backend->startWrite(request);
    if (request->wait(kWriteCompletionLimitMs, false) == HidRequest::WaitResult::TimedOut) {
        // not taken in time: withdrawn, so it cannot reach the device after we report failure;
        // a write the back end settles meanwhile as taken (just before the deadline) counts
        dev->backend->cancel(request);
        return std::max(request->result(), 0);
    }
    if (request->result() < 0) {
        dev->setError(request->error());
        return -1;
    }
    return request->result();
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    if (!dev)
        return -1;
    if (!dev->pendingRead) {
        dev->pendingRead = std::make_shared<HidRequest>(dev->readSignal);
        dev->backend->startRead(dev->pendingRead);
    }
    // a read that ran out of time or was woken stays outstanding and is collected next time
    const auto waited = dev->pendingRead->wait(milliseconds, true);
    if (waited != HidRequest::WaitResult::Finished)
        return 0;
    const std::shared_ptr<HidRequest> done = std::move(dev->pendingRead);
    if (done->result() < 0) {
        dev->setError(done->error());
        return -1;
    }
    const QByteArray report = done->incoming();
    if (report.isEmpty())
        return 0;
    // report number 0 means no report numbers: the caller gets the report without it
    const int skip = report[0] == '\0' ? 1 : 0;
    const size_t count = std::min(length, size_t(report.size() - skip));
    if (data)
        memcpy(data, report.constData() + skip, count);
    return int(count);
}

int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    return hid_read_timeout(dev, data, length, dev && dev->blocking ? -1 : 0);
}

int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    if (!dev)
        return -1;
    dev->blocking = !nonblock;
    return 0;
}

void hid_closeEvent(hid_device *dev)
{
    if (!dev)
        return;
    {
        std::lock_guard lock(dev->readSignal->mutex);
        dev->readSignal->woken = true;
    }
    dev->readSignal->changed.notify_all();
}

#define PARLOX_CONTROL_CALL(call)                  \
    if (!dev || !data)                             \
        return -1;                                 \
    QString error;                                 \
    const int result = dev->backend->call;         \
    if (result < 0)                                \
        dev->setError(error);                      \
    return result

int hid_send_feature_report(hid_device *dev, const unsigned char *data, size_t length)
{
    PARLOX_CONTROL_CALL(sendFeatureReport(data, length, &error));
}

int hid_get_feature_report(hid_device *dev, unsigned char *data, size_t length)
{
    PARLOX_CONTROL_CALL(getFeatureReport(data, length, &error));
}

int hid_get_input_report(hid_device *dev, unsigned char *data, size_t length)
{
    PARLOX_CONTROL_CALL(getInputReport(data, length, &error));
}

int hid_set_output_report(hid_device *dev, const unsigned char *data, size_t length)
{
    PARLOX_CONTROL_CALL(setOutputReport(data, length, &error));
}

#undef PARLOX_CONTROL_CALL

int hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return dev ? copyString(dev->backend->info().manufacturer, string, maxlen) : -1;
}

int hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return dev ? copyString(dev->backend->info().product, string, maxlen) : -1;
}

int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return dev ? copyString(dev->backend->info().serialNumber, string, maxlen) : -1;
}

int hid_get_indexed_string(hid_device *dev, int, wchar_t *, size_t)
{
    if (dev)
        dev->setError(QStringLiteral("The request is not supported."));
    return -1;
}

const wchar_t *hid_error(hid_device *dev)
{
    if (!dev) {
        std::lock_guard lock(s_globalErrorMutex);
        return s_globalError.empty() ? nullptr : s_globalError.c_str();
    }
    std::lock_guard lock(dev->errorMutex);
    return dev->lastError.empty() ? nullptr : dev->lastError.c_str();
}

int parse_vid_pid(const char *path, unsigned short *vendor_id, unsigned short *product_id)
{
    if (!path || !vendor_id || !product_id)
        return 0;
    char copy[kPathCopyBytes];
    strncpy(copy, path, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    for (char *c = copy; *c; ++c)
        *c = char(toupper(static_cast<unsigned char>(*c)));

    const char *hash = strstr(copy, "#VID_");
    if (!hash)
        return 0;
    const auto readHex4 = [](const char *at, unsigned short *out) {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false; // also stops at the terminator
            value = value * 16 + unsigned(digit);
        }
        *out = static_cast<unsigned short>(value);
        return true;
    };
    if (!readHex4(hash + 5, vendor_id))
        return 0;
    // the product digits start 14 characters after the '#'; the "&PID_" between is not compared
    if (strlen(hash) < 14)
        return 0;
    return readHex4(hash + 14, product_id) ? 1 : 0;
}

} // extern "C"

namespace Parlox::HidAccess {

void releaseDevice(hid_device *dev)
{
    if (!dev)
        return;
    // closing cancels the outstanding read; the request keeps its own buffer until it is gone
    if (dev->pendingRead)
        dev->backend->cancel(dev->pendingRead);
    dev->backend.reset();
    delete dev;
}

int inputReportLength(hid_device *dev)
{
    return dev ? std::max(dev->backend->inputReportLength(), 0) : 0;
}

} // namespace Parlox::HidAccess

// Device notification: one registration per process, made and removed on the thread that owns
// the notifier, whose event loop runs the callback.
namespace {

struct NotificationState
{
    std::mutex mutex; // guards notifier against the back end's thread
    Parlox::HidDeviceNotifier *notifier = nullptr;
    hid_notification_callback callback = nullptr;
    void *context = nullptr;
};

NotificationState &notificationState()
{
    static NotificationState state;
    return state;
}

void deliverNotification(const QByteArray &path, bool removed)
{
    NotificationState &state = notificationState();
    unsigned short vid = 0;
    unsigned short pid = 0;
    // read at delivery time: an unregistration in between silences what was queued
    if (state.callback && parse_vid_pid(path.constData(), &vid, &pid))
        state.callback(vid, pid, path.constData(), removed ? 1 : 0, state.context);
}

} // namespace

extern "C" void hid_register_device_notification(hid_notification_callback callback, void *context)
{
    NotificationState &state = notificationState();
    HidBackend &backend = HidBackend::instance();
    if (!callback) {
        backend.setPresenceHandler({});
        Parlox::HidDeviceNotifier *gone = nullptr;
        {
            std::lock_guard lock(state.mutex);
            gone = std::exchange(state.notifier, nullptr);
        }
        if (gone)
            gone->deleteLater(); // it may be delivering right now
        state.callback = nullptr;
        state.context = nullptr;
        return;
    }
    bool created = false;
    {
        std::lock_guard lock(state.mutex);
        if (!state.notifier) {
            state.notifier = new Parlox::HidDeviceNotifier(&deliverNotification);
            created = true;
        }
    }
    if (created) {
        backend.setPresenceHandler([](const QString &path, bool removed) {
            NotificationState &s = notificationState();
            std::lock_guard lock(s.mutex);
            if (s.notifier)
                s.notifier->post(path, removed);
        });
    }
    state.callback = callback;
    state.context = context;
}
