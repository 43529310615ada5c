#pragma once

#include "audiosessionprotocol.h"
#include "ipcenvelope.h"

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <memory>

class ChildProcessLink;
class QThread;
class QTimer;

// The waits of the session service's client, in milliseconds. Tests shorten them here.
struct AudioSessionProxyTiming
{
    int connectTimeoutMs = 5000;          // one connect attempt, restarted by every attempt
    int connectDelayMs = 500;             // service started -> first connect attempt
    int elevatedStartedDelayMs = 100;     // elevated start's result -> "started"
    int refreshAfterConnectMs = 200;      // connected -> RefreshSessions
    int serverNotFoundRetryMs = 200;      // next attempt while the server is not listening yet
    int lostConnectionRestartMs = 100;    // lost connection, no running child -> new service
    int exitPollMs = 1000;                // elevated service's exit poll
    int restartBaseMs = 1000;             // first back-off step, doubled per attempt
    int restartMaxMs = 10000;             // back-off cap
    int processEndWaitMs = 1000;          // a child service's own end before it is deleted
    int restartWithAdminDelayMs = 500;
    int supersededElevationWaitMs = 100;  // an older elevation thread's chance to finish
    int elevationThreadEndWaitMs = 1000;  // at destruction
};

// The main application's client of the audio-session service: starts the service (elevated
// first, as a plain child when the prompt is refused or the elevated service refuses the
// connection), connects to its local server, speaks the session protocol, holds commands back
// while not connected, watches the process and restarts it with a capped back-off.
// Everything runs on the GUI thread except the elevation step of an elevated start.
class AudioSessionProxy : public QObject
{
    Q_OBJECT

public:
    static inline AudioSessionProxyTiming timing;
    static constexpr int kMaxRestartAttempts = 5;

    // The back-off before restart attempt n (1-based).
    static int restartDelayMs(int attempt);

    explicit AudioSessionProxy(QObject *parent = nullptr);
    ~AudioSessionProxy() override;

    void setHostPath(const QString &path);
    void setLogDir(const QString &folder);
    void setAutoRestart(bool enabled);
    bool isUsingAdminPrivileges() const { return m_usingAdminPrivileges; }

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restartWithAdmin();
    Q_INVOKABLE void refreshSessionsList();
    Q_INVOKABLE bool setProcessEndpoint(ulong processId, QString deviceName, bool isShow = false);
    Q_INVOKABLE bool setProcessToDefaultEndpoint(ulong processId, bool isOutput = true, bool isShow = false);

signals:
    void connectionStateChanged(bool connected);
    void processStateChanged(bool running);
    void sessionsListUpdated(QList<AudioSession> sessions);
    void defaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void activeSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions);
    void sessionStateChanged();
    void initialized();
    void processEndpointConfirmed(quint64 processId, QString sessionName, QString targetDeviceName,
                                  QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);
    void hostCrashed(QString errorMessage);
    void hostRestarted();
    void adminPermissionDenied();

public slots:
    void onProcessStarted();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QLocalSocket::LocalSocketError error);
    void onConnectTimeout();
    // The elevation thread's result, invoked by name and queued.
    void onProcessStartedAsync(quint32 processId, bool success, quint32 errorCode);

private:
    struct ElevationResultSink;

    void startProcess(bool admin);
    void startNormalProcess();
    void disposeProcess();
    void releaseElevationThread(int waitMs);
    void makeServerName();
    QStringList serviceArguments() const;
    void connectToService();
    void handleMessage(const IpcEnvelope &envelope);
    void sendEnvelope(const IpcEnvelope &envelope);
    void sendMessage(int type, const QByteArray &payload);
    void flushPendingCommands();
    bool isSocketConnected() const;
    QString latestCrashLog() const;
    void scheduleRestart();
    // Whether a process other than the service answers on the service's name.
    bool serverNameTaken() const;
    void endRefusedService();
    void restartUnderANewName();
    void teardownSocket();
    void releaseSocket();
    void pollElevatedProcess();

    QString m_hostPath;
    QString m_logDir;
    ChildProcessLink *m_link; // the service's process, its connection and restarts
    QString m_serverName;
    qint64 m_processId = 0;
    bool m_connected = false;
    bool m_stopping = false;
    bool m_restarting = false;
    bool m_usingAdminPrivileges = false;
    bool m_adminAccessDenied = false;
    QTimer *m_exitPollTimer = nullptr;
    // The newest elevated start's thread; it deletes itself when it finishes.
    QPointer<QThread> m_elevationThread;
    std::shared_ptr<ElevationResultSink> m_elevationSink;
    // Results of superseded elevations that were already on their way when superseded.
    int m_staleElevationResults = 0;
};
