#pragma once

#include "ipcframe.h"

#include <QObject>
#include <QLocalSocket>
#include <QPointer>

class QLocalSocket;

// Frames over one local-socket connection: sends envelopes and emits each received one.
// The socket is not owned. A slot of messageReceived may close the socket or delete this
// channel (use deleteLater for the socket); the pass then stops.
class IpcChannel : public QObject
{
    Q_OBJECT
public:
    explicit IpcChannel(QLocalSocket *socket, QObject *parent = nullptr);

    QLocalSocket *socket() const { return m_socket; }

    // Only while the socket is connected; returns false otherwise or when the write fails.
    bool send(const IpcEnvelope &envelope);

signals:
    void messageReceived(const IpcEnvelope &envelope);
    // A frame longer than the cap arrived; the connection has been dropped.
    void frameRejected();

private:
    void onReadyRead();

    QPointer<QLocalSocket> m_socket;
    IpcFrameReader m_reader;
};
