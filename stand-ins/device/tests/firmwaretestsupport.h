#pragma once

// Helpers of the firmware tests: the flashing tool's packets and frames, and the device's answers.

#include "firmwareimage.h"

#include <QByteArray>
#include <QList>

namespace FirmwareTestSupport {

// an image cut as the flashing tool cuts it: packet 0 the header, then each record from record 1
// on filled up to 64-byte pieces, each packet with the report id 0x4B in front
inline QList<QByteArray> toolPackets(const QByteArray &image)
{
    const FirmwareImage parsed(image);
    QList<QByteArray> packets;
    QByteArray header = image.left(FirmwareImage::kHeaderLength);
    header.resize(64, '\0');
    packets.append(char(0x4B) + header);
    for (qsizetype r = 1; r < parsed.records().size(); ++r) {
        QByteArray record = parsed.records()[r];
        record.resize((record.size() + 63) / 64 * 64, '\0');
        for (qsizetype at = 0; at < record.size(); at += 64)
            packets.append(char(0x4B) + record.mid(at, 64));
    }
    return packets;
}

// A microphone image cut as the model windows cut it: packet 0 the 11-byte header, then each
// record zero-padded to a multiple of 63 bytes; each packet 0x4B and 63 payload bytes, filled
// with zeros up to packetBytes (the 65-byte report's last byte is a zero).
inline QList<QByteArray> microphonePackets(const QByteArray &image, int packetBytes = 65)
{
    constexpr int kPayloadBytes = 63;
    const FirmwareImage parsed(image);
    QList<QByteArray> packets;
    const auto packet = [packetBytes](const QByteArray &payload) {
        QByteArray report = char(0x4B) + payload;
        report.resize(packetBytes, '\0');
        return report;
    };
    packets.append(packet(image.left(FirmwareImage::kHeaderLength)));
    for (qsizetype r = 1; r < parsed.records().size(); ++r) {
        QByteArray record = parsed.records()[r];
        record.resize((record.size() + kPayloadBytes - 1) / kPayloadBytes * kPayloadBytes, '\0');
        for (qsizetype at = 0; at < record.size(); at += kPayloadBytes)
            packets.append(packet(record.mid(at, kPayloadBytes)));
    }
    return packets;
}

// the frames as the tool writes them (12 bytes), filled up to the report length as hidapi does
inline QByteArray fullReport(const QByteArray &frame)
{
    QByteArray report = frame;
    report.resize(65, '\0');
    return report;
}

// a 0x51 frame of the main application from its bytes after the marker, closed by its checksum
inline QByteArray controlFrame(const QByteArray &bodyAfterMarker)
{
    QByteArray frame = QByteArray::fromHex("51C4") + bodyAfterMarker;
    quint32 sum = 0;
    for (int i = 1; i < frame.size(); ++i)
        sum += quint8(frame[i]);
    const quint16 c = quint16(0x10000 - (sum & 0xFFFF));
    frame.append(char(c & 0xFF)).append(char(c >> 8));
    return fullReport(frame);
}

// a continuous read of three registers from start (a version)
inline QByteArray versionRead(quint16 start)
{
    QByteArray body = QByteArray::fromHex("0B000006");
    body.append(char(start & 0xFF)).append(char(start >> 8)).append(char(3)).append(char(0));
    return controlFrame(body);
}

inline QByteArray resetFrame() { return fullReport(QByteArray::fromHex("00C40B0000030810 0000DAFF")); }

inline bool isAnswer(const QByteArray &report)
{
    return report.size() >= 12 && quint8(report[0]) == 0x4B && quint8(report[4]) == 0 && quint8(report[5]) == 0x0A;
}

inline bool isStatus(const QByteArray &report)
{
    return report.size() >= 12 && quint8(report[0]) == 0x4B && quint8(report[4]) == 0x0B;
}

// the packet an answer names
inline int answeredPacket(const QByteArray &report)
{
    return quint8(report[8]) | (quint8(report[9]) << 8);
}

// the checksum of bytes 1 to 9, as the tool checks a reply
inline bool checksumHolds(const QByteArray &report)
{
    quint32 sum = 0;
    for (int i = 1; i <= 9; ++i)
        sum += quint8(report[i]);
    const quint16 expected = quint16(0x10000 - (sum & 0xFFFF));
    return (quint8(report[10]) | (quint8(report[11]) << 8)) == expected;
}

} // namespace FirmwareTestSupport
