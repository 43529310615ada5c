/*
 * Converts an envelope to bytes and back; both directions must keep the same field order and
 * stream version.
 */
#include "ipcenvelope.h"

#include <QDataStream>
#include <QIODevice>

QByteArray IpcEnvelope::encode() const
{
    QByteArray out;
    // Type, id and length take 4 + 8 + 4 bytes.
    out.reserve(16 + (payload.isNull() ? 0 : payload.size()));
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << type << requestId << payload;
    return out;
}

IpcEnvelope IpcEnvelope::decode(const QByteArray &body)
{
    IpcEnvelope envelope;
    QDataStream stream(body);
    stream.setVersion(QDataStream::Qt_6_0);
    stream >> envelope.type >> envelope.requestId >> envelope.payload;
    return envelope;
}
