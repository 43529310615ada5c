/*
 * Joins a local socket to the frame reader: readyRead drains the socket into the reader, which
 * emits one message per complete frame. A disconnect clears the partial frame, so a later
 * connection on the same socket starts at a frame boundary.
 */
#include "ipcchannel.h"

#include <QLocalSocket>
#include <QLoggingCategory>

IpcChannel::IpcChannel(QLocalSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    connect(socket, &QLocalSocket::readyRead, this, &IpcChannel::onReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, [this] { m_reader.reset(); });
}

bool IpcChannel::send(const IpcEnvelope &envelope)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    return IpcFrame::send(m_socket, envelope);
}

void IpcChannel::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    const QPointer<IpcChannel> self(this);
    const auto status = m_reader.feed(bytes, [this](const IpcEnvelope &envelope) {
        emit messageReceived(envelope);
    });
    // self comes first: after a slot has deleted this channel, no member may be touched.
    if (!self || status != IpcFrameReader::Status::TooLong)
        return;
    qWarning() << "[IpcChannel] frame above" << IpcFrame::kMaxBodyBytes << "bytes, dropping the connection";
    if (m_socket)
        m_socket->abort();
    emit frameRejected();
}
