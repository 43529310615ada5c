/*
 * Checks the bytes of control frames and the decoding of replies without a device, so a change of
 * layout shows here first. Request frames are built while the data rows are made and compared with
 * hex written out by hand; replies go the other way, from hex to a command and a number of pairs.
 * The checksum is tested alone and at the last place it fits in a frame. The last test uses the
 * shared instance, whose cache lasts for the whole process, and catches the signal that carries a
 * frame out.
 */
#include "controlmessages.h"

#include <QSignalSpy>
#include <QTest>

using namespace VelmorixCustomLibrary;

namespace {

// fromHex skips characters that are not hex digits, so the rows may group bytes with spaces. The
// rest of the frame must be zero, and the padding makes the comparison cover that too.
QByteArray zeroFilled(const char *hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.resize(ControlFrame::kFrameSize, '\0');
    return bytes;
}

QList<quint16> range(int count, quint16 first)
{
    QList<quint16> list;
    for (int i = 0; i < count; ++i)
        list.append(quint16(first + i));
    return list;
}

} // namespace

class TstControlMessages : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void fullListKeepsTheChecksumInsideTheFrame();
    void replies_data();
    void replies();
    void checksum();
    void cacheAndSend();
};

// Layout of a request: 0x51, 0xC4, a length, two zeros, the command, the payload, then the
// checksum, words low byte first. The length is the payload plus 7, which leaves out the leading
// 0x51. For the first row the payload is 2 bytes, so the length is 9; C4+09+04+47+20 = 0x138 and
// 0x10000 - 0x138 = 0xFEC8, sent as C8 FE.
void TstControlMessages::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("random read of 0x2047") << ControlMessages::buildRandomRead(0x2047)
                                           << zeroFilled("51C4090000044720C8FE");
    QTest::newRow("random read of 0x1008") << ControlMessages::buildRandomRead(0x1008)
                                           << zeroFilled("51C409000004081017FF");
    QTest::newRow("continuous read of 3 words from 0x000B") << ControlMessages::buildContinuousRead(0x000B, 3)
                                                            << zeroFilled("51C40B0000060B0003001DFF");
    QTest::newRow("continuous read of 3 words from 0x0010") << ControlMessages::buildContinuousRead(0x0010, 3)
                                                            << zeroFilled("51C40B000006100003 0018FF");
    QTest::newRow("random write of 0x2031 := 6") << ControlMessages::buildRandomWrite(0x2031, 6)
                                                 << zeroFilled("51C40B0000033120 0600D7FE");
    QTest::newRow("a value above 0xFF writes both bytes, low first")
        << ControlMessages::buildRandomWrite(0x20D7, 0x0164) << zeroFilled("51C40B000003D7206401 D2FD");
    QTest::newRow("list read of two ids") << ControlMessages::buildRandomReadList({0x2047, 0x1008})
                                          << zeroFilled("51C40B00000447200810 AEFE");
    QTest::newRow("list read of no ids is empty") << ControlMessages::buildRandomReadList({}) << QByteArray();
    // Each id is followed by its own value: 2024=1, then 2025=0. Two pairs are 8 bytes, and 8 + 7
    // = 15.
    QTest::newRow("list write of two pairs has length 15")
        << ControlMessages::buildRandomWriteList({0x2024, 0x2025}, {1, 0}) << zeroFilled("51C40F000003 24200100 25200000 A0FE");
    // Unlike the empty list read, this still gives a full frame, with length 7 and a checksum over
    // C4, 07 and 03.
    QTest::newRow("list write of nothing is a frame without pairs")
        << ControlMessages::buildRandomWriteList({}, {}) << zeroFilled("51C407000003 32FF");
    // The count field says 5 while two values follow; the length, 2 + 2 + 4 + 7 = 15, comes from
    // the values present.
    QTest::newRow("continuous write keeps the count as given")
        << ControlMessages::buildContinuousWrite(0x20D7, 5, {100, 100}) << zeroFilled("51C40F000005D7200500 64006400 64FD");
    QTest::newRow("continuous write of no values is empty")
        << ControlMessages::buildContinuousWrite(0x20D7, 0, {}) << QByteArray();
}

void TstControlMessages::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex so that a failure shows which byte differs; the length is compared
    // with it.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TstControlMessages::fullListKeepsTheChecksumInsideTheFrame()
{
    // 28 ids take 56 bytes, from byte 6 to byte 61, which leaves bytes 62 and 63 for the checksum.
    const QByteArray frame = ControlMessages::buildRandomReadList(range(28, 0x2000));
    QCOMPARE(frame.size(), ControlFrame::kFrameSize);
    QCOMPARE(int(quint8(frame[2])), 56 + 7);
    const QByteArray covered = frame.left(62);
    quint32 sum = 0;
    // Starts at 1 because the report id is not part of the sum.
    for (int i = 1; i < covered.size(); ++i)
        sum += quint8(covered[i]);
    const quint16 checksum = quint16(0x10000 - (sum & 0xFFFF));
    QCOMPARE(quint8(frame[62]), quint8(checksum & 0xFF));
    QCOMPARE(quint8(frame[63]), quint8(checksum >> 8));
    QCOMPARE(frame[64], '\0');
    // more than fit are left out rather than spilling past the frame
    QCOMPARE(ControlMessages::buildRandomReadList(range(40, 0x2000)), frame);
}

void TstControlMessages::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("pairs");
    // These replies carry no valid checksum: the results depend on the size, byte 1, the command
    // in byte 4 and byte 5.
    QTest::newRow("random-read reply with byte 1 = 11 carries one pair")
        << QByteArray::fromHex("C40B0000044720030000") << 4 << 1;
    // The command is still recognised; only the pair is withheld.
    QTest::newRow("byte 1 below 11 carries none") << QByteArray::fromHex("C40A0000044720030000") << 4 << 0;
    QTest::newRow("byte 5 = 2 is discarded") << QByteArray::fromHex("C40B0000040220030000") << -1 << 0;
    QTest::newRow("shorter than 6 bytes is discarded") << QByteArray::fromHex("C40B000004") << -1 << 0;
}

void TstControlMessages::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, command);
    QFETCH(int, pairs);
    QCOMPARE(ControlFrame::replyCommand(reply), command);
    // For a discarded reply the pairs column is not looked at.
    if (command == RandomRead)
        QCOMPARE(ControlFrame::randomReadPairs(reply).size(), pairs);
}

void TstControlMessages::checksum()
{
    const unsigned char one = 0x51;
    // No data gives 0, and so does a single byte, since the first one is left out. For "abc" the
    // sum is 0x62 + 0x63 = 0xC5, and 0x10000 - 0xC5 = 0xFF3B.
    QCOMPARE(ControlMessages::checksum(nullptr, 10), quint16(0));
    QCOMPARE(ControlMessages::checksum(&one, 1), quint16(0));
    QCOMPARE(ControlMessages::checksum(reinterpret_cast<const unsigned char *>("abc"), 3), quint16(0xFF3B));
}

void TstControlMessages::cacheAndSend()
{
    ControlMessages *messages = ControlMessages::instance();
    QCOMPARE(ControlMessages::instance(), messages);
    // Holds only as long as no earlier test in this program has cached 0x2047. The cast picks the
    // numeric key rather than the string key.
    QVERIFY(!messages->cachedValue(quint16(0x2047)).isValid());
    messages->setCachedValue(quint16(0x2047), 3);
    messages->setCachedValue(QStringLiteral("knob"), QStringLiteral("usb"));
    QCOMPARE(messages->cachedValue(quint16(0x2047)), QVariant(3));
    QCOMPARE(messages->cachedValue(QStringLiteral("knob")), QVariant(QStringLiteral("usb")));
    QVERIFY(!messages->cachedValue(QStringLiteral("other")).isValid());

    QSignalSpy sent(messages, &ControlMessages::sig_hid_send);
    messages->sendMessage(ControlMessages::buildRandomRead(0x2047));
    // The signal is emitted within sendMessage, so no event loop has to run before this check.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), ControlMessages::buildRandomRead(0x2047));
}

QTEST_GUILESS_MAIN(TstControlMessages)
#include "tst_controlmessages.moc"
