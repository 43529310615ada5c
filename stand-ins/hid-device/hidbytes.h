/*
 * Reads, overwrites and appends 16-bit values, low byte first; callers ensure that both bytes
 * exist.
 */
#pragma once

#include <QByteArray>

// Little-endian 16-bit fields of HID reports.
namespace HidBytes {

inline quint16 word(const QByteArray &bytes, int offset)
{
    // Without the quint8 casts a byte such as 0x80 could sign-extend over the high half; 80 01
    // gives 0x0180.
    return quint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8));
}

inline void putWord(QByteArray &bytes, int offset, quint16 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

inline void appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

} // namespace HidBytes
