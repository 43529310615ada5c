#pragma once

// A test client of the session service: frames in and out over its local socket.
#include "audiosessionprotocol.h"
#include "ipcframe.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTest>

class Client
{
public:
    bool connectTo(const QString &name, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            socket.connectToServer(name);
            if (socket.waitForConnected(500))
                return true;
            socket.abort();
            QTest::qWait(20);
        }
        return false;
    }
    void sendBytes(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
    }
    void send(const IpcEnvelope &envelope) { sendBytes(IpcFrame::frame(envelope)); }
    // Reads until count messages have arrived or the time is up.
    bool waitFor(int count, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (received.size() < count && timer.elapsed() < timeoutMs) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
                continue;
            reader.feed(socket.readAll(), [this](const IpcEnvelope &e) { received.append(e); });
        }
        return received.size() >= count;
    }
    // Whether the service closed the connection within the time.
    bool waitForClose(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < timeoutMs)
            socket.waitForReadyRead(50);
        return socket.state() != QLocalSocket::ConnectedState;
    }

    QLocalSocket socket;
    IpcFrameReader reader;
    QList<IpcEnvelope> received;
};
