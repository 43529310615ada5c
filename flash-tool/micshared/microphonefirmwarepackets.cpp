#include "microphonefirmwarepackets.h"

namespace KavroFirmwareUpdata {

namespace {

constexpr int kDataBytes = 63;
constexpr char kReportId = 0x4B;

} // namespace

QList<QByteArray> microphoneFirmwarePackets(const QList<QByteArray> &records)
{
    QList<QByteArray> packets;
    if (records.isEmpty())
        return packets;
    QByteArray header(kDataBytes, '\0');
    header.replace(0, qMin<qsizetype>(records[0].size(), kDataBytes), records[0].left(kDataBytes));
    packets.append(kReportId + header);
    for (qsizetype r = 1; r < records.size(); ++r) {
        QByteArray record = records[r];
        record.resize((record.size() + kDataBytes - 1) / kDataBytes * kDataBytes, '\0');
        for (qsizetype at = 0; at < record.size(); at += kDataBytes)
            packets.append(kReportId + record.mid(at, kDataBytes));
    }
    return packets;
}

} // namespace KavroFirmwareUpdata
