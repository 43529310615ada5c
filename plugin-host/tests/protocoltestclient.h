/*
 * Puts an IpcChannel on a local socket so that a test can talk to a server and check the replies
 * later. connectTo() comes first, as it hooks up the recording and starts the clock; messages then
 * collect in one list, which the lookup methods scan.
 */
#pragma once

// A client of the plug-in host's protocol over a real local socket: records every message with
// its arrival time since the connection, sends anything, also raw bytes.
#include "ipcchannel.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPair>

#include <algorithm>

class TestClient
{
public:
    bool connectTo(const QString &name)
    {
        // Set before connecting, so that no early message is missed; a second call would record
        // each message twice.
        QObject::connect(&m_channel, &IpcChannel::messageReceived, &m_channel,
                         [this](const IpcEnvelope &envelope) { received.append({envelope, clock.elapsed()}); });
        m_socket.connectToServer(name);
        clock.start();
        return m_socket.waitForConnected(2000);
    }
    void send(quint32 type, quint64 id = 100, const QByteArray &payload = QByteArray())
    {
        m_channel.send(IpcEnvelope{type, id, payload});
    }
    void writeRaw(const QByteArray &bytes)
    {
        // Goes past the channel, so the bytes need not form a whole message.
        m_socket.write(bytes);
        m_socket.flush();
    }
    void leave() { m_socket.disconnectFromServer(); }
    bool connected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    int indexOf(quint32 type) const
    {
        for (int i = 0; i < received.size(); ++i) {
            if (received[i].first.type == type)
                return i;
        }
        return -1;
    }
    int count(quint32 type) const
    {
        return int(std::count_if(received.begin(), received.end(), [type](const auto &r) { return r.first.type == type; }));
    }
    QList<IpcEnvelope> ofType(quint32 type) const
    {
        QList<IpcEnvelope> found;
        for (const auto &r : received)
            if (r.first.type == type)
                found.append(r.first);
        return found;
    }

    QList<QPair<IpcEnvelope, qint64>> received;
    QElapsedTimer clock;

private:
    QLocalSocket m_socket;
    // Declared after the socket it points to, so it is destroyed first.
    IpcChannel m_channel{&m_socket};
};
