/*
 * Finds, opens and watches USB HID interfaces through hidraw nodes and sysfs. enumerate, open and
 * the uevent watcher all pass a sysfs path to describeDevPath, so an interface gets the same path
 * text from each of them, and open accepts only that text, in any case. An open device writes on
 * the caller's thread, while its reads are served by a reader thread that the first read starts.
 * Both that thread and the watcher sleep in poll beside an eventfd, which is written to end the
 * sleep; each is joined before its eventfd is closed.
 */
#include "linuxhidbackend.h"

#include "boundedfile.h"
#include "hidrequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Parlox {

namespace {

constexpr int kReportLength = 65;         // report number + 64 bytes
constexpr int kUsbBus = 0x0003;
const char kHidClassGuid[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

QString errnoText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Interface 1 on node hidraw10 ends in mi_01#hidraw10# and the class GUID; nodeOfPath relies on
// the node being the third of four parts.
QString windowsPath(const HidBackendDeviceInfo &info, const QString &node)
{
    return QStringLiteral("\\\\?\\hid#vid_%1&pid_%2&mi_%3#%4#%5")
        .arg(info.vendorId, 4, 16, QLatin1Char('0'))
        .arg(info.productId, 4, 16, QLatin1Char('0'))
        .arg(info.interfaceNumber, 2, 10, QLatin1Char('0'))
        .arg(node, QLatin1String(kHidClassGuid));
}

// The hidraw node named by the instance part of a path made by windowsPath, or empty.
QString nodeOfPath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('#'));
    if (parts.size() != 4)
        return {};
    static const QRegularExpression node(QStringLiteral("^hidraw[0-9]+$"));
    // Device broadcasts give this part in upper case, so HIDRAW3 must still find hidraw3. The
    // pattern keeps slashes out of a name that open() appends to folders.
    const QString candidate = parts[2].toLower();
    return node.match(candidate).hasMatch() ? candidate : QString();
}

// a sysfs attribute is at most a page
constexpr qint64 kMaxSysfsBytes = 4096;

QString sysfsText(const QString &file)
{
    return QString::fromUtf8(BoundedFile::read(file, kMaxSysfsBytes).bytes).trimmed();
}

class LinuxHidDevice : public HidBackendDevice
{
public:
    LinuxHidDevice(int fd, HidBackendDeviceInfo info)
        : m_fd(fd)
        , m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_info(std::move(info))
    {
    }

    // The waiting request is cancelled first, so a caller blocked on it returns. m_stopping is set
    // under the lock the reader's wait checks it with, so the stop cannot slip in between check
    // and sleep; the eventfd ends a poll instead. The descriptors are closed only after the join,
    // as the reader still uses them until then.
    ~LinuxHidDevice() override
    {
        std::shared_ptr<HidRequest> reader;
        {
            std::lock_guard lock(m_mutex);
            reader = std::move(m_pending);
        }
        if (reader)
            cancel(reader);
        if (m_readerThread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            m_wanted.notify_all();
            wakeReader();
            m_readerThread.join();
        }
        ::close(m_wakeFd);
        ::close(m_fd);
    }

    HidBackendDeviceInfo info() const override { return m_info; }
    int inputReportLength() const override { return kReportLength; }
    int outputReportLength() const override { return kReportLength; }

    void startRead(const std::shared_ptr<HidRequest> &request) override
    {
        std::unique_lock lock(m_mutex);
        // The reader has ended, but its thread is still joinable, so none would be started to
        // serve this request. The lock is dropped before complete(), which takes the request's own
        // mutex; m_mutex is never held across that call.
        if (m_gone) {
            lock.unlock();
            request->complete(-1, {}, QStringLiteral("The device is not connected."));
            return;
        }
        m_pending = request;
        if (!m_readerThread.joinable())
            m_readerThread = std::thread([this] { readLoop(); });
        m_wanted.notify_all();
    }

    void startWrite(const std::shared_ptr<HidRequest> &request) override
    {
        const QByteArray &bytes = request->outgoing();
        const ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
        if (n < 0 && errno == EAGAIN)
            return; // not taken now: left unfinished, the caller's wait runs out and cancels
        if (n < 0)
            request->complete(-1, {}, errnoText(errno));
        else
            request->complete(int(n));
    }

    void cancel(const std::shared_ptr<HidRequest> &request) override
    {
        bool wasPending = false;
        {
            std::lock_guard lock(m_mutex);
            wasPending = m_pending == request;
            if (wasPending)
                m_pending.reset();
        }
        if (wasPending)
            wakeReader(); // stop polling for a read nobody waits for
        request->cancel();
    }

    int getInputReport(unsigned char *data, size_t length, QString *error) override
    {
        return control(HIDIOCGINPUT(length), data, length, error);
    }
    int setOutputReport(const unsigned char *data, size_t length, QString *error) override
    {
        return control(HIDIOCSOUTPUT(length), const_cast<unsigned char *>(data), length, error);
    }
    int getFeatureReport(unsigned char *data, size_t length, QString *error) override
    {
        return control(HIDIOCGFEATURE(length), data, length, error);
    }
    int sendFeatureReport(const unsigned char *data, size_t length, QString *error) override
    {
        return control(HIDIOCSFEATURE(length), const_cast<unsigned char *>(data), length, error);
    }

private:
    // HID ioctl codes carry the buffer length, so each caller builds its code from the length it
    // passes. Success returns that length, not the ioctl's own result.
    int control(unsigned long request, unsigned char *data, size_t length, QString *error)
    {
        if (ioctl(m_fd, request, data) < 0) {
            *error = errnoText(errno);
            return -1;
        }
        return int(length);
    }

    void wakeReader()
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }

    // Reads only while a request waits, so reports stay in the kernel's queue meanwhile.
    void readLoop()
    {
        // One byte for the report number in front of a read of up to 65: a 64-byte report arrives
        // as n = 64 and is completed with 65 bytes.
        unsigned char buffer[kReportLength + 1];
        for (;;) {
            std::shared_ptr<HidRequest> reader;
            {
                std::unique_lock lock(m_mutex);
                m_wanted.wait(lock, [&] { return m_stopping || m_pending != nullptr; });
                if (m_stopping)
                    return;
                // A copy, not a move: m_pending must keep the request while poll sleeps, so that
                // cancel() can find it.
                reader = m_pending;
            }
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked before the device, so a cancel seen here leaves a waiting report in the
            // kernel's queue.
            if (p[1].revents) {
                // a cancel or the stop: drain the count and look again at what is wanted
                uint64_t count = 0;
                [[maybe_unused]] auto n = ::read(m_wakeFd, &count, sizeof count);
                continue;
            }
            if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            // hidraw leaves out the report number of unnumbered reports; the host's view has it
            buffer[0] = 0;
            const ssize_t n = ::read(m_fd, buffer + 1, kReportLength);
            if (n < 0 && errno == EAGAIN)
                continue;
            {
                std::lock_guard lock(m_mutex);
                if (m_pending != reader)
                    continue; // cancelled meanwhile; with n > 0 the report is lost, as a cancelled read loses it
                m_pending.reset();
            }
            if (n < 0)
                reader->complete(-1, {}, errnoText(errno));
            else
                reader->complete(int(n) + 1, QByteArray(reinterpret_cast<const char *>(buffer), int(n) + 1));
            // An error or hang-up with nothing readable ends the thread; with POLLIN still set the
            // loop goes on, since reports may remain queued.
            if (n <= 0 && !(p[0].revents & POLLIN)) {
                std::lock_guard lock(m_mutex);
                m_gone = true; // later reads fail at once instead of waiting for a reader
                return;
            }
        }
    }

    const int m_fd;
    const int m_wakeFd; // written on a cancel and on the stop, to end a poll
    const HidBackendDeviceInfo m_info;
    std::mutex m_mutex;
    std::condition_variable m_wanted;
    std::shared_ptr<HidRequest> m_pending;
    bool m_gone = false;
    bool m_stopping = false;
    std::thread m_readerThread;
};

} // namespace

LinuxHidBackend::LinuxHidBackend() = default;

LinuxHidBackend::~LinuxHidBackend()
{
    // watch uses the handler and its mutex, so it must end before the members are destroyed.
    stopWatching();
}

// The captures are interface, bus, vendor, product and node; the interface is decimal and the ids
// are hex. Bus 0003 is USB, and any other gives false with *info untouched. It works on the text
// alone, so the path of a removed device, whose folder is gone, can still be described.
bool LinuxHidBackend::describeDevPath(const QByteArray &devPath, HidBackendDeviceInfo *info)
{
    // .../1-1:1.0/0003:3A9E:000E.0001/hidraw/hidraw3: the USB interface, the HID device, the node
    static const QRegularExpression pattern(QStringLiteral(
        "/[0-9]+-[0-9.]+:[0-9]+\\.([0-9]+)/([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})\\.[0-9A-Fa-f]+/hidraw/(hidraw[0-9]+)$"));
    const auto match = pattern.match(QString::fromLatin1(devPath));
    if (!match.hasMatch() || match.captured(2).toInt(nullptr, 16) != kUsbBus)
        return false;
    info->interfaceNumber = match.captured(1).toInt();
    info->vendorId = quint16(match.captured(3).toUInt(nullptr, 16));
    info->productId = quint16(match.captured(4).toUInt(nullptr, 16));
    info->path = windowsPath(*info, match.captured(5));
    return true;
}

QList<HidBackendDeviceInfo> LinuxHidBackend::enumerate(QString *)
{
    // no hidraw class folder simply means no HID interfaces
    QList<HidBackendDeviceInfo> list;
    const QDir classDir(QStringLiteral("/sys/class/hidraw"));
    // Sorted by name, so unchanged devices come in the same order at each call and callers can
    // compare lists; hidraw10 comes before hidraw2.
    for (const QString &node : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString devPath = QFileInfo(classDir.filePath(node)).canonicalFilePath();
        HidBackendDeviceInfo info;
        if (!describeDevPath(devPath.toLatin1(), &info))
            continue;
        // Each step drops two trailing parts: .../1-1/1-1:1.0/0003:3A9E:000E.0001/hidraw/hidraw3
        // loses hidraw/hidraw3, then the interface and HID folders, which leaves .../1-1, the USB
        // device folder that holds the text attributes.
        const QString hidDevice = devPath.section(QLatin1Char('/'), 0, -3);
        const QString usbDevice = hidDevice.section(QLatin1Char('/'), 0, -3);
        info.product = sysfsText(usbDevice + QStringLiteral("/product"));
        info.manufacturer = sysfsText(usbDevice + QStringLiteral("/manufacturer"));
        info.serialNumber = sysfsText(usbDevice + QStringLiteral("/serial"));
        info.releaseNumber = quint16(sysfsText(usbDevice + QStringLiteral("/bcdDevice")).toUInt(nullptr, 16));
        list.append(info);
    }
    return list;
}

std::unique_ptr<HidBackendDevice> LinuxHidBackend::open(const QString &path, QString *error)
{
    const QString node = nodeOfPath(path);
    HidBackendDeviceInfo info;
    // Node numbers are reused, so the path is built again from what sysfs shows now and compared
    // whole: an old path whose hidraw3 now belongs to another product fails as not found. Only the
    // path, ids and interface number are filled in, unlike in enumerate.
    if (node.isEmpty()
        || !describeDevPath(QFileInfo(QStringLiteral("/sys/class/hidraw/") + node).canonicalFilePath().toLatin1(), &info)
        || info.path.compare(path, Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("The system cannot find the file specified.");
        return {};
    }
    // Non-blocking, so a write the device cannot take and a read with no report return EAGAIN,
    // which startWrite and readLoop rely on.
    const int fd = ::open(qPrintable(QStringLiteral("/dev/") + node), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText(errno);
        return {};
    }
    return std::make_unique<LinuxHidDevice>(fd, info);
}

void LinuxHidBackend::setPresenceHandler(std::function<void(const QString &, bool)> handler)
{
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
        // An empty handler leaves a running watcher in place, which then drops events; a later
        // handler is picked up by the same thread.
        if (!m_handler || m_watcher.joinable())
            return;
    }
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own uevents
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        qWarning("[Parlox] no device notifications: %s", qPrintable(errnoText(errno)));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_watcher = std::thread([this, fd, stopFd = m_stopFd] { watch(fd, stopFd); });
}

void LinuxHidBackend::stopWatching()
{
    if (!m_watcher.joinable())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_stopFd, &one, sizeof one);
    m_watcher.join();
    ::close(m_stopFd);
    m_stopFd = -1;
}

void LinuxHidBackend::watch(int socketFd, int stopFd)
{
    char buffer[8192];
    for (;;) {
        pollfd p[2] = {{socketFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[1].revents)
            break;
        const ssize_t n = recv(socketFd, buffer, sizeof buffer - 1, 0);
        if (n <= 0)
            continue;
        buffer[n] = 0;
        // "action@devpath" then NUL-separated KEY=value lines
        QByteArray action, devPath, subsystem;
        // Each step skips one string and its NUL: ACTION=add is 10 characters, so the next field
        // starts 11 bytes on. The leading action@devpath string has none of the prefixes and falls
        // through.
        for (ssize_t at = 0; at < n; at += ssize_t(strlen(buffer + at)) + 1) {
            const QByteArray field(buffer + at);
            if (field.startsWith("ACTION="))
                action = field.mid(7);
            else if (field.startsWith("DEVPATH="))
                devPath = field.mid(8);
            else if (field.startsWith("SUBSYSTEM="))
                subsystem = field.mid(10);
        }
        HidBackendDeviceInfo info;
        if (subsystem != "hidraw" || (action != "add" && action != "remove")
            || !describeDevPath(devPath, &info))
            continue;
        // The handler runs under the lock, so it must not call setPresenceHandler itself, and a
        // call that replaces it waits until the running one returns.
        std::lock_guard lock(m_handlerMutex);
        if (m_handler)
            m_handler(info.path, action == "remove");
    }
    ::close(socketFd);
}

} // namespace Parlox
