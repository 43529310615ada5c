#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The MCU firmware image: records laid back to back, each with its total length (bytes 0-2
// included) little-endian in bytes 1-2. Record 0 is the 11-byte header; record 1 holds the
// version at its bytes 77..79. The parser is strict: the header's length field must be 11, every
// record at least 3 bytes long and within the file, and the chain must end exactly at the file's
// end; anything else yields no records. A header alone is a valid image.
namespace FirmwareFile {

// No image of the parts comes near this size; a larger file is not read as one.
constexpr qint64 kMaxImageBytes = 4 * 1024 * 1024;

constexpr int kHeaderLength = 11;
constexpr int kMinimumRecordLength = 3;
constexpr int kVersionOffset = 77;
constexpr int kPacketDataBytes = 64;
constexpr char kReportId = 0x4B;

// the records, or none when the file is empty or malformed
QList<QByteArray> parse(const QByteArray &file);

// "V" and bytes 77, 78, 79 of record 1, each read as a signed byte; empty without such a record
QString versionText(const QList<QByteArray> &records);

// What the header (record 0) says the image is for: the part at byte 3 (0 PC, 1 OTG) and the
// model at byte 4 (0 N6, 1 N5); -1 without a header.
constexpr int kHeaderPartOffset = 3;
constexpr int kHeaderModelOffset = 4;
constexpr int kPartPc = 0;
constexpr int kPartOtg = 1;
constexpr int kModelN6 = 0;
constexpr int kModelN5 = 1;
int headerPart(const QList<QByteArray> &records);
int headerModel(const QList<QByteArray> &records);

// The HID packets of the transfer, the report id and dataBytes of data each: packet 0 is the
// header cut or filled up with zeros to dataBytes, then each later record filled up with zeros
// to a multiple of dataBytes and cut into pieces of that size. The interface takes 64 data bytes
// a packet (65-byte reports), the microphones 63.
QList<QByteArray> packets(const QList<QByteArray> &records, int dataBytes = kPacketDataBytes);

} // namespace FirmwareFile
