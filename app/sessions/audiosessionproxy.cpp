/*
 * Runs the audio session service as a separate process, elevated or as a plain child, and
 * exchanges messages with it over a local socket. Each start makes a new server name, passes it on
 * the command line, waits a moment and connects; the peer's process id must equal m_processId
 * before the connection counts. Commands sent while there is no connection are held and go out
 * after the next accepted one. Ends, timeouts and refused peers lead to a restart unless
 * m_stopping is set, so that flag has to change before the step whose signals it should silence.
 */
#include "audiosessionproxy.h"

#include "childprocesslink.h"
#include "crashfiles.h"
#include "ipcchannel.h"
#include "processcontrol.h"
#include "programnames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <string>
#include <vector>

// Where an elevation thread hands its result. The proxy clears `proxy` when the thread's
// result is no longer wanted (a newer start, or the proxy's end); the thread then drops it.
struct AudioSessionProxy::ElevationResultSink
{
    // Guards both fields below; the thread and the proxy read and write them only while holding
    // it.
    std::mutex mutex;
    AudioSessionProxy *proxy = nullptr;
    // True once the result is in the proxy's event queue, from where it can no longer be
    // withdrawn, only counted as stale.
    bool posted = false;
};

// Uses the same base and cap that scheduleRestart() hands to the link.
int AudioSessionProxy::restartDelayMs(int attempt)
{
    return ChildProcessLink::backOffMs(timing.restartBaseMs, timing.restartMaxMs, attempt);
}

AudioSessionProxy::AudioSessionProxy(QObject *parent)
    : QObject(parent)
    , m_hostPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                 + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kAudioSessionService)))
    , m_logDir(QCoreApplication::applicationDirPath() + QStringLiteral("/logs/audiosession"))
    , m_link(new ChildProcessLink("[AudioSessionProxy]", true, this))
{
    AudioSessionProtocol::registerMetaTypes();
    m_link->setMaxRestartAttempts(kMaxRestartAttempts);
    connect(m_link, &ChildProcessLink::processStarted, this, &AudioSessionProxy::onProcessStarted);
    connect(m_link, &ChildProcessLink::processFinished, this, &AudioSessionProxy::onProcessFinished);
    // Only reports the state: a start that fails here schedules no restart.
    connect(m_link, &ChildProcessLink::failedToStart, this, [this] { emit processStateChanged(false); });
    connect(m_link, &ChildProcessLink::socketConnected, this, &AudioSessionProxy::onSocketConnected);
    connect(m_link, &ChildProcessLink::socketDisconnected, this, &AudioSessionProxy::onSocketDisconnected);
    connect(m_link, &ChildProcessLink::socketError, this, &AudioSessionProxy::onSocketError);
    connect(m_link, &ChildProcessLink::messageReceived, this, &AudioSessionProxy::handleMessage);
    connect(m_link, &ChildProcessLink::connectTimedOut, this, &AudioSessionProxy::onConnectTimeout);
    // The delayed attempt after a server not found yet.
    connect(m_link, &ChildProcessLink::connectDue, this, [this] {
        if (!m_connected)
            connectToService();
    });
    // Restarts keep the last privilege level. After a cancelled prompt m_usingAdminPrivileges is
    // false, so the user isn't asked again at each restart.
    connect(m_link, &ChildProcessLink::restartDue, this, [this] {
        if (!m_stopping)
            startProcess(m_usingAdminPrivileges);
    });
}

// The elevation thread may outlive this object, so its sink must lose the proxy pointer before the
// members go.
AudioSessionProxy::~AudioSessionProxy()
{
    stop();
    releaseElevationThread(timing.elevationThreadEndWaitMs);
}

void AudioSessionProxy::setHostPath(const QString &path)
{
    m_hostPath = path;
}

void AudioSessionProxy::setLogDir(const QString &folder)
{
    m_logDir = folder;
    QDir().mkpath(folder);
}

void AudioSessionProxy::setAutoRestart(bool enabled)
{
    m_link->setAutoRestart(enabled);
}

// Returns before the outcome is known: the elevation runs in its own thread and reports to
// onProcessStartedAsync().
bool AudioSessionProxy::start()
{
    if (m_link->process() && m_link->process()->state() != QProcess::NotRunning) {
        qDebug() << "[AudioSessionProxy] Process already running";
        return true;
    }
    // Must be cleared before starting, since the connect, restart and socket handlers all return
    // early while it is set.
    m_stopping = false;
    m_link->resetRestartAttempts();
    startProcess(true);
    return true;
}

// m_stopping is set first because tearing down the socket and ending the process can raise the
// same signals as a failure; with the flag set, those handlers neither report a crash nor restart.
void AudioSessionProxy::stop()
{
    m_stopping = true;
    m_link->stopTimers();
    // Null until the first elevated start succeeds.
    if (m_exitPollTimer)
        m_exitPollTimer->stop();
    teardownSocket();
    // A child service clears its routing when its client goes; give it that time before the
    // process object (and with it a still running child) goes.
    m_link->endProcess(ChildProcessLink::ProcessEnd::WaitOnly, timing.processEndWaitMs);
    m_processId = 0;
    qDebug() << "[AudioSessionProxy] Stopped";
}

// m_restarting outlives this call: it stays set until a connection is accepted, and only then is
// hostRestarted() emitted.
void AudioSessionProxy::restartWithAdmin()
{
    m_restarting = true;
    m_link->resetRestartAttempts();
    stop();
    // stop() has just set the flag; left set, it would make connectToService() give up on the new
    // service.
    m_stopping = false;
    QTimer::singleShot(timing.restartWithAdminDelayMs, this, [this] { startProcess(true); });
}

void AudioSessionProxy::refreshSessionsList()
{
    sendMessage(AudioSessionProtocol::RefreshSessions, QByteArray());
}

// True does not mean that the routing changed, or even that the command was sent: without a
// connection it is held. The service's answer arrives later as processEndpointConfirmed().
bool AudioSessionProxy::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    sendMessage(AudioSessionProtocol::SetProcessEndpoint,
                AudioSessionProtocol::encodeSetProcessEndpoint({quint64(processId), deviceName, isShow}));
    return true;
}

bool AudioSessionProxy::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    sendMessage(AudioSessionProtocol::SetProcessToDefaultEndpoint,
                AudioSessionProtocol::encodeSetProcessToDefaultEndpoint({quint64(processId), isOutput, isShow}));
    return true;
}

// Reaches only the process object owned by the link. An elevated service is not a child and is
// ended through its process id instead.
void AudioSessionProxy::disposeProcess()
{
    m_link->endProcess(ChildProcessLink::ProcessEnd::Terminate, timing.processEndWaitMs);
}

// Joins this application's process id and the current time in milliseconds: process 412 at
// millisecond 5000 gives AudioSession_412_5000. A new name for each start keeps a new service
// apart from one that still holds the former name.
void AudioSessionProxy::makeServerName()
{
    m_serverName = QStringLiteral("AudioSession_%1_%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QDateTime::currentMSecsSinceEpoch());
}

// The order matters, as the arguments carry no names: server name first, log folder second.
// Elevated and normal starts share this list.
QStringList AudioSessionProxy::serviceArguments() const
{
    return {m_serverName, m_logDir};
}

// Ends the link's former process, makes a new name, then starts directly or through an elevation
// thread. The elevated path returns while the prompt may still be open.
void AudioSessionProxy::startProcess(bool admin)
{
    disposeProcess();
    if (!QFileInfo::exists(m_hostPath)) {
        qCritical() << "[AudioSessionProxy] Host process not found:" << m_hostPath;
        return;
    }
    QDir().mkpath(m_logDir);
    // Has to come before serviceArguments(), which reads the name.
    makeServerName();
    const QStringList arguments = serviceArguments();
    qDebug() << (admin ? "[AudioSessionProxy] Starting host process with admin privileges:"
                       : "[AudioSessionProxy] Starting host process with normal privileges:")
             << m_hostPath << arguments;
    if (!admin) {
        startNormalProcess();
        return;
    }

    // Only the newest elevation's result counts.
    releaseElevationThread(timing.supersededElevationWaitMs);
    auto sink = std::make_shared<ElevationResultSink>();
    sink->proxy = this;
    m_elevationSink = sink;
    // Program and arguments are copied into plain strings, so the thread never reads members that
    // the proxy's thread may change meanwhile.
    const std::string program = QDir::toNativeSeparators(QFileInfo(m_hostPath).absoluteFilePath()).toStdString();
    std::vector<std::string> parameters;
    for (const QString &argument : arguments)
        parameters.push_back(argument.toStdString());
    // startElevated() blocks while the user decides, which would freeze the proxy's own thread.
    // The lambda shares ownership of the sink, so the mutex stays valid even after the proxy has
    // dropped its reference.
    QThread *thread = QThread::create([sink, program, parameters] {
        const ProcessControl::ElevatedStart result = ProcessControl::startElevated(program, parameters);
        // Locked only after the prompt is over; locking earlier would make
        // releaseElevationThread() wait for the user.
        std::lock_guard lock(sink->mutex);
        if (!sink->proxy) {
            // Nobody will ever connect to a service started for a result that is not wanted.
            if (result.success && result.processId != 0) {
                qDebug() << "[AudioSessionProxy] Ending the service of an elevation no longer wanted, PID:" << result.processId;
                ProcessControl::terminateProcess(result.processId);
            }
            return;
        }
        // Holding the mutex keeps the proxy alive until the call is posted; a posted call is
        // dropped with the proxy.
        sink->posted = true;
        // Queued, so the result is handled in the proxy's thread, where the members it changes are
        // used without a lock.
        QMetaObject::invokeMethod(sink->proxy, "onProcessStartedAsync", Qt::QueuedConnection,
                                  Q_ARG(quint32, result.processId), Q_ARG(bool, result.success),
                                  Q_ARG(quint32, result.errorCode));
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_elevationThread = thread;
    thread->start();
}

// Disowns the current elevation, if there is one. The lock ends with its block, before the wait
// below: the thread needs the same mutex to finish, so holding it here would use up the whole
// wait.
void AudioSessionProxy::releaseElevationThread(int waitMs)
{
    if (m_elevationSink) {
        std::lock_guard lock(m_elevationSink->mutex);
        // The result is already queued and will still arrive. Counting it lets
        // onProcessStartedAsync() tell it from the newer elevation's result. A result already
        // handled is not counted, because handling it resets the sink.
        if (m_elevationSink->posted && m_elevationSink->proxy)
            ++m_staleElevationResults;
        m_elevationSink->proxy = nullptr;
    }
    m_elevationSink.reset();
    if (m_elevationThread) {
        // The prompt cannot be interrupted: the thread gets a short while, then finishes and
        // deletes itself on its own.
        m_elevationThread->requestInterruption();
        m_elevationThread->quit();
        m_elevationThread->wait(waitMs);
    }
    m_elevationThread = nullptr;
}

void AudioSessionProxy::onProcessStartedAsync(quint32 processId, bool success, quint32 errorCode)
{
    // Queued calls arrive in order, so stale results come before the wanted one. If A is posted
    // and a second start follows before A is handled, the count is 1: A's service is ended, the
    // count returns to 0 and B is accepted. The early return also leaves the newer thread and sink
    // untouched.
    if (m_staleElevationResults > 0) {
        --m_staleElevationResults;
        if (success && processId != 0) {
            qDebug() << "[AudioSessionProxy] Ending the service of an elevation no longer wanted, PID:" << processId;
            ProcessControl::terminateProcess(processId);
        }
        return;
    }
    // The thread deletes itself once it has finished.
    m_elevationThread = nullptr;
    m_elevationSink.reset();

    if (success && processId != 0) {
        // Set before onProcessStarted() runs, which takes a non-zero id as the sign of an elevated
        // service.
        m_processId = processId;
        m_usingAdminPrivileges = true;
        disposeProcess();
        // Not our child: the object only marks that a service is on.
        m_link->holdIdleProcess();
        qDebug() << "[AudioSessionProxy] Host process started with admin privileges, PID:" << processId;
        delete m_exitPollTimer;
        m_exitPollTimer = new QTimer(this);
        m_exitPollTimer->setInterval(timing.exitPollMs);
        connect(m_exitPollTimer, &QTimer::timeout, this, &AudioSessionProxy::pollElevatedProcess);
        m_exitPollTimer->start();
        QTimer::singleShot(timing.elevatedStartedDelayMs, this, &AudioSessionProxy::onProcessStarted);
    } else if (success) {
        qCritical() << "[AudioSessionProxy] Failed to get process ID";
        emit processStateChanged(false);
    } else if (errorCode == ProcessControl::kErrorCancelled) {
        qWarning() << "[AudioSessionProxy] User cancelled UAC elevation, falling back to normal privileges";
        emit adminPermissionDenied();
        // Normally the name made for the cancelled elevation is used again; no service was started
        // under it.
        if (m_serverName.isEmpty())
            makeServerName();
        startNormalProcess();
    } else {
        qCritical() << "[AudioSessionProxy] Failed to start process with admin privileges, error:" << errorCode;
        emit processStateChanged(false);
    }
}

// Also reached straight from a cancelled prompt, so it prepares the folder, the name and the
// former process itself rather than relying on startProcess().
void AudioSessionProxy::startNormalProcess()
{
    QDir().mkpath(m_logDir);
    if (m_serverName.isEmpty())
        makeServerName();
    const QStringList arguments = serviceArguments();
    disposeProcess();
    m_usingAdminPrivileges = false;
    qDebug() << "[AudioSessionProxy] Starting host process with normal privileges:" << m_hostPath << arguments;
    m_link->startProcess(m_hostPath, arguments, false);
}

// Stands in for the finished signal that an elevated service, not being a child, cannot give.
// Errors other than an invalid parameter leave the timer running, so the next tick asks again.
void AudioSessionProxy::pollElevatedProcess()
{
    if (m_processId <= 0)
        return;
    const ProcessControl::ExitCode state = ProcessControl::exitCode(m_processId);
    // No process has this id any more, so its exit code is lost; 0 is reported, which counts as a
    // normal end and not as a crash.
    if (state.error == ProcessControl::kErrorInvalidParameter) {
        m_exitPollTimer->stop();
        onProcessFinished(0, QProcess::NormalExit);
    } else if (state.error == 0 && state.exitCode != ProcessControl::kStillActive) {
        m_exitPollTimer->stop();
        // The status is NormalExit even after a crash; the code makes the difference. An exit code
        // of 3 arrives as (3, NormalExit) and is still reported through hostCrashed().
        onProcessFinished(int(state.exitCode), QProcess::NormalExit);
    }
}

// Common to both kinds of start. An elevated start has stored its id already, so zero means a
// child whose id is read from the process object.
void AudioSessionProxy::onProcessStarted()
{
    if (m_processId == 0 && m_link->process()) {
        m_processId = m_link->process()->processId();
        m_usingAdminPrivileges = false;
    }
    qDebug() << "[AudioSessionProxy] Host process started, PID:" << m_processId
             << (m_usingAdminPrivileges ? " (with admin privileges)" : " (with normal privileges)");
    emit processStateChanged(true);
    // The service needs time to start listening. stop() does not cancel this timer, so
    // connectToService() checks m_stopping itself.
    QTimer::singleShot(timing.connectDelayMs, this, &AudioSessionProxy::connectToService);
}

// Handles a child's end and an elevated service's end alike. m_processId is cleared only after
// serverNameTaken(), which compares the listener with it.
void AudioSessionProxy::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "[AudioSessionProxy] Host process finished, exitCode:" << exitCode << "exitStatus:" << exitStatus;
    if (m_exitPollTimer)
        m_exitPollTimer->stop();
    teardownSocket();
    emit processStateChanged(false);
    if (!m_stopping && exitStatus == QProcess::NormalExit && serverNameTaken()) {
        // It could not listen: no crash to report, and no attempt of the back-off.
        qWarning() << "[AudioSessionProxy] The service's name is taken by another process, starting it again"
                      " under a new name";
        m_processId = 0;
        restartUnderANewName();
        return;
    }
    if (!m_stopping) {
        if (exitStatus == QProcess::CrashExit || exitCode != 0) {
            const QString text = latestCrashLog();
            qWarning() << "[AudioSessionProxy] Host crashed!";
            emit hostCrashed(text);
        } else {
            qDebug() << "[AudioSessionProxy] Host process exited normally";
        }
        if (m_link->autoRestart() && QCoreApplication::instance() && !QCoreApplication::closingDown()) {
            qDebug() << "[AudioSessionProxy] Main application is still running, restarting AudioSessionProcess...";
            scheduleRestart();
        } else {
            qDebug() << "[AudioSessionProxy] Main application is closing or auto-restart disabled, not restarting";
        }
    }
    m_processId = 0;
}

void AudioSessionProxy::connectToService()
{
    if (m_stopping)
        return;
    // One chain of attempts at a time, and none once this service is connected: a retry still
    // pending from an earlier attempt, or the delayed first attempt of a service that a retry
    // has reached already, would replace the connected socket, and the service quits when its
    // client goes.
    m_link->cancelConnectLater();
    // The name is compared too: a socket still connected to a former service must not prevent
    // connecting to the new one.
    if (isSocketConnected() && m_link->socket()->serverName() == m_serverName)
        return;
    m_adminAccessDenied = false;
    m_link->connectTo(m_serverName, timing.connectTimeoutMs);
}

void AudioSessionProxy::onSocketConnected()
{
    if (m_stopping || !m_link->socket())
        return;
    // Anyone may bind the service's name first (it is no secret): only the service this proxy
    // started, as a child or elevated, is spoken to.
    const qint64 peer = m_link->peerProcessId();
    // Zero is refused separately, because m_processId may be zero as well and two zeros would
    // otherwise match.
    if (peer == 0 || peer != m_processId) {
        qWarning() << "[AudioSessionProxy] Refusing a server that is not our service, peer PID:" << peer
                   << "service PID:" << m_processId;
        teardownSocket();
        endRefusedService();
        restartUnderANewName();
        return;
    }
    m_link->stopConnectDeadline();
    m_connected = true;
    // Only an accepted service brings the back-off to its start; a process that starts but is
    // never reached keeps using up attempts.
    m_link->resetRestartAttempts();
    qDebug() << "[AudioSessionProxy] Connected to host";
    emit connectionStateChanged(true);
    if (m_restarting) {
        m_restarting = false;
        emit hostRestarted();
    }
    QTimer::singleShot(timing.refreshAfterConnectMs, this, &AudioSessionProxy::refreshSessionsList);
    // Runs before the refresh above, which waits for the event loop.
    flushPendingCommands();
}

// Sends held commands in order. With A, B and C held and the connection lost after A, the check
// puts B and C back for the next connection, and A is not repeated.
void AudioSessionProxy::flushPendingCommands()
{
    // Taken out under the mutex, sent outside it: a send that loses the connection holds
    // commands back through the same mutex.
    QQueue<ChildProcessLink::HeldCommand> commands = m_link->takeHeld();
    while (!commands.isEmpty()) {
        if (!isSocketConnected()) {
            m_link->putBackHeld(std::move(commands));
            return;
        }
        const ChildProcessLink::HeldCommand command = commands.dequeue();
        sendMessage(command.type, command.payload);
    }
}

bool AudioSessionProxy::isSocketConnected() const
{
    return m_link->isSocketConnected();
}

void AudioSessionProxy::sendMessage(int type, const QByteArray &payload)
{
    sendEnvelope(m_link->envelope(type, payload));
}

// Holding keeps the type and payload only; flushPendingCommands() later builds a new envelope from
// them.
void AudioSessionProxy::sendEnvelope(const IpcEnvelope &envelope)
{
    if (isSocketConnected()) {
        m_link->channel()->send(envelope);
        return;
    }
    m_link->hold(int(envelope.type), envelope.payload);
}

void AudioSessionProxy::handleMessage(const IpcEnvelope &envelope)
{
    using namespace AudioSessionProtocol;
    switch (envelope.type) {
    case Pong:
    case HeartbeatAck:
        break;
    case SessionsList:
        emit sessionsListUpdated(decodeSessionsList(envelope.payload));
        break;
    case SessionStateChanged:
        emit sessionStateChanged();
        break;
    case Initialized:
        emit initialized();
        break;
    // The answer carries the request id of the heartbeat it belongs to. sendMessage() takes no id,
    // so the envelope is built here.
    case Heartbeat: {
        IpcEnvelope ack;
        ack.type = HeartbeatAck;
        ack.requestId = envelope.requestId;
        sendEnvelope(ack);
        break;
    }
    case ProcessEndpointConfirmed: {
        const ProcessEndpointConfirmation c = decodeProcessEndpointConfirmed(envelope.payload);
        emit processEndpointConfirmed(c.processId, c.sessionName, c.targetDeviceName, c.curDeviceName,
                                      c.success, c.toDefault, c.hrOk, c.isShow);
        break;
    }
    case DefaultAudioDevices: {
        const DefaultDevices devices = decodeDefaultAudioDevices(envelope.payload);
        emit defaultAudioDevicesUpdated(devices.defaultInputDevice, devices.defaultOutputDevice);
        break;
    }
    case ActiveSessionIcons:
        emit activeSessionIconListUpdated(decodeActiveSessionIcons(envelope.payload));
        break;
    default:
        qDebug() << "[AudioSessionProxy] Unknown message type:" << envelope.type;
        break;
    }
}

QString AudioSessionProxy::latestCrashLog() const
{
    return CrashFiles::latestCrashLog(m_logDir, "[AudioSessionProxy]");
}

// Tells a service that ended because it could not listen from one that ended by itself: something
// accepts under the name, and it is not the process m_processId. Call it before that id is
// cleared.
bool AudioSessionProxy::serverNameTaken() const
{
    // A local server accepts at once: no wait, no event loop.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    const bool taken = probe.state() == QLocalSocket::ConnectedState
                       && ProcessControl::localSocketPeerProcessId(probe.socketDescriptor()) != m_processId;
    probe.abort();
    return taken;
}

void AudioSessionProxy::endRefusedService()
{
    // A service that cannot have the name it was given is of no use; the elevated one has no
    // process object to end it.
    if (m_usingAdminPrivileges && m_processId > 0) {
        ProcessControl::terminateProcess(m_processId);
        // Ended on purpose: its end is no service end to report or restart after.
        if (m_exitPollTimer)
            m_exitPollTimer->stop();
    } else {
        disposeProcess();
    }
    m_processId = 0;
}

// Uses the fixed base delay. After two counted failures, a taken name leaves the count at two, so
// it neither lengthens the next wait nor uses up an attempt.
void AudioSessionProxy::restartUnderANewName()
{
    // Not a failure of the service: the back-off stays where it was.
    if (!m_stopping)
        m_link->scheduleRestartUncounted(timing.restartBaseMs);
}

// Counts as an attempt: the wait grows from the base towards the cap, within the limit set in the
// constructor.
void AudioSessionProxy::scheduleRestart()
{
    if (!m_stopping)
        m_link->scheduleRestart(timing.restartBaseMs, timing.restartMaxMs);
}

void AudioSessionProxy::onSocketDisconnected()
{
    if (m_stopping)
        return;
    qDebug() << "[AudioSessionProxy] Disconnected from host";
    teardownSocket();
    // While the link's process still runs, nothing is started here: its end reaches
    // onProcessFinished(), which decides about a restart.
    if (m_link->process() && m_link->process()->state() == QProcess::NotRunning && m_link->autoRestart()) {
        QTimer::singleShot(timing.lostConnectionRestartMs, this,
                           [this] { startProcess(m_usingAdminPrivileges); });
    }
}

void AudioSessionProxy::onSocketError(QLocalSocket::LocalSocketError error)
{
    // A peer that closes the connection is left to onSocketDisconnected(); handling it here too
    // would react twice to one event.
    if (m_stopping || error == QLocalSocket::PeerClosedError)
        return;
    if (error == QLocalSocket::SocketAccessError && m_usingAdminPrivileges) {
        m_adminAccessDenied = true;
        // Cleared before the restart is scheduled, because the restart reads it to choose the
        // privilege level; the next service then starts as a plain child.
        m_usingAdminPrivileges = false;
        qWarning() << "[AudioSessionProxy] Socket access denied in admin mode, falling back to normal privileges";
        if (m_processId > 0) {
            ProcessControl::terminateProcess(m_processId);
            // Ended on purpose: its end is no service end to report or restart after.
            if (m_exitPollTimer)
                m_exitPollTimer->stop();
            m_processId = 0;
        }
        teardownSocket();
        scheduleRestart();
        return;
    }
    m_link->reportSocketError(error, timing.serverNotFoundRetryMs);
}

void AudioSessionProxy::onConnectTimeout()
{
    if (m_stopping)
        return;
    qWarning() << "[AudioSessionProxy] Connect timeout";
    teardownSocket();
    scheduleRestart();
}

// May be called repeatedly: m_connected is cleared before the signal, so a second call, even from
// a slot of that signal, does not announce the loss again. A socket that never became accepted is
// released without a signal.
void AudioSessionProxy::teardownSocket()
{
    m_link->stopConnectDeadline();
    if (m_connected) {
        m_connected = false;
        emit connectionStateChanged(false);
    }
    releaseSocket();
}

void AudioSessionProxy::releaseSocket()
{
    m_link->releaseSocket();
}
