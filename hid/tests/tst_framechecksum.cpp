/*
 * Checks three checksum algorithms, each through the dispatcher checksumByType and through its own
 * function, so that both must give the same expected value. Further cases hold parts of the CRC-8
 * table against one-byte results, fix what a null buffer gives, and compare frame sums of longer
 * buffers with sums worked out separately. The cases share no state, so their order does not
 * matter.
 */
#include "framechecksum.h"

#include <QTest>

class TstFrameChecksum : public QObject
{
    Q_OBJECT
private slots:
    void checksums_data();
    void checksums();
    void crc8TableRows_data();
    void crc8TableRows();
    void nullBuffers();
    void longBufferSumMatchesByteSum();
};

namespace {
// The pointer belongs to b and is valid only while b lives unchanged. An empty QByteArray still
// gives a non-null pointer, so the empty rows test length 0, not a null buffer.
const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
}

void TstFrameChecksum::checksums_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("type");
    QTest::addColumn<uint>("expected");

    const QByteArray readFrame = QByteArray::fromHex("51C4090000044720");
    // 0x62 + 0x63 = 0xC5, and 0x10000 - 0xC5 = 0xFF3B; counting the 0x61 as well would give
    // 0xFEDA.
    QTest::newRow("frame sum of abc skips byte 0") << QByteArray("abc") << uint(ChecksumFrameSum) << 0xFF3Bu;
    QTest::newRow("frame sum of a one-parameter read frame") << readFrame << uint(ChecksumFrameSum) << 0xFEC8u;
    QTest::newRow("frame sum of one byte is 0") << QByteArray("\x51", 1) << uint(ChecksumFrameSum) << 0u;
    QTest::newRow("frame sum of nothing is 0") << QByteArray() << uint(ChecksumFrameSum) << 0u;
    // The sum is subtracted from 0x10000, which for a zero sum needs 17 bits; the result must be
    // cut to 16.
    QTest::newRow("frame sum of zeros is 0, not 65536") << QByteArray(8, '\0') << uint(ChecksumFrameSum) << 0u;
    QTest::newRow("crc8 of abc") << QByteArray("abc") << uint(ChecksumCrc8) << 0xB9u;
    QTest::newRow("crc8 of nothing") << QByteArray() << uint(ChecksumCrc8) << 0xFFu;
    QTest::newRow("crc32 of nothing") << QByteArray() << uint(ChecksumCrc32) << 0u;
    QTest::newRow("crc32 check string") << QByteArray("123456789") << uint(ChecksumCrc32) << 0xCBF43926u;
    QTest::newRow("unknown type 3") << QByteArray("abc") << 3u << 0xFFFFFFFFu;
}

void TstFrameChecksum::checksums()
{
    QFETCH(QByteArray, data);
    QFETCH(uint, type);
    QFETCH(uint, expected);
    const auto length = unsigned(data.size());
    QCOMPARE(checksumByType(bytes(data), length, type), expected);
    switch (type) {
    case ChecksumFrameSum: QCOMPARE(uint(frameChecksum(bytes(data), length)), expected); break;
    case ChecksumCrc8: QCOMPARE(uint(crc8Table(bytes(data), int(length))), expected); break;
    case ChecksumCrc32: QCOMPARE(crc32Checksum(bytes(data), length), expected); break;
    // An unknown type has no function of its own, so only the dispatcher's result is checked.
    default: break;
    }
}

void TstFrameChecksum::crc8TableRows_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("entries 0 to 15") << 0 << QByteArray::fromHex("00316253C4F5A69788B9EADB4C7D2E1F");
    QTest::newRow("entries 16 to 31") << 16 << QByteArray::fromHex("21104372E5D487B6A998CBFA6D5C0F3E");
    QTest::newRow("entries 240 to 255") << 240 << QByteArray::fromHex("78491A2BBC8DDEEFF0C192A334055667");
}

void TstFrameChecksum::crc8TableRows()
{
    // one byte b from a zero register gives T[b], complemented
    QFETCH(int, first);
    QFETCH(QByteArray, row);
    for (int i = 0; i < row.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(first + i);
        // For b = 0x01 the function returns 0xCE, and the XOR undoes the complement: 0x31, the
        // row's second entry.
        QCOMPARE(int(crc8Table(&b, 1) ^ 0xFF), int(quint8(row[i])));
    }
}

void TstFrameChecksum::nullBuffers()
{
    // Null with length 5 gives 0, unlike the 0xFF of an empty but non-null buffer.
    QCOMPARE(int(crc8Table(nullptr, 5)), 0);
    QCOMPARE(checksumByType(nullptr, 5, ChecksumCrc8), 0u);
    QCOMPARE(checksumByType(nullptr, 5, 7), 0xFFFFFFFFu);
}

void TstFrameChecksum::longBufferSumMatchesByteSum()
{
    // 16-byte steps and the tail together: 64 covered bytes of 0xFF
    const QByteArray frame(65, char(0xFF));
    // 64 * 255 = 0x3FC0, so the expected value is 0xC040.
    QCOMPARE(uint(frameChecksum(bytes(frame), 65)), (0x10000u - 64u * 255u) & 0xFFFFu);
    QByteArray mixed(40, '\0');
    uint sum = 0;
    for (int i = 0; i < mixed.size(); ++i) {
        // The 39 covered bytes are two steps of 16 and a tail of 7, with values that differ from
        // byte to byte.
        mixed[i] = char(i * 37 + 11);
        if (i > 0)
            sum += quint8(mixed[i]);
    }
    QCOMPARE(uint(frameChecksum(bytes(mixed), 40)), (0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
}

QTEST_APPLESS_MAIN(TstFrameChecksum)
#include "tst_framechecksum.moc"
