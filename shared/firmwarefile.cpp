/*
 * Cuts a firmware image into its chain of records, reads the version, part and model from fixed
 * offsets, and turns the records into zero-padded report packets. The list parse returns is the
 * input of the other functions; headerPart and headerModel index into record 0 without checking
 * its length, relying on parse having made it 11 bytes long.
 */
#include "firmwarefile.h"

namespace FirmwareFile {

namespace {

int lengthField(const QByteArray &data, qsizetype at)
{
    return quint8(data[at + 1]) | (quint8(data[at + 2]) << 8);
}

} // namespace

QList<QByteArray> parse(const QByteArray &file)
{
    if (file.size() < kHeaderLength || lengthField(file, 0) != kHeaderLength)
        return {};
    QList<QByteArray> records{file.left(kHeaderLength)};
    qsizetype at = kHeaderLength;
    while (at < file.size()) {
        if (file.size() - at < kMinimumRecordLength)
            return {};
        const int length = lengthField(file, at);
        // The minimum also keeps the loop moving, since a length of 0 would leave at where it is.
        if (length < kMinimumRecordLength || length > file.size() - at)
            return {};
        records.append(file.mid(at, length));
        at += length;
    }
    return records;
}

QString versionText(const QList<QByteArray> &records)
{
    if (records.size() < 2 || records[1].size() <= kVersionOffset + 2)
        return {};
    const QByteArray &record = records[1];
    return QStringLiteral("V%1.%2.%3")
        .arg(int(qint8(record[kVersionOffset])))
        .arg(int(qint8(record[kVersionOffset + 1])))
        .arg(int(qint8(record[kVersionOffset + 2])));
}

int headerPart(const QList<QByteArray> &records)
{
    return records.isEmpty() ? -1 : quint8(records[0][kHeaderPartOffset]);
}

int headerModel(const QList<QByteArray> &records)
{
    return records.isEmpty() ? -1 : quint8(records[0][kHeaderModelOffset]);
}

QList<QByteArray> packets(const QList<QByteArray> &records, int dataBytes)
{
    QList<QByteArray> list;
    if (records.isEmpty() || dataBytes <= 0)
        return list;
    QByteArray header = records[0].left(dataBytes);
    header.resize(dataBytes, '\0');
    list.append(kReportId + header);
    for (qsizetype r = 1; r < records.size(); ++r) {
        QByteArray record = records[r];
        // Rounds up: with 64 data bytes, a 65-byte record becomes (65 + 63) / 64 * 64 = 128 bytes,
        // two packets.
        record.resize((record.size() + dataBytes - 1) / dataBytes * dataBytes, '\0');
        for (qsizetype at = 0; at < record.size(); at += dataBytes)
            list.append(kReportId + record.mid(at, dataBytes));
    }
    return list;
}

} // namespace FirmwareFile
