#include "audiosessionproxy.h"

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
    std::mutex mutex;
    AudioSessionProxy *proxy = nullptr;
    bool posted = false;
};

int AudioSessionProxy::restartDelayMs(int attempt)
{
    qint64 delay = timing.restartBaseMs;
    for (int i = 1; i < attempt && delay < timing.restartMaxMs; ++i)
        delay *= 2;
    return int(qMin<qint64>(delay, timing.restartMaxMs));
}

AudioSessionProxy::AudioSessionProxy(QObject *parent)
    : QObject(parent)
    , m_hostPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                 + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kAudioSessionService)))
    , m_logDir(QCoreApplication::applicationDirPath() + QStringLiteral("/logs/audiosession"))
    , m_connectTimer(new QTimer(this))
    , m_restartTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
{
    AudioSessionProtocol::registerMetaTypes();
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(timing.connectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &AudioSessionProxy::onConnectTimeout);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (!m_connected)
            connectToService();
    });
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, [this] {
        if (m_autoRestart && !m_stopping)
            startProcess(m_usingAdminPrivileges);
    });
}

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
    m_autoRestart = enabled;
    qDebug() << "[AudioSessionProxy] Auto restart" << (enabled ? "enabled" : "disabled");
}

bool AudioSessionProxy::start()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        qDebug() << "[AudioSessionProxy] Process already running";
        return true;
    }
    m_stopping = false;
    m_restartAttempts = 0;
    startProcess(true);
    return true;
}

void AudioSessionProxy::stop()
{
    m_stopping = true;
    m_connectTimer->stop();
    m_restartTimer->stop();
    m_retryTimer->stop();
    if (m_exitPollTimer)
        m_exitPollTimer->stop();
    teardownSocket();
    if (m_process) {
        m_process->disconnect(this);
        // A child service clears its routing when its client goes; give it that time before
        // the process object (and with it a still running child) goes.
        if (m_process->state() != QProcess::NotRunning)
            m_process->waitForFinished(timing.processEndWaitMs);
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_processId = 0;
    qDebug() << "[AudioSessionProxy] Stopped";
}

void AudioSessionProxy::restartWithAdmin()
{
    m_restarting = true;
    m_restartAttempts = 0;
    stop();
    m_stopping = false;
    QTimer::singleShot(timing.restartWithAdminDelayMs, this, [this] { startProcess(true); });
}

void AudioSessionProxy::refreshSessionsList()
{
    sendMessage(AudioSessionProtocol::RefreshSessions, QByteArray());
}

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

void AudioSessionProxy::disposeProcess()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(timing.processEndWaitMs);
    }
    m_process->deleteLater();
    m_process = nullptr;
}

void AudioSessionProxy::makeServerName()
{
    m_serverName = QStringLiteral("AudioSession_%1_%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QDateTime::currentMSecsSinceEpoch());
}

QStringList AudioSessionProxy::serviceArguments() const
{
    return {m_serverName, m_logDir};
}

void AudioSessionProxy::startProcess(bool admin)
{
    disposeProcess();
    if (!QFileInfo::exists(m_hostPath)) {
        qCritical() << "[AudioSessionProxy] Host process not found:" << m_hostPath;
        return;
    }
    QDir().mkpath(m_logDir);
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
    const std::string program = QDir::toNativeSeparators(QFileInfo(m_hostPath).absoluteFilePath()).toStdString();
    std::vector<std::string> parameters;
    for (const QString &argument : arguments)
        parameters.push_back(argument.toStdString());
    QThread *thread = QThread::create([sink, program, parameters] {
        const ProcessControl::ElevatedStart result = ProcessControl::startElevated(program, parameters);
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
        QMetaObject::invokeMethod(sink->proxy, "onProcessStartedAsync", Qt::QueuedConnection,
                                  Q_ARG(quint32, result.processId), Q_ARG(bool, result.success),
                                  Q_ARG(quint32, result.errorCode));
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_elevationThread = thread;
    thread->start();
}

void AudioSessionProxy::releaseElevationThread(int waitMs)
{
    if (m_elevationSink) {
        std::lock_guard lock(m_elevationSink->mutex);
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
        m_processId = processId;
        m_usingAdminPrivileges = true;
        disposeProcess();
        m_process = new QProcess(this);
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
        if (m_serverName.isEmpty())
            makeServerName();
        startNormalProcess();
    } else {
        qCritical() << "[AudioSessionProxy] Failed to start process with admin privileges, error:" << errorCode;
        emit processStateChanged(false);
    }
}

void AudioSessionProxy::startNormalProcess()
{
    QDir().mkpath(m_logDir);
    if (m_serverName.isEmpty())
        makeServerName();
    const QStringList arguments = serviceArguments();
    disposeProcess();
    m_process = new QProcess(this);
    m_usingAdminPrivileges = false;
    connect(m_process, &QProcess::started, this, &AudioSessionProxy::onProcessStarted);
    connect(m_process, &QProcess::finished, this, &AudioSessionProxy::onProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, &AudioSessionProxy::onProcessError);
    qDebug() << "[AudioSessionProxy] Starting host process with normal privileges:" << m_hostPath << arguments;
    m_process->start(m_hostPath, arguments, QIODevice::ReadWrite);
}

void AudioSessionProxy::pollElevatedProcess()
{
    if (m_processId <= 0)
        return;
    const ProcessControl::ExitCode state = ProcessControl::exitCode(m_processId);
    if (state.error == ProcessControl::kErrorInvalidParameter) {
        m_exitPollTimer->stop();
        onProcessFinished(0, QProcess::NormalExit);
    } else if (state.error == 0 && state.exitCode != ProcessControl::kStillActive) {
        m_exitPollTimer->stop();
        onProcessFinished(int(state.exitCode), QProcess::NormalExit);
    }
}

void AudioSessionProxy::onProcessStarted()
{
    if (m_processId == 0 && m_process) {
        m_processId = m_process->processId();
        m_usingAdminPrivileges = false;
    }
    qDebug() << "[AudioSessionProxy] Host process started, PID:" << m_processId
             << (m_usingAdminPrivileges ? " (with admin privileges)" : " (with normal privileges)");
    emit processStateChanged(true);
    QTimer::singleShot(timing.connectDelayMs, this, &AudioSessionProxy::connectToService);
}

void AudioSessionProxy::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "[AudioSessionProxy] Host process finished, exitCode:" << exitCode << "exitStatus:" << exitStatus;
    if (m_exitPollTimer)
        m_exitPollTimer->stop();
    teardownSocket();
    emit processStateChanged(false);
    if (!m_stopping) {
        if (exitStatus == QProcess::CrashExit || exitCode != 0) {
            const QString text = latestCrashLog();
            qWarning() << "[AudioSessionProxy] Host crashed!";
            emit hostCrashed(text);
        } else {
            qDebug() << "[AudioSessionProxy] Host process exited normally";
        }
        if (m_autoRestart && QCoreApplication::instance() && !QCoreApplication::closingDown()) {
            qDebug() << "[AudioSessionProxy] Main application is still running, restarting AudioSessionProcess...";
            scheduleRestart();
        } else {
            qDebug() << "[AudioSessionProxy] Main application is closing or auto-restart disabled, not restarting";
        }
    }
    m_processId = 0;
}

void AudioSessionProxy::onProcessError(QProcess::ProcessError error)
{
    qCritical() << "[AudioSessionProxy] Process error:" << error;
    if (error == QProcess::FailedToStart)
        emit processStateChanged(false);
}

void AudioSessionProxy::connectToService()
{
    if (m_stopping)
        return;
    // One chain of attempts at a time, and none once this service is connected: a retry still
    // pending from an earlier attempt, or the delayed first attempt of a service that a retry
    // has reached already, would replace the connected socket, and the service quits when its
    // client goes.
    m_retryTimer->stop();
    if (isSocketConnected() && m_socket->serverName() == m_serverName)
        return;
    m_adminAccessDenied = false;
    releaseSocket();
    m_socket = new QLocalSocket(this);
    m_channel = new IpcChannel(m_socket, m_socket);
    connect(m_socket, &QLocalSocket::connected, this, &AudioSessionProxy::onSocketConnected);
    connect(m_socket, &QLocalSocket::disconnected, this, &AudioSessionProxy::onSocketDisconnected);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &AudioSessionProxy::onSocketError);
    connect(m_channel, &IpcChannel::messageReceived, this, &AudioSessionProxy::handleMessage);
    // The channel has aborted the socket; that ends the connection like any loss.
    connect(m_channel, &IpcChannel::frameRejected, this, [this] {
        if (m_socket)
            onSocketDisconnected();
    });
    m_connectTimer->start(timing.connectTimeoutMs);
    m_socket->connectToServer(m_serverName, QIODevice::ReadWrite);
}

void AudioSessionProxy::onSocketConnected()
{
    if (m_stopping || !m_socket)
        return;
    // Anyone may bind the service's name first (it is no secret): only the service this proxy
    // started, as a child or elevated, is spoken to.
    const qint64 peer = ProcessControl::localSocketPeerProcessId(m_socket->socketDescriptor());
    if (peer == 0 || peer != m_processId) {
        qWarning() << "[AudioSessionProxy] Refusing a server that is not our service, peer PID:" << peer
                   << "service PID:" << m_processId;
        // The name is taken: a new start gets a new one.
        teardownSocket();
        scheduleRestart();
        return;
    }
    m_connectTimer->stop();
    m_connected = true;
    m_restartAttempts = 0;
    qDebug() << "[AudioSessionProxy] Connected to host";
    emit connectionStateChanged(true);
    if (m_restarting) {
        m_restarting = false;
        emit hostRestarted();
    }
    QTimer::singleShot(timing.refreshAfterConnectMs, this, &AudioSessionProxy::refreshSessionsList);
    flushPendingCommands();
}

void AudioSessionProxy::flushPendingCommands()
{
    // Taken out under the mutex, sent outside it: a send that loses the connection holds
    // commands back through the same mutex.
    QQueue<PendingCommand> commands;
    {
        QMutexLocker locker(&m_pendingMutex);
        commands.swap(m_pendingCommands);
    }
    while (!commands.isEmpty()) {
        if (!isSocketConnected()) {
            QMutexLocker locker(&m_pendingMutex);
            commands.append(m_pendingCommands);
            m_pendingCommands.swap(commands);
            return;
        }
        const PendingCommand command = commands.dequeue();
        sendMessage(command.type, command.payload);
    }
}

bool AudioSessionProxy::isSocketConnected() const
{
    return m_socket && m_channel && m_socket->state() == QLocalSocket::ConnectedState;
}

void AudioSessionProxy::sendMessage(int type, const QByteArray &payload)
{
    IpcEnvelope envelope;
    envelope.type = quint32(type);
    envelope.requestId = m_nextRequestId++;
    envelope.payload = payload;
    sendEnvelope(envelope);
}

void AudioSessionProxy::sendEnvelope(const IpcEnvelope &envelope)
{
    if (isSocketConnected()) {
        m_channel->send(envelope);
        return;
    }
    QMutexLocker locker(&m_pendingMutex);
    m_pendingCommands.enqueue({int(envelope.type), envelope.payload});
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

void AudioSessionProxy::scheduleRestart()
{
    if (!m_autoRestart || m_stopping)
        return;
    if (m_restartAttempts >= m_maxRestartAttempts) {
        qCritical() << "[AudioSessionProxy] Max restart attempts reached";
        return;
    }
    ++m_restartAttempts;
    const int delay = restartDelayMs(m_restartAttempts);
    qDebug() << "[AudioSessionProxy] Scheduling restart in" << delay << "ms (attempt" << m_restartAttempts << ")";
    m_restartTimer->setInterval(delay);
    m_restartTimer->start();
}

void AudioSessionProxy::onSocketDisconnected()
{
    if (m_stopping)
        return;
    qDebug() << "[AudioSessionProxy] Disconnected from host";
    teardownSocket();
    if (m_process && m_process->state() == QProcess::NotRunning && m_autoRestart) {
        QTimer::singleShot(timing.lostConnectionRestartMs, this,
                           [this] { startProcess(m_usingAdminPrivileges); });
    }
}

void AudioSessionProxy::onSocketError(QLocalSocket::LocalSocketError error)
{
    if (m_stopping || error == QLocalSocket::PeerClosedError)
        return;
    if (error == QLocalSocket::SocketAccessError && m_usingAdminPrivileges) {
        m_adminAccessDenied = true;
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
    qWarning() << "[AudioSessionProxy] Socket error:" << error;
    if (error == QLocalSocket::ServerNotFoundError && m_connectTimer->isActive())
        m_retryTimer->start(timing.serverNotFoundRetryMs);
}

void AudioSessionProxy::onConnectTimeout()
{
    if (m_stopping)
        return;
    qWarning() << "[AudioSessionProxy] Connect timeout";
    teardownSocket();
    scheduleRestart();
}

void AudioSessionProxy::teardownSocket()
{
    m_connectTimer->stop();
    if (m_connected) {
        m_connected = false;
        emit connectionStateChanged(false);
    }
    releaseSocket();
}

void AudioSessionProxy::releaseSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    if (m_channel)
        m_channel->disconnect(this);
    if (m_socket->state() != QLocalSocket::UnconnectedState)
        m_socket->disconnectFromServer();
    m_socket->deleteLater();
    m_socket = nullptr;
    m_channel = nullptr;
}
