/*
 * Packs commands into frames of one fixed size and picks fields out of replies, with 16-bit values
 * stored low byte first. The reading methods check the reply's size before they touch a byte; a
 * reply that is too short gives -1, 0 or a shorter list.
 */
#include "controlframe.h"

#include "framechecksum.h"

namespace VelmorixCustomLibrary {

namespace {

// The caller makes sure that offset + 1 is inside the array. The bytes 0x34 0x12 give 0x1234; the
// casts keep a signed char from spreading its sign bit.
quint16 wordAt(const QByteArray &bytes, int offset)
{
    return quint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8));
}

} // namespace

void ControlFrame::appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

QByteArray ControlFrame::build(ControlCommand command, const QByteArray &payload, LengthField lengthField)
{
    QByteArray frame;
    frame.reserve(kFrameSize);
    frame.append(char(kReportId));
    frame.append(char(kMarker));
    // Counts the payload and the fixed overhead, not the padding added at the end.
    const int length = int(payload.size()) + kOverhead;
    if (lengthField == LengthField::Word) {
        appendWord(frame, quint16(length));
    } else {
        frame.append(char(length & 0xFF));
        frame.append('\0');
    }
    frame.append('\0');
    frame.append(char(command));
    frame.append(payload);
    // Covers all bytes written so far, so it has to come after the payload and before the padding.
    appendWord(frame, frameChecksum(reinterpret_cast<const unsigned char *>(frame.constData()),
                                    unsigned(frame.size())));
    // Fills up with zeros. The payload must leave room for header and checksum, since resize would
    // cut a longer frame.
    frame.resize(kFrameSize, '\0');
    return frame;
}

bool ControlFrame::isReadableReply(const QByteArray &reply)
{
    return reply.size() >= 6 && quint8(reply[5]) != kDiscardedReplyByte5;
}

int ControlFrame::replyCommand(const QByteArray &reply)
{
    // -1 cannot be mistaken for a command, as a byte gives 0 to 255.
    return isReadableReply(reply) ? quint8(reply[4]) : -1;
}

QList<QPair<quint16, quint16>> ControlFrame::randomReadPairs(const QByteArray &reply)
{
    QList<QPair<quint16, quint16>> pairs;
    if (reply.size() < 2)
        return pairs;
    // Each pair takes 4 bytes, so a length of kOverhead + 8 means two. The loop also stops at the
    // end of the data: the second pair needs 13 bytes, and a reply of 12 yields one.
    const int count = (int(quint8(reply[1])) - kOverhead) / 4;
    for (int i = 0; i < count && 5 + 4 * i + 4 <= reply.size(); ++i)
        pairs.append({wordAt(reply, 5 + 4 * i), wordAt(reply, 7 + 4 * i)});
    return pairs;
}

quint16 ControlFrame::continuousStartId(const QByteArray &reply)
{
    return reply.size() >= 7 ? wordAt(reply, 5) : 0;
}

QList<quint16> ControlFrame::continuousValues(const QByteArray &reply, int count)
{
    QList<quint16> values;
    for (int i = 0; i < count && 9 + 2 * i + 2 <= reply.size(); ++i)
        values.append(wordAt(reply, 9 + 2 * i));
    return values;
}

} // namespace VelmorixCustomLibrary
