#pragma once

#include "ipcenvelope.h"

#include <QObject>
#include <QPointer>
#include <QString>

class IpcChannel;
class QLocalServer;
class QLocalSocket;

// The session service's local server: exactly one client, whose commands go to the worker
// (queued, never waited for) and to which the worker's messages are sent.
class AudioSessionServer : public QObject
{
    Q_OBJECT
public:
    // parentProcessId: when non-zero, only a connection from that process is accepted.
    AudioSessionServer(const QString &serverName, qint64 parentProcessId = 0);
    ~AudioSessionServer() override;

    void setWorker(QObject *worker) { m_worker = worker; }
    bool start();
    // Dropped silently while no client is connected.
    void send(const IpcEnvelope &envelope);
    void handleCommand(const IpcEnvelope &envelope);

signals:
    void clientConnected();
    void clientDisconnected();
    void shutdownRequested();

private slots:
    void onNewConnection();
    void onDisconnected();

private:
    QLocalServer *m_server = nullptr;
    QPointer<QLocalSocket> m_client;
    IpcChannel *m_channel = nullptr;
    QString m_serverName;
    qint64 m_parentProcessId;
    QPointer<QObject> m_worker;
};
