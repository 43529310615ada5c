#pragma once

#include "ipcenvelope.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

class ChildProcessLink;

// The waits of the plug-in host's client, in milliseconds. Tests shorten them here.
struct VstHostProxyTiming
{
    int connectTimeoutMs = 5000;        // one connect attempt, restarted by every attempt
    int serverNotFoundRetryMs = 200;    // next attempt while the host is not listening yet
    int connectAfterStartMs = 500;      // process started -> first connect attempt
    int connectRetryBaseMs = 1000;      // connect timeout with the process running: doubled per retry
    int connectRetryMaxMs = 4000;
    int restartBaseMs = 1000;           // connect timeout with the process gone: doubled per attempt
    int restartMaxMs = 10000;
    int startAfterEndMs = 100;          // process ended or hung -> new process
    int reconnectAfterLossMs = 200;     // socket lost, process running -> new connect
    int restartStartDelayMs = 500;      // restart(): stop -> start
    int heartbeatCheckMs = 2000;        // heartbeat watchdog's period
    int heartbeatTimeoutMs = 12000;     // silence after which a host counts as hung
    int terminateWaitMs = 1500;         // hung host: terminate, wait, kill, wait
    int editorWatchdogMs = 6000;        // editor request without an answer -> resend
    int coalesceMs = 170;               // quiet time before an active set is sent
    int shutdownWriteWaitMs = 1000;     // stop(): the Shutdown message's way out
    int shutdownQuitWaitMs = 2000;      // stop(): the host's own end after Shutdown, then kill
};

// The main application's client of one PluginHostProcess: starts the host, connects to its
// local server, holds plug-in commands back until the host is ready, watches its heartbeat,
// restarts it when it ends, hangs or stops answering, picks up the crash files a crashed host
// leaves, and turns the host's messages into signals. Everything runs on the GUI thread.
class VstHostProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionStateChanged)
    Q_PROPERTY(bool processRunning READ isProcessRunning NOTIFY processStateChanged)

public:
    static inline VstHostProxyTiming timing;
    static constexpr int kMaxConnectRetries = 5;
    static constexpr int kEditorResends = 2;
    static constexpr int kSampleRate = 48000;
    static constexpr int kBufferSize = 480;

    explicit VstHostProxy(QObject *parent = nullptr);
    ~VstHostProxy() override;

    bool isConnected() const { return m_connected; }
    bool isProcessRunning() const;
    // What the proxy knows of its host, for diagnostics.
    bool isHostReady() const { return m_hostReady; }
    qint64 hostProcessId() const { return m_hostPid; }
    qint64 lastHeartbeatMs() const { return m_lastHeartbeatMs; }
    quint64 stateSeq() const { return m_stateSeq; }
    QHash<QString, int> activeVsts() const { return m_activeVsts; }

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restart();

    Q_INVOKABLE void openVstPlugin(QString vstFilePath, int vstIndex);
    Q_INVOKABLE void closeVstPlugin(QString vstFilePath, int vstIndex);
    void setActiveVstList(QHash<QString, int> activeVsts);

    Q_INVOKABLE void setAudioDevices(QString inputDevice, int channelStyle, QString outputDevice,
                                     QString channelName = QString(), QString deviceType = QString());
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();

    void openVstEditor(int channelStyle, QString vstFilePath, quint64 windowId);
    void onCloseVstEditorView();

    void setHostExecutablePath(const QString &path);
    void setAutoRestart(bool enabled);
    void setMaxRestartAttempts(int attempts);

signals:
    void connectionStateChanged(bool connected);
    void processStateChanged(bool running);
    void vstStateAck(QString vstFilePath, int state);
    void pluginError(QString vstFilePath, QString error);
    void hostCrashed(QString lastPlugin, QString errorMessage);
    void hostRestarted();
    void updateEditorSizeChanged(int width, int height);
    void recordingStateChanged(bool isRecording);
    void playbackStateChanged(bool isPlaying);
    void waveformDataChanged(QList<qreal> waveformData);
    void recordDurationChanged(int duration);
    void playDurationChanged(int duration);
    void recordProgressChanged(double progress);
    void playProgressChanged(double progress);

private slots:
    void flushCoalescedActiveVstList();
    void onProcessStarted();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QLocalSocket::LocalSocketError error);
    void onConnectTimeout();
    void onHeartbeatTimeoutCheck();
    void onEditorOpenWatchdogTimeout();

protected:
    // Writes one frame to the socket; the count written, negative on failure. Tests make it fail.
    virtual qint64 writeFrame(QLocalSocket *socket, const QByteArray &frame);

private:
    void startProcess();
    void connectToHost();
    void startProcessLater();
    void teardownSocket();
    void releaseSocket();
    void killProcess();
    void sendCommand(int type, const QByteArray &payload);
    void sendMessage(const IpcEnvelope &envelope);
    void handleMessage(const IpcEnvelope &envelope);
    void handleReady();
    void sendActiveVstListNow(const QHash<QString, int> &activeVsts);
    void sendStoredAudioDevices();
    void scheduleRestart();
    void recoverFromLostConnection();
    QString latestCrashLog() const;
    QString takeLastCrashPlugin() const;
    void ensureCrashMarkerKeys() const;
    void queueRecordingCommand(int type, const char *operation);
    void sendParentWindow();

    QString m_hostPath;
    ChildProcessLink *m_link; // the host process, its connection, heartbeat check and restarts
    QString m_serverName;
    qint64 m_hostPid = 0;
    bool m_connected = false;
    bool m_hostReady = false;
    bool m_stopping = false;
    bool m_restarting = false;
    QTimer m_editorWatchdog;
    QTimer m_coalesceTimer;
    QTimer m_startDelayTimer; // the one pending delayed start
    int m_connectRetries = 0;
    qint64 m_lastHeartbeatMs = 0;
    qint64 m_connectedAtMs = 0;
    QHash<QString, int> m_activeVsts;
    QHash<QString, int> m_coalescedVsts;
    quint64 m_stateSeq = 0;
    QString m_currentInputDevice;
    QString m_currentOutputDevice;
    QString m_currentChannelName;
    QString m_currentDeviceType;
    int m_currentChannelStyle = 0;
    QString m_editorPath;
    quint64 m_editorWindowId = 0;
    int m_editorRetries = 0;
};
