/*
 * Serves one client at a time over a local socket and translates between its messages and Qt
 * signals. Incoming envelopes go from the channel to handleMessage, which decodes the payload and
 * emits a request signal; the work itself is done by whoever is connected to it. Results come back
 * through the on...Changed slots, which encode them and send them through sendNew and sendMessage.
 * The client and its channel are set together on connection and dropped together on disconnection,
 * and sending without a client does nothing. Three timers drive the heartbeat, the delayed ready
 * signal and the settling of state lists.
 */
#include "vsthostserver.h"

#include "crashcontext.h"
#include "ipcchannel.h"
#include "processcontrol.h"
#include "vsthostprotocol.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

using namespace VstHostProtocol;

VstHostServer::VstHostServer(const QString &serverName, QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
    , m_serverName(serverName)
{
    // Only this user may reach the socket: its client may load any file as code.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_heartbeatTimer.setInterval(kHeartbeatIntervalMs);
    m_readyDelayTimer.setSingleShot(true);
    m_vstStateListTimer.setSingleShot(true);
    m_vstStateListTimer.setInterval(kStateListSettleMs);
    connect(m_server, &QLocalServer::newConnection, this, &VstHostServer::onNewConnection);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &VstHostServer::sendHeartbeat);
    connect(&m_readyDelayTimer, &QTimer::timeout, this, &VstHostServer::onReadyDelayTimeout);
    connect(&m_vstStateListTimer, &QTimer::timeout, this, &VstHostServer::flushPendingVstStateList);
    qDebug() << "[VstHostServer] Heartbeat sender enabled - Interval:" << kHeartbeatIntervalMs << "ms";
}

VstHostServer::~VstHostServer()
{
    m_heartbeatTimer.stop();
    if (m_client) {
        // Must precede abort(), which would otherwise emit disconnected and run onDisconnected on
        // an object being destroyed.
        m_client->disconnect(this);
        m_client->abort();
    }
    m_client = nullptr;
    m_server->close();
}

bool VstHostServer::startServer()
{
    // A socket file left behind by a crashed process would make listen() fail on Unix, so the name
    // is cleared first.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCritical() << "[VstHostServer] Failed to start server:" << m_server->errorString();
        return false;
    }
    qDebug() << "[VstHostServer] Server started:" << m_serverName;
    return true;
}

QString VstHostServer::fullServerName() const
{
    return m_server->fullServerName();
}

// Without an editor manager the answer is 0, the same as for a plug-in that no editor knows.
qint64 VstHostServer::getVstHandle(const QString &path) const
{
    return m_editorManager ? m_editorManager->getVstHandle(path) : 0;
}

bool VstHostServer::isVstWindowOpen(const QString &path) const
{
    return m_editorManager && m_editorManager->isVstWindowOpen(path);
}

bool VstHostServer::clientIsConnected() const
{
    return m_client && m_client->state() == QLocalSocket::ConnectedState;
}

void VstHostServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is drained. The
    // first acceptable one becomes the client and the rest are refused.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_client) {
            qWarning() << "[VstHostServer] Rejecting new connection, already have a client";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // An allowed client of 0 turns the process check off. The check comes before the channel
        // exists, so nothing a refused process sends is decoded.
        if (m_allowedClient != 0) {
            const qint64 peer = ProcessControl::localSocketPeerProcessId(socket->socketDescriptor());
            if (peer != m_allowedClient) {
                qWarning() << "[VstHostServer] Rejecting connection of process" << peer << "- only the parent"
                           << m_allowedClient << "may connect";
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        m_client = socket;
        // The socket owns the channel, so deleting the socket frees both.
        m_channel = new IpcChannel(socket, socket);
        connect(m_channel, &IpcChannel::messageReceived, this, &VstHostServer::handleMessage);
        connect(m_channel, &IpcChannel::frameRejected, this,
                [] { qWarning() << "[VstHostServer] Frame longer than allowed, client dropped"; });
        connect(socket, &QLocalSocket::disconnected, this, &VstHostServer::onDisconnected);
        m_heartbeatTimer.start();
        qDebug() << "[VstHostServer] Client connected, heartbeat sender started";
        // Each connection gets its full number of readiness retries, whatever the previous client
        // used up.
        m_readyRetryCount = 0;
        m_readyDelayTimer.start(kReadyDelayMs);
        emit clientConnected();
    }
}

// Relies on sender(), so it works only as a slot of the socket's signal; a direct call returns
// without doing anything. A socket that is no longer the current client is ignored too.
void VstHostServer::onDisconnected()
{
    QLocalSocket *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket || socket != m_client)
        return;
    qDebug() << "[VstHostServer] Client disconnected";
    m_readyDelayTimer.stop();
    // A list still settling belongs to the client that left and must not be dispatched after it
    // has gone.
    m_vstStateListTimer.stop();
    m_pendingVstStateList.clear();
    m_hasPendingVstStateList = false;
    // The next client may count from the start again: with 40 kept here, its list number 1 would
    // be discarded as stale. m_dispatchSeq is not reset, so the numbers given to receivers keep
    // rising across clients.
    m_lastClientSeq = 0;
    m_heartbeatTimer.stop();
    m_client = nullptr;
    m_channel = nullptr; // a child of the socket
    // Deferred because this slot runs inside the socket's own signal. The client is already
    // cleared, so slots of clientDisconnected see none and a new connection can be accepted.
    socket->deleteLater();
    emit clientDisconnected();
}

// Waits for the recorder by restarting its own single-shot timer until the retries run out, then
// sends Ready regardless, so a recorder that never gets ready cannot hold the client up forever.
// With no recorder set, Ready goes out at once.
void VstHostServer::onReadyDelayTimeout()
{
    if (!clientIsConnected())
        return;
    if (m_recorder && !m_recorder->isReady()) {
        if (m_readyRetryCount < kReadyRetries) {
            ++m_readyRetryCount;
            qWarning() << "[VstHostServer] AudioRecorderWorker not ready, retry" << m_readyRetryCount << "/2 in 300ms";
            m_readyDelayTimer.start(kReadyRetryMs);
            return;
        }
        qWarning() << "[VstHostServer] AudioRecorderWorker still not ready, sending Ready anyway";
    }
    qDebug() << "[PluginHostProcess] All components initialized, sending ready signal";
    sendNew(Ready);
    qDebug() << "[VstHostServer] Ready signal sent to client";
}

void VstHostServer::sendReadySignal()
{
    if (clientIsConnected())
        sendNew(Ready);
}

void VstHostServer::sendHeartbeat()
{
    if (clientIsConnected())
        sendNew(Heartbeat);
}

// Common exit for replies and notifications. A message without a connected client is dropped, not
// queued, so callers need not check first.
void VstHostServer::sendMessage(const IpcEnvelope &envelope)
{
    if (clientIsConnected() && m_channel)
        m_channel->send(envelope);
}

// For messages the host starts itself: each takes the next id from the counter, even if it is then
// dropped for want of a client. Replies bypass this and reuse the id of the request.
void VstHostServer::sendNew(quint32 type, const QByteArray &payload)
{
    sendMessage(IpcEnvelope{type, m_nextRequestId++, payload});
}

// Signals that carry requestId let the receiver answer that very request; those without it, such
// as requestOpenEditor or requestStartRecording, leave nothing to match a reply to.
void VstHostServer::handleMessage(const IpcEnvelope &envelope)
{
    const quint64 requestId = envelope.requestId;
    switch (envelope.type) {
    case Ping:
        sendMessage(IpcEnvelope{Pong, requestId, QByteArray()});
        break;
    case Shutdown:
        qDebug() << "[VstHostServer] Shutdown requested";
        // The acknowledgement is handed over before the signal, as the slots may begin to take the
        // process down.
        sendMessage(IpcEnvelope{Shutdown, requestId, QByteArray()});
        emit shutdownRequested();
        break;
    case SetParentWindow: {
        const ParentWindowPayload window = ParentWindowPayload::decode(envelope.payload);
        qDebug() << "[VstHostServer] SetParentWindow requestId=" << requestId << "hwnd=" << window.windowId
                 << "pluginPath=" << window.vstFilePath;
        emit requestSetParentWindow(requestId, window.vstFilePath, window.windowId);
        break;
    }
    case VstStateList: {
        const VstStateListPayload states = VstStateListPayload::decode(envelope.payload);
        qDebug() << "[VstHostServer] VstState1List seq=" << states.seq << states.list;
        // Only older lists are dropped; an equal number passes. After 7, a list numbered 6 is
        // discarded while another 7 replaces the pending one.
        if (states.seq < m_lastClientSeq) {
            qDebug() << "[VstHostServer] Discarding stale state list seq=" << states.seq << "current=" << m_lastClientSeq;
            break;
        }
        m_lastClientSeq = states.seq;
        m_pendingVstStateList = states.list;
        m_hasPendingVstStateList = true;
        // Restarting the timer postpones the dispatch, so a burst of lists leads to one request
        // with the last of them, once the client has been quiet for kStateListSettleMs.
        m_vstStateListTimer.start();
        break;
    }
    case LoadPlugin: {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        qDebug() << "[VstHostServer] LoadPlugin:" << info.vstFilePath;
        // Set before the signal, so a crash while the plug-in loads can be put down to this path.
        CrashContext::instance()->setCurrentPluginPath(info.vstFilePath);
        emit requestLoadPlugin(requestId, info.vstFilePath, info.vstIndex);
        break;
    }
    case UnloadPlugin: {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        qDebug() << "[VstHostServer] UnloadPlugin:" << info.vstFilePath;
        emit requestUnloadPlugin(requestId, info.vstFilePath, info.vstIndex);
        break;
    }
    case OpenEditor: {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        qDebug() << "[VstHostServer] OpenEditor:" << info.vstFilePath;
        CrashContext::instance()->setCurrentPluginPath(info.vstFilePath);
        emit requestOpenEditor(info.vstFilePath, info.vstName);
        break;
    }
    case CloseEditor:
        qDebug() << "[VstHostServer] CloseEditor";
        emit requestCloseEditor(requestId);
        break;
    case SetAudioDevices: {
        const AudioDevicesPayload devices = AudioDevicesPayload::decode(envelope.payload);
        qDebug() << "[VstHostServer] SetAudioDevices:" << devices.inputDeviceName << " channelName:" << devices.channelName;
        emit requestSetAudioDevices(devices.inputDeviceName, devices.channelStyle, devices.outputDeviceName,
                                    devices.channelName, devices.deviceType);
        break;
    }
    case ResetToCleanState:
        qDebug() << "[VstHostServer] ResetToCleanState";
        emit requestResetToCleanState();
        break;
    case StartRecording:
        qDebug() << "[VstHostServer] StartRecording";
        emit requestStartRecording();
        break;
    case StopRecording:
        qDebug() << "[VstHostServer] StopRecording";
        emit requestStopRecording();
        break;
    case StartPlayback:
        qDebug() << "[VstHostServer] StartPlayback";
        emit requestStartPlayback();
        break;
    case StopPlayback:
        qDebug() << "[VstHostServer] StopPlayback";
        emit requestStopPlayback();
        break;
    // Accepted in silence; without these cases each one would be logged as an unknown command.
    case Heartbeat:
    case HeartbeatResponse:
        break;
    default:
        qWarning() << "[VstHostServer] Unknown command:" << envelope.type;
        break;
    }
}

void VstHostServer::flushPendingVstStateList()
{
    if (!m_hasPendingVstStateList)
        return;
    // Cleared before emitting, so a list stored by a slot during the signal stays marked as
    // pending.
    m_hasPendingVstStateList = false;
    ++m_dispatchSeq;
    qDebug() << "[VstHostServer] flushPendingVstStateList dispatchSeq=" << m_dispatchSeq << "clientSeq=" << m_lastClientSeq
             << "list size:" << m_pendingVstStateList.size();
    emit requestVstStateList(m_dispatchSeq, m_pendingVstStateList);
}

// Dispatches a list from inside the host at once, without the settling delay. It shares
// m_dispatchSeq with the client's lists, so receivers can order both kinds: after a client list
// sent as 7, this one goes out as 8. A client list still pending stays pending and follows with a
// higher number.
void VstHostServer::emitVstStateListUpdate(const QHash<QString, int> &list)
{
    ++m_dispatchSeq;
    qDebug() << "[VstHostServer] emitVstStateListUpdate dispatchSeq=" << m_dispatchSeq << "size=" << list.size();
    emit requestVstStateList(m_dispatchSeq, list);
}

// Only the path and state are filled in; the other fields keep the payload's defaults.
void VstHostServer::onPluginStateChanged(const QString &path, int state)
{
    VstInfoPayload info;
    info.vstFilePath = path;
    info.vstState = state;
    sendNew(PluginState, info.encode());
}

void VstHostServer::onPluginError(const QString &path, const QString &error)
{
    PluginErrorPayload payload;
    payload.info.vstFilePath = path;
    // The state goes out as -1 along with the text, in the same info block that
    // onPluginStateChanged uses.
    payload.info.vstState = -1;
    payload.message = error;
    sendNew(PluginError, payload.encode());
}

// The message names no plug-in, so the client has to know which editor it refers to.
void VstHostServer::onEditorSizeChanged(int width, int height)
{
    VstInfoPayload info;
    info.width = width;
    info.height = height;
    sendNew(EditorSizeChanged, info.encode());
}

// This and the slots below send each change as it comes, without merging or comparing with the
// last value, so the rate of messages is set by whoever emits the signals.
void VstHostServer::onRecordingStateChanged(bool isRecording)
{
    sendNew(RecordingState, encodeBool(isRecording));
}

void VstHostServer::onPlaybackStateChanged(bool isPlaying)
{
    sendNew(PlaybackState, encodeBool(isPlaying));
}

void VstHostServer::onWaveformDataChanged(const QList<qreal> &waveformData)
{
    sendNew(WaveformData, encodeDoubleList(waveformData));
}

void VstHostServer::onRecordDurationChanged(int duration)
{
    sendNew(RecordDuration, encodeInt32(duration));
}

void VstHostServer::onPlayDurationChanged(int duration)
{
    sendNew(PlayDuration, encodeInt32(duration));
}

void VstHostServer::onRecordProgressChanged(double progress)
{
    sendNew(RecordProgress, encodeDouble(progress));
}

void VstHostServer::onPlayProgressChanged(double progress)
{
    sendNew(PlayProgress, encodeDouble(progress));
}
