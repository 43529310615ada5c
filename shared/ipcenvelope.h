#pragma once

#include <QByteArray>
#include <QtGlobal>

// One message between the main application and a service process: a type of the peer's
// message set, an id pairing a request with its answer, and the message record.
// Serialised with QDataStream version Qt_6_0, big-endian:
//   type (u32) | requestId (u64) | payload (u32 length, 0xFFFFFFFF when null, then the bytes)
struct IpcEnvelope
{
    quint32 type = 0;
    quint64 requestId = 0;
    QByteArray payload; // null when the message has none

    QByteArray encode() const;
    // Reads type, requestId and payload in order; a body cut short leaves the missing
    // fields 0 or empty (the message sets decide what that means).
    static IpcEnvelope decode(const QByteArray &body);
};
