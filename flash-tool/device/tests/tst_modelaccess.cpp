// The model windows' device access through the operator, with its pump and receive thread,
// against a daemon of the test's own that plugs the model devices: presence, opening by product
// id, arrivals, the TZS300's own open, the microphones' parameters, faults and firmware, the
// TZS300's requests, and the reports handed to a window in order.
#include "childprocess.h"
#include "cdevicemanager.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "firmwaretestsupport.h"
#include "operatorfixture.h"
#include "paramframe.h"
#include "send_receive_massage_control.h"
#include "testprotocol.h"
#include "toolhidapi.h"
#include "testpaths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace KavroFirmwareUpdata;

namespace {

constexpr quint16 kRv200 = 0x0100;
constexpr quint16 kLq350 = 0x0101;
constexpr quint16 kN6Pc = 0x000E;
constexpr quint8 kRv200ImageModel = 0x14;
constexpr quint8 kLq350ImageModel = 0x13;
constexpr int kTransferEndMs = 30000;
constexpr int kLateAnswerAckWindowMs = 2000;

using DeviceIdList = QList<QPair<int, int>>;

WriteRequest writeFrame(quint16 id, quint16 value)
{
    WriteRequest frame{};
    const QByteArray bytes = ParamFrame::write(id, value);
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    return frame;
}

quint16 idOf(const QByteArray &report)
{
    return quint16(quint8(report[6]) | (quint8(report[7]) << 8));
}

quint16 valueOf(const QByteArray &report)
{
    return quint16(quint8(report[8]) | (quint8(report[9]) << 8));
}

// the parameter replies collected for an id
int repliesFor(const DevOperator &op, quint16 id)
{
    int count = 0;
    for (const QByteArray &report : op.param_replies.items())
        count += quint8(report[5]) == 4 && idOf(report) == id ? 1 : 0;
    return count;
}

// A window's handler of the announced reports: takes the queued ones, each once.
class ReplyHandler : public QObject
{
public:
    explicit ReplyHandler(DevOperator &op)
        : m_op(op)
    {
        connect(&op, &DevOperator::rv200_sysreceive_datasignal, this, [this] { handled += m_op.takeReplies(); });
    }
    QList<QByteArray> handled;

private:
    DevOperator &m_op;
};

} // namespace

class TstModelAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void presence_data();
    void presence();
    void presenceWithoutManager();
    void openByPid();
    void arrivalsOfTheAskedDevice();
    void tzs300Open();
    void microphoneParameters_data();
    void microphoneParameters();
    void faults_data();
    void faults();
    void firmware_data();
    void firmware();
    void tzs300Requests();
    void reportsWhileTheWindowIsBusy();

private:
    bool control(const QStringList &arguments, QByteArray *output = nullptr);
    bool plug(quint16 vendorId, quint16 productId);
    int listRequests();
    QStringList logLines(const QString &iface, const QString &kind);
    // the operator's manager made as the selector makes it, and a microphone opened as its
    // window opens it, with the pump and the receive thread running
    void openMicrophone(quint16 productId);

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<OperatorRun> m_run;
};

void TstModelAccess::initTestCase()
{
    m_socket = DeviceTestSupport::tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
}

void TstModelAccess::init()
{
    resetDeviceState();
    HidManager::ackWindowMs = HidManager::kAckWindowMs;
    HidManager::closeWaitMs = 1;
    // the pacing is not what these cases test; a loaded machine answers a group late now and then
    DevOperator::ackWindowMs = kLateAnswerAckWindowMs;
    DevOperator::paramReadPauseMs = 1;
    DevOperator::headerAnsweredPauseMs = 50;
    DevOperator::firstPacketsPauseMs = 50;
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));
    QVERIFY(control({"fw-answer-delay", "0"}));
    m_run = std::make_unique<OperatorRun>();
}

void TstModelAccess::cleanup()
{
    m_run.reset();
    resetDeviceState();
    DevOperator::paramReadPauseMs = DevOperator::kParamReadPauseMs;
    DevOperator::headerAnsweredPauseMs = DevOperator::kHeaderAnsweredPauseMs;
    DevOperator::firstPacketsPauseMs = DevOperator::kFirstPacketsPauseMs;
    DevOperator::ackWindowMs = DevOperator::kAckWindowMs;
    HidManager::closeWaitMs = HidManager::kCloseWaitMs;
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
    QFile::remove(m_socket);
}

bool TstModelAccess::control(const QStringList &arguments, QByteArray *output)
{
    return DeviceTestSupport::runControl(m_socket, arguments, output) == 0;
}

bool TstModelAccess::plug(quint16 vendorId, quint16 productId)
{
    return control({"hid-plug", QString::number(vendorId), QString::number(productId)});
}

QStringList TstModelAccess::logLines(const QString &iface, const QString &kind)
{
    QByteArray output;
    if (!control(iface.isEmpty() ? QStringList{"hid-log"} : QStringList{"hid-log", iface}, &output))
        return {};
    QStringList found;
    for (const QString &line : QString::fromLatin1(output).split('\n')) {
        if (line.section(' ', 2, 2) == kind)
            found.append(line);
    }
    return found;
}

int TstModelAccess::listRequests()
{
    return int(logLines({}, QStringLiteral("list")).size());
}

void TstModelAccess::openMicrophone(quint16 productId)
{
    QVERIFY(control({"unplug"}));
    QVERIFY(plug(0x3A9E, productId));
    DevOperator &op = *m_run->op;
    QVERIFY(!op.createDeviceManager());
    m_run->startPump();
    m_run->startReceiver();
    QTRY_VERIFY(op.openDeviceByPid(productId));
    QCOMPARE(op.device_pid.load(), productId);
    is_modelconnect = true;
    expected_product_id = productId;
}

void TstModelAccess::presence_data()
{
    QTest::addColumn<DeviceIdList>("plugged"); // in this order, after the N6 is unplugged
    QTest::addColumn<QList<quint32>>("present");
    using Ids = DeviceIdList;
    QTest::newRow("nothing") << Ids{} << QList<quint32>{};
    QTest::newRow("RV200 alone") << Ids{{0x3A9E, kRv200}} << QList<quint32>{kRv200};
    QTest::newRow("RV200 and LQ350: table order") << Ids{{0x3A9E, kRv200}, {0x3A9E, kLq350}}
                                                  << QList<quint32>{kLq350, kRv200};
    QTest::newRow("RV200 after the N6") << Ids{{0x3A9E, kN6Pc}, {0x3A9E, kRv200}} << QList<quint32>{kRv200};
    QTest::newRow("AX310 and LQ220") << Ids{{0x3A9E, 0x0103}, {0x3A9E, 0x0102}} << QList<quint32>{0x0102, 0x0103};
    QTest::newRow("TZS300 alone") << Ids{{0x31B2, 0x0011}} << QList<quint32>{0x0011};
}

// One entry per table row whose own device is present, from one enumeration per call.
void TstModelAccess::presence()
{
    QFETCH(DeviceIdList, plugged);
    QFETCH(QList<quint32>, present);
    QVERIFY(control({"unplug"}));
    for (const auto &[vid, pid] : plugged)
        QVERIFY(plug(quint16(vid), quint16(pid)));
    DevOperator &op = *m_run->op;
    QVERIFY(!op.createDeviceManager());
    QCOMPARE(op.presentDevicePids(), present);

    const int before = listRequests();
    for (int call = 0; call < 3; ++call)
        op.presentDevicePids();
    QCOMPARE(listRequests() - before, 3);

    // the manager's own list keeps its rule: all six ids with one device of the maker
    if (!plugged.isEmpty() && plugged.first().first == 0x3A9E)
        QCOMPARE(g_device_manager->ListPresentPids(), QList<quint32>({0x006A, 0x0101, 0x0011, 0x0100, 0x0102, 0x0103}));
}

void TstModelAccess::presenceWithoutManager()
{
    QVERIFY(plug(0x3A9E, kRv200));
    const int before = listRequests();
    QCOMPARE(m_run->op->presentDevicePids(), QList<quint32>());
    QCOMPARE(listRequests(), before);
}

// The microphone is opened by its product id, whatever the maker's device listed first, and the
// next model's open closes the first one's device.
void TstModelAccess::openByPid()
{
    // the daemon's N6 is plugged and listed first
    QVERIFY(plug(0x3A9E, kRv200));
    QVERIFY(plug(0x3A9E, kLq350));
    hid_device_info *list = hid_enumerate(0x3A9E, 0);
    QVERIFY(list);
    QCOMPARE(list->product_id, kN6Pc);
    hid_free_enumeration(list);

    DevOperator &op = *m_run->op;
    QSignalSpy connected(&op, &DevOperator::connectDevice);
    QSignalSpy disconnected(&op, &DevOperator::disconnectDevice);
    QVERIFY(!op.openDeviceByPid(kRv200)); // no manager yet
    QVERIFY(!op.createDeviceManager());
    QVERIFY(op.openDeviceByPid(kRv200));
    QCOMPARE(op.device_pid.load(), kRv200);
    QVERIFY(QString::fromUtf8(g_device_manager->GetDevice()->GetDevicePath()).contains("pid_0100", Qt::CaseInsensitive));
    expected_product_id = kRv200;

    QVERIFY(op.openDeviceByPid(kLq350));
    QCOMPARE(op.device_pid.load(), kLq350);
    QCOMPARE(disconnected.size(), 1);
    QCOMPARE(connected.size(), 2);
    QVERIFY(QString::fromUtf8(g_device_manager->GetDevice()->GetDevicePath()).contains("pid_0101", Qt::CaseInsensitive));

    // the same model again keeps its device
    QVERIFY(op.openDeviceByPid(kLq350));
    QCOMPARE(disconnected.size(), 1);
    // a model that is not present: false, and the other model's device is not kept
    QVERIFY(!op.openDeviceByPid(0x0102));
    QCOMPARE(disconnected.size(), 2);
    QVERIFY(!g_device_manager->GetDevice()->HoldsHandle());
}

// Once a window asked for its microphone, only that one is opened when it arrives.
void TstModelAccess::arrivalsOfTheAskedDevice()
{
    QVERIFY(plug(0x3A9E, kRv200));
    DevOperator &op = *m_run->op;
    QVERIFY(!op.createDeviceManager());
    QVERIFY(op.openDeviceByPid(kRv200));
    QSignalSpy connected(&op, &DevOperator::connectDevice);
    QSignalSpy disconnected(&op, &DevOperator::disconnectDevice);

    QVERIFY(control({"hid-unplug", "0x3a9e", "0x0100"}));
    QTRY_COMPARE(disconnected.size(), 1);
    QVERIFY(control({"unplug"}));
    QVERIFY(control({"plug", "n6"}));
    QVERIFY(plug(0x3A9E, kLq350));
    QTRY_COMPARE(logLines("0x0101", "arrived").size(), 1);
    QTest::qWait(200); // the notifications of both arrivals are handled by now
    QCOMPARE(connected.size(), 0);
    QVERIFY(!g_device_manager->GetDevice()->HoldsHandle());

    QVERIFY(plug(0x3A9E, kRv200));
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(op.device_pid.load(), kRv200);
    QVERIFY(QString::fromUtf8(g_device_manager->GetDevice()->GetDevicePath()).contains("pid_0100", Qt::CaseInsensitive));

    // another model asked for while absent: the microphone held is closed, the arrival opens it
    QVERIFY(!op.openDeviceByPid(0x0103));
    QCOMPARE(disconnected.size(), 2);
    QVERIFY(plug(0x3A9E, 0x0103));
    QTRY_COMPARE(connected.size(), 2);
    QCOMPARE(op.device_pid.load(), quint32(0x0103));
}

// The mixer's window opens the device of its row, never a microphone, and follows only it.
void TstModelAccess::tzs300Open()
{
    QVERIFY(plug(0x3A9E, kRv200));
    DevOperator &op = *m_run->op;
    QVERIFY(!op.openTzs300Device());
    QVERIFY(!g_device_manager->GetDevice()->HoldsHandle());
    QSignalSpy connected(&op, &DevOperator::connectDevice);
    QVERIFY(plug(0x31B2, 0x0011));
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(op.device_pid.load(), quint32(0x0011));
    QCOMPARE(g_device_manager->GetDevice()->GetVendorId(), quint32(0x31B2));

    QVERIFY(op.openTzs300Device());
    QCOMPARE(op.device_pid.load(), quint32(0x0011));
    QVERIFY(QString::fromUtf8(g_device_manager->GetDevice()->GetDevicePath()).contains("vid_31b2", Qt::CaseInsensitive));
    QVERIFY(control({"hid-unplug", "0x31b2", "0x0011"}));
    QVERIFY(control({"hid-unplug", "0x3a9e", "0x0100"}));
    QTRY_VERIFY(!g_device_manager->GetDevice()->HoldsHandle());
    const int opened = int(connected.size());
    QVERIFY(plug(0x3A9E, kRv200));
    QTRY_COMPARE(logLines("0x0100", "arrived").size(), 2);
    QTest::qWait(200);
    QCOMPARE(int(connected.size()), opened);

    // the flashing window's routine still takes the first device of the maker
    QVERIFY(op.openSupportedDevice());
    QCOMPARE(op.device_pid.load(), quint32(kN6Pc));
}

void TstModelAccess::microphoneParameters_data()
{
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("RV200") << kRv200 << QByteArray("Q9RT01");
    QTest::newRow("LQ350") << kLq350 << QByteArray("Q9RT02");
}

// The identification reads, a write and its echo, the level and (LQ350) the light, as the
// window's pump and receive thread meet them.
void TstModelAccess::microphoneParameters()
{
    QFETCH(quint16, productId);
    QFETCH(QByteArray, code);
    openMicrophone(productId);
    DevOperator &op = *m_run->op;
    QSignalSpy codeComplete(&op, &DevOperator::blockModelCodel);
    QSignalSpy failures(&op, &DevOperator::rv200_break_fail_mess);
    send_receive_massage_control builders;
    builders.read_device_info();
    QTRY_COMPARE(codeComplete.size(), 1);
    QByteArray received;
    for (uint8_t byte : model_code_bytes.items())
        received.append(char(byte));
    QCOMPARE(received, code);

    device_connected = true;
    write_queue.append(writeFrame(0x2030, 1));
    QTRY_VERIFY(write_queue.isEmpty());
    const QString iface = QStringLiteral("0x%1").arg(productId, 4, 16, QLatin1Char('0'));
    QTRY_VERIFY(!logLines(iface, "in").filter(" 4b c4 0b 00 00 03 30 20 01 00").isEmpty());
    param_read_queue.append(readFrame(0x2030));
    QTRY_COMPARE(repliesFor(op, 0x2030), 1);
    QVERIFY(op.CheckReply(reinterpret_cast<const uint8_t *>(op.param_replies.items().constLast().constData())));
    QCOMPARE(valueOf(op.param_replies.items().constLast()), 1);
    QCOMPARE(failures.size(), 0);

    QVERIFY(control({"model-level", iface, "20"}));
    QTRY_COMPARE(idOf(QByteArray(reinterpret_cast<const char *>(op.last_reply.get().data()), 64)), 0x2034);
    QVERIFY(control({"model-level", iface, "off"}));
    if (productId == kLq350) {
        QVERIFY(control({"model-light", iface, "5"}));
        QTRY_COMPARE(idOf(QByteArray(reinterpret_cast<const char *>(op.last_reply.get().data()), 64)), 0x2036);
        QCOMPARE(op.last_reply.get()[12], 5);
    }
}

void TstModelAccess::faults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("result");
    QTest::newRow("no reply") << QStringList{"hid-drop-replies", "on", "0x0100"} << int(HidManager::kNoAcknowledgement);
    QTest::newRow("reply for another parameter") << QStringList{"param-fault", "other-id", "0x0100"}
                                                 << int(HidManager::kOtherParameter);
    QTest::newRow("wrong checksum") << QStringList{"param-fault", "bad-checksum", "0x0100"}
                                    << int(HidManager::kBadChecksum);
}

// A read that fails after its three 600 ms tries drops its queue with the code.
void TstModelAccess::faults()
{
    QFETCH(QStringList, fault);
    QFETCH(int, result);
    openMicrophone(kRv200);
    device_connected = true;
    QVERIFY(control(fault));
    DevOperator &op = *m_run->op;
    QSignalSpy failures(&op, &DevOperator::rv200_break_fail_mess);
    info_read_queue.append(readFrame(0x2024));
    info_read_queue.append(readFrame(0x2025));
    QVERIFY(failures.wait(5000));
    QCOMPARE(failures.constFirst().constFirst().toInt(), result);
    QVERIFY(info_read_queue.isEmpty());
    // three tries reached the device; on a busy machine one may come after its deadline, which
    // the device logs as a late write instead of taking it
    QCOMPARE(logLines("0x0100", "out").size() + logLines("0x0100", "late").size(), 3);
}

void TstModelAccess::firmware_data()
{
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<quint8>("imageModel");
    QTest::addColumn<QStringList>("scenario");
    QTest::addColumn<int>("result"); // 0: none
    QTest::newRow("RV200: success") << kRv200 << kRv200ImageModel << QStringList{} << 2;
    QTest::newRow("LQ350: success") << kLq350 << kLq350ImageModel << QStringList{} << 2;
    QTest::newRow("status 4: the other microphone's image") << kRv200 << kLq350ImageModel << QStringList{} << 1;
    QTest::newRow("status 2") << kLq350 << kLq350ImageModel << QStringList{"fw-fail", "2"} << 1;
    QTest::newRow("error flag") << kRv200 << kRv200ImageModel << QStringList{"fw-fail", "error"} << 1;
    QTest::newRow("no status") << kRv200 << kRv200ImageModel << QStringList{"fw-final-status", "off"} << 0;
}

// A microphone image in 64-byte packets, handed over as the microphone windows hand it over
// (count and list only) and sent with the pump's acknowledgement rule.
void TstModelAccess::firmware()
{
    QFETCH(quint16, productId);
    QFETCH(quint8, imageModel);
    QFETCH(QStringList, scenario);
    QFETCH(int, result);
    if (!scenario.isEmpty())
        QVERIFY(control(scenario));
    openMicrophone(productId);
    device_connected = true;
    DevOperator &op = *m_run->op;
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
    QSignalSpy connected(&op, &DevOperator::connectDevice);
    QSignalSpy disconnected(&op, &DevOperator::disconnectDevice);
    const QList<QByteArray> packets =
        FirmwareTestSupport::microphonePackets(FirmwareImage::build(FirmwareImage::Part::Pc, imageModel, {2, 3, 4}), 64);
    QVERIFY(packets.size() > 20);
    op.sent_count = 0;
    op.packet_list.clear();
    op.packet_list.assign(packets);

    const QString iface = QStringLiteral("0x%1").arg(productId, 4, 16, QLatin1Char('0'));
    if (result == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(op.sent_count.load(), int(packets.size()), kTransferEndMs);
        QTest::qWait(300);
        QCOMPARE(ends.size(), 0);
        QCOMPARE(logLines(iface, "removed").size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, kTransferEndMs);
    QCOMPARE(ends.constFirst().constFirst().toInt(), result);
    // every packet went out as a 65-byte report ending in a zero
    const QStringList outs = logLines(iface, "out");
    QCOMPARE(outs.size(), packets.size());
    for (const QString &line : outs)
        QVERIFY2(line.endsWith(QLatin1String(" 00")) && line.section(' ', 3).split(' ').size() == 65, qPrintable(line));
    if (result != 2) {
        QTest::qWait(200);
        QCOMPARE(disconnected.size(), 0);
        return;
    }
    // the microphone goes and comes back once, is opened again, and has the image's version
    QTRY_COMPARE(disconnected.size(), 1);
    QTRY_COMPARE(connected.size(), 1);
    QTest::qWait(200);
    QCOMPARE(connected.size(), 1);
    QCOMPARE(logLines(iface, "removed").size(), 1);
    info_read_queue.append(readFrame(0x000C));
    QTRY_COMPARE(idOf(QByteArray(reinterpret_cast<const char *>(op.last_reply.get().data()), 64)), 0x000C);
    QCOMPARE(op.last_reply.get()[8], 3);
}

// The mixer answers every request of the window's list but 0x00FF; the 15 replies bring the
// refresh signal once; a write is echoed and logged.
void TstModelAccess::tzs300Requests()
{
    QVERIFY(plug(0x31B2, 0x0011));
    DevOperator &op = *m_run->op;
    QTRY_VERIFY(op.openTzs300Device());
    QSignalSpy refresh(&op, &DevOperator::refresh_main_signal);
    m_run->startLoop("startSendMsg");
    send_receive_massage_control builders;
    builders.send_tzs300_requests();
    QTRY_COMPARE_WITH_TIMEOUT(int(tzs300_request_queue.size()), 0, 20000);
    QCOMPARE(int(tzs300_reply_list.size()), int(tzs300_request_codes.size()) - 1);
    QCOMPARE(refresh.size(), 1);
    for (const Tzs300Frame &reply : tzs300_reply_list.items())
        QVERIFY(reply[1] != 0xFF);

    tzs300_request_queue.append(Tzs300Frames::write(0x0003, {1, 2, 3, 4}));
    QTRY_VERIFY(tzs300_request_queue.isEmpty());
    QTRY_VERIFY(!logLines("0x31b2:0x0011", "in").filter(" 4b 03 00 00 00 77 00 01 02 03 04").isEmpty());
    QCOMPARE(int(tzs300_reply_list.size()), int(tzs300_request_codes.size()) - 1);
    QCOMPARE(refresh.size(), 1);
}

// Reports that arrive while the window's thread is busy reach its handler once each, in order.
void TstModelAccess::reportsWhileTheWindowIsBusy()
{
    openMicrophone(kRv200);
    device_connected = true;
    DevOperator &op = *m_run->op;
    ReplyHandler handler(op);
    QSignalSpy fullReadDone(&op, &DevOperator::rv200_refresh_main_signal); // the last read's reply
    send_receive_massage_control builders;
    builders.read_all_params();
    QTRY_COMPARE_WITH_TIMEOUT(fullReadDone.size(), 1, 20000);
    QVERIFY(op.param_replies.size() >= DevOperator::kParamRepliesSignalled);
    QTRY_VERIFY(!handler.handled.isEmpty());
    QTest::qWait(50); // the full read's queued announcements are handled
    handler.handled.clear();

    // the control command is a process of its own: waiting for it runs no event loop
    const QList<quint16> values{11, 12, 13, 14, 15};
    for (quint16 value : values)
        QVERIFY(control({"model-change", "0x0100", "0x2031", QString::number(value)}));
    QThread::msleep(100);
    QTRY_COMPARE(handler.handled.size(), values.size());
    QTest::qWait(100);
    QCOMPARE(handler.handled.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        QCOMPARE(idOf(handler.handled[i]), 0x2031);
        QCOMPARE(valueOf(handler.handled[i]), values[i]);
    }
}

QTEST_MAIN(TstModelAccess)
#include "tst_modelaccess.moc"
