/*
 * Reaches the HID interfaces through a socket to the device daemon. One Connection is shared by
 * the transport and its DaemonLinks: calls go out through its socket, and pushes and write answers
 * come back on the socket's reader thread, where handle() sorts them by type to write callbacks,
 * link listeners or the presence handler. Each new connection raises generation, and a link talks
 * to the daemon only while its own generation is the current one. Opening therefore has an order:
 * connect() and take the generation, ask for the link, then register it with addLink().
 */
#include "daemonhidtransport.h"

#include "hidprotocol.h"
#include "ipcblockingsocket.h"
#include "ipcsocketclient.h"

#include <QMap>

#include <map>
#include <mutex>

using namespace HidProtocol;

// Shared by the transport and its links, so that a link outliving the transport fails calmly.
struct DaemonHidTransport::Connection
{
    // A write on its way and not yet answered; whoever takes it out of writes is the one to call
    // done, so it runs at most once.
    struct PendingWrite
    {
        quint32 link;
        std::function<void(int)> done;
    };

    explicit Connection(QString path)
        : socketPath(std::move(path))
        , socket([this](const IpcEnvelope &envelope) { handle(envelope); }, [this] { lost(); })
    {
    }

    // the link ids of a connection mean nothing on the next one
    bool connect(quint64 *generationOut = nullptr)
    {
        // connectLock is taken before lock, and lock is free during socket.connect(), so the
        // reader thread can get on with handle() or lost().
        std::lock_guard guard(connectLock);
        const bool wasConnected = socket.isConnected();
        if (!socket.connect(socketPath))
            return false;
        // A new connection starts its link numbers over, so what was kept by number goes. The
        // watch was asked for on the earlier connection, so a set presence handler is announced
        // again.
        if (!wasConnected) {
            std::lock_guard state(lock);
            ++generation;
            lastLink = 0;
            early.clear();
            if (presence)
                socket.send({WatchPresence, 0, encode(WatchPresence, {.flag = true})});
        }
        if (generationOut) {
            std::lock_guard state(lock);
            *generationOut = generation;
        }
        return true;
    }

    std::optional<Message> request(MessageType type, MessageType answerType, const Message &message,
                                   int timeoutMs = kReplyTimeoutMs)
    {
        const auto answer = socket.request(type, encode(type, message), timeoutMs);
        if (!answer || answer->type != answerType)
            return std::nullopt;
        return decode(answerType, answer->payload);
    }

    // The interface list on a connection of its own, read by the calling thread: no reader
    // thread to wake on each of a presence poll's scans. Not sent when that connection is
    // busy with another thread's scan or cannot be written; the list is then asked on the
    // connection. Sent and not answered in time: empty, as on the connection.
    QList<HidInterfaceInfo> scanAlone(bool *sent)
    {
        *sent = false;
        std::unique_lock guard(scanLock, std::try_to_lock);
        if (!guard.owns_lock() || (!scanSocket.isOpen() && !scanSocket.connect(socketPath)))
            return {};
        const quint64 id = nextScanId++;
        *sent = scanSocket.send({ListInterfaces, id, encode(ListInterfaces, {})});
        const auto answer = *sent ? scanSocket.waitFor(id, kScanReplyTimeoutMs) : std::nullopt;
        if (!answer || answer->type != InterfaceList)
            return {};
        return decode(InterfaceList, answer->payload).infos;
    }

    // Link 1 opened on generation 1 may name another interface on generation 2, so a link's id is
    // used only after this check.
    bool current(quint64 linkGeneration)
    {
        std::lock_guard guard(lock);
        return linkGeneration == generation && socket.isConnected();
    }

    void handle(const IpcEnvelope &envelope)
    {
        const auto type = MessageType(envelope.type);
        const Message message = decode(type, envelope.payload);
        switch (type) {
        case WriteDone: {
            // under the lock, so that no completion runs once its link has been destroyed
            std::lock_guard guard(lock);
            const auto it = writes.find(envelope.requestId);
            if (it == writes.end())
                return; // the link is gone
            const auto done = std::move(it->second.done);
            writes.erase(it);
            // lock is still held and not recursive: a done that called write() or destroyed the
            // link here would block on itself.
            done(message.result);
            break;
        }
        // With lastLink at 3, a report for link 4 waits in early, and one for link 2, already
        // closed, is dropped. The listener is held by shared_ptr and called after lock is
        // released, so it stays alive even if forgetLink() runs on another thread meanwhile.
        case InputReportPush: {
            std::shared_ptr<HidLinkListener> listener;
            {
                std::lock_guard guard(lock);
                const auto it = links.find(message.link);
                if (it != links.end()) {
                    listener = it->second;
                } else if (message.link > lastLink) {
                    // the link's opener has its answer but has not registered it yet
                    early[message.link].append(message.report);
                    return;
                }
            }
            if (listener)
                listener->inputReport(message.report);
            break;
        }
        case LinkLostPush: {
            std::shared_ptr<HidLinkListener> listener;
            {
                std::lock_guard guard(lock);
                const auto it = links.find(message.link);
                if (it == links.end())
                    return;
                listener = it->second;
                // Taken out first, so that lost() does not tell the same listener again.
                links.erase(it);
            }
            listener->linkLost();
            break;
        }
        case PresencePush: {
            std::shared_ptr<std::function<void(const HidInterfaceInfo &, bool)>> handler;
            {
                std::lock_guard guard(lock);
                // The copy keeps the handler alive while it runs, even if setPresenceHandler()
                // replaces it meanwhile.
                handler = presence;
            }
            if (handler)
                (*handler)(message.info, message.flag);
            break;
        }
        default:
            break;
        }
    }

    // The swap empties links, so the next connection starts without old ids. Writes fail under
    // lock, as in handle(); listeners are told after it is released.
    void lost()
    {
        std::map<quint32, std::shared_ptr<HidLinkListener>> ended;
        {
            std::lock_guard guard(lock);
            ended.swap(links);
            for (auto &write : writes)
                write.second.done(-1);
            writes.clear();
        }
        for (auto &link : ended)
            link.second->linkLost();
    }

    // Links are numbered upwards per connection; reports that came before the opener took its
    // link are handed over here, in order, before any later one.
    bool addLink(quint32 link, quint64 linkGeneration, const std::shared_ptr<HidLinkListener> &listener)
    {
        QList<QByteArray> reports;
        {
            std::lock_guard guard(lock);
            // The connection was replaced after the caller took its generation, so the id cannot
            // be relied on.
            if (linkGeneration != generation)
                return false;
            links[link] = listener;
            lastLink = qMax(lastLink, link);
            reports = early.take(link);
            early.removeIf([this](const auto &entry) { return entry.key() <= lastLink; });
            // Handed over with lock held: the reader thread cannot find the new link and deliver a
            // later report until these are through. For the same reason inputReport() must not
            // call back into the connection.
            for (const QByteArray &report : std::as_const(reports))
                listener->inputReport(report);
        }
        return true;
    }

    // Drops the link's open writes without calling done. handle() and lost() run done under the
    // same lock, so neither is still running one for this link once this returns.
    void forgetLink(quint32 link)
    {
        std::lock_guard guard(lock);
        links.erase(link);
        for (auto it = writes.begin(); it != writes.end();)
            it = it->second.link == link ? writes.erase(it) : std::next(it);
    }

    const QString socketPath;
    std::mutex connectLock; // one connect at a time, so a new connection is counted once
    std::mutex lock;
    // 0 before the first connection, then 1, 2 and so on; guarded by lock like the maps below.
    quint64 generation = 0;
    std::map<quint32, std::shared_ptr<HidLinkListener>> links;
    quint32 lastLink = 0;
    QMap<quint32, QList<QByteArray>> early;
    std::map<quint64, PendingWrite> writes; // by the write's requestId
    std::shared_ptr<std::function<void(const HidInterfaceInfo &, bool)>> presence;
    std::mutex scanLock;
    IpcBlockingSocket scanSocket;
    quint64 nextScanId = 1;
    IpcSocketClient socket; // last: its reader thread ends before the state it uses
};

namespace {

// The daemon compares a write's deadline with its own clock: CLOCK_MONOTONIC, shared by every
// process of the machine. 0 is no deadline.
qint64 monotonicDeadline(HidTransportLink::Deadline deadline)
{
    if (deadline == HidTransportLink::Deadline::max())
        return 0;
    // The time left is moved from one clock to the other: at 5 s on the daemon's clock with 20 ms
    // to go, the result is 5,020,000,000 ns.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline long past could come out at 0 or below; 1 keeps it a passed deadline and not a
    // missing one.
    return qMax<qint64>(monotonicNs() + left.count(), 1);
}

class DaemonLink : public HidTransportLink
{
public:
    DaemonLink(std::shared_ptr<DaemonHidTransport::Connection> connection, quint32 link, quint64 generation,
               HidInterfaceInfo info)
        : m_connection(std::move(connection))
        , m_link(link)
        , m_generation(generation)
        , m_info(std::move(info))
    {
    }

    ~DaemonLink() override
    {
        // The callbacks are stopped first, then the link is closed. Close is left out on a newer
        // connection, where the same id may be another link.
        m_connection->forgetLink(m_link);
        if (m_connection->current(m_generation))
            m_connection->socket.send({Close, 0, encode(Close, {.link = m_link})});
    }

    HidInterfaceInfo info() const override { return m_info; }

    void write(const QByteArray &report, Deadline deadline, std::function<void(int)> done) override
    {
        if (!m_connection->current(m_generation)) {
            done(-1);
            return;
        }
        const quint64 id = m_connection->socket.nextRequestId();
        {
            // Registered before the send, as the answer can reach the reader thread before send()
            // returns.
            std::lock_guard guard(m_connection->lock);
            m_connection->writes[id] = {m_link, std::move(done)};
        }
        const Message message{.link = m_link, .deadline = monotonicDeadline(deadline), .report = report};
        if (!m_connection->socket.send({Write, id, encode(Write, message)})) {
            std::function<void(int)> failed;
            {
                std::lock_guard guard(m_connection->lock);
                const auto it = m_connection->writes.find(id);
                if (it == m_connection->writes.end())
                    return; // the lost connection failed it already
                failed = std::move(it->second.done);
                m_connection->writes.erase(it);
            }
            failed(-1);
        }
    }

    int lateAnswerMs() const override { return DaemonHidTransport::kWriteAnswerSettleMs; }

    QByteArray getInputReport() override
    {
        if (!m_connection->current(m_generation))
            return {};
        const auto answer = m_connection->request(GetInputReport, InputReport, {.link = m_link});
        return answer ? answer->report : QByteArray();
    }

    bool setOutputReport(const QByteArray &report) override
    {
        if (!m_connection->current(m_generation))
            return false;
        const auto answer = m_connection->request(SetOutputReport, OutputReportSet, {.link = m_link, .report = report});
        return answer && answer->flag;
    }

private:
    std::shared_ptr<DaemonHidTransport::Connection> m_connection;
    quint32 m_link;
    quint64 m_generation;
    HidInterfaceInfo m_info;
};

} // namespace

DaemonHidTransport::DaemonHidTransport(const QString &socketPath)
    : m_connection(std::make_shared<Connection>(socketPath))
{
}

DaemonHidTransport::~DaemonHidTransport()
{
    // The connection itself lives on while a link still shares it; only the watch ends here.
    setPresenceHandler({});
}

QList<HidInterfaceInfo> DaemonHidTransport::interfaces()
{
    // The scan has a socket of its own, but connecting here first also restores a lost presence
    // watch when the list is polled.
    if (!m_connection->connect())
        return {};
    bool sent = false;
    const QList<HidInterfaceInfo> infos = m_connection->scanAlone(&sent);
    if (sent)
        return infos;
    const auto answer = m_connection->request(ListInterfaces, InterfaceList, {}, kScanReplyTimeoutMs);
    return answer ? answer->infos : QList<HidInterfaceInfo>();
}

std::unique_ptr<HidTransportLink> DaemonHidTransport::open(const QString &path,
                                                           std::shared_ptr<HidLinkListener> listener)
{
    quint64 generation = 0;
    if (!listener || !m_connection->connect(&generation))
        return {};
    const auto answer = m_connection->request(Open, Opened, {.path = path});
    // An id of 0 means that nothing was opened. generation was taken before the request, so a
    // reconnect in between makes addLink() refuse.
    if (!answer || answer->link == 0 || !m_connection->addLink(answer->link, generation, listener))
        return {};
    return std::make_unique<DaemonLink>(m_connection, answer->link, generation, answer->info);
}

void DaemonHidTransport::setPresenceHandler(std::function<void(const HidInterfaceInfo &, bool)> handler)
{
    const bool on = bool(handler);
    {
        std::lock_guard guard(m_connection->lock);
        // Stored before connect(), which reads it to decide whether to announce the watch.
        m_connection->presence = on ? std::make_shared<std::function<void(const HidInterfaceInfo &, bool)>>(std::move(handler))
                                    : nullptr;
    }
    if (on) {
        // a fresh connection announces the watch itself
        const bool wasConnected = m_connection->socket.isConnected();
        if (m_connection->connect() && wasConnected)
            m_connection->socket.send({WatchPresence, 0, encode(WatchPresence, {.flag = true})});
    } else if (m_connection->socket.isConnected()) {
        m_connection->socket.send({WatchPresence, 0, encode(WatchPresence, {.flag = false})});
    }
}
