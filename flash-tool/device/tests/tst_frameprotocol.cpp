/*
 * Checks, without a device, the bytes ParamFrame builds and how CFirmwareUpgradeProtocol judges
 * replies, packs its check byte, looks up devices and hands frames to its manager. Table-driven
 * tests take their rows from the _data slot of the same name. TestProtocol fills in the operator
 * hooks so that the protocol can be created, and RecordingManager keeps the arguments of the last
 * call for comparison. The forwarder test sets a manager; the other tests run the protocol with
 * none set.
 */
#include "cfirmwareupgradeprotocol.h"
#include "icommdevicemgmt.h"
#include "paramframe.h"

#include <QTest>

using namespace KavroFirmwareUpdata;

namespace {

// a manager that records what the protocol's forwarders hand it
class RecordingManager : public ICommDeviceMgmt
{
public:
    // Each recorded call overwrites these fields, so a test has to look at them before it runs the
    // next forwarder.
    QString call;
    const uint8_t *frame = nullptr;
    uint8_t *reply = nullptr;
    int count = -1;
    int length = -1;

    bool Init() override { return true; }
    void SetProtocol(ICommProtocol *) override {}
    void SetReserved(qint64) override {}
    // The forwarders are expected to pass their calls on even though this manager reports no
    // connection.
    bool IsConnected() override { return false; }
    bool OpenPath(const char *, quint32, quint32) override { return false; }
    bool OpenFirstSupported(int, int) override { return false; }
    bool OpenByPid(quint32) override { return false; }
    QList<quint32> ListPresentPids() override { return {}; }
    void Close() override {}
    bool WriteThenRead(const uint8_t *f, uint8_t *r, int c, int l) override { return record("WriteThenRead", f, r, c, l), true; }
    // The comma operator runs record() first and then yields the result. A number as odd as -201
    // shows that the protocol hands the result back unchanged.
    int HidSendRetry(const uint8_t *f, uint8_t *r, int c, int l) override { return record("HidSendRetry", f, r, c, l), -201; }
    // This call has no count, so -1 is stored for it, and the packet index goes into length.
    bool WriteDfuPacket(const uint8_t *p, uint8_t *r, int index) override { return record("WriteDfuPacket", p, r, -1, index), true; }
    bool Receive(uint8_t *r) override { return record("Receive", nullptr, r, -1, -1), true; }
    bool WriteWithCrc(uint8_t *) override { return false; }
    ICommunicateDevice *GetDevice() override { return nullptr; }
    void FlushInput() override {}

private:
    void record(const char *name, const uint8_t *f, uint8_t *r, int c, int l)
    {
        call = QString::fromLatin1(name);
        frame = f;
        reply = r;
        count = c;
        length = l;
    }
};

// the operator's part of the protocol, which the tool's DevOperator gives
class TestProtocol : public CFirmwareUpgradeProtocol
{
public:
    void Reserved() override {}
    void OnDeviceOpened(ICommDeviceMgmt *) override {}
    void OnDeviceClosed() override {}
};

QByteArray report(const char *hex)
{
    // fromHex skips the spaces that group the digits. Short input is padded with zeros, so an
    // empty text gives 64 zero bytes.
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.resize(64, '\0');
    return bytes;
}

} // namespace

class TstFrameProtocol : public QObject
{
    Q_OBJECT
private slots:
    void paramFrames_data();
    void paramFrames();
    void checkReply_data();
    void checkReply();
    void packCrc8WritesOneByte();
    void deviceTable();
    void isSupported_data();
    void isSupported();
    void forwarders();
};

void TstFrameProtocol::paramFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // Address, value and checksum go low byte first, so 0x2035 becomes 35 20. Bytes 1 to 9 add up
    // to 0x128, and 0x10000 - 0x128 = 0xFED8, stored as D8 FE. Byte 2 is the frame's size less
    // one: 0x0B for 12 bytes.
    QTest::newRow("write 0x2035 = 1") << ParamFrame::write(0x2035, 1) << QByteArray::fromHex("4BC40B0000033520 0100D8FE");
    QTest::newRow("read 0x1008") << ParamFrame::read(0x1008) << QByteArray::fromHex("4BC40900000408 1017FF");
}

void TstFrameProtocol::paramFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
}

void TstFrameProtocol::checkReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("passes");
    QTest::newRow("an all-zero report (a read that timed out)") << report("") << true;
    // With byte 5 equal to 4 the checksum counts: bytes 1 to 9 add up to 0xEC, and 0x10000 - 0xEC
    // = 0xFF14, so 14 FF passes and 15 FF fails.
    QTest::newRow("a read reply with its checksum") << report("4BC40B0000040810 0100 14FF") << true;
    QTest::newRow("a read reply with a wrong checksum") << report("4BC40B0000040810 0100 15FF") << false;
    // The sum is right, but byte 5 is 3. Such a report passes only with bytes 10 and 11 zero, so
    // even a correct checksum is refused.
    QTest::newRow("a write echo with the read rule's checksum") << report("4BC40B0000033520 0100 D8FE") << false;
    QTest::newRow("any other report with bytes 10 and 11 zero") << report("4BC40B00000A FFFF 0700 0000") << true;
    QTest::newRow("a read reply whose byte 5 is not 4") << report("4BC40B0000050810 0100 13FF") << false;
}

void TstFrameProtocol::checkReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, passes);
    TestProtocol protocol;
    QCOMPARE(protocol.CheckReply(reinterpret_cast<const uint8_t *>(reply.constData())), passes);
}

void TstFrameProtocol::packCrc8WritesOneByte()
{
    TestProtocol protocol;
    QCOMPARE(protocol.GetFrameLength(), 11u);
    QByteArray frame = QByteArray::fromHex("0102030405060708 09AABBCC");
    // The copy shares its data until frame.data() detaches frame, so before keeps the old bytes.
    const QByteArray before = frame;
    const uint8_t crc = protocol.PackCrc8(reinterpret_cast<uint8_t *>(frame.data()));
    QCOMPARE(quint8(frame[9]), crc);
    // nothing but byte 9 changes
    QCOMPARE(frame.left(9), before.left(9));
    QCOMPARE(frame.mid(10), before.mid(10));
    // a different first byte gives a different check
    QByteArray other = before;
    // Only byte 0 differs from the first run, 0x01 against 0x11, which proves that the check
    // covers it.
    other[0] = char(0x11);
    QVERIFY(protocol.PackCrc8(reinterpret_cast<uint8_t *>(other.data())) != crc);
}

void TstFrameProtocol::deviceTable()
{
    // a broken chain is linked anew
    for (DeviceTableRow &row : supportedDeviceTable)
        row.next = &supportedDeviceTable[0];
    TestProtocol protocol;
    // Every link now leads back to row 0, so the walk below would never end unless GetDeviceTable
    // sets the links again and ends the last one with null.
    DeviceTableRow *row = protocol.GetDeviceTable(0, 0);
    QCOMPARE(row, &supportedDeviceTable[0]);
    const QList<QPair<QString, quint32>> expected = {{"Kavro AX-50", 0x006A}, {"LQ350", 0x0101}, {"TZS300", 0x0011},
                                                     {"RV200", 0x0100}, {"AX310", 0x0102}, {"LQ220", 0x0103}};
    QList<QPair<QString, quint32>> seen;
    for (; row; row = row->next) {
        seen.append({QString::fromLatin1(row->name), row->productId});
        QCOMPARE(row->reserved, 0u);
    }
    QCOMPARE(seen, expected);
    QCOMPARE(supportedDeviceTable[2].vendorId, 0x31B2u);
    QCOMPARE(supportedDeviceTable[0].vendorId, 0x2B53u);
}

void TstFrameProtocol::isSupported_data()
{
    QTest::addColumn<quint32>("vendorId");
    QTest::addColumn<quint32>("productId");
    QTest::addColumn<bool>("supported");
    QTest::newRow("RV200") << 0x3A9Eu << 0x0100u << true;
    QTest::newRow("TZS300 of its own vendor") << 0x31B2u << 0x0011u << true;
    // Vendor and product have to match as a pair: 0x0011 is listed under 0x31B2 only.
    QTest::newRow("TZS300's id under the maker's vendor") << 0x3A9Eu << 0x0011u << false;
    QTest::newRow("the audio interface") << 0x3A9Eu << 0x000Eu << false;
}

void TstFrameProtocol::isSupported()
{
    QFETCH(quint32, vendorId);
    QFETCH(quint32, productId);
    QFETCH(bool, supported);
    TestProtocol protocol;
    QCOMPARE(protocol.IsSupported(0, vendorId, productId), supported);
}

void TstFrameProtocol::forwarders()
{
    TestProtocol protocol;
    RecordingManager manager;
    protocol.setDeviceManager(&manager);
    uint8_t frame[65] = {};
    uint8_t reply[64] = {};

    QCOMPARE(protocol.SendAndWait(frame, reply, 12), -201);
    QCOMPARE(manager.call, QStringLiteral("HidSendRetry"));
    QCOMPARE(manager.count, 3);
    QCOMPARE(manager.length, 12);
    // Pointers are compared, not contents: the protocol has to pass on the caller's own buffers.
    QCOMPARE(manager.frame, frame);
    QCOMPARE(manager.reply, reply);

    QVERIFY(protocol.SendAndRead(frame, reply, 11));
    QCOMPARE(manager.call, QStringLiteral("WriteThenRead"));
    QCOMPARE(manager.count, 3);
    QCOMPARE(manager.length, 11);

    QVERIFY(protocol.WritePacket(frame, reply, 4));
    QCOMPARE(manager.call, QStringLiteral("WriteDfuPacket"));
    QCOMPARE(manager.length, 4);

    QVERIFY(protocol.ReceiveReply(reply));
    QCOMPARE(manager.call, QStringLiteral("Receive"));
    QCOMPARE(manager.reply, reply);
}

// No application object is created, as no test here needs an event loop.
QTEST_APPLESS_MAIN(TstFrameProtocol)
#include "tst_frameprotocol.moc"
