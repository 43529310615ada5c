/*
 * Runs one plug-in host as a child process and talks to it over a local socket. A start leads from
 * startProcess() through onProcessStarted() and connectToHost() to onSocketConnected(); the host's
 * Ready then lets handleReady() send what was held. Commands go out through sendMessage(), which
 * holds them while the host cannot take them. The active plug-ins and the audio devices outlive a
 * host process, and m_restarting tells the next connect to send them again. Once stop() has set
 * m_stopping, the handlers plan no new start or connect.
 */
#include "vsthostproxy.h"

#include "childprocesslink.h"
#include "crashfiles.h"
#include "crashvstfile.h"
#include "ipcframe.h"
#include "logmessagehandler.h"
#include "programnames.h"
#include "vsthostprotocol.h"

#include <atomic>
#include <algorithm>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>

using namespace VstHostProtocol;

namespace {

// Ends the host as given. A host that did not close its own server (it was killed, or crashed)
// leaves its socket file behind: the name is this proxy's, so the proxy removes it.
void endHostProcess(ChildProcessLink *link, ChildProcessLink::ProcessEnd how, int waitMs, const QString &serverName)
{
    // The process is ended before its socket name is removed. The name is empty until the first
    // startProcess(), and then there is nothing to remove.
    link->endProcess(how, waitMs);
    if (!serverName.isEmpty())
        QLocalServer::removeServer(serverName);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The millisecond of the start, made unique in this process: the pool starts its hosts together,
// and two hosts given one name would take each other's server.
qint64 uniqueStartMs()
{
    static std::atomic<qint64> last{0};
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        // If the clock reads 1000 and 1000 was given out last, next is 1001; a clock that was set
        // back also counts on from the last value. When another thread was faster, the exchange
        // fails and reloads previous, and the loop works next out again.
        next = std::max(nowMs(), previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// Plug-in commands wait for the host's Ready; the others only for the connection.
bool needsReady(quint32 type)
{
    // Shutdown, SetAudioDevices and SetParentWindow fall to the default, so a connected socket is
    // enough for them.
    switch (type) {
    case VstStateList:
    case LoadPlugin:
    case UnloadPlugin:
    case OpenEditor:
    case CloseEditor:
    case StartRecording:
    case StopRecording:
    case StartPlayback:
    case StopPlayback:
        return true;
    default:
        return false;
    }
}

// What a lost write must not re-send later: stop, Ready and the editor watchdog send these anew.
bool keptAfterFailedWrite(quint32 type)
{
    return type != Shutdown && type != SetAudioDevices && type != SetParentWindow;
}

} // namespace

VstHostProxy::VstHostProxy(QObject *parent)
    : QObject(parent)
    , m_hostPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                 + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kPluginHostProcess)))
    , m_link(new ChildProcessLink("[Velmorix:VstHostProxy]", false, this))
{
    connect(m_link, &ChildProcessLink::processStarted, this, &VstHostProxy::onProcessStarted);
    connect(m_link, &ChildProcessLink::processFinished, this, &VstHostProxy::onProcessFinished);
    // A failed start is only reported; this handler plans no new attempt.
    connect(m_link, &ChildProcessLink::failedToStart, this, [this] { emit processStateChanged(false); });
    connect(m_link, &ChildProcessLink::socketConnected, this, &VstHostProxy::onSocketConnected);
    connect(m_link, &ChildProcessLink::socketDisconnected, this, &VstHostProxy::onSocketDisconnected);
    connect(m_link, &ChildProcessLink::socketError, this, &VstHostProxy::onSocketError);
    connect(m_link, &ChildProcessLink::messageReceived, this, &VstHostProxy::handleMessage);
    connect(m_link, &ChildProcessLink::connectTimedOut, this, &VstHostProxy::onConnectTimeout);
    connect(m_link, &ChildProcessLink::connectDue, this, &VstHostProxy::connectToHost);
    connect(m_link, &ChildProcessLink::heartbeatCheckDue, this, &VstHostProxy::onHeartbeatTimeoutCheck);
    // The flag is tested when the restart falls due, since stop() may have run after it was
    // planned.
    connect(m_link, &ChildProcessLink::restartDue, this, [this] {
        if (!m_stopping)
            startProcess();
    });

    m_editorWatchdog.setSingleShot(true);
    m_editorWatchdog.setInterval(timing.editorWatchdogMs);
    connect(&m_editorWatchdog, &QTimer::timeout, this, &VstHostProxy::onEditorOpenWatchdogTimeout);

    // Coarse timers may fire up to 5 % early; these figures are lower bounds.
    m_coalesceTimer.setTimerType(Qt::PreciseTimer);
    m_coalesceTimer.setSingleShot(true);
    m_coalesceTimer.setInterval(timing.coalesceMs);
    connect(&m_coalesceTimer, &QTimer::timeout, this, &VstHostProxy::flushCoalescedActiveVstList);

    m_startDelayTimer.setTimerType(Qt::PreciseTimer);
    m_startDelayTimer.setSingleShot(true);
    connect(&m_startDelayTimer, &QTimer::timeout, this, [this] {
        if (!m_stopping)
            startProcess();
    });
}

VstHostProxy::~VstHostProxy()
{
    // The timers and the link that stop() uses still exist in the destructor's body. A proxy that
    // is connected still emits connectionStateChanged(false) from here.
    stop();
}

bool VstHostProxy::isProcessRunning() const
{
    return m_link->isProcessRunning();
}

void VstHostProxy::setHostExecutablePath(const QString &path)
{
    // Takes effect at the next startProcess(); a host that is already running stays as it is.
    m_hostPath = path;
}

void VstHostProxy::setAutoRestart(bool enabled)
{
    m_link->setAutoRestart(enabled);
}

void VstHostProxy::setMaxRestartAttempts(int attempts)
{
    m_link->setMaxRestartAttempts(attempts);
}

// The result is true on each path, so it does not tell whether a host came up;
// processStateChanged(true) does.
bool VstHostProxy::start()
{
    // A process that is still starting counts as running: a second start must not kill it.
    if (!m_link->process() || m_link->process()->state() == QProcess::NotRunning) {
        // Cleared before the start, because onProcessStarted() and the socket handlers return at
        // once while it is set.
        m_stopping = false;
        m_link->resetRestartAttempts();
        m_connectRetries = 0;
        startProcess();
    } else if (m_connected || m_link->socket()) {
        qDebug() << "[Velmorix:VstHostProxy] Process already running";
    } else {
        qDebug() << "[Velmorix:VstHostProxy] start(): process already running but not connected, retrying connect";
        m_connectRetries = 0;
        connectToHost();
    }
    return true;
}

// Ends the host and forgets the awaited editor, but leaves the active plug-ins and the audio
// devices in place: restart() relies on them.
void VstHostProxy::stop()
{
    // Set before anything is closed, so that the end of the socket and of the process counts as
    // wanted: onProcessFinished() then returns before it plans a new host.
    m_stopping = true;
    m_link->stopTimers();
    m_editorWatchdog.stop();
    m_startDelayTimer.stop();
    m_editorPath.clear();
    m_editorWindowId = 0;
    m_editorRetries = 0;

    const QLocalSocket *socket = m_link->socket();
    bool shutdownSent = false;
    if (m_connected && socket && socket->isValid() && socket->isWritable()
        && socket->state() == QLocalSocket::ConnectedState) {
        // Shutdown does not wait for Ready, so a host that is connected but still getting ready
        // receives it too.
        sendCommand(Shutdown, QByteArray());
        // The send may have dropped the socket.
        if (QLocalSocket *still = m_link->socket(); still && still->bytesToWrite() > 0)
            still->waitForBytesWritten(timing.shutdownWriteWaitMs);
        // A failed write goes through teardownSocket(), which releases the socket. With no socket
        // left the host did not get the command, and waiting for it to quit would be in vain.
        shutdownSent = m_link->socket() != nullptr;
    }
    teardownSocket();
    // A host given the time to quit closes its server; a killed one leaves its socket file.
    if (shutdownSent)
        endHostProcess(m_link, ChildProcessLink::ProcessEnd::WaitThenKill, timing.shutdownQuitWaitMs, m_serverName);
    else
        killProcess();
    qDebug() << "[Velmorix:VstHostProxy] Stopped";
}

void VstHostProxy::restart()
{
    // stop() does not clear this flag, so it lasts until the next onSocketConnected(), which then
    // restores the devices and the plug-ins.
    m_restarting = true;
    m_link->resetRestartAttempts();
    stop();
    // Cleared before the delay begins: only a stop() called during the delay sets it again, and
    // that one cancels the start.
    m_stopping = false;
    QTimer::singleShot(timing.restartStartDelayMs, this, [this] {
        if (!m_stopping)
            start();
    });
}

void VstHostProxy::killProcess()
{
    endHostProcess(m_link, ChildProcessLink::ProcessEnd::Kill, timing.terminateWaitMs, m_serverName);
}

void VstHostProxy::startProcess()
{
    // Ends an earlier host and removes its socket name while m_serverName still holds it; the new
    // name below overwrites it.
    killProcess();
    if (!QFileInfo::exists(m_hostPath)) {
        qCritical() << "[Velmorix:VstHostProxy] Host process not found:" << m_hostPath;
        return;
    }
    const QString parentPid = QString::number(QCoreApplication::applicationPid());
    // The process id keeps two running applications apart, the start value two hosts of one
    // application: process 4321 at 1000 gives VstHost_4321_1000. The host gets the name as its
    // first argument, and connectToHost() uses the same one.
    m_serverName = QStringLiteral("VstHost_%1_%2").arg(parentPid).arg(uniqueStartMs());

    const QStringList arguments{m_serverName, parentPid};
    qDebug() << "[Velmorix:VstHostProxy] Starting host process:" << m_hostPath << arguments;
    // Nobody reads the host's output: a chatty plug-in must not pile it up in our memory.
    m_link->startProcess(m_hostPath, arguments, true);
}

void VstHostProxy::startProcessLater()
{
    // Starting a running timer again only moves its end, so several handlers that ask for a new
    // host after the same loss still get one.
    m_startDelayTimer.start(timing.startAfterEndMs);
}

void VstHostProxy::onProcessStarted()
{
    // A start reported after stop() must not plan a connect.
    if (m_stopping || !m_link->process())
        return;
    m_hostPid = m_link->process()->processId();
    qDebug() << "[Velmorix:VstHostProxy] Host process started, PID:" << m_hostPid << "input:" << m_currentInputDevice
             << "output:" << m_currentOutputDevice << "channel:" << m_currentChannelName;
    emit processStateChanged(true);
    m_connectRetries = 0;
    // A started process does not have its server open yet, so the first connect comes after a
    // delay.
    m_link->connectLater(timing.connectAfterStartMs);
}

void VstHostProxy::connectToHost()
{
    if (m_stopping)
        return;
    // start() may call this directly while a delayed connect is still planned; that one is
    // cancelled, or it would follow as a second attempt.
    m_link->cancelConnectLater();
    m_link->connectTo(m_serverName, timing.connectTimeoutMs);
}

void VstHostProxy::onSocketError(QLocalSocket::LocalSocketError error)
{
    // A closed peer is left to onSocketDisconnected(), which does the recovery; acting here as
    // well would answer one loss twice.
    if (m_stopping || error == QLocalSocket::PeerClosedError)
        return;
    m_link->reportSocketError(error, timing.serverNotFoundRetryMs);
}

// The state of the process decides what follows: if it is gone, a new host is scheduled; if it
// still runs, only the connect is tried again, after a delay worked out from the number of
// retries.
void VstHostProxy::onConnectTimeout()
{
    if (m_stopping)
        return;
    qWarning() << "[Velmorix:VstHostProxy] Connect timeout (attempt" << m_connectRetries + 1 << ")";
    teardownSocket();
    if (!isProcessRunning()) {
        scheduleRestart();
        return;
    }
    // With a limit of 3, the first three timeouts each plan a retry and the fourth gives up.
    if (m_connectRetries > kMaxConnectRetries - 1) {
        qCritical() << "[VelmorixVstHostProxy] Max connect retries reached, waiting for host to recover";
        // No connect is planned from here. A call of start() or the end of the process carries on,
        // and the flag makes the connect that follows restore the devices and the plug-ins.
        m_restarting = true;
        m_connectRetries = 0;
        return;
    }
    ++m_connectRetries;
    const int delay = ChildProcessLink::backOffMs(timing.connectRetryBaseMs, timing.connectRetryMaxMs, m_connectRetries);
    qDebug() << "[Velmorix:VstHostProxy] Process still running, retrying connect in" << delay << "ms (retry"
             << m_connectRetries << "/" << kMaxConnectRetries << ")";
    m_link->connectLater(delay);
}

// The link answers with restartDue() when the time has come, and the constructor ties that signal
// to startProcess().
void VstHostProxy::scheduleRestart()
{
    if (!m_stopping)
        m_link->scheduleRestart(timing.restartBaseMs, timing.restartMaxMs);
}

void VstHostProxy::onSocketConnected()
{
    if (m_stopping || !m_link->socket())
        return;
    // Any local user may create names in the socket folder: only the host we started counts.
    const qint64 peer = m_link->peerProcessId();
    const qint64 expected = m_link->process() ? m_link->process()->processId() : 0;
    // A peer of 0 is refused on its own account: without a process, expected is 0 as well and the
    // two would match.
    if (peer == 0 || peer != expected) {
        qWarning() << "[Velmorix:VstHostProxy] Refusing a server that is not our host, peer PID:" << peer
                   << "host PID:" << expected;
        releaseSocket();
        // The connect deadline is not stopped on this path, so a stranger's server cannot pass for
        // a finished connect. A new try is planned only while the link still has the connect
        // pending.
        if (m_link->isConnectPending())
            m_link->connectLater(timing.serverNotFoundRetryMs);
        return;
    }

    m_link->stopConnectDeadline();
    m_connected = true;
    // Connected is not yet ready: plug-in commands are held until handleReady() sets this.
    m_hostReady = false;
    // A host that was reached ends the series of failures, so both counters begin again at zero.
    m_link->resetRestartAttempts();
    m_connectRetries = 0;
    // Both times begin now; teardownSocket() had set them to 0, from which no silence can be
    // measured.
    m_lastHeartbeatMs = m_connectedAtMs = nowMs();
    qDebug() << "[Velmorix:VstHostProxy] Connected to host, waiting for Ready signal...";
    emit connectionStateChanged(true);
    m_link->startHeartbeatCheck(timing.heartbeatCheckMs);

    // A first connect and a plain reconnect end here, with nothing restored.
    if (!m_restarting)
        return;
    m_restarting = false;
    if (!m_currentInputDevice.isEmpty()) {
        qDebug() << "[Velmorix:VstHostProxy] Restoring audio devices after restart:" << m_currentInputDevice
                 << m_currentOutputDevice;
        // No device type: the host would load the channel's configured list, which may still
        // name the plug-in that brought it down; the restored list below rebuilds the chain.
        setAudioDevices(m_currentInputDevice, m_currentChannelStyle, m_currentOutputDevice, m_currentChannelName);
    }
    // Iterates over a copy, because openVstPlugin() inserts into m_activeVsts during the loop.
    const QHash<QString, int> active = m_activeVsts;
    for (auto it = active.cbegin(); it != active.cend(); ++it) {
        qDebug() << "[Velmorix:VstHostProxy] Queuing plugin restore:" << it.key() << it.value();
        // Each call only restarts the coalesce timer, so three plug-ins come back in one list, not
        // in three.
        openVstPlugin(it.key(), it.value());
    }
    emit hostRestarted();
}

void VstHostProxy::onSocketDisconnected()
{
    if (m_stopping)
        return;
    qDebug() << "[Velmorix:VstHostProxy] Disconnected from host";
    m_link->stopHeartbeatCheck();
    teardownSocket();
    // The heartbeat check sets the flag before it aborts the socket. A disconnect that comes from
    // there stops here, and no connect is planned to a host that is being ended.
    if (m_restarting) {
        qDebug() << "[Velmorix:VstHostProxy] Restarting in progress, skip disconnect-triggered reconnect";
        return;
    }
    recoverFromLostConnection();
}

// A host that has ended is replaced, with m_restarting set so that its state is restored. For one
// that still runs only the socket is renewed, and m_restarting stays as it is.
void VstHostProxy::recoverFromLostConnection()
{
    if (!m_link->process())
        return;
    if (m_link->process()->state() == QProcess::NotRunning) {
        ensureCrashMarkerKeys();
        m_restarting = true;
        m_connectRetries = 0;
        startProcessLater();
        return;
    }
    qDebug() << "[Velmorix:VstHostProxy] Process still running, attempting reconnect";
    m_connectRetries = 0;
    m_link->connectLater(timing.reconnectAfterLossMs);
}

void VstHostProxy::teardownSocket()
{
    m_link->stopConnectDeadline();
    m_link->stopHeartbeatCheck();
    // Down first: a list flushed below, or a send failing inside this call, then waits in the
    // queue instead of reaching a socket that is going away.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_hostReady = false;
    m_lastHeartbeatMs = 0;
    m_connectedAtMs = 0;
    releaseSocket();
    // Emitted after the socket is released, and only if m_connected was still set on entry, so a
    // second teardown in a row emits nothing.
    if (wasConnected)
        emit connectionStateChanged(false);
    // A list still waiting for its timer is flushed at once and so joins the held commands, which
    // handleReady() sends to the next host that is ready.
    if (m_coalesceTimer.isActive()) {
        m_coalesceTimer.stop();
        flushCoalescedActiveVstList();
    }
}

void VstHostProxy::releaseSocket()
{
    m_link->releaseSocket();
}

// ---- sending

void VstHostProxy::sendCommand(int type, const QByteArray &payload)
{
    sendMessage(m_link->envelope(type, payload));
}

qint64 VstHostProxy::writeFrame(QLocalSocket *socket, const QByteArray &frame)
{
    // Gives the number of bytes taken, or -1 on an error; sendMessage() takes a negative value as
    // a lost connection.
    return socket->write(frame);
}

void VstHostProxy::sendMessage(const IpcEnvelope &envelope)
{
    QLocalSocket *socket = m_link->socket();
    if (!socket || socket->state() != QLocalSocket::ConnectedState) {
        qWarning() << "[Velmorix:VstHostProxy] sendMessage: Not connected, queuing command type:" << envelope.type
                   << "socket:" << (socket ? int(socket->state()) : -1);
        // Only the type and the payload are held. When handleReady() sends the command,
        // sendCommand() builds a new envelope around them.
        m_link->hold(int(envelope.type), envelope.payload);
        return;
    }
    if (needsReady(envelope.type) && !m_hostReady) {
        qWarning() << "[Velmorix:VstHostProxy] sendMessage: Host not ready, queuing command type:" << envelope.type
                   << "connected:" << m_connected << "ready:" << m_hostReady;
        m_link->hold(int(envelope.type), envelope.payload);
        return;
    }
    qDebug() << "[Velmorix:VstHostProxy] sendMessage: Sending command type:" << envelope.type
             << "requestId:" << envelope.requestId;
    if (writeFrame(socket, IpcFrame::frame(envelope)) >= 0) {
        // write() only fills the socket's buffer; flush() passes on what it can without waiting
        // for the event loop.
        socket->flush();
        return;
    }
    qWarning() << "[Velmorix:VstHostProxy] sendMessage: socket write failed, type:" << envelope.type
               << "error:" << socket->errorString();
    // A reconnect to a host that kept running restores nothing: keep what would be lost.
    if (keptAfterFailedWrite(envelope.type))
        m_link->hold(int(envelope.type), envelope.payload);
    teardownSocket();
    // The teardown silenced the socket's own disconnect, so take its path here; a process
    // that has ended is restarted by its end handler.
    if (!m_stopping && isProcessRunning()) {
        m_connectRetries = 0;
        m_link->connectLater(timing.reconnectAfterLossMs);
    }
}

void VstHostProxy::setAudioDevices(QString inputDevice, int channelStyle, QString outputDevice, QString channelName,
                                   QString deviceType)
{
    // Stored before sending, and kept even when the send fails: handleReady(),
    // sendActiveVstListNow() and the restore after a restart read these fields again.
    m_currentInputDevice = inputDevice;
    m_currentChannelStyle = channelStyle;
    m_currentOutputDevice = outputDevice;
    m_currentChannelName = channelName;
    m_currentDeviceType = deviceType;
    sendStoredAudioDevices();
}

void VstHostProxy::sendStoredAudioDevices()
{
    AudioDevicesPayload payload;
    payload.inputDeviceName = m_currentInputDevice;
    payload.outputDeviceName = m_currentOutputDevice;
    payload.channelStyle = m_currentChannelStyle;
    payload.sampleRate = kSampleRate;
    payload.bufferSize = kBufferSize;
    payload.channelName = m_currentChannelName;
    payload.deviceType = m_currentDeviceType;
    sendCommand(SetAudioDevices, payload.encode());
}

void VstHostProxy::queueRecordingCommand(int type, const char *operation)
{
    // This test only chooses the warning; sendMessage() decides by itself whether the command is
    // held.
    if (!m_connected || !m_hostReady)
        qWarning().noquote() << QStringLiteral("[Velmorix:VstHostProxy] %1: Not connected or host not ready, queuing command")
                                    .arg(QLatin1String(operation));
    sendCommand(type, QByteArray());
}

void VstHostProxy::startRecording()
{
    queueRecordingCommand(StartRecording, "startRecording");
}

void VstHostProxy::stopRecording()
{
    queueRecordingCommand(StopRecording, "stopRecording");
}

void VstHostProxy::startPlayback()
{
    queueRecordingCommand(StartPlayback, "startPlayback");
}

void VstHostProxy::stopPlayback()
{
    queueRecordingCommand(StopPlayback, "stopPlayback");
}

// ---- active set

void VstHostProxy::openVstPlugin(QString vstFilePath, int vstIndex)
{
    const qsizetype before = m_activeVsts.size();
    // There is one entry for a path: opening a path that is already active replaces its index.
    m_activeVsts.insert(vstFilePath, vstIndex);
    qDebug() << "[Velmorix:VstHostProxy] VST switch(open)" << before << "->" << m_activeVsts.size() << vstFilePath
             << vstIndex << m_activeVsts;
    setActiveVstList(m_activeVsts);
}

void VstHostProxy::closeVstPlugin(QString vstFilePath, int vstIndex)
{
    const qsizetype before = m_activeVsts.size();
    // The path alone decides, and vstIndex only goes to the log. Closing a path that is not active
    // still sends the list again.
    m_activeVsts.remove(vstFilePath);
    qDebug() << "[Velmorix:VstHostProxy] VST switch(close)" << before << "->" << m_activeVsts.size() << vstFilePath
             << vstIndex << m_activeVsts;
    setActiveVstList(m_activeVsts);
}

void VstHostProxy::setActiveVstList(QHash<QString, int> activeVsts)
{
    // The newest list replaces the waiting one and the time starts anew. With a coalesce time of
    // 100 ms, calls at 0 and at 60 ms give one send at 160 ms, with the second list. A caller must
    // therefore pass the whole set, not a change.
    m_coalescedVsts = activeVsts;
    m_coalesceTimer.start(timing.coalesceMs);
}

void VstHostProxy::flushCoalescedActiveVstList()
{
    sendActiveVstListNow(m_coalescedVsts);
}

void VstHostProxy::sendActiveVstListNow(const QHash<QString, int> &activeVsts)
{
    // A list with plug-ins in it is preceded by the audio devices, provided both names are known;
    // an empty list goes alone.
    if (!activeVsts.isEmpty() && !m_currentInputDevice.isEmpty() && !m_currentOutputDevice.isEmpty())
        sendStoredAudioDevices();
    // Rises by one for each list, whether it is sent or held. A held list keeps its number,
    // because the number is part of the payload.
    ++m_stateSeq;
    qDebug() << "[Velmorix:VstHostProxy] sendActiveVstListNow - connected:" << m_connected
             << "list size:" << activeVsts.size() << "seq:" << m_stateSeq << "stateList:" << activeVsts;
    VstStateListPayload payload;
    payload.seq = m_stateSeq;
    payload.list = activeVsts;
    sendCommand(VstStateList, payload.encode());
}

// ---- editor

void VstHostProxy::openVstEditor(int channelStyle, QString vstFilePath, quint64 windowId)
{
    if (channelStyle != m_currentChannelStyle) {
        qDebug() << "[Velmorix:VstHostProxy] openVstEditor: channelStyle mismatch, ignoring - requested:" << channelStyle
                 << "current:" << m_currentChannelStyle;
        return;
    }
    // An editor request is dropped here, not held for Ready, so the caller has to ask again.
    if (!m_connected || !m_hostReady) {
        qWarning() << "[Velmorix:VstHostProxy] openVstEditor: Not connected or host not ready, ignoring";
        return;
    }
    qDebug() << "[Velmorix:VstHostProxy] openVstEditor called - channelStyle:" << channelStyle << "path:" << vstFilePath;
    // A path that is not empty marks an editor whose EditorSizeChanged is still awaited. Until
    // that answer, a close or a stop clears it, the watchdog may send the request again.
    m_editorPath = vstFilePath;
    m_editorWindowId = windowId;
    m_editorRetries = 0;
    m_editorWatchdog.start(timing.editorWatchdogMs);
    sendParentWindow();
}

void VstHostProxy::sendParentWindow()
{
    ParentWindowPayload payload;
    payload.windowId = qint64(m_editorWindowId);
    payload.vstFilePath = m_editorPath;
    sendCommand(SetParentWindow, payload.encode());
}

void VstHostProxy::onEditorOpenWatchdogTimeout()
{
    // The timer fires once per start, so returning here also ends the resending; a lost connection
    // is not waited for.
    if (m_stopping || m_editorPath.isEmpty() || !m_connected || !m_hostReady)
        return;
    // With two resends allowed the request goes out three times in all, and the next timeout gives
    // up. The path stays set, so a late answer is still recognised.
    if (m_editorRetries >= kEditorResends) {
        qWarning() << "[Velmorix:VstHostProxy] openVstEditor watchdog exhausted, no EditorSizeChanged received."
                   << "path:" << m_editorPath;
        return;
    }
    ++m_editorRetries;
    qWarning() << "[Velmorix:VstHostProxy] openVstEditor watchdog retry" << m_editorRetries << "/" << kEditorResends
               << "path:" << m_editorPath;
    sendParentWindow();
    m_editorWatchdog.start(timing.editorWatchdogMs);
}

void VstHostProxy::onCloseVstEditorView()
{
    if (!m_connected || !m_hostReady) {
        qDebug() << "[Velmorix:VstHostProxy] onCloseVstEditorView: Not connected or host not ready, ignoring";
        return;
    }
    qDebug() << "[Velmorix:VstHostProxy] onCloseVstEditorView called - channelStyle:" << m_currentChannelStyle;
    // The watchdog stops and the path is cleared before CloseEditor goes out; a resend after it
    // would ask for the editor again.
    m_editorWatchdog.stop();
    m_editorPath.clear();
    m_editorWindowId = 0;
    m_editorRetries = 0;
    sendCommand(CloseEditor, VstInfoPayload().encode());
}

// ---- receiving

void VstHostProxy::handleMessage(const IpcEnvelope &envelope)
{
    // Messages that were still on their way when stop() ran change no state and reach no receiver.
    if (m_stopping)
        return;
    switch (envelope.type) {
    // A Pong does not renew m_lastHeartbeatMs; only Heartbeat and HeartbeatResponse do so here.
    case Pong:
        break;
    case Ready:
        handleReady();
        break;
    // What the host reports also changes the active set: a plug-in that was unloaded or failed
    // leaves it, so a restart does not bring it back. The acknowledgement carries 0 for unloaded
    // and -1 for an error.
    case PluginUnloaded: {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        qDebug() << "[Velmorix:VstHostProxy] Plugin unloaded:" << info.vstFilePath;
        emit vstStateAck(info.vstFilePath, 0);
        m_activeVsts.remove(info.vstFilePath);
        break;
    }
    case PluginState: {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        emit vstStateAck(info.vstFilePath, info.vstState);
        break;
    }
    case PluginError: {
        const PluginErrorPayload error = PluginErrorPayload::decode(envelope.payload);
        emit pluginError(error.info.vstFilePath, error.message);
        emit vstStateAck(error.info.vstFilePath, -1);
        m_activeVsts.remove(error.info.vstFilePath);
        break;
    }
    case EditorSizeChanged: {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        emit updateEditorSizeChanged(info.width, info.height);
        // The first size answers the editor request and ends the watchdog. Later sizes find the
        // path empty and are only passed on.
        if (!m_editorPath.isEmpty()) {
            m_editorPath.clear();
            m_editorWindowId = 0;
            m_editorRetries = 0;
            m_editorWatchdog.stop();
        }
        qDebug() << "[Velmorix:VstHostProxy] Editor size changed:" << info.width << "x" << info.height;
        break;
    }
    // The report is only passed on: no plug-in is removed and no restart is planned here. If the
    // process ends, onProcessFinished() does both.
    case CrashReport: {
        const CrashReportPayload report = CrashReportPayload::decode(envelope.payload);
        qWarning() << "[Velmorix:VstHostProxy] Crash report received - Plugin:" << report.pluginPath
                   << "Error:" << report.error;
        emit hostCrashed(report.pluginPath, report.error);
        break;
    }
    case Heartbeat:
        m_lastHeartbeatMs = nowMs();
        break;
    case HeartbeatResponse:
        m_lastHeartbeatMs = nowMs();
        qDebug() << "[Velmorix:VstHostProxy] Heartbeat response received";
        break;
    case RecordingState:
        emit recordingStateChanged(decodeBool(envelope.payload));
        break;
    case PlaybackState:
        emit playbackStateChanged(decodeBool(envelope.payload));
        break;
    case WaveformData:
        emit waveformDataChanged(decodeDoubleList(envelope.payload));
        break;
    case RecordDuration:
        emit recordDurationChanged(decodeInt32(envelope.payload));
        break;
    case PlayDuration:
        emit playDurationChanged(decodeInt32(envelope.payload));
        break;
    case RecordProgress:
        emit recordProgressChanged(decodeDouble(envelope.payload));
        break;
    case PlayProgress:
        emit playProgressChanged(decodeDouble(envelope.payload));
        break;
    default:
        qDebug() << "[Velmorix:VstHostProxy] Unknown message type:" << envelope.type;
        break;
    }
}

void VstHostProxy::handleReady()
{
    // Set before anything is sent, or sendMessage() would hold the plug-in commands below once
    // more.
    m_hostReady = true;
    // Both times start anew, so the time the host took to get ready does not count towards the
    // heartbeat timeout.
    m_lastHeartbeatMs = m_connectedAtMs = nowMs();
    qDebug() << "[Velmorix:VstHostProxy] Received Ready signal from PluginHostProcess - host is ready.";
    if (!m_currentInputDevice.isEmpty() && !m_currentOutputDevice.isEmpty())
        sendStoredAudioDevices();

    // The whole queue is taken out first. A command that has to be held again during the loop goes
    // to the link's queue and not to this one, so the loop ends.
    QQueue<ChildProcessLink::HeldCommand> commands = m_link->takeHeld();
    if (!commands.isEmpty())
        qDebug() << "[Velmorix:VstHostProxy] Processing" << commands.size() << "pending commands after Ready signal";
    while (!commands.isEmpty()) {
        const ChildProcessLink::HeldCommand command = commands.dequeue();
        qDebug() << "[Velmorix:VstHostProxy] Sending pending command type:" << command.type << "after Ready signal";
        sendCommand(command.type, command.payload);
    }
}

// ---- supervision

void VstHostProxy::onHeartbeatTimeoutCheck()
{
    // Before Ready a silent host is not judged, since it may still be loading.
    if (m_stopping || !m_connected || !m_link->socket() || m_link->socket()->state() != QLocalSocket::ConnectedState
        || !isProcessRunning() || !m_hostReady)
        return;
    const qint64 now = nowMs();
    // A full timeout must have passed since the connect or Ready, and also since the last
    // heartbeat. With a timeout of 10000 ms, Ready at 5000 and the last heartbeat at 12000, a
    // check at 21999 returns and one at 22000 restarts the host.
    if (now - m_connectedAtMs < timing.heartbeatTimeoutMs)
        return;
    if (m_lastHeartbeatMs <= 0 || now - m_lastHeartbeatMs < timing.heartbeatTimeoutMs)
        return;

    qWarning() << "[Velmorix:VstHostProxy] Heartbeat timeout, restarting host process."
               << "elapsed=" << now - m_lastHeartbeatMs << "timeout=" << timing.heartbeatTimeoutMs;
    m_link->stopHeartbeatCheck();
    ensureCrashMarkerKeys();
    // The flags change before the socket is aborted, so a handler that runs during the abort
    // already sees a restart in progress and no connection.
    m_restarting = true;
    m_connected = false;
    m_hostReady = false;
    if (m_link->socket() && m_link->socket()->state() == QLocalSocket::ConnectedState)
        m_link->socket()->abort();
    endHostProcess(m_link, ChildProcessLink::ProcessEnd::TerminateThenKill, timing.terminateWaitMs, m_serverName);
    teardownSocket();
    emit processStateChanged(false);
    m_connectRetries = 0;
    startProcessLater();
}

void VstHostProxy::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "[Velmorix:VstHostProxy] Host process finished, exitCode:" << exitCode << "exitStatus:" << exitStatus;
    // Comes before the test of m_stopping, so a wanted end also closes the connection state and is
    // reported.
    teardownSocket();
    emit processStateChanged(false);
    if (m_stopping)
        return;

    // An exit code other than 0 counts as a crash, even when the process ended normally.
    if (exitStatus == QProcess::CrashExit || exitCode != 0) {
        const QString crashText = latestCrashLog();
        const QString lastPlugin = takeLastCrashPlugin();
        qWarning() << "[Velmorix:VstHostProxy] Host crashed! Last plugin:" << lastPlugin;
        // The plug-in named as the last one leaves the active set, or the next host would load it
        // again and might crash again. Without a name the set stays whole.
        if (!lastPlugin.isEmpty())
            m_activeVsts.remove(lastPlugin);
        emit hostCrashed(lastPlugin, crashText);
    }
    // A slot of hostCrashed may have stopped (or restarted) the proxy.
    if (m_stopping)
        return;
    ensureCrashMarkerKeys();
    // Also reached after an exit with code 0: a host that quits without being asked is replaced
    // and gets its devices and plug-ins back.
    m_restarting = true;
    m_connectRetries = 0;
    startProcessLater();
}

QString VstHostProxy::latestCrashLog() const
{
    return CrashFiles::latestCrashLog(logFolderPath(), "[Velmorix:VstHostProxy]");
}

QString VstHostProxy::takeLastCrashPlugin() const
{
    return CrashFiles::takeLastCrashPlugin(logFolderPath(), "[Velmorix:VstHostProxy]");
}

// Called by the handlers that are about to plan a new host after a loss.
void VstHostProxy::ensureCrashMarkerKeys() const
{
    CrashVstFile::update([](QJsonObject &marker) {
        for (const char *key : {CrashVstFile::kCurrentVst, CrashVstFile::kCurrentStage}) {
            // Only a missing key is added, with an empty string; a value already in the marker is
            // kept.
            if (!marker.contains(QLatin1String(key)))
                marker.insert(QLatin1String(key), QString());
        }
    });
}
