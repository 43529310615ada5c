#pragma once

#include "controlframe_global.h"
#include "controlparameterid.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace VelmorixCustomLibrary {

// A parameter request: 65-byte output report 0x51, marker 0xC4, 16-bit length (payload + 7),
// 0x00, command, payload (16-bit fields, low byte first), then the 16-bit negated byte sum of
// bytes 1 .. payload end, low byte first; zero to the end. A reply is the same layout without
// the report id (64 bytes, marker at 0).
class VELMORIXCONTROLFRAME_EXPORT ControlFrame
{
public:
    static constexpr int kFrameSize = 65;
    static constexpr int kReplySize = 64;
    static constexpr quint8 kReportId = 0x51;
    static constexpr quint8 kMarker = 0xC4;
    static constexpr int kOverhead = 7;     // length field: payload size + this
    static constexpr int kMaxPayload = 57;  // 14 write pairs, 28 read ids or 26 written values
    static constexpr quint8 kDiscardedReplyByte5 = 2;

    // length as a 16-bit field, or in byte 2 only (the list builders' way; byte 3 stays 0)
    enum class LengthField { Word, LowByte };

    static QByteArray build(ControlCommand command, const QByteArray &payload,
                            LengthField lengthField = LengthField::Word);
    static void appendWord(QByteArray &bytes, quint16 value);

    // Replies, by the rule the panels follow: shorter than 6 bytes, or byte 5 equal to 2, is
    // not read; byte 4 is the command.
    static bool isReadableReply(const QByteArray &reply);
    static int replyCommand(const QByteArray &reply); // -1 when not readable
    // (byte 1 - 7) / 4 pairs from byte 5 of a random-read reply
    static QList<QPair<quint16, quint16>> randomReadPairs(const QByteArray &reply);
    // start id at 5-6, count at 7-8, values from 9 of a continuous-read reply
    static quint16 continuousStartId(const QByteArray &reply);
    static QList<quint16> continuousValues(const QByteArray &reply, int count);
};

} // namespace VelmorixCustomLibrary
