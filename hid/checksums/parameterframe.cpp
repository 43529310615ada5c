/*
 * Packs a command and its payload into one 65-byte report: build appends the fields in order, then
 * frameChecksum over them, then the padding, and wordAt reads back what appendWord writes.
 */
#include "parameterframe.h"

#include "framechecksum.h"

namespace ParameterFrame {

void appendWord(QByteArray &bytes, uint16_t value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

uint16_t wordAt(const QByteArray &bytes, int offset)
{
    // The uint8_t casts stop sign extension: bytes 0x34, 0x92 give 0x9234.
    return uint16_t(uint8_t(bytes[offset]) | (uint8_t(bytes[offset + 1]) << 8));
}

QByteArray build(uint8_t command, const QByteArray &payload, LengthField lengthField, uint8_t reportId)
{
    QByteArray frame;
    frame.reserve(kFrameSize);
    frame.append(char(reportId));
    frame.append(char(kMarker));
    const int length = int(payload.size()) + kOverhead;
    if (lengthField == LengthField::Word) {
        appendWord(frame, uint16_t(length));
    } else {
        frame.append(char(length & 0xFF));
        frame.append('\0');
    }
    frame.append('\0');
    frame.append(char(command));
    frame.append(payload);
    // Added before the padding so that it follows the payload directly: 4 payload bytes put it at
    // bytes 10 and 11, and the 57 of kMaxPayload at 63 and 64.
    appendWord(frame, frameChecksum(reinterpret_cast<const unsigned char *>(frame.constData()),
                                    unsigned(frame.size())));
    frame.resize(kFrameSize, '\0');
    return frame;
}

} // namespace ParameterFrame
