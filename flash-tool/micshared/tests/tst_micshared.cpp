// What the microphone windows share: the firmware packets cut from an image's records, the full
// read taken by parameter id, the reports' fields, the model code and the maps' rule.
#include "microphonefirmwarepackets.h"
#include "microphonefullread.h"
#include "microphonestate.h"

#include <QTest>

using namespace KavroFirmwareUpdata;

// Each _data slot fills a table, and Qt Test runs the slot of the same name once per row. The
// tests feed hand-built replies to the parsing and holding code, so they need no device.
class TstMicShared : public QObject
{
    Q_OBJECT
private slots:
    void cutting_data();
    void cutting();
    void fullRead_data();
    void fullRead();
    void modelName();
    void reports_data();
    void reports();
    void modelCode();
    void deviceValueHeld();
    void fullReadHeld_data();
    void fullReadHeld();
};

namespace {

// a reply to the read of a parameter (op 4), or a write's echo (op 3), as the device sends it
QByteArray reply(quint16 id, quint16 value, quint8 op = 4)
{
    // Byte 5 takes the operation, bytes 6 and 7 the id and bytes 8 and 9 the value, both low byte
    // first.
    QByteArray bytes = QByteArray::fromHex("4BC40B0000");
    bytes.append(char(op)).append(char(id & 0xFF)).append(char(id >> 8)).append(char(value & 0xFF)).append(char(value >> 8));
    quint32 sum = 0;
    for (int i = 1; i <= 9; ++i)
        sum += quint8(bytes[i]);
    // The check makes bytes 1 to 9 plus itself add up to 0 modulo 0x10000. For id 0x2030, value 42
    // and op 4 the sum is 333 (0x014D), so the check is 0xFEB3, stored as B3 FE.
    const quint16 check = quint16(0x10000 - (sum & 0xFFFF));
    bytes.append(char(check & 0xFF)).append(char(check >> 8));
    // Zeros fill the reply up to 64 bytes; rows that need a shorter one cut it with left().
    bytes.resize(64, '\0');
    return bytes;
}

// the 32 reads of the full read in their order, each answered with value = id's low byte
QList<QByteArray> fullReadReplies()
{
    // The order matters, because the tests replace replies by index: 0x2022 to 0x2033 take 0 to
    // 17, so 0x2030 is at 14 and 0x2031 at 15.
    QList<QByteArray> replies;
    for (quint16 id = 0x2022; id <= 0x2033; ++id)
        replies << reply(id, id & 0xFF);
    // 0x2034 is skipped: it comes as a level report in the reports test and is not among the
    // reads. These four take indexes 18 to 21.
    for (quint16 id = 0x2035; id <= 0x2038; ++id)
        replies << reply(id, id & 0xFF);
    // These ten take indexes 22 to 31, with 0x0003, 0x0004 and 0x0005, the model name's words, at
    // 22 to 24.
    for (const quint16 id : {0x0003, 0x0004, 0x0005, 0x000B, 0x000C, 0x000D, 0x000E, 0x0010, 0x0011, 0x0012})
        replies << reply(id, id & 0xFF);
    return replies;
}

} // namespace

void TstMicShared::cutting_data()
{
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<QList<QByteArray>>("packets");
    const QByteArray header = QByteArray::fromHex("0102030405060708090A0B");
    // The lead byte, 11 header bytes and 52 zeros make 64.
    const QByteArray headerPacket = char(0x4B) + header + QByteArray(52, '\0');
    QTest::newRow("nothing") << QList<QByteArray>{} << QList<QByteArray>{};
    QTest::newRow("the header alone") << QList<QByteArray>{header} << QList<QByteArray>{headerPacket};
    QTest::newRow("a record of 63 bytes: one packet, no zeros")
        << QList<QByteArray>{header, QByteArray(63, 'a')} << QList<QByteArray>{headerPacket, char(0x4B) + QByteArray(63, 'a')};
    // A packet carries 63 data bytes after its lead byte, so a record one byte longer needs a
    // second packet.
    QTest::newRow("a record of 64 bytes: one data byte and 62 zeros in the second")
        << QList<QByteArray>{header, QByteArray(64, 'b')}
        << QList<QByteArray>{headerPacket, char(0x4B) + QByteArray(63, 'b'), char(0x4B) + QByteArray("b") + QByteArray(62, '\0')};
    // The one-byte record does not move into the free space behind "cc": a packet never mixes two
    // records.
    QTest::newRow("records in order, each filled up on its own")
        << QList<QByteArray>{header, QByteArray(2, 'c'), QByteArray(1, 'd')}
        << QList<QByteArray>{headerPacket, char(0x4B) + QByteArray("cc") + QByteArray(61, '\0'),
                             char(0x4B) + QByteArray("d") + QByteArray(62, '\0')};
    QTest::newRow("an empty record gives no packet") << QList<QByteArray>{header, QByteArray()}
                                                    << QList<QByteArray>{headerPacket};
}

void TstMicShared::cutting()
{
    QFETCH(QList<QByteArray>, records);
    QFETCH(QList<QByteArray>, packets);
    const QList<QByteArray> cut = microphoneFirmwarePackets(records);
    QCOMPARE(cut, packets);
    // Checked apart from the comparison, so a wrong length in a row's expected packets shows up
    // too.
    for (const QByteArray &packet : cut)
        QCOMPARE(packet.size(), 64);
}

void TstMicShared::fullRead_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("hasHeadphone");
    QTest::addColumn<int>("headphone");
    QTest::addColumn<int>("mix");
    QList<QByteArray> all = fullReadReplies();
    all[14] = reply(0x2030, 42);      // headphone volume
    all[15] = reply(0x2031, 1985);    // monitor mix, a word
    QTest::newRow("all 32 in order") << all << 32 << true << 42 << 1985;
    QList<QByteArray> twice = all;
    // The higher index goes in first, so that the second insertion still finds its place. Each
    // copy lands right behind its original.
    twice.insert(15, all[14]);
    twice.insert(3, all[2]);
    QTest::newRow("two read twice: the copies are dropped") << twice << 32 << true << 42 << 1985;
    QList<QByteArray> shifted = all;
    // Index 5 goes before index 0, so both count in the full list: 0x2027 and 0x2022 are the ones
    // missing.
    shifted.removeAt(5);
    shifted.removeAt(0);
    QTest::newRow("two missing: the others keep their values") << shifted << 30 << true << 42 << 1985;
    QList<QByteArray> noHeadphone = all;
    noHeadphone.removeAt(14);
    QTest::newRow("headphone missing: no value, not another's") << noHeadphone << 31 << false << 0 << 1985;
    QList<QByteArray> later = all;
    // This reply differs from the one at index 14, so it is no copy and counts in the 33, yet a
    // lookup still gives 42.
    later.insert(20, reply(0x2030, 7));
    QTest::newRow("the same id with another value later: the first counts") << later << 33 << true << 42 << 1985;
    QList<QByteArray> shortOnes = all;
    // Nine bytes end before the value's high byte. The cut reply and the empty one both count in
    // size(), 31 + 1 + 1 = 33, but neither supplies a parameter.
    shortOnes[14] = reply(0x2030, 42).left(9);
    shortOnes.append(QByteArray());
    QTest::newRow("replies too short carry nothing") << shortOnes << 33 << false << 0 << 1985;
}

void TstMicShared::fullRead()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, kept);
    QFETCH(bool, hasHeadphone);
    QFETCH(int, headphone);
    QFETCH(int, mix);
    using namespace MicrophoneParameter;
    const MicrophoneFullRead read(replies);
    QCOMPARE(read.size(), kept);
    QCOMPARE(read.has(kHeadphone), hasHeadphone);
    // A parameter that was not read gives 0, so has() is what tells it from a real 0.
    QCOMPARE(int(read.byte(kHeadphone)), headphone);
    QCOMPARE(int(read.word(kMonitorMix)), mix);
    // byte() keeps only the low byte: 1985 is 0x07C1, so it gives 0xC1, 193.
    QCOMPARE(int(read.byte(kMonitorMix)), mix & 0xFF);
    QCOMPARE(read.hasAll({kMonitorMix, kPageMode}), true);
    // One missing id makes hasAll false, even though the mix is there in every row.
    QCOMPARE(read.hasAll({kMonitorMix, kHeadphone}), hasHeadphone);
    QVERIFY(!read.has(kInputLevel)); // not read
}

void TstMicShared::modelName()
{
    QList<QByteArray> replies = fullReadReplies();
    // Two characters a word, the first in the low byte: 'Q' (0x51) and '9' (0x39) make 0x3951.
    replies[22] = reply(0x0003, quint16('Q' | ('9' << 8)));
    replies[23] = reply(0x0004, quint16('R' | ('T' << 8)));
    replies[24] = reply(0x0005, quint16('0' | ('1' << 8)));
    QVERIFY(MicrophoneFullRead(replies).hasModelName());
    QCOMPARE(MicrophoneFullRead(replies).modelName(), QStringLiteral("Q9RT01"));
    // Without the middle word there is no name, although the other two words are still there.
    replies.removeAt(23);
    QVERIFY(!MicrophoneFullRead(replies).hasModelName());
}

void TstMicShared::reports_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    // The key is the low byte of the id, so 0x2034 gives 0x34.
    QTest::newRow("a level report") << reply(0x2034, 1800, 3) << true << 3 << 0x34 << 1800;
    QTest::newRow("the 0x2024 reply") << reply(0x2024, 60) << true << 4 << 0x24 << 60;
    // Ten bytes are the shortest report that parses, as the value ends at byte 9.
    QTest::newRow("ten bytes") << reply(0x2031, 0x1234, 3).left(10) << true << 3 << 0x31 << 0x1234;
    QTest::newRow("nine bytes: nothing") << reply(0x2031, 1, 3).left(9) << false << 0 << 0 << 0;
}

void TstMicShared::reports()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, parsed);
    QFETCH(int, op);
    MicrophoneReport fields;
    QCOMPARE(MicrophoneReport::parse(report, &fields), parsed);
    // After a failed parse the fields still have to be 0, as the nine-byte row expects.
    QCOMPARE(int(fields.op), op);
    QFETCH(int, key);
    QFETCH(int, value);
    QCOMPARE(int(fields.key), key);
    QCOMPARE(int(fields.value), value);
}

void TstMicShared::modelCode()
{
    QCOMPARE(modelCodeText({'Q', '9', 'R', 'T', '0', '1'}), QStringLiteral("Q9RT01"));
    QCOMPARE(modelCodeText({}), QString());
    QCOMPARE(modelCodeText({0xE9}), QStringLiteral("\u00e9")); // Latin-1
}

// A value the device now holds goes into both maps; the keys are the id's low byte in hex.
void TstMicShared::deviceValueHeld()
{
    QCOMPARE(parameterKey(0x30), QStringLiteral("30"));
    QCOMPARE(parameterKey(0x2D), QStringLiteral("2d"));
    QCOMPARE(parameterKey(0x05), QStringLiteral("5"));
    // The maps start with different values, neither of them 40, so the test fails if either map is
    // left as it was.
    QMap<QString, uint> current{{"23", 10}};
    QMap<QString, uint> sent{{"23", 60}};
    holdDeviceValue(current, sent, QStringLiteral("23"), 40);
    QCOMPARE(current.value("23"), 40u);
    QCOMPARE(sent.value("23"), 40u);
}

void TstMicShared::fullReadHeld_data()
{
    QTest::addColumn<quint16>("id");
    QTest::addColumn<quint16>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<uint>("position");
    // Only the low byte counts here: 0x0123 is held as 0x23.
    QTest::newRow("headphone: one byte") << quint16(0x2030) << quint16(0x0123) << "30" << 0x23u;
    // The word is tenths of a dB above 2000 as zero. (1995 - 2000) / 10 cuts to 0, and adding 100
    // gives the centre, 100; for 1985, -1.5 cuts to -1 and gives 99.
    QTest::newRow("monitor mix 1995: -0.5 dB cuts to 0, centre") << quint16(0x2031) << quint16(1995) << "31" << 100u;
    QTest::newRow("monitor mix 1985: 99") << quint16(0x2031) << quint16(1985) << "31" << 99u;
    // (1600 - 2000) / 10 is -40, and this slider starts at -40 dB, so its position is 0. By the
    // same sum a value of 0 gives -200 + 40 = -160, which wraps in the unsigned map.
    QTest::newRow("limiter threshold -40 dB: its slider's 0") << quint16(0x202D) << quint16(1600) << "2d" << 0u;
    // This slider's offset is 80, so 0 dB is position 80.
    QTest::newRow("compressor threshold 0 dB: its slider's 80") << quint16(0x2027) << quint16(2000) << "27" << 80u;
    QTest::newRow("limiter attack: one byte") << quint16(0x202E) << quint16(150) << "2e" << 150u;
    // 500 is 0x01F4; read as one byte it would come out as 244.
    QTest::newRow("limiter release: a word") << quint16(0x202F) << quint16(500) << "2f" << 500u;
    QTest::newRow("compressor release: a word") << quint16(0x202A) << quint16(1000) << "2a" << 1000u;
    QTest::newRow("compressor ratio") << quint16(0x202B) << quint16(20) << "2b" << 20u;
    // (2480 - 2000) / 10 is 48, with no offset added.
    QTest::newRow("compressor gain 48 dB") << quint16(0x2028) << quint16(2480) << "28" << 48u;
    // a value no slider reaches is held as it is, so that the slider's end is sent when moved to
    QTest::newRow("limiter threshold 0: below the slider") << quint16(0x202D) << quint16(0) << "2d" << uint(-160);
}

// After a full read each send-on-change control's key holds, in both maps, the position the
// device's value stands for; keys not asked for are left alone.
void TstMicShared::fullReadHeld()
{
    QFETCH(quint16, id);
    QFETCH(quint16, value);
    QFETCH(QString, key);
    QFETCH(uint, position);
    QList<QByteArray> replies = fullReadReplies();
    // The full list already answers most of these ids with their low byte. Put in front, the row's
    // reply is the first with its id, and the first one counts.
    replies.prepend(reply(id, value));
    const MicrophoneFullRead read(replies);
    // 7 and 8 are no row's expected position, so a key that was not updated shows. "99" stands for
    // a control that was not asked for.
    QMap<QString, uint> current{{key, 7}, {"99", 1}};
    QMap<QString, uint> sent{{key, 8}};
    holdFullRead(current, sent, read, {id});
    QCOMPARE(current.value(key), position);
    QCOMPARE(sent.value(key), position);
    QCOMPARE(current.value("99"), 1u);
    // Still the two keys from the start: replies for other ids must not add any.
    QCOMPARE(current.size(), 2);
}

// Runs on a QCoreApplication, so no display is needed and no widget can be created in these tests.
QTEST_GUILESS_MAIN(TstMicShared)
#include "tst_micshared.moc"
