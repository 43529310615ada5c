/*
 * Runs one child process and one local socket to its server, and passes on what QProcess,
 * QLocalSocket, the frame channel and four timers report as signals of this object. connectTo
 * replaces any earlier socket and starts a deadline, which keeps running until the caller stops it
 * or it fires. Both endProcess and releaseSocket cut the signal connections before they close
 * anything, so a deliberate shutdown is not reported as a loss. Delayed connects and restarts end
 * in a signal, and the caller then does the actual work.
 */
#include "childprocesslink.h"

#include "ipcchannel.h"
#include "processcontrol.h"

#include <QDebug>

ChildProcessLink::ChildProcessLink(const char *logPrefix, bool autoRestart, QObject *parent)
    : QObject(parent)
    , m_logPrefix(logPrefix)
    , m_autoRestart(autoRestart)
{
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &ChildProcessLink::connectTimedOut);
    m_connectDelayTimer.setSingleShot(true);
    connect(&m_connectDelayTimer, &QTimer::timeout, this, &ChildProcessLink::connectDue);
    // Unlike the other three timers this one is not single-shot: heartbeatCheckDue repeats each
    // period until it is stopped.
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &ChildProcessLink::heartbeatCheckDue);
    m_restartTimer.setSingleShot(true);
    // setAutoRestart(false) leaves a running timer alone, so the flag is tested again here and a
    // restart already scheduled comes to nothing.
    connect(&m_restartTimer, &QTimer::timeout, this, [this] {
        if (m_autoRestart)
            emit restartDue();
    });
}

int ChildProcessLink::backOffMs(int baseMs, int maxMs, int attempt)
{
    qint64 delay = baseMs;
    // With base 1000 and max 30000, attempt 3 doubles twice to 4000, and attempt 6 reaches 32000
    // and is cut to 30000. The loop ends once the maximum is reached, so a large attempt number
    // cannot overflow the 64-bit delay.
    for (int i = 1; i < attempt && delay < maxMs; ++i)
        delay *= 2;
    return int(qMin<qint64>(delay, maxMs));
}

// ---- process

void ChildProcessLink::startProcess(const QString &program, const QStringList &arguments, bool discardOutput)
{
    // The pointer is overwritten, so a process held from before must go through endProcess first.
    m_process = new QProcess(this);
    connect(m_process, &QProcess::started, this, &ChildProcessLink::processStarted);
    connect(m_process, &QProcess::finished, this, &ChildProcessLink::processFinished);
    // QProcess does not emit finished when the program could not be started, so that case needs
    // its own signal. A crash still arrives through processFinished.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        qCritical() << (m_logPrefix + " Process error:").constData() << error;
        if (error == QProcess::FailedToStart)
            emit failedToStart();
    });
    if (discardOutput) {
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
    }
    m_process->start(program, arguments, QIODevice::ReadWrite);
}

void ChildProcessLink::holdIdleProcess()
{
    m_process = new QProcess(this);
}

void ChildProcessLink::endProcess(ProcessEnd how, int waitMs)
{
    if (!m_process)
        return;
    // waitForFinished can emit finished from inside the wait; without this the caller would take
    // the requested end for an unexpected one. The waits below block this thread, up to twice
    // waitMs where a kill follows.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        switch (how) {
        case ProcessEnd::Kill:
            m_process->kill();
            m_process->waitForFinished(waitMs);
            break;
        case ProcessEnd::Terminate:
            m_process->terminate();
            m_process->waitForFinished(waitMs);
            break;
        case ProcessEnd::TerminateThenKill:
            m_process->terminate();
            if (!m_process->waitForFinished(waitMs)) {
                m_process->kill();
                m_process->waitForFinished(waitMs);
            }
            break;
        case ProcessEnd::WaitOnly:
            m_process->waitForFinished(waitMs);
            break;
        case ProcessEnd::WaitThenKill:
            if (!m_process->waitForFinished(waitMs)) {
                m_process->kill();
                m_process->waitForFinished(waitMs);
            }
            break;
        }
    }
    // A child that outlived its wait is still killed when the deferred deletion runs, because the
    // QProcess destructor does that.
    m_process->deleteLater();
    m_process = nullptr;
}

// ---- connection

bool ChildProcessLink::isSocketConnected() const
{
    return m_socket && m_channel && m_socket->state() == QLocalSocket::ConnectedState;
}

qint64 ChildProcessLink::peerProcessId() const
{
    return m_socket ? ProcessControl::localSocketPeerProcessId(m_socket->socketDescriptor()) : 0;
}

void ChildProcessLink::connectTo(const QString &serverName, int connectTimeoutMs)
{
    releaseSocket();
    m_socket = new QLocalSocket(this);
    m_channel = new IpcChannel(m_socket, m_socket);
    connect(m_socket, &QLocalSocket::connected, this, &ChildProcessLink::socketConnected);
    connect(m_socket, &QLocalSocket::disconnected, this, &ChildProcessLink::socketDisconnected);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &ChildProcessLink::socketError);
    connect(m_channel, &IpcChannel::messageReceived, this, &ChildProcessLink::messageReceived);
    // The channel has aborted the socket for an over-long frame: that is a lost connection.
    connect(m_channel, &IpcChannel::frameRejected, this, [this] {
        if (m_socket)
            emit socketDisconnected();
    });
    // Armed before connecting, since an error may be reported from within connectToServer and
    // reportSocketError retries only while this timer runs.
    m_connectTimer.start(connectTimeoutMs);
    m_socket->connectToServer(serverName, QIODevice::ReadWrite);
}

void ChildProcessLink::releaseSocket()
{
    if (!m_socket)
        return;
    QLocalSocket *socket = m_socket;
    // Cleared before the socket is closed, so a nested call returns at once. The channel belongs
    // to the socket and goes with it, and deleteLater keeps this usable from a slot of the
    // socket's own signal.
    m_socket = nullptr;
    socket->disconnect(this);
    if (m_channel)
        m_channel->disconnect(this);
    m_channel = nullptr;
    if (socket->state() != QLocalSocket::UnconnectedState)
        socket->disconnectFromServer();
    socket->deleteLater();
}

void ChildProcessLink::reportSocketError(QLocalSocket::LocalSocketError error, int retryMs)
{
    qWarning() << (m_logPrefix + " Socket error:").constData() << error;
    if (error == QLocalSocket::ServerNotFoundError && m_connectTimer.isActive())
        connectLater(retryMs);
}

// ---- sending

IpcEnvelope ChildProcessLink::envelope(int type, const QByteArray &payload)
{
    IpcEnvelope envelope;
    envelope.type = quint32(type);
    envelope.requestId = m_nextRequestId++;
    envelope.payload = payload;
    return envelope;
}

void ChildProcessLink::hold(int type, const QByteArray &payload)
{
    QMutexLocker locker(&m_heldMutex);
    m_held.enqueue({type, payload});
}

QQueue<ChildProcessLink::HeldCommand> ChildProcessLink::takeHeld()
{
    QQueue<HeldCommand> commands;
    QMutexLocker locker(&m_heldMutex);
    commands.swap(m_held);
    return commands;
}

void ChildProcessLink::putBackHeld(QQueue<HeldCommand> commands)
{
    QMutexLocker locker(&m_heldMutex);
    // If A and B were taken and C was held meanwhile, the queue becomes A, B, C, so the sending
    // order survives a failed attempt.
    commands.append(m_held);
    m_held.swap(commands);
}

// ---- restart

void ChildProcessLink::setAutoRestart(bool enabled)
{
    m_autoRestart = enabled;
    qDebug() << (m_logPrefix + " Auto restart").constData() << (enabled ? "enabled" : "disabled");
}

void ChildProcessLink::scheduleRestart(int baseMs, int maxMs)
{
    if (!m_autoRestart)
        return;
    // Attempts are counted when scheduled, not when they fire. With the default limit of 5 the
    // sixth call only logs, until resetRestartAttempts is called.
    if (m_restartAttempts >= m_maxRestartAttempts) {
        qCritical() << (m_logPrefix + " Max restart attempts reached").constData();
        return;
    }
    ++m_restartAttempts;
    const int delay = backOffMs(baseMs, maxMs, m_restartAttempts);
    qDebug() << (m_logPrefix + " Scheduling restart in").constData() << delay << "ms (attempt" << m_restartAttempts
             << ")";
    m_restartTimer.setInterval(delay);
    m_restartTimer.start();
}

void ChildProcessLink::scheduleRestartUncounted(int delayMs)
{
    if (!m_autoRestart)
        return;
    // Uses the same timer as scheduleRestart, so whichever is called last replaces the pending
    // delay.
    m_restartTimer.setInterval(delayMs);
    m_restartTimer.start();
}

void ChildProcessLink::stopTimers()
{
    m_connectTimer.stop();
    m_connectDelayTimer.stop();
    m_heartbeatTimer.stop();
    m_restartTimer.stop();
}
