/*
 * Builds the panels' parameter requests and picks the fields out of the replies. Building is
 * handed to ParameterFrame, whose figures the static_assert ties to the ones here, while the reply
 * readers work on the bytes directly and check the length before they touch them. Nothing is kept
 * between calls.
 */
#include "controlframe.h"

#include "parameterframe.h"

namespace VelmorixCustomLibrary {

namespace {

using ParameterFrame::wordAt;

// the panels' names for the shared frame's figures
static_assert(ControlFrame::kFrameSize == ParameterFrame::kFrameSize && ControlFrame::kReportId == ParameterFrame::kReportId
              && ControlFrame::kMarker == ParameterFrame::kMarker && ControlFrame::kOverhead == ParameterFrame::kOverhead
              && ControlFrame::kMaxPayload == ParameterFrame::kMaxPayload);

} // namespace

void ControlFrame::appendWord(QByteArray &bytes, quint16 value)
{
    ParameterFrame::appendWord(bytes, value);
}

QByteArray ControlFrame::build(ControlCommand command, const QByteArray &payload, LengthField lengthField)
{
    return ParameterFrame::build(quint8(command), payload,
                                 lengthField == LengthField::Word ? ParameterFrame::LengthField::Word
                                                                  : ParameterFrame::LengthField::LowByte);
}

bool ControlFrame::isReadableReply(const QByteArray &reply)
{
    return reply.size() >= 6 && quint8(reply[5]) != kDiscardedReplyByte5;
}

int ControlFrame::replyCommand(const QByteArray &reply)
{
    return isReadableReply(reply) ? quint8(reply[4]) : -1;
}

QList<QPair<quint16, quint16>> ControlFrame::randomReadPairs(const QByteArray &reply)
{
    QList<QPair<quint16, quint16>> pairs;
    if (reply.size() < 2)
        return pairs;
    // A length byte of 15 gives (15 - 7) / 4 = 2 pairs; one below 7 gives zero or less, so the
    // loop does not run.
    const int count = (int(quint8(reply[1])) - kOverhead) / 4;
    // A pair is read only when its four bytes lie inside the reply, whatever count the reply
    // announces.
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
    // A count larger than the reply can hold shortens the list: 64 bytes end after 27 values.
    for (int i = 0; i < count && 9 + 2 * i + 2 <= reply.size(); ++i)
        values.append(wordAt(reply, 9 + 2 * i));
    return values;
}

} // namespace VelmorixCustomLibrary
