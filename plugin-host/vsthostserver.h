#pragma once

#include "ipcenvelope.h"
#include "vsteditorqueries.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class IpcChannel;
class QLocalServer;
class QLocalSocket;

// The host's end of the connection to the main application: one client at a time, each
// message turned into a signal for the object that carries it out, results turned back into
// messages; the Ready declaration, the heartbeat and the settling of plug-in list bursts.
// Main thread only, except getVstHandle and isVstWindowOpen.
class VstHostServer : public QObject, public VstEditorQueries
{
    Q_OBJECT

public:
    static constexpr int kHeartbeatIntervalMs = 3000;
    static constexpr int kReadyDelayMs = 500;
    static constexpr int kReadyRetryMs = 300;
    static constexpr int kReadyRetries = 2;
    static constexpr int kStateListSettleMs = 300;

    // What the server asks of the recorder worker before it declares itself ready.
    class RecorderReadiness
    {
    public:
        virtual ~RecorderReadiness() = default;
        virtual bool isReady() const = 0;
    };

    explicit VstHostServer(const QString &serverName, QObject *parent = nullptr);
    ~VstHostServer() override;

    // Only this process may connect (0: any process of this user).
    void setAllowedClientProcess(qint64 processId) { m_allowedClient = processId; }
    void setRecorderWorker(const RecorderReadiness *recorder) { m_recorder = recorder; }
    // Set before the worker thread starts.
    void setEditorManager(const VstEditorQueries *editorManager) { m_editorManager = editorManager; }

    bool startServer();
    QString fullServerName() const;
    void emitVstStateListUpdate(const QHash<QString, int> &list);

    // The editor manager's answers; without one: no handle and no open window.
    qint64 getVstHandle(const QString &path) const override;
    bool isVstWindowOpen(const QString &path) const override;

signals:
    void clientConnected();
    void clientDisconnected();
    void shutdownRequested();
    void requestLoadPlugin(qulonglong requestId, QString path, int index);
    void requestUnloadPlugin(qulonglong requestId, QString path, int index);
    void requestSetAudioDevices(QString inputName, int style, QString outputName, QString channelName, QString deviceType);
    void requestVstStateList(qulonglong dispatchSeq, QHash<QString, int> list);
    void requestResetToCleanState();
    void requestOpenEditor(QString path, QString name);
    void requestCloseEditor(qulonglong requestId);
    void requestSetParentWindow(qulonglong requestId, QString path, qint64 parentWindow);
    void requestStartRecording();
    void requestStopRecording();
    void requestStartPlayback();
    void requestStopPlayback();

public slots:
    void sendReadySignal();
    void onPluginStateChanged(const QString &path, int state);
    void onPluginError(const QString &path, const QString &error);
    void onEditorSizeChanged(int width, int height);
    void onRecordingStateChanged(bool isRecording);
    void onPlaybackStateChanged(bool isPlaying);
    void onWaveformDataChanged(const QList<qreal> &waveformData);
    void onRecordDurationChanged(int duration);
    void onPlayDurationChanged(int duration);
    void onRecordProgressChanged(double progress);
    void onPlayProgressChanged(double progress);

private:
    void onNewConnection();
    void onDisconnected();
    void sendHeartbeat();
    void onReadyDelayTimeout();
    void flushPendingVstStateList();
    void handleMessage(const IpcEnvelope &envelope);
    void sendMessage(const IpcEnvelope &envelope);
    // A message of our own: takes the next request id, also when no client gets it.
    void sendNew(quint32 type, const QByteArray &payload = QByteArray());
    bool clientIsConnected() const;

    QLocalServer *m_server;
    QPointer<QLocalSocket> m_client;
    IpcChannel *m_channel = nullptr;
    QString m_serverName;
    QTimer m_heartbeatTimer;
    QTimer m_readyDelayTimer;
    int m_readyRetryCount = 0;
    const RecorderReadiness *m_recorder = nullptr;
    const VstEditorQueries *m_editorManager = nullptr;
    qint64 m_allowedClient = 0;
    quint64 m_nextRequestId = 1;
    QHash<QString, int> m_pendingVstStateList;
    QTimer m_vstStateListTimer;
    bool m_hasPendingVstStateList = false;
    quint64 m_lastClientSeq = 0;
    quint64 m_dispatchSeq = 0;
};
