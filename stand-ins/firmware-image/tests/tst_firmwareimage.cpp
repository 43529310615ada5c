/*
 * Checks FirmwareImage from both ends: images from build() must parse back to the arguments they
 * were made from, and damaged or misshapen ones must be turned down. Each test function runs once
 * per row of the table that its _data function fills. Two kinds of failure are kept apart:
 * verdicts() uses images whose record chain still parses, and malformedImages() breaks the chain
 * itself.
 */
#include "firmwareimage.h"

#include <QTest>

using Part = FirmwareImage::Part;
using Verdict = FirmwareImage::Verdict;

Q_DECLARE_METATYPE(FirmwareImage::Verdict)

namespace {

// the number of 64-byte packets the flashing tool cuts an image into
int packetCount(const FirmwareImage &image)
{
    // Record 0 counts as one packet; each later record starts a new packet and is rounded up, so
    // 80 bytes take (80 + 63) / 64 = 2.
    int packets = 1;
    for (qsizetype i = 1; i < image.records().size(); ++i)
        packets += int((image.records()[i].size() + 63) / 64);
    return packets;
}

} // namespace

class TstFirmwareImage : public QObject
{
    Q_OBJECT
private slots:
    void builtImagesParse_data();
    void builtImagesParse();
    void verdicts_data();
    void verdicts();
    void malformedImages_data();
    void malformedImages();
};

void TstFirmwareImage::builtImagesParse_data()
{
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("packets");
    QTest::newRow("the version record alone") << 0 << 300 << 2 << 3;
    QTest::newRow("records of 64 bytes fill their packets") << 128 << 64 << 4 << 5;
    // 300 would leave 2 bytes, too few for a record, so build() cuts 299 and 3; the packets are 1
    // + 2 + 5 + 1 = 9.
    QTest::newRow("a remainder of 2 bytes makes a record of 3") << 302 << 300 << 4 << 9;
    // 2000 bytes make six records of 300 and one of 200, 9 with the first two; the packets are 1 +
    // 2 + 6 * 5 + 4 = 37.
    QTest::newRow("the default image") << FirmwareImage::kDefaultBodyLength << FirmwareImage::kDefaultRecordLength
                                       << 9 << 37;
}

void TstFirmwareImage::builtImagesParse()
{
    QFETCH(int, bodyLength);
    QFETCH(int, recordLength);
    QFETCH(int, records);
    QFETCH(int, packets);
    const QByteArray bytes = FirmwareImage::build(Part::Otg, FirmwareImage::kModelN5, {1, 2, 3}, bodyLength, recordLength);
    QCOMPARE(bytes.size(), FirmwareImage::kHeaderLength + FirmwareImage::kFirstRecordLength + bodyLength);
    QCOMPARE(bytes.left(3), QByteArray::fromHex("01 0b00"));
    QCOMPARE(FirmwareImage::declaredLength(bytes), bytes.size());

    const FirmwareImage image(bytes);
    QVERIFY2(image.isValid(), qPrintable(image.problem()));
    QCOMPARE(image.records().size(), records);
    QCOMPARE(packetCount(image), packets);
    // The offset is written out here, so a changed kVersionOffset would fail this line even if
    // build() and the parser still agreed.
    QCOMPARE(image.records()[1].mid(77, 3), QByteArray::fromHex("010203"));
    QCOMPARE(image.version(), (FirmwareImage::Version{1, 2, 3}));
    QCOMPARE(image.version().toString(), QStringLiteral("1.2.3"));
    QCOMPARE(image.part(), Part::Otg);
    QCOMPARE(image.model(), FirmwareImage::kModelN5);
    QCOMPARE(image.verdictFor(Part::Otg, FirmwareImage::kModelN5), Verdict::Intact);
}

void TstFirmwareImage::verdicts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Verdict>("verdict");
    const QByteArray good = FirmwareImage::build(Part::Pc, FirmwareImage::kModelN6, {1, 1, 2});
    const auto changed = [&](int at, char value) {
        QByteArray bytes = good;
        bytes[at] = value;
        return bytes;
    };
    QTest::newRow("intact") << good << Verdict::Intact;
    QTest::newRow("meant for the OTG part")
        << FirmwareImage::build(Part::Otg, FirmwareImage::kModelN6, {1, 1, 2}) << Verdict::WrongTarget;
    QTest::newRow("meant for the N5")
        << FirmwareImage::build(Part::Pc, FirmwareImage::kModelN5, {1, 1, 2}) << Verdict::WrongTarget;
    // The body starts at 11 + 80 = 91 and its second record at 391, so offset 500 hits content and
    // no length field: the image still parses and only the CRC differs.
    QTest::newRow("a byte of the content changed") << changed(500, char(good[500] ^ 0x40)) << Verdict::Corrupt;
    QTest::newRow("the version changed") << changed(11 + 77, 9) << Verdict::Corrupt;
    QTest::newRow("the check value changed") << changed(8, char(good[8] ^ 1)) << Verdict::Corrupt;
    QTest::newRow("the declared length changed") << changed(5, char(good[5] + 1)) << Verdict::Corrupt;
    QTest::newRow("a corrupt image for another part is corrupt") << [] {
        QByteArray other = FirmwareImage::build(Part::Otg, FirmwareImage::kModelN6, {1, 1, 2});
        other[400] = char(other[400] ^ 1);
        return other;
    }() << Verdict::Corrupt;
}

void TstFirmwareImage::verdicts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Verdict, verdict);
    QCOMPARE(FirmwareImage(bytes).verdictFor(Part::Pc, FirmwareImage::kModelN6), verdict);
}

void TstFirmwareImage::malformedImages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = FirmwareImage::build(Part::Pc, FirmwareImage::kModelN6, {1, 1, 2}, 200, 100);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a header of 12 bytes") << [&] {
        QByteArray bytes = good;
        bytes[1] = 12;
        return bytes;
    }();
    QTest::newRow("cut off in the last record") << good.chopped(1);
    QTest::newRow("a byte beyond the last record") << good + '\0';
    QTest::newRow("a record of length 0") << [&] {
        QByteArray bytes = good;
        bytes[11 + 80 + 1] = 0;
        bytes[11 + 80 + 2] = 0;
        return bytes;
    }();
    // 79 bytes match the record's own length field, so the chain covers the image and only the
    // minimum of 80 rejects it.
    QTest::newRow("a version record of 79 bytes") << [] {
        QByteArray bytes = QByteArray::fromHex("010b00") + QByteArray(8, '\0');
        QByteArray first(79, '\0');
        first[1] = 79;
        return bytes + first;
    }();
}

void TstFirmwareImage::malformedImages()
{
    QFETCH(QByteArray, bytes);
    const FirmwareImage image(bytes);
    QVERIFY(!image.isValid());
    QVERIFY(!image.problem().isEmpty());
    // An image that fails to parse keeps the defaults Pc and 0, which are the very target asked
    // for here, so the verdict has to come from m_valid.
    QCOMPARE(image.verdictFor(Part::Pc, FirmwareImage::kModelN6), Verdict::Corrupt);
}

QTEST_APPLESS_MAIN(TstFirmwareImage)
#include "tst_firmwareimage.moc"
