#include "ipcsocketclient.h"

#include "ipcblockingsocket.h"
#include "ipcframe.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

struct IpcSocketClient::Private
{
    MessageHandler unsolicited;
    std::function<void()> lost;

    // Lock order: writeLock before lock. A descriptor is closed only under writeLock, so a
    // writer that picked it under writeLock can never write into a descriptor that was closed
    // and reused by another connection meanwhile.
    mutable std::mutex lock;
    std::condition_variable answered;
    std::mutex writeLock;
    int fd = -1;
    quint64 connection = 0; // counts connects; a request's frame goes only to its own
    QString connectedPath;
    bool broken = false;
    std::thread reader;
    quint64 nextId = 1;
    std::map<quint64, std::optional<IpcEnvelope>> waiting;

    void disconnectLocked(std::unique_lock<std::mutex> &guard)
    {
        const int closing = fd;
        std::thread stopping = std::move(reader);
        fd = -1;
        if (closing >= 0)
            ::shutdown(closing, SHUT_RDWR); // ends the reader and any write under way
        guard.unlock();
        if (stopping.joinable())
            stopping.join(); // the reader takes the lock on its way out
        if (closing >= 0) {
            std::lock_guard writing(writeLock);
            ::close(closing);
        }
        guard.lock();
        if (fd < 0)
            broken = false;
    }

    bool connectLocked(const QString &socketPath)
    {
        const int socketFd = IpcBlockingSocket::connectTo(socketPath);
        if (socketFd < 0)
            return false;
        fd = socketFd;
        ++connection;
        connectedPath = socketPath;
        broken = false;
        reader = std::thread([this, socketFd, current = connection] { readLoop(socketFd, current); });
        return true;
    }

    void readLoop(int socketFd, quint64 readingConnection)
    {
        IpcFrameReader frames;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(socketFd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            const auto status = frames.feed(QByteArray(buffer, n), [this](const IpcEnvelope &envelope) { handle(envelope); });
            if (status == IpcFrameReader::Status::TooLong) {
                ::shutdown(socketFd, SHUT_RDWR); // the peer sees the drop; the descriptor stays ours
                break;
            }
        }
        {
            std::lock_guard guard(lock);
            if (connection == readingConnection)
                broken = true;
            answered.notify_all();
        }
        if (lost)
            lost();
    }

    void handle(const IpcEnvelope &envelope)
    {
        bool awaited = false;
        {
            std::lock_guard guard(lock);
            const auto it = waiting.find(envelope.requestId);
            if (envelope.requestId != 0 && it != waiting.end()) {
                it->second = envelope;
                awaited = true;
            }
        }
        // Woken after the lock is let go, the waiter does not wake only to wait for the lock
        // (one context switch less per request).
        if (awaited)
            answered.notify_all();
        else if (unsolicited)
            unsolicited(envelope);
    }

    // Writes the whole frame on the current connection, or on `expected` only when given.
    bool writeFrame(const QByteArray &bytes, std::optional<quint64> expected = std::nullopt)
    {
        std::lock_guard writing(writeLock);
        int socketFd = -1;
        {
            std::lock_guard guard(lock);
            if (fd < 0 || broken || (expected && *expected != connection))
                return false;
            socketFd = fd;
        }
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

IpcSocketClient::IpcSocketClient(MessageHandler unsolicited, std::function<void()> lost)
    : d(new Private)
{
    d->unsolicited = std::move(unsolicited);
    d->lost = std::move(lost);
}

IpcSocketClient::~IpcSocketClient()
{
    disconnect();
    delete d;
}

bool IpcSocketClient::connect(const QString &path)
{
    std::unique_lock guard(d->lock);
    if ((d->broken || (d->fd >= 0 && d->connectedPath != path)) && d->waiting.empty())
        d->disconnectLocked(guard);
    if (d->fd >= 0)
        return !d->broken;
    return d->connectLocked(path);
}

void IpcSocketClient::disconnect()
{
    std::unique_lock guard(d->lock);
    d->disconnectLocked(guard);
}

bool IpcSocketClient::isConnected() const
{
    std::lock_guard guard(d->lock);
    return d->fd >= 0 && !d->broken;
}

quint64 IpcSocketClient::nextRequestId()
{
    std::lock_guard guard(d->lock);
    return d->nextId++;
}

bool IpcSocketClient::send(const IpcEnvelope &envelope)
{
    return d->writeFrame(IpcFrame::frame(envelope));
}

std::optional<IpcEnvelope> IpcSocketClient::request(quint32 type, const QByteArray &payload, int timeoutMs)
{
    std::unique_lock guard(d->lock);
    if (d->fd < 0 || d->broken)
        return std::nullopt;
    const quint64 connection = d->connection;
    const quint64 id = d->nextId++;
    d->waiting[id] = std::nullopt;
    guard.unlock();

    const bool written = d->writeFrame(IpcFrame::frame({type, id, payload}), connection);

    guard.lock();
    if (written) {
        d->answered.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return d->waiting[id].has_value() || d->broken || d->connection != connection || d->fd < 0;
        });
    }
    std::optional<IpcEnvelope> reply = d->waiting[id];
    d->waiting.erase(id);
    return reply;
}
