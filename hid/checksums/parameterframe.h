#pragma once

// The device's parameter request frame, built by Parlox's device layer and by the panels'
// control messages. Not exported: both libraries link it statically.

#include <QByteArray>

#include <cstdint>

namespace ParameterFrame {

constexpr int kFrameSize = 65;
constexpr uint8_t kReportId = 0x51;
constexpr uint8_t kMarker = 0xC4;
constexpr int kPayloadOffset = 6;
constexpr int kOverhead = 7;    // marker, length, 0x00, command and the checksum
constexpr int kMaxPayload = 57; // what is left of 64 bytes after the overhead

// length as a 16-bit field, or in byte 2 only (byte 3 stays 0)
enum class LengthField { Word, LowByte };

// report id, marker, length (payload + 7), 0x00, command, payload, then the 16-bit negated
// byte sum of bytes 1 .. payload end, low byte first; zero-filled to a full report. The flashing
// tool's frames have the report id 0x4B.
QByteArray build(uint8_t command, const QByteArray &payload, LengthField lengthField = LengthField::Word,
                 uint8_t reportId = kReportId);
// 16-bit fields go low byte first
void appendWord(QByteArray &bytes, uint16_t value);
uint16_t wordAt(const QByteArray &bytes, int offset);

} // namespace ParameterFrame
