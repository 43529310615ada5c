#include "daemonlink.h"

#include "ipcblockingsocket.h"
#include "ipcsocketclient.h"
#include "simulateddevice.h"

#include <QRandomGenerator>

#include <atomic>
#include <mutex>

using namespace DeviceProtocol;

struct DaemonLink::Private
{
    explicit Private(DriverClientSink *sink)
        : socket([sink](const IpcEnvelope &envelope) { handle(sink, envelope); },
                 [this] { channelStale = true; })
    {
    }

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

    // Under channelLock. Opens the call channel when there is none: a token offered on the
    // connection, then joined on a new one. False when that did not work; nothing was called.
    bool openChannel(const QString &path)
    {
        if (channelStale.exchange(false)) {
            channel.close();
            channelRefused = false;
        }
        if (channel.isOpen())
            return true;
        if (channelRefused)
            return false;
        QByteArray token(kChannelTokenBytes, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(token.data()), kChannelTokenBytes / 4);
        const auto accepted = socket.request(DriverChannelOffer, token, kReplyTimeoutMs);
        // not offered again on this connection: a daemon that does not answer would hold up
        // every call
        channelRefused = !accepted || accepted->type != DriverChannelAccepted;
        return !channelRefused && channel.connect(path) && channel.send({DriverChannelJoin, 0, token});
    }

    // Declared before the socket, whose reader thread may still mark the channel stale while
    // the socket goes.
    std::mutex channelLock;
    IpcBlockingSocket channel;
    quint64 nextChannelId = 1;
    bool channelRefused = false;
    std::atomic<bool> channelStale{false}; // the connection went: its channel with it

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
    bool sent = false;
    {
        // One call at a time on the channel; one made meanwhile by another thread goes on the
        // connection rather than wait behind it.
        std::unique_lock channel(d->channelLock, std::try_to_lock);
        if (channel.owns_lock() && d->openChannel(path)) {
            const quint64 id = d->nextChannelId++;
            sent = d->channel.send({DriverCallMessage, id, payload});
            if (sent)
                answer = d->channel.waitFor(id, kReplyTimeoutMs);
        }
    }
    // not written at all: the connection may take it (written, it must not go twice)
    if (!sent)
        answer = d->socket.request(DriverCallMessage, payload, kReplyTimeoutMs);
    DriverReply reply;
    if (!answer || answer->type != DriverReplyMessage || !decode(answer->payload, &reply))
        return std::nullopt;
    return reply;
}
