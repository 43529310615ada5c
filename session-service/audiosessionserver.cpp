/*
 * Admits a single client on a local socket and turns its messages into queued calls on the worker,
 * direct replies or signals. start() claims the name, onNewConnection accepts or refuses peers and
 * wires the channel to handleCommand, and onDisconnected frees the place for the next client.
 * send() needs both m_client and m_channel, which are set together on acceptance. A worker has to
 * be set before its commands arrive, or they are dropped.
 */
#include "audiosessionserver.h"

#include "audiosessionprotocol.h"
#include "ipcchannel.h"
#include "processcontrol.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

using namespace AudioSessionProtocol;

namespace {

// How long a start waits for an answer on its name before taking the name as free.
constexpr int kLiveServerProbeMs = 300;

// A process id has 32 bits; a larger value (or a negative one, as the service reads it) names
// no process: the request is dropped with a log line rather than passed on as its low 32 bits.
constexpr quint64 kMaxProcessId = 0xFFFFFFFFu;

// 4294967295 still passes and 4294967296 is refused. The test comes before the callers narrow the
// value to ulong, which has only 32 bits on some platforms.
bool fitsProcessId(quint64 processId, const char *request)
{
    if (processId <= kMaxProcessId)
        return true;
    // Logged as signed, so a client that sent -1 sees -1 here and not 18446744073709551615.
    qWarning() << "[AudioSessionProcess] [AudioSessionServer]" << request
               << "refused, process id out of range:" << qint64(processId);
    return false;
}

} // namespace

AudioSessionServer::AudioSessionServer(const QString &serverName, qint64 parentProcessId)
    : m_serverName(serverName), m_parentProcessId(parentProcessId)
{
}

AudioSessionServer::~AudioSessionServer() = default;

bool AudioSessionServer::start()
{
    m_server = new QLocalServer(this);
    // Takes effect only if set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Removing a name here unlinks even a live server's socket: only a name nobody answers on
    // is stale.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    // Blocks the calling thread for up to 300 ms when the name neither accepts nor refuses at
    // once.
    const bool live = probe.waitForConnected(kLiveServerProbeMs);
    probe.abort();
    if (!live)
        QLocalServer::removeServer(m_serverName);
    // With a live owner listen() is not tried, so errorString() would hold nothing useful and the
    // message brings its own text.
    if (live || !m_server->listen(m_serverName)) {
        qCritical() << "[AudioSessionServer] Failed to start server:"
                    << (live ? QStringLiteral("the name is in use") : m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &AudioSessionServer::onNewConnection);
    qDebug() << "[AudioSessionProcess] [AudioSessionServer] Server started on:" << m_serverName;
    return true;
}

void AudioSessionServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is drained until it
    // returns null.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_client) {
            qWarning() << "[AudioSessionProcess] [AudioSessionServer] Rejecting new connection, already have a client";
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A parent id of zero or below turns the check off. With it on, a peer id of zero or below
        // cannot match either.
        if (m_parentProcessId > 0) {
            const int64_t peer = ProcessControl::localSocketPeerProcessId(socket->socketDescriptor());
            if (peer != m_parentProcessId) {
                qWarning() << "[AudioSessionProcess] [AudioSessionServer] Rejecting connection of process" << peer
                           << "which is not the parent";
                // m_client stays null here, so the next waiting connection can still become the
                // client.
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        m_client = socket;
        m_channel = new IpcChannel(socket, socket);
        connect(m_channel, &IpcChannel::messageReceived, this, &AudioSessionServer::handleCommand);
        connect(socket, &QLocalSocket::disconnected, this, &AudioSessionServer::onDisconnected);
        qDebug() << "[AudioSessionProcess] [AudioSessionServer] Client connected";
        // Emitted last: a slot that answers with send() finds the client and its channel in place.
        emit clientConnected();
    }
}

void AudioSessionServer::onDisconnected()
{
    qDebug() << "[AudioSessionProcess] [AudioSessionServer] Client disconnected";
    // This runs inside the socket's own signal, so deletion waits for the event loop. The pointers
    // are cleared before clientDisconnected, and from then on send() drops messages and a new
    // client is accepted.
    if (m_client)
        m_client->deleteLater();
    m_client = nullptr;
    m_channel = nullptr;
    emit clientDisconnected();
}

void AudioSessionServer::send(const IpcEnvelope &envelope)
{
    if (m_client && m_channel && m_client->state() == QLocalSocket::ConnectedState)
        m_channel->send(envelope);
}

// Worker calls go by method name because the worker is known here only as a QObject. A renamed
// slot or a changed parameter type still compiles and fails only at run time.
void AudioSessionServer::handleCommand(const IpcEnvelope &envelope)
{
    switch (envelope.type) {
    case Ping:
        // The reply carries the request's id, so the client can match the two.
        send(message(Pong, envelope.requestId));
        return;
    case Shutdown:
        qDebug() << "[AudioSessionProcess] [AudioSessionServer] Shutdown command received";
        emit shutdownRequested();
        return;
    case Initialize:
        if (m_worker)
            QMetaObject::invokeMethod(m_worker, "initialize", Qt::QueuedConnection);
        return;
    case RefreshSessions:
        if (m_worker)
            QMetaObject::invokeMethod(m_worker, "forceRefreshSessionsList", Qt::QueuedConnection);
        return;
    case SetProcessEndpoint: {
        const SetProcessEndpointRequest request = decodeSetProcessEndpoint(envelope.payload);
        if (!fitsProcessId(request.processId, "SetProcessEndpoint"))
            return;
        const ulong processId = ulong(request.processId);
        // Without a worker the request ends here with no log line; the warning is for a call that
        // Qt could not match or queue.
        if (m_worker
            && !QMetaObject::invokeMethod(m_worker, "setProcessEndpoint", Qt::QueuedConnection,
                                          Q_ARG(ulong, processId), Q_ARG(QString, request.deviceName),
                                          Q_ARG(bool, request.isShow)))
            qWarning() << "[AudioSessionProcess] [AudioSessionServer] invokeMethod failed:"
                       << "setProcessEndpoint" << "processId=" << processId << "deviceName=" << request.deviceName
                       << "isShow=" << request.isShow;
        return;
    }
    case SetProcessToDefaultEndpoint: {
        const SetProcessToDefaultEndpointRequest request = decodeSetProcessToDefaultEndpoint(envelope.payload);
        if (!fitsProcessId(request.processId, "SetProcessToDefaultEndpoint"))
            return;
        if (m_worker)
            QMetaObject::invokeMethod(m_worker, "setProcessToDefaultEndpoint", Qt::QueuedConnection,
                                      Q_ARG(ulong, ulong(request.processId)), Q_ARG(bool, request.isOutput),
                                      Q_ARG(bool, request.isShow));
        return;
    }
    case Heartbeat:
        send(message(HeartbeatAck, envelope.requestId));
        return;
    // An acknowledgement gets no reply, otherwise two peers could answer each other without end.
    case HeartbeatAck:
        return;
    default:
        qWarning() << "[AudioSessionProcess] [AudioSessionServer] Unknown command type:" << qint32(envelope.type);
    }
}
