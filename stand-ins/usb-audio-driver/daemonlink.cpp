#include "daemonlink.h"

#include "ipcframe.h"
#include "ipcsocketclient.h"
#include "simulateddevice.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace DeviceProtocol;

namespace {

// A blocking connection to the daemon's socket; -1 when it cannot be reached.
int connectTo(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

struct DaemonLink::Private
{
    explicit Private(DriverClientSink *sink)
        : socket([sink](const IpcEnvelope &envelope) { handle(sink, envelope); },
                 [this] { channelStale = true; })
    {
    }

    ~Private() { closeChannel(); }

    static void handle(DriverClientSink *sink, const IpcEnvelope &envelope)
    {
        switch (envelope.type) {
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

    enum class Sent { No, Yes };

    // Under channelLock. Opens the call channel when there is none: a token offered on the
    // connection, then joined on a new one. False when that did not work; nothing was called.
    bool openChannel(const QString &path)
    {
        if (channelStale.exchange(false))
            closeChannel();
        if (channelFd >= 0)
            return true;
        QByteArray token(kChannelTokenBytes, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(token.data()), kChannelTokenBytes / 4);
        const auto accepted = socket.request(DriverChannelOffer, token, kReplyTimeoutMs);
        if (!accepted || accepted->type != DriverChannelAccepted)
            return false;
        channelFd = connectTo(path);
        if (channelFd < 0 || !writeAll(channelFd, IpcFrame::frame({DriverChannelJoin, 0, token}))) {
            closeChannel();
            return false;
        }
        return true;
    }

    void closeChannel()
    {
        if (channelFd >= 0)
            ::close(channelFd);
        channelFd = -1;
    }

    // Under channelLock. The call on the channel, its reply read on this thread. Sent::No with
    // an empty reply when the call could not be written (it may go the other way then).
    std::optional<IpcEnvelope> callOnChannel(const QByteArray &payload, Sent *sent)
    {
        *sent = Sent::No;
        const quint64 id = nextChannelId++;
        if (!writeAll(channelFd, IpcFrame::frame({DriverCallMessage, id, payload}))) {
            closeChannel();
            return std::nullopt;
        }
        *sent = Sent::Yes;
        // Replies are small; the frame reader's cap (ipcframe.h) bounds what a broken daemon
        // can make us buffer, the deadline how long we wait.
        IpcFrameReader frames;
        std::optional<IpcEnvelope> reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        char buffer[16384];
        while (!reply) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{channelFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0)
                break;
            const ssize_t n = ::recv(channelFd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            const auto status = frames.feed(QByteArray(buffer, n), [&](const IpcEnvelope &envelope) {
                if (envelope.requestId == id)
                    reply = envelope;
            });
            if (status == IpcFrameReader::Status::TooLong)
                break;
        }
        if (!reply)
            closeChannel(); // a late reply must not be taken for the next call's
        return reply;
    }

    // Declared before the socket, whose reader thread may still mark the channel stale while
    // the socket goes.
    std::mutex channelLock;
    int channelFd = -1;
    quint64 nextChannelId = 1;
    std::atomic<bool> channelStale{false};

    IpcSocketClient socket;
};

DaemonLink::DaemonLink(DriverClientSink *sink)
    : d(new Private(sink))
{
}

DaemonLink::~DaemonLink()
{
    delete d;
}

std::optional<DriverReply> DaemonLink::call(const DriverCall &call)
{
    // a lost connection, or VELMORIX_DEVICE pointing elsewhere now: connect again
    const QString path = defaultSocketPath();
    if (!d->socket.connect(path))
        return std::nullopt;
    const QByteArray payload = encode(call);
    std::optional<IpcEnvelope> answer;
    Private::Sent sent = Private::Sent::No;
    {
        // One call at a time on the channel; one made meanwhile by another thread goes on the
        // connection rather than wait behind it.
        std::unique_lock channel(d->channelLock, std::try_to_lock);
        if (channel.owns_lock() && d->openChannel(path))
            answer = d->callOnChannel(payload, &sent);
    }
    if (sent == Private::Sent::No)
        answer = d->socket.request(DriverCallMessage, payload, kReplyTimeoutMs);
    DriverReply reply;
    if (!answer || answer->type != DriverReplyMessage || !decode(answer->payload, &reply))
        return std::nullopt;
    return reply;
}
