#pragma once

#include <QByteArray>
#include <QList>

namespace KavroFirmwareUpdata {

// The microphones' firmware packets, 64 bytes each (0x4B and 63 data bytes; the writer adds
// the report's last zero): packet 0 the header record in 63 zero bytes, then every further
// record filled up with zeros to a multiple of 63 bytes and cut into 63-byte pieces.
QList<QByteArray> microphoneFirmwarePackets(const QList<QByteArray> &records);

} // namespace KavroFirmwareUpdata
