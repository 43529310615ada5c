// Fuzz target: any bytes as an MCU firmware image. Either no records, or records that cover the
// file exactly with their own length fields, a header of 11 bytes, and packets of 65 bytes whose
// count follows from the records.
#include "firmwarefile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> records = FirmwareFile::parse(file);
    if (records.isEmpty())
        return FirmwareFile::headerPart(records) == -1 && FirmwareFile::headerModel(records) == -1 ? 0 : (std::abort(), 0);
    if (records[0].size() != FirmwareFile::kHeaderLength)
        std::abort();
    QByteArray joined;
    qsizetype expectedPackets = 1;
    for (const QByteArray &record : records) {
        if (record.size() < FirmwareFile::kMinimumRecordLength
            || (quint8(record[1]) | (quint8(record[2]) << 8)) != record.size())
            std::abort();
        joined += record;
    }
    if (joined != file)
        std::abort();
    for (qsizetype r = 1; r < records.size(); ++r)
        expectedPackets += (records[r].size() + 63) / 64;
    const QList<QByteArray> packets = FirmwareFile::packets(records);
    if (packets.size() != expectedPackets)
        std::abort();
    for (const QByteArray &packet : packets) {
        if (packet.size() != 65 || packet[0] != FirmwareFile::kReportId)
            std::abort();
    }
    FirmwareFile::versionText(records);
    // the target the header names is its own bytes 3 and 4
    if (FirmwareFile::headerPart(records) != quint8(file[FirmwareFile::kHeaderPartOffset])
        || FirmwareFile::headerModel(records) != quint8(file[FirmwareFile::kHeaderModelOffset]))
        std::abort();
    return 0;
}
