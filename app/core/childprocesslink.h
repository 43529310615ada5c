#pragma once

#include "ipcenvelope.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>

class IpcChannel;

// A child process this application speaks frames with over a local socket: the process, one
// connection at a time with its connect deadline and its delayed (re)connect, the framing (the
// channel caps each frame), the heartbeat check's period, the commands held back while they
// cannot go out, and the restart's back-off. Every wait is given by the caller; every decision
// of the protocol (when to connect, restart or give up) stays with the caller, which reacts to
// the signals below. Runs on the thread that owns it.
class ChildProcessLink : public QObject
{
    Q_OBJECT

public:
    struct HeldCommand
    {
        int type = 0;
        QByteArray payload;
    };

    // How a process still running is ended before its object goes.
    enum class ProcessEnd {
        Kill,              // kill, wait
        Terminate,         // terminate, wait
        TerminateThenKill, // terminate, wait; kill, wait again when it has not ended
        WaitOnly,          // it ends on its own (it sees its client go): wait
        WaitThenKill,      // it was asked to end: wait; kill, wait again when it has not ended
    };

    // logPrefix opens the link's own log lines, e.g. "[Child]".
    explicit ChildProcessLink(const char *logPrefix, bool autoRestart, QObject *parent = nullptr);

    // The back-off before attempt n (1-based): base doubled per attempt, capped at max.
    static int backOffMs(int baseMs, int maxMs, int attempt);

    // ---- process
    QProcess *process() const { return m_process; }
    bool isProcessRunning() const { return m_process && m_process->state() == QProcess::Running; }
    // Starts program as a child whose started/finished/errorOccurred come out of this link.
    // discardOutput: nobody reads the child's output, so it must not pile up in memory.
    void startProcess(const QString &program, const QStringList &arguments, bool discardOutput);
    // A process object that is never started: stands for a child this link does not run itself.
    void holdIdleProcess();
    // Silences the process, ends it as given when it still runs (waitMs per wait) and drops it.
    void endProcess(ProcessEnd how, int waitMs);

    // ---- connection
    QLocalSocket *socket() const { return m_socket; }
    IpcChannel *channel() const { return m_channel; }
    bool isSocketConnected() const;
    // The process id of the connected server's end; 0 when unknown.
    qint64 peerProcessId() const;
    // Drops any socket, opens a new one to serverName and gives the attempt connectTimeoutMs.
    void connectTo(const QString &serverName, int connectTimeoutMs);
    // Silences and drops the socket; no signal about it comes out.
    void releaseSocket();
    bool isConnectPending() const { return m_connectTimer.isActive(); }
    void stopConnectDeadline() { m_connectTimer.stop(); }
    // One delayed connect at a time: connectDue after delayMs, replacing one still pending.
    void connectLater(int delayMs) { m_connectDelayTimer.start(delayMs); }
    void cancelConnectLater() { m_connectDelayTimer.stop(); }
    // Logs a socket error; while an attempt is pending a server not listening yet is tried again
    // after retryMs.
    void reportSocketError(QLocalSocket::LocalSocketError error, int retryMs);

    // ---- heartbeat check
    void startHeartbeatCheck(int periodMs) { m_heartbeatTimer.start(periodMs); }
    void stopHeartbeatCheck() { m_heartbeatTimer.stop(); }

    // ---- sending
    // A new envelope with the next request id.
    IpcEnvelope envelope(int type, const QByteArray &payload);
    void hold(int type, const QByteArray &payload);
    QQueue<HeldCommand> takeHeld();
    // Puts commands not sent back in front of those held meanwhile.
    void putBackHeld(QQueue<HeldCommand> commands);

    // ---- restart
    bool autoRestart() const { return m_autoRestart; }
    void setAutoRestart(bool enabled);
    void setMaxRestartAttempts(int attempts) { m_maxRestartAttempts = attempts; }
    void resetRestartAttempts() { m_restartAttempts = 0; }
    // restartDue after the back-off of the next attempt, unless auto restart is off or the
    // attempts are used up.
    void scheduleRestart(int baseMs, int maxMs);
    // restartDue after `delayMs`, unless auto restart is off; no attempt is counted.
    void scheduleRestartUncounted(int delayMs);

    // Nothing of the link's own fires any more: no deadline, delayed connect, check or restart.
    void stopTimers();

signals:
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    // After the link has logged the error.
    void failedToStart();
    void socketConnected();
    // The connection ended, or the channel dropped it for an over-long frame.
    void socketDisconnected();
    void socketError(QLocalSocket::LocalSocketError error);
    void messageReceived(const IpcEnvelope &envelope);
    void connectTimedOut();
    void connectDue();
    void heartbeatCheckDue();
    // Only while auto restart is on.
    void restartDue();

private:
    const QByteArray m_logPrefix;
    bool m_autoRestart;
    int m_maxRestartAttempts = 5;
    int m_restartAttempts = 0;
    QProcess *m_process = nullptr;
    QLocalSocket *m_socket = nullptr;
    IpcChannel *m_channel = nullptr; // the socket's framing, a child of the socket
    quint64 m_nextRequestId = 1;
    QTimer m_connectTimer;
    QTimer m_connectDelayTimer;
    QTimer m_heartbeatTimer;
    QTimer m_restartTimer;
    QMutex m_heldMutex;
    QQueue<HeldCommand> m_held;
};
