#include "daemonlink.h"

#include "ipcframe.h"
#include "simulateddevice.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace DeviceProtocol;

struct DaemonLink::Private
{
    DriverClientSink *sink = nullptr;
    std::mutex lock;
    std::condition_variable answered;
    std::mutex writeLock;
    int fd = -1;
    QString connectedPath;
    bool broken = false;
    std::thread reader;
    quint64 nextId = 1;
    std::map<quint64, std::optional<DriverReply>> waiting;

    void disconnectLocked(std::unique_lock<std::mutex> &guard)
    {
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable()) {
            guard.unlock(); // the reader takes the lock on its way out
            reader.join();
            guard.lock();
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        broken = false;
    }

    bool connectLocked()
    {
        const QString socketPath = defaultSocketPath();
        const QByteArray path = QFile::encodeName(socketPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socketFd < 0)
            return false;
        if (::connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(socketFd);
            return false;
        }
        fd = socketFd;
        connectedPath = socketPath;
        broken = false;
        reader = std::thread([this, socketFd] { readLoop(socketFd); });
        return true;
    }

    void readLoop(int socketFd)
    {
        IpcFrameReader frames;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(socketFd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            const auto status = frames.feed(QByteArray(buffer, n), [this](const IpcEnvelope &envelope) { handle(envelope); });
            if (status == IpcFrameReader::Status::TooLong)
                break;
        }
        std::lock_guard guard(lock);
        broken = true;
        answered.notify_all();
    }

    void handle(const IpcEnvelope &envelope)
    {
        switch (envelope.type) {
        case DriverReplyMessage: {
            DriverReply reply;
            if (!decode(envelope.payload, &reply))
                return;
            std::lock_guard guard(lock);
            const auto it = waiting.find(envelope.requestId);
            if (it != waiting.end())
                it->second = reply;
            answered.notify_all();
            break;
        }
        case DriverPnpPush:
            sink->pnpChanged(decodeWord(envelope.payload) == 1);
            break;
        case DriverNotificationPush:
            sink->notificationsWaiting(decodeWord(envelope.payload));
            break;
        default:
            break;
        }
    }

    bool writeAll(int socketFd, const QByteArray &bytes)
    {
        std::lock_guard guard(writeLock);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(socketFd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
};

DaemonLink::DaemonLink(DriverClientSink *sink)
    : d(new Private)
{
    d->sink = sink;
}

DaemonLink::~DaemonLink()
{
    {
        std::unique_lock guard(d->lock);
        d->disconnectLocked(guard);
    }
    delete d;
}

std::optional<DriverReply> DaemonLink::call(const DriverCall &call)
{
    std::unique_lock guard(d->lock);
    // a lost connection, or VELMORIX_DEVICE pointing elsewhere now: connect again
    if ((d->broken || (d->fd >= 0 && d->connectedPath != defaultSocketPath())) && d->waiting.empty())
        d->disconnectLocked(guard);
    if (d->fd < 0 && !d->connectLocked())
        return std::nullopt;
    const int socketFd = d->fd;
    const quint64 id = d->nextId++;
    d->waiting[id] = std::nullopt;
    guard.unlock();

    const bool written = d->writeAll(socketFd, IpcFrame::frame({DriverCallMessage, id, encode(call)}));

    guard.lock();
    if (written) {
        d->answered.wait_for(guard, std::chrono::milliseconds(kReplyTimeoutMs),
                             [&] { return d->waiting[id].has_value() || d->broken; });
    }
    std::optional<DriverReply> reply = d->waiting[id];
    d->waiting.erase(id);
    return reply;
}
