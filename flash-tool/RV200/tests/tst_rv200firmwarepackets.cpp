// The microphones' firmware packets cut from an image's records.
#include "rv200firmwarepackets.h"

#include <QTest>

using namespace KavroFirmwareUpdata;

// Feeds lists of records to microphoneFirmwarePackets and compares the result with packets built
// by hand: 0x4B, then up to 63 record bytes, zero-filled to 64. Qt Test runs cutting once per row
// of cutting_data.
class TstRv200FirmwarePackets : public QObject
{
    Q_OBJECT
private slots:
    void cutting_data();
    void cutting();
};

void TstRv200FirmwarePackets::cutting_data()
{
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<QList<QByteArray>>("packets");
    const QByteArray header = QByteArray::fromHex("0102030405060708090A0B");
    // 1 + 11 header bytes + 52 zeros = 64.
    const QByteArray headerPacket = char(0x4B) + header + QByteArray(52, '\0');
    QTest::newRow("nothing") << QList<QByteArray>{} << QList<QByteArray>{};
    QTest::newRow("the header alone") << QList<QByteArray>{header} << QList<QByteArray>{headerPacket};
    // An exact fit must not add a second packet holding only zeros.
    QTest::newRow("a record of 63 bytes: one packet, no zeros")
        << QList<QByteArray>{header, QByteArray(63, 'a')} << QList<QByteArray>{headerPacket, char(0x4B) + QByteArray(63, 'a')};
    QTest::newRow("a record of 64 bytes: one data byte and 62 zeros in the second")
        << QList<QByteArray>{header, QByteArray(64, 'b')}
        << QList<QByteArray>{headerPacket, char(0x4B) + QByteArray(63, 'b'), char(0x4B) + QByteArray("b") + QByteArray(62, '\0')};
    // The three bytes would fit one packet, but a packet never spans two records: 1 + 2 + 61 and 1
    // + 1 + 62.
    QTest::newRow("records in order, each filled up on its own")
        << QList<QByteArray>{header, QByteArray(2, 'c'), QByteArray(1, 'd')}
        << QList<QByteArray>{headerPacket, char(0x4B) + QByteArray("cc") + QByteArray(61, '\0'),
                             char(0x4B) + QByteArray("d") + QByteArray(62, '\0')};
    QTest::newRow("an empty record gives no packet") << QList<QByteArray>{header, QByteArray()}
                                                    << QList<QByteArray>{headerPacket};
}

void TstRv200FirmwarePackets::cutting()
{
    // Name and type must match the column added in cutting_data.
    QFETCH(QList<QByteArray>, records);
    QFETCH(QList<QByteArray>, packets);
    const QList<QByteArray> cut = microphoneFirmwarePackets(records);
    QCOMPARE(cut, packets);
    // Reached only when the lists match, so this also catches a miscounted zero fill in the table.
    for (const QByteArray &packet : cut)
        QCOMPARE(packet.size(), 64);
}

QTEST_GUILESS_MAIN(TstRv200FirmwarePackets)
#include "tst_rv200firmwarepackets.moc"
