/*
 * Runs the device manager and the protocol's forwarding calls against simulated HID interfaces on
 * the process bus. A test plugs one or more BusInterface objects, opens a device through a
 * TestProtocol, sends frames, then compares return codes, frames taken by the interface and the
 * protocol's opened and closed counts. Sends that expect an acknowledgement also need a
 * ReceiveLoop, since the sending call does not collect the reply itself. The manager, the otg flag
 * and the wait times are globals shared by the tests, so init and cleanup reset them around each
 * run.
 */
#include "devicestate.h"
#include "paramframe.h"
#include "testprotocol.h"
#include "toolbus.h"

#include <QElapsedTimer>
#include <QTest>

using namespace KavroFirmwareUpdata;

namespace {

// windows for sends that are not answered in time, and for those that are (they end at the
// answer, so a long window costs nothing and keeps a loaded machine from failing them)
constexpr int kShortAckWindowMs = 80;
constexpr int kPatientAckWindowMs = 3000;

// How the simulated device treats a parameter frame: a proper reply, a reply carrying another
// parameter id, a reply with a wrong checksum, or no reply.
enum class Reply { Answered, OtherId, BadChecksum, Silent };

// Sets both switches on each call, so a test can change the mode midway without keeping an earlier
// fault: Silent after BadChecksum also clears the fault.
void answerWith(VendorHidInterface &model, Reply reply)
{
    model.setParamFramesAnswered(reply != Reply::Silent);
    model.setParamFault(reply == Reply::OtherId       ? VendorHidInterface::ParamFault::OtherId
                        : reply == Reply::BadChecksum ? VendorHidInterface::ParamFault::BadChecksum
                                                      : VendorHidInterface::ParamFault::None);
}

// The pointer is valid as long as the array's buffer. Passing a temporary, as in
// data(request(true)), works because the temporary lives until the end of the full expression
// containing the call.
const uint8_t *data(const QByteArray &frame)
{
    return reinterpret_cast<const uint8_t *>(frame.constData());
}

// a request as the operator sends it: 12 bytes, a read padded with two zeros
QByteArray request(bool read)
{
    // 0x1008 is the parameter BusInterface puts into its register map, with the value 0x0102, so a
    // read of it has a known answer.
    QByteArray frame = read ? ParamFrame::read(0x1008) : ParamFrame::write(0x2035, 1);
    frame.resize(ParamFrame::kWriteLength, '\0');
    return frame;
}

} // namespace

// Qt Test runs init and cleanup around each data row, not just around each function, so a row
// starts without a global manager and with the short waits.
class TstDeviceManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sendWithoutDeviceOrProtocol_data();
    void sendWithoutDeviceOrProtocol();
    void sendAndWait_data();
    void sendAndWait();
    void lastErrorStays_data();
    void lastErrorStays();
    void writeThenReadFillsTheReply();
    void otherWrites();
    void presentPids_data();
    void presentPids();
    void openRoutines_data();
    void openRoutines();
    void notificationsFollowTheDevice();
    void closeWaitsThenTells();
    void replacedManagersKeepHearing();

private:
    // Counts up across tests and rows and is never reset, so each interface or group of interfaces
    // gets an instance id of its own.
    int m_instance = 0;
};

void TstDeviceManager::init()
{
    // These are static settings of the manager class, so a value changed by one test would carry
    // over into the next if it were not set again here.
    HidManager::ackWindowMs = kShortAckWindowMs;
    HidManager::writeFailedWaitMs = 5;
    HidManager::closeWaitMs = 1;
}

void TstDeviceManager::cleanup()
{
    // The open routines leave their manager in this global. The pointer must be cleared after the
    // delete, because the next test's forwarders have to find no manager, and events still queued
    // are delivered here instead of during the next test.
    delete g_device_manager;
    g_device_manager = nullptr;
    otg_firmware = false;
    QCoreApplication::processEvents();
}

void TstDeviceManager::sendWithoutDeviceOrProtocol_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<bool>("withProtocol");
    QTest::newRow("no device") << false << true;
    QTest::newRow("no protocol") << true << false;
}

// Leaves out one precondition per row, either Init or the protocol, with a matching device
// plugged. Sending, receiving, opening and listing must all refuse, and no frame may reach the
// device.
void TstDeviceManager::sendWithoutDeviceOrProtocol()
{
    QFETCH(bool, initialised);
    QFETCH(bool, withProtocol);
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("s%1").arg(++m_instance));
    TestProtocol protocol;
    HidManager manager;
    if (initialised)
        QVERIFY(manager.Init());
    if (withProtocol)
        manager.SetProtocol(&protocol);
    uint8_t reply[64];
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(manager.HidSendRetry(data(request(false)), reply, 3, 12), HidManager::kNoDevice);
    // The refusal has to come at once: finishing below 80 ms shows that not even one
    // acknowledgement window was waited out.
    QVERIFY(timer.elapsed() < kShortAckWindowMs);
    QVERIFY(!manager.Receive(reply));
    QVERIFY(!manager.OpenPath(device.path().constData(), 0x3A9E, 0x0100));
    QVERIFY(!manager.OpenFirstSupported(0, 0));
    QVERIFY(!manager.OpenByPid(0x0100));
    QVERIFY(manager.ListPresentPids().isEmpty());
    QCOMPARE(protocol.opened.load(), 0);
    QCOMPARE(device.toolFramesTaken(), 0);

    // and the protocol's forwarders without a manager
    QCOMPARE(protocol.SendAndWait(data(request(false)), reply, 12), HidManager::kNoDevice);
    // The local manager is not the global one, so the protocol still has nothing to forward to.
    QVERIFY(!protocol.ReceiveReply(reply));
}

void TstDeviceManager::sendAndWait_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("writes");

    QTest::newRow("write answered") << false << Reply::Answered << 1 << 1;
    // A write takes any reply as its acknowledgement, so a foreign id or a bad checksum still
    // gives 1 after a single frame.
    QTest::newRow("write answered for another id") << false << Reply::OtherId << 1 << 1;
    QTest::newRow("write answered with a wrong checksum") << false << Reply::BadChecksum << 1 << 1;
    QTest::newRow("write unanswered") << false << Reply::Silent << -100 << 3;
    QTest::newRow("read answered") << true << Reply::Answered << 1 << 1;
    // A read has its reply checked. A mismatch does not end the send: the frame goes out three
    // times before the code for the mismatch is returned.
    QTest::newRow("read answered for another id") << true << Reply::OtherId << -201 << 3;
    QTest::newRow("read answered with a wrong checksum") << true << Reply::BadChecksum << -301 << 3;
    QTest::newRow("read unanswered") << true << Reply::Silent << -100 << 3;
}

void TstDeviceManager::sendAndWait()
{
    QFETCH(bool, read);
    QFETCH(Reply, reply);
    QFETCH(int, result);
    QFETCH(int, writes);
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("a%1").arg(++m_instance));
    answerWith(*device.model, reply);
    // Rows that succeed end at the answer and get the 3000 ms window. Failing rows wait out each
    // window, so they keep 80 ms.
    HidManager::ackWindowMs = result == 1 ? kPatientAckWindowMs : kShortAckWindowMs;
    TestProtocol protocol;
    QVERIFY(protocol.openSupportedDevice());
    // Declared after the protocol so that it is destroyed first: its destructor joins the thread,
    // which calls into the protocol until then.
    ReceiveLoop receiver(protocol);

    uint8_t buffer[64];
    // The 0xAA fill makes clearing visible; a buffer that was already zero would pass the last
    // check untouched.
    memset(buffer, 0xAA, sizeof buffer);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(protocol.SendAndWait(data(request(read)), buffer, ParamFrame::kWriteLength), result);
    QCOMPARE(device.toolFramesTaken(), writes);
    // Three attempts with a full window each take at least 3 * 80 = 240 ms.
    if (writes == 3)
        QVERIFY(timer.elapsed() >= 3 * kShortAckWindowMs);
    // the reply buffer is only cleared: the receive step has its own
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 64), QByteArray(64, '\0'));
}

void TstDeviceManager::lastErrorStays_data()
{
    QTest::addColumn<Reply>("first");
    QTest::addColumn<int>("result");
    QTest::newRow("after a wrong checksum") << Reply::BadChecksum << -301;
    QTest::newRow("after another id") << Reply::OtherId << -201;
}

// The error code of a bad reply outlives its send. With a fresh manager an unanswered send gives
// -100, but after a wrong checksum it gives -301 until a send succeeds.
void TstDeviceManager::lastErrorStays()
{
    QFETCH(Reply, first);
    QFETCH(int, result);
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("l%1").arg(++m_instance));
    TestProtocol protocol;
    QVERIFY(protocol.openSupportedDevice());
    ReceiveLoop receiver(protocol);
    uint8_t buffer[64];

    answerWith(*device.model, first);
    QCOMPARE(protocol.SendAndWait(data(request(true)), buffer, 12), result);
    // a later send that simply gets no answer reports the same code, a write too
    answerWith(*device.model, Reply::Silent);
    QCOMPARE(protocol.SendAndWait(data(request(true)), buffer, 12), result);
    // Writes do not check replies themselves, yet this one returns the read's code, so the stored
    // error is shared by both kinds.
    QCOMPARE(protocol.SendAndWait(data(request(false)), buffer, 12), result);
    // an answered read still succeeds
    HidManager::ackWindowMs = kPatientAckWindowMs;
    answerWith(*device.model, Reply::Answered);
    QCOMPARE(protocol.SendAndWait(data(request(true)), buffer, 12), 1);
}

// No ReceiveLoop runs here: SendAndRead fetches the answer into the caller's buffer itself.
void TstDeviceManager::writeThenReadFillsTheReply()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("r%1").arg(++m_instance));
    TestProtocol protocol;
    uint8_t reply[64];
    QVERIFY(!protocol.SendAndRead(data(request(true)), reply, ParamFrame::kReadLength));
    QVERIFY(protocol.openSupportedDevice());
    memset(reply, 0xAA, sizeof reply);
    // false in every case; the reply buffer carries the answer
    QVERIFY(!protocol.SendAndRead(data(request(true)), reply, ParamFrame::kReadLength));
    // The id 0x1008 and the value 0x0102 arrive low byte first, as 08 10 and 02 01. Bytes 1 to 9
    // add up to 0xEE, and 0x10000 - 0xEE = 0xFF12, which gives the checksum bytes 12 FF.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply), 12), QByteArray::fromHex("4bc40b0000040810020112ff"));

    answerWith(*device.model, Reply::Silent);
    memset(reply, 0xAA, sizeof reply);
    QVERIFY(!protocol.SendAndRead(data(request(true)), reply, ParamFrame::kReadLength));
    // no answer: only the first four bytes were cleared
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply), 6), QByteArray::fromHex("00000000aaaa"));
}

void TstDeviceManager::otherWrites()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("o%1").arg(++m_instance));
    TestProtocol protocol;
    QVERIFY(protocol.openSupportedDevice());
    answerWith(*device.model, Reply::Silent);

    // a packet goes out as one 65-byte report, once
    QByteArray packet(65, '\0');
    // Byte 0 is the report id that toolFramesTaken counts by. The mark in byte 64, the last one,
    // shows that the full 65 bytes went out although the length passed is 0.
    packet[0] = char(0x4B);
    packet[1] = char(0xC4);
    packet[64] = char(0x5A);
    uint8_t reply[64];
    memset(reply, 0xAA, sizeof reply);
    QVERIFY(!protocol.WritePacket(data(packet), reply, 0));
    QTRY_COMPARE(device.toolFramesTaken(), 1);
    QCOMPARE(device.model->receivedFrames().last(), packet);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply), 64), QByteArray(64, '\0'));

    // with its CRC-8 in byte 9, written with the frame length
    QByteArray frame = QByteArray::fromHex("4bc40b0000033520010000");
    QVERIFY(g_device_manager->WriteWithCrc(reinterpret_cast<uint8_t *>(frame.data())));
    QTRY_COMPARE(device.toolFramesTaken(), 2);
    // Copied after the call because WriteWithCrc stores the CRC in the caller's own buffer; the 11
    // bytes are then padded with zeros to the report size.
    QByteArray expected = frame;
    expected.resize(65, '\0');
    QCOMPARE(device.model->receivedFrames().last(), expected);
    QVERIFY(frame[9] != 0);

    // With the interface failing its writes the call still returns true; it returns false once the
    // device has been closed.
    device.model->setWriteError(true);
    QVERIFY2(g_device_manager->WriteWithCrc(reinterpret_cast<uint8_t *>(frame.data())),
             "a failed hidapi write is not seen by the caller");
    g_device_manager->Close();
    QVERIFY(!g_device_manager->WriteWithCrc(reinterpret_cast<uint8_t *>(frame.data())));
}

void TstDeviceManager::presentPids_data()
{
    QTest::addColumn<DeviceIds>("present");
    QTest::addColumn<bool>("otg");
    QTest::addColumn<QList<quint32>>("pids");
    // The comparison covers order as well as content, so the list must come back in exactly this
    // sequence.
    const QList<quint32> all{0x006A, 0x0101, 0x0011, 0x0100, 0x0102, 0x0103};

    QTest::newRow("one device of the vendor gives all six") << DeviceIds{{0x3A9E, 0x0100}} << false << all;
    QTest::newRow("an unknown product of the vendor too") << DeviceIds{{0x3A9E, 0x7777}} << false << all;
    QTest::newRow("nothing present") << DeviceIds{} << false << QList<quint32>{};
    QTest::newRow("only other vendors' table devices")
        << DeviceIds{{0x31B2, 0x0011}, {0x2B53, 0x006A}} << false << QList<quint32>{};
    QTest::newRow("otg mode without the otg device") << DeviceIds{{0x3A9E, 0x0100}} << true << QList<quint32>{};
}

void TstDeviceManager::presentPids()
{
    QFETCH(DeviceIds, present);
    QFETCH(bool, otg);
    QFETCH(QList<quint32>, pids);
    TestProtocol protocol;
    QVERIFY2(protocol.presentDevicePids().isEmpty(), "no manager yet");
    const auto plugged = plugAll(present, QStringLiteral("p%1-").arg(++m_instance));
    otg_firmware = otg;
    // The return value cannot tell success from failure, so the global pointer is checked instead.
    QVERIFY2(!protocol.createDeviceManager(), "false also after success");
    QVERIFY(g_device_manager);
    // the manager's own list keeps its rule (the operator's presence check has its own, in
    // tst_modelaccess)
    QCOMPARE(g_device_manager->ListPresentPids(), pids);
    QCOMPARE(protocol.opened.load(), 0);
}

void TstDeviceManager::openRoutines_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<DeviceIds>("present");
    QTest::addColumn<quint32>("productId");
    QTest::addColumn<bool>("otg");
    QTest::addColumn<int>("opened"); // index into present, -1 none

    // The wanted 0x0100 stands second, so a routine that took the vendor's first device would open
    // index 0 and fail the row.
    const DeviceIds two{{0x3A9E, 0x0101}, {0x3A9E, 0x0100}};
    QTest::newRow("with pid: the device of that id, wherever it is") << "withPid" << two << 0x0100u << false << 1;
    QTest::newRow("with pid: absent") << "withPid" << DeviceIds{{0x3A9E, 0x0101}} << 0x0100u << false << -1;
    QTest::newRow("with pid: another vendor's") << "withPid" << DeviceIds{{0x31B2, 0x0100}} << 0x0100u << false << -1;
    QTest::newRow("first supported: the vendor's first")
        << "supported" << DeviceIds{{0x31B2, 0x0011}, {0x3A9E, 0x0101}, {0x3A9E, 0x0100}} << 0u << false << 1;
    QTest::newRow("first supported: none of the vendor")
        << "supported" << DeviceIds{{0x31B2, 0x0011}} << 0u << false << -1;
    // The otg flag overrides list order: 0x0011 at index 1 is opened although 0x0100 comes first.
    QTest::newRow("first supported: otg takes 0x0011")
        << "supported" << DeviceIds{{0x3A9E, 0x0100}, {0x3A9E, 0x0011}} << 0u << true << 1;
    QTest::newRow("by pid: the first device has it") << "byPid" << two << 0x0101u << false << 0;
    QTest::newRow("by pid: the device of that id, wherever it is") << "byPid" << two << 0x0100u << false << 1;
    QTest::newRow("by pid: nothing present") << "byPid" << DeviceIds{} << 0x0100u << false << -1;
}

void TstDeviceManager::openRoutines()
{
    QFETCH(QString, routine);
    QFETCH(DeviceIds, present);
    QFETCH(quint32, productId);
    QFETCH(bool, otg);
    QFETCH(int, opened);
    const auto plugged = plugAll(present, QStringLiteral("o%1-").arg(++m_instance));
    otg_firmware = otg;

    TestProtocol protocol;
    bool result = false;
    if (routine == QLatin1String("withPid")) {
        result = protocol.openDeviceWithPid(productId);
    } else if (routine == QLatin1String("supported")) {
        result = protocol.openSupportedDevice();
    } else {
        // openDeviceByPid works on an existing manager, while the other two routines are called
        // here without one and leave one behind.
        protocol.createDeviceManager();
        result = protocol.openDeviceByPid(productId);
    }
    QCOMPARE(result, opened >= 0);
    QVERIFY(g_device_manager);
    QCOMPARE(protocol.deviceManager(), g_device_manager);
    // OpenPath is the only caller of OnDeviceOpened
    QCOMPARE(protocol.opened.load(), opened >= 0 ? 1 : 0);
    if (opened < 0)
        return;
    QCOMPARE(protocol.lastOpenedBy.load(), g_device_manager);
    ICommunicateDevice *device = g_device_manager->GetDevice();
    QCOMPARE(QByteArray(device->GetDevicePath()).toLower(), plugged[size_t(opened)]->path().toLower());
    QCOMPARE(device->GetProductId(), quint32(present[opened].second));
    uint8_t reply[64];
    // Without a ReceiveLoop nobody collects the acknowledgement, so the write runs through its
    // three attempts. The three frames counted on this interface confirm that it is the one
    // opened.
    QCOMPARE(protocol.SendAndWait(data(request(false)), reply, 12), HidManager::kNoAcknowledgement);
    QCOMPARE(plugged[size_t(opened)]->toolFramesTaken(), 3);
}

void TstDeviceManager::notificationsFollowTheDevice()
{
    BusInterface open(0x3A9E, 0x0100, QStringLiteral("h%1").arg(++m_instance));
    BusInterface other(0x3A9E, 0x0101, QStringLiteral("h%1").arg(++m_instance));
    TestProtocol protocol;
    QVERIFY(protocol.openSupportedDevice());
    QCOMPARE(protocol.opened.load(), 1);
    // The same device object is used through closing and reopening, so the pointer is fetched
    // once.
    ICommunicateDevice *device = g_device_manager->GetDevice();
    const uint8_t probe[2] = {0x4B, 0xC4};

    // another path goes: the open device stays
    other.model->unplug();
    // A fixed wait runs the event loop long enough for a notification to arrive. A polling
    // comparison would pass at once, as the count is already 0.
    QTest::qWait(50);
    QCOMPARE(protocol.closed.load(), 0);
    QVERIFY(device->Write(probe, 2));

    // the open one goes: closed and told
    open.model->unplug();
    QTRY_COMPARE(protocol.closed.load(), 1);
    QVERIFY(!device->Write(probe, 2));

    // a device of another vendor arrives: not opened
    BusInterface foreign(0x31B2, 0x0011, QStringLiteral("h%1").arg(++m_instance));
    QTest::qWait(50);
    QCOMPARE(protocol.opened.load(), 1);

    // the vendor's device comes back under its path: opened again
    open.model->plug();
    QTRY_COMPARE(protocol.opened.load(), 2);
    QVERIFY(device->Write(probe, 2));
    // One probe before the unplug and one after the return make two; the write refused in between
    // never reached the interface.
    QTRY_COMPARE(open.toolFramesTaken(), 2);

    // another arrival of the vendor while one is open: it stays, the protocol hears it again
    other.model->plug();
    QTRY_COMPARE(protocol.opened.load(), 3);
    QCOMPARE(QByteArray(device->GetDevicePath()).toLower(), open.path().toLower());
}

void TstDeviceManager::closeWaitsThenTells()
{
    // Puts back the real wait that init shortened to 1 ms, since this test measures it.
    HidManager::closeWaitMs = HidManager::kCloseWaitMs;
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("w%1").arg(++m_instance));
    TestProtocol protocol;
    QVERIFY(protocol.openSupportedDevice());
    QElapsedTimer timer;
    timer.start();
    g_device_manager->Close();
    QVERIFY(timer.elapsed() >= HidManager::kCloseWaitMs);
    QCOMPARE(protocol.closed.load(), 1);

    // replacing the manager closes the old one's device first; creating one does not
    QVERIFY(protocol.openSupportedDevice());
    // The count rises although Close already ran above: replacing a manager reports a close even
    // when its device is no longer open.
    QCOMPARE(protocol.closed.load(), 2);
    QCOMPARE(protocol.opened.load(), 2);
    protocol.createDeviceManager();
    QCOMPARE(protocol.closed.load(), 2);
}

void TstDeviceManager::replacedManagersKeepHearing()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("m%1").arg(++m_instance));
    TestProtocol protocol;
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(protocol.openDeviceWithPid(0x0100));
        QCOMPARE(protocol.opened.load(), round);
    }
    // Replacing managers in the loop has already raised the closed count, so the unplug is
    // measured from the value reached here.
    const int closed = protocol.closed.load();
    device.model->unplug();
    QTRY_COMPARE(protocol.closed.load(), closed + 1);
    device.model->plug();
    QTRY_COMPARE(protocol.opened.load(), 4);
    QCOMPARE(protocol.lastOpenedBy.load(), g_device_manager);
}

// Supplies a QCoreApplication without a GUI, which the waiting checks need for their event
// processing.
QTEST_GUILESS_MAIN(TstDeviceManager)
#include "tst_devicemanager.moc"
