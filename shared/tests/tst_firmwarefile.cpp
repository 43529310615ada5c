/*
 * Checks how a firmware image is split into records, cut into fixed-size packets and searched for
 * a version. Small builders make valid images in memory, and the tables damage them in one place
 * at a time. The packet and version tests take their records from parse, so a fault in parsing can
 * fail them as well.
 */
#include "firmwarefile.h"

#include <QTest>

namespace {

// Builds a record whose length field counts the whole record, marker and length bytes included,
// low byte first. A length of 100 is stored as 64 00 in hex. Three bytes are written by index, so
// the length must be at least 3.
QByteArray record(int length, char fill = 0x11)
{
    QByteArray bytes(length, fill);
    bytes[0] = char(0xA5);
    bytes[1] = char(length & 0xFF);
    bytes[2] = char(length >> 8);
    return bytes;
}

// The result has 11 bytes whatever length is passed in, so a wrong value makes only the field
// disagree with the data.
QByteArray header(int lengthField = 11)
{
    QByteArray bytes(11, '\0');
    bytes[0] = 0x01;
    bytes[1] = char(lengthField & 0xFF);
    bytes[2] = char(lengthField >> 8);
    bytes[3] = 0x07;
    return bytes;
}

// Changes its own copy of the record, which must have at least 80 bytes because index 79 is
// written.
QByteArray withVersion(QByteArray record1, quint8 major, quint8 minor, quint8 patch)
{
    record1[77] = char(major);
    record1[78] = char(minor);
    record1[79] = char(patch);
    return record1;
}

} // namespace

class TstFirmwareFile : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void packets_data();
    void packets();
    void version_data();
    void version();
};

void TstFirmwareFile::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    // An empty list stands both for rejected data and for an empty file, as the parser returns no
    // records in either case.
    QTest::addColumn<QList<int>>("lengths"); // empty: rejected

    QTest::newRow("empty file") << QByteArray() << QList<int>{};
    QTest::newRow("header only") << header() << QList<int>{11};
    QTest::newRow("header and three records") << header() + record(100) + record(64) + record(65)
                                              << QList<int>{11, 100, 64, 65};
    QTest::newRow("shorter than a header") << header().left(10) << QList<int>{};
    QTest::newRow("header length 12") << header(12) + record(20) << QList<int>{};
    QTest::newRow("header length 10") << header(10) + record(20) << QList<int>{};
    QTest::newRow("a zero record length") << header() + record(20) + QByteArray::fromHex("A50000") << QList<int>{};
    QTest::newRow("a record length of 2") << header() + QByteArray::fromHex("A50200") << QList<int>{};
    // The record claims 64 bytes but only 40 are present. The whole file is rejected, including
    // the header that was read correctly before it.
    QTest::newRow("a chain past the end") << header() + record(64).left(40) << QList<int>{};
    QTest::newRow("two bytes left over") << header() + record(20) + QByteArray::fromHex("A5") + QByteArray(1, 0)
                                         << QList<int>{};
    // 65535 is the largest value that fits in the two length bytes.
    QTest::newRow("the longest record") << header() + record(0xFFFF) << QList<int>{11, 0xFFFF};
}

void TstFirmwareFile::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, lengths);
    const QList<QByteArray> records = FirmwareFile::parse(file);
    QList<int> seen;
    QByteArray joined;
    for (const QByteArray &r : records) {
        seen.append(int(r.size()));
        joined += r;
    }
    QCOMPARE(seen, lengths);
    // Joining the records must give back the file byte for byte, so matching sizes alone are not
    // enough.
    if (!lengths.isEmpty())
        QCOMPARE(joined, file);
}

void TstFirmwareFile::packets_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray h = header();
    // A packet is one leading byte and 64 bytes of data. The header fills 11 of them, so 53 zeros
    // follow.
    QTest::newRow("an 11-byte record: one packet") << h
                                                   << QList<QByteArray>{char(0x4B) + h + QByteArray(53, '\0')};
    const QByteArray r64 = record(64, 0x22);
    QTest::newRow("a 64-byte record: one packet, nothing added")
        << h + r64 << QList<QByteArray>{char(0x4B) + h + QByteArray(53, '\0'), char(0x4B) + r64};
    const QByteArray r65 = record(65, 0x33);
    QTest::newRow("a 65-byte record: two packets")
        << h + r65
        << QList<QByteArray>{char(0x4B) + h + QByteArray(53, '\0'), char(0x4B) + r65.left(64),
                             char(0x4B) + r65.mid(64) + QByteArray(63, '\0')};
    QTest::newRow("no records: no packets") << QByteArray() << QList<QByteArray>{};
}

void TstFirmwareFile::packets()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(FirmwareFile::packets(FirmwareFile::parse(file)), expected);
}

void TstFirmwareFile::version_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("version");
    QTest::newRow("record 1 of 80 bytes") << header() + withVersion(record(80), 1, 2, 3) << QStringLiteral("V1.2.3");
    // The bytes are shown as signed numbers: FF becomes -1 and 80 becomes -128.
    QTest::newRow("bytes read as signed") << header() + withVersion(record(120), 0xFF, 0x80, 12)
                                          << QStringLiteral("V-1.-128.12");
    // With 79 bytes the last index is 78, so the third number is missing and no partial version is
    // given.
    QTest::newRow("record 1 of 79 bytes: none") << header() + record(79) << QString();
    QTest::newRow("header only: none") << header() << QString();
}

void TstFirmwareFile::version()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, version);
    QCOMPARE(FirmwareFile::versionText(FirmwareFile::parse(file)), version);
}

QTEST_MAIN(TstFirmwareFile)
#include "tst_firmwarefile.moc"
