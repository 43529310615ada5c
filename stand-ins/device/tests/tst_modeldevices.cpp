// The model devices of the simulated interface (RV200 and LQ350 microphones, TZS300 mixer) in a
// daemon of the test's own, reached through the flashing tool's device stack: CHidBase under
// CDeviceManager, with a receive thread that takes every report as the operator's receive step
// does.
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "firmwaretestsupport.h"
#include "paramframe.h"
#include "testpaths.h"
#include "testprotocol.h"
#include "tzs300frames.h"

#include "childprocess.h"
#include "devicestate.h"
#include "hidapi.h"

#include <QFile>
#include <QTest>

#include <cstring>
#include <mutex>
#include <thread>

using namespace DeviceTestSupport;
using namespace KavroFirmwareUpdata;

namespace {

constexpr quint16 kRv200 = 0x0100;
constexpr quint16 kLq350 = 0x0101;
// The image's model number is separate from the USB product id and runs the other way: product
// 0x0100 takes 0x14, product 0x0101 takes 0x13.
constexpr quint8 kRv200ImageModel = 0x14;
constexpr quint8 kLq350ImageModel = 0x13;

QByteArray twelveBytes(QByteArray frame)
{
    // Read frames are filled up with zeros so that they can be sent with the same length as
    // writes.
    frame.resize(ParamFrame::kWriteLength, '\0');
    return frame;
}

const uint8_t *bytes(const QByteArray &frame)
{
    // Points into `frame`. Passing a temporary works as long as the pointer is used within the
    // same full expression, as in the send calls below.
    return reinterpret_cast<const uint8_t *>(frame.constData());
}

// Every report the receive step reads, in order.
class Reports
{
public:
    // The thread uses `manager` until the destructor has joined it, so the manager must outlive
    // this object. Tests that replace the manager therefore destroy their `Reports` first.
    explicit Reports(HidManager &manager)
        : m_thread([this, &manager] {
            uint8_t reply[64];
            while (!m_stop) {
                if (manager.Receive(reply)) {
                    // The lock is held for the append only, not during `Receive` or the pause, so
                    // a test can take a copy while the thread waits for data.
                    std::lock_guard lock(m_mutex);
                    m_reports.append(QByteArray(reinterpret_cast<const char *>(reply), 64));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~Reports()
    {
        // The loop looks at the flag once per round, so the join waits at most for the current
        // `Receive` and its 2 ms pause.
        m_stop = true;
        m_thread.join();
    }
    QList<QByteArray> all() const
    {
        // Returns a copy, so callers can walk through the list while the thread goes on appending.
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_reports.clear();
    }
    // reports whose bytes 5..7 are operation and id
    QList<QByteArray> withOperation(quint8 operation, quint16 id) const
    {
        QList<QByteArray> found;
        for (const QByteArray &report : all()) {
            // The id is sent low byte first: 0x2034 matches 0x34 in byte 6 and 0x20 in byte 7.
            // Operation 3 marks echoes of writes and the device's own reports, operation 4 answers
            // to reads.
            if (quint8(report[5]) == operation && quint8(report[6]) == (id & 0xFF) && quint8(report[7]) == (id >> 8))
                found.append(report);
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_reports;
    std::atomic<bool> m_stop{false};
    // Declared last because the thread starts as soon as this member is initialised, and the
    // mutex, list and flag it uses must exist by then.
    std::thread m_thread;
};

} // namespace

class TstModelDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identification_data();
    void identification();
    void writesAreEchoed();
    void deviceReports();
    void faults_data();
    void faults();
    void otherModelCodeAndUpgradeMode();
    void removalDuringATransfer();
    void arrivalNotifiedTwice();
    void firmwareTransfer_data();
    void firmwareTransfer();
    void tzs300Requests();
    void enumerationsAreLogged();

private:
    bool control(const QStringList &arguments, QByteArray *output = nullptr);
    bool open(quint16 productId);
    QStringList logLines(const QString &iface, const QString &kind);

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
    // The manager is given a raw pointer to this object, so it is declared before the manager and
    // outlives it on destruction.
    std::unique_ptr<TestProtocol> m_protocol;
    std::unique_ptr<HidManager> m_manager;
};

void TstModelDevices::initTestCase()
{
    m_socket = tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
}

void TstModelDevices::init()
{
    // These are static and outlast a manager, so each test sets them again.
    HidManager::ackWindowMs = HidManager::kAckWindowMs;
    HidManager::closeWaitMs = 1;
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));
    // The daemon starts with a model plugged in. Removing it leaves only the interfaces a test
    // plugs itself.
    QVERIFY(control({"unplug"}));
    // Firmware answers come without an added delay, which keeps transfers of many packets short.
    QVERIFY(control({"fw-answer-delay", "0"}));
    m_protocol = std::make_unique<TestProtocol>();
    m_manager = std::make_unique<HidManager>();
    QVERIFY(m_manager->Init());
    m_manager->SetProtocol(m_protocol.get());
}

void TstModelDevices::cleanup()
{
    if (QTest::currentTestFailed()) {
        // what the device saw and sent, to tell a lost report from one never sent
        QByteArray log;
        // Has to happen while the daemon still runs, as the log is fetched from it.
        control({"hid-log"}, &log);
        qWarning().noquote() << "the device's HID log:\n" + QString::fromLatin1(log.right(6000));
    }
    // Goes first because it still refers to the protocol object and the daemon.
    m_manager.reset();
    m_protocol.reset();
    m_daemon->stop();
    m_daemon.reset();
    // `init()` takes the file's existence as the sign that the daemon listens, so one left behind
    // would end the next wait too early.
    QFile::remove(m_socket);
}

bool TstModelDevices::control(const QStringList &arguments, QByteArray *output)
{
    return runControl(m_socket, arguments, output) == 0;
}

bool TstModelDevices::open(quint16 productId)
{
    // The product id goes out in decimal, 0x0100 as "256". If the plug command is refused, the
    // wait is skipped; otherwise opening is retried for up to 5 seconds until the interface can be
    // found.
    return control({"hid-plug", "0x3a9e", QString::number(productId)})
           && QTest::qWaitFor([&] { return m_manager->OpenByPid(productId); }, 5000);
}

QStringList TstModelDevices::logLines(const QString &iface, const QString &kind)
{
    QByteArray output;
    // An empty `iface` asks for the log of all interfaces. A failed command gives an empty list,
    // which looks the same as no matching lines.
    if (!control(iface.isEmpty() ? QStringList{"hid-log"} : QStringList{"hid-log", iface}, &output))
        return {};
    QStringList found;
    for (const QString &line : QString::fromLatin1(output).split('\n')) {
        // The kind is the third field of a line, after the time and the interface.
        if (line.section(' ', 2, 2) == kind)
            found.append(line);
    }
    return found;
}

void TstModelDevices::identification_data()
{
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<QString>("code");
    QTest::newRow("RV200") << kRv200 << "Q9RT01";
    QTest::newRow("LQ350") << kLq350 << "Q9RT02";
}

// The identification reads answer the code in pairs in bytes 8 and 9, and pass the reply check.
void TstModelDevices::identification()
{
    QFETCH(quint16, productId);
    QFETCH(QString, code);
    QVERIFY(open(productId));
    Reports reports(*m_manager);
    QString read;
    uint8_t reply[64];
    for (quint16 id = 0; id < 3; ++id) {
        QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(id))), reply, 3, 12), HidManager::kAcknowledged);
        const QList<QByteArray> answers = reports.withOperation(4, id);
        // Exactly one answer per id also shows that the first try was enough, since a repeated
        // read would add another.
        QCOMPARE(answers.size(), 1);
        QVERIFY(m_protocol->CheckReply(reinterpret_cast<const uint8_t *>(answers[0].constData())));
        // Ids 0, 1 and 2 give "Q9", "RT" and "01" for the RV200, which join to Q9RT01.
        read += QChar(answers[0][8]) + QString(QChar(answers[0][9]));
    }
    QCOMPARE(read, code);

    // the input level sits inside its range, the upgrade flag is clear
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(0x1008))), reply, 3, 12), HidManager::kAcknowledged);
    // The same parameter reads 1 once the device has been put into upgrade mode.
    QCOMPARE(quint8(reports.withOperation(4, 0x1008).constFirst()[8]), 0);
}

void TstModelDevices::writesAreEchoed()
{
    QVERIFY(open(kRv200));
    Reports reports(*m_manager);
    uint8_t reply[64];
    // the model name, two characters per register, and a parameter
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::write(0x0003, 'M' | ('y' << 8)))), reply, 3, 12),
             HidManager::kAcknowledged);
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::write(0x2030, 0))), reply, 3, 12),
             HidManager::kAcknowledged);
    // Reports are kept in order of arrival, so once this second echo is there the echo of the
    // first write is too, and `constFirst()` below has an element.
    QTRY_COMPARE(reports.withOperation(3, 0x2030).size(), 1);
    const QByteArray echo = reports.withOperation(3, 0x0003).constFirst();
    // The register value is 0x794D, 'M' in the low byte. Sent low byte first, it reads as text in
    // the right order.
    QCOMPARE(echo.mid(8, 2), QByteArray("My"));
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(0x0003))), reply, 3, 12), HidManager::kAcknowledged);
    QCOMPARE(reports.withOperation(4, 0x0003).constFirst().mid(8, 2), QByteArray("My"));
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(0x2030))), reply, 3, 12), HidManager::kAcknowledged);
    QCOMPARE(quint8(reports.withOperation(4, 0x2030).constFirst()[8]), 0);
    // every report is logged with its bytes
    QVERIFY(logLines("0x0100", "out").size() >= 4);
    // Byte 5 is operation 3, bytes 6 and 7 are id 0x0003, and 4d 79 are the two characters.
    QVERIFY(logLines("0x0100", "in").constFirst().contains("4b c4 0b 00 00 03 03 00 4d 79"));
}

// The device's own reports: the level at the rate asked, a parameter changed on the device, the
// LQ350's light.
void TstModelDevices::deviceReports()
{
    QVERIFY(open(kLq350));
    Reports reports(*m_manager);
    QVERIFY(control({"model-level", "0x0101", "20"}));
    QTRY_VERIFY(reports.withOperation(3, 0x2034).size() >= 5);
    QVERIFY(control({"model-level", "0x0101", "off"}));
    // Lets level reports already on their way be collected before the count is taken, so that only
    // new ones would change it during the next 200 ms.
    QTest::qWait(100);
    const qsizetype levels = reports.withOperation(3, 0x2034).size();
    QTest::qWait(200);
    QCOMPARE(reports.withOperation(3, 0x2034).size(), levels);

    QVERIFY(control({"model-change", "0x0101", "0x2030", "1"}));
    QTRY_COMPARE(reports.withOperation(3, 0x2030).size(), 1);
    QCOMPARE(quint8(reports.withOperation(3, 0x2030).constFirst()[8]), 1);
    QVERIFY(control({"model-light", "0x0101", "5"}));
    QTRY_COMPARE(reports.withOperation(3, 0x2036).size(), 1);
    // The light value stands in byte 12, unlike the single parameters above, which have theirs in
    // byte 8.
    QCOMPARE(quint8(reports.withOperation(3, 0x2036).constFirst()[12]), 5);
    // The command is refused for the RV200, which has no such light.
    QVERIFY(!control({"model-light", "0x0100", "5"}));
}

void TstModelDevices::faults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("writes");  // the read as the device took it
    QTest::addColumn<int>("replies"); // operation-4 reports of the read collected
    QTest::addColumn<int>("echoes");  // operation-3 reports of the read
    const int none = HidManager::kNoAcknowledgement;
    // With no answer at all, each of the three tries reaches the device and runs out.
    QTest::newRow("no reply") << QStringList{"hid-drop-replies", "on", "0x0100"} << none << 3 << 0 << 0;
    // The first try ends at 600 ms and the second is sent. The answer to the first comes at 700 ms
    // and acknowledges the second, so there are two writes.
    QTest::newRow("reply after 700 ms: the second try hears the first's")
        << QStringList{"model-fault", "0x0100", "late", "700"} << int(HidManager::kAcknowledged) << 2 << 1 << 0;
    // The tries end at about 1800 ms, before the first answer at 2000 ms. The three answers still
    // come later and are collected after the send has given up.
    QTest::newRow("reply after 2000 ms: every try runs out")
        << QStringList{"model-fault", "0x0100", "late", "2000"} << none << 3 << 3 << 0;
    // Answers do come, but under another id, so none is counted for 0x2034.
    QTest::newRow("reply for another parameter") << QStringList{"param-fault", "other-id", "0x0100"}
                                                 << int(HidManager::kOtherParameter) << 3 << 0 << 0;
    // The checksum plays no part in the counting, so all three rejected answers appear among the
    // replies.
    QTest::newRow("wrong checksum") << QStringList{"param-fault", "bad-checksum", "0x0100"}
                                    << int(HidManager::kBadChecksum) << 3 << 3 << 0;
    QTest::newRow("read answered twice") << QStringList{"model-fault", "0x0100", "twice", "0x2034"}
                                         << int(HidManager::kAcknowledged) << 1 << 2 << 0;
    // The send succeeds although no operation-4 report is collected; what arrives is an
    // operation-3 report with the same id.
    QTest::newRow("read acknowledged but not collected")
        << QStringList{"model-fault", "0x0100", "uncollected", "0x2034"} << int(HidManager::kAcknowledged) << 1 << 0 << 1;
}

// Each fault as the device manager meets it with its three 600 ms tries.
void TstModelDevices::faults()
{
    QFETCH(QStringList, fault);
    QFETCH(int, result);
    QFETCH(int, writes);
    QFETCH(int, replies);
    QFETCH(int, echoes);
    QVERIFY(open(kRv200));
    QVERIFY(control(fault));
    Reports reports(*m_manager);
    uint8_t reply[64];
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(0x2034))), reply, 3, 12), result);
    // Waits beyond the end of the send because late answers may still be due, the last about 1400
    // ms after it in the 2000 ms case.
    QTRY_COMPARE_WITH_TIMEOUT(reports.withOperation(4, 0x2034).size(), replies, 5000);
    QCOMPARE(reports.withOperation(3, 0x2034).size(), echoes);
    // Counted from the device's log, so it shows the tries that really arrived and not what the
    // manager reports.
    QCOMPARE(logLines("0x0100", "out").size(), writes);
}

void TstModelDevices::otherModelCodeAndUpgradeMode()
{
    QVERIFY(open(kRv200));
    QVERIFY(control({"model-code", "0x0100", "Q9RT02"}));
    QVERIFY(control({"model-upgrade", "0x0100", "on"}));
    Reports reports(*m_manager);
    uint8_t reply[64];
    for (quint16 id : {0x0002, 0x1008})
        QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(id))), reply, 3, 12), HidManager::kAcknowledged);
    // Id 2 holds the last pair of the code, so "02" shows the changed one; the RV200's own would
    // give "01".
    QCOMPARE(reports.withOperation(4, 0x0002).constFirst().mid(8, 2), QByteArray("02"));
    QCOMPARE(quint8(reports.withOperation(4, 0x1008).constFirst()[8]), 1);
    // the code is the device's own: a host's write does not change it
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::write(0x0002, 0x3030))), reply, 3, 12),
             HidManager::kAcknowledged);
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(0x0002))), reply, 3, 12), HidManager::kAcknowledged);
    // The list also holds the answer from before the write, so the last one has to be looked at. A
    // stored write would have read "00".
    QCOMPARE(reports.withOperation(4, 0x0002).constLast().mid(8, 2), QByteArray("02"));
}

// The microphone goes in the middle of a transfer: no status comes, and the one plugged again
// is a fresh device that answers parameters.
void TstModelDevices::removalDuringATransfer()
{
    QVERIFY(open(kLq350));
    // Held by pointer so that the receive thread can be ended before the device goes and the
    // manager is replaced.
    auto reports = std::make_unique<Reports>(*m_manager);
    const QList<QByteArray> packets =
        FirmwareTestSupport::microphonePackets(FirmwareImage::build(FirmwareImage::Part::Pc, kLq350ImageModel, {1, 2, 3}));
    uint8_t reply[64];
    for (int i = 0; i < 6; ++i)
        m_manager->WriteDfuPacket(bytes(packets[i]), reply, i);
    // Unplugging waits until the device has taken all six packets, as the answers expected below
    // depend on that.
    QTRY_COMPARE(logLines("0x0101", "out").size(), 6);
    reports.reset();
    QVERIFY(control({"hid-unplug", "0x3a9e", "0x0101"}));
    QCOMPARE(logLines("0x0101", "removed").size(), 1);
    QTest::qWait(200);
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0101"}));
    QVERIFY(logLines("0x0101", "in").size() >= 2); // the answers to packets 0 and 3
    // Three fields precede the bytes, so field 7 is byte 4 of the report, where a final status
    // carries 0x0B.
    for (const QString &line : logLines("0x0101", "in"))
        QVERIFY2(line.section(' ', 7, 7) != "0b", qPrintable(line)); // no status
    // A fresh manager is used because the old one's handle belonged to the removed interface.
    m_manager = std::make_unique<HidManager>();
    QVERIFY(m_manager->Init());
    m_manager->SetProtocol(m_protocol.get());
    QTRY_VERIFY(m_manager->OpenByPid(kLq350));
    Reports after(*m_manager);
    QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(0x0000))), reply, 3, 12), HidManager::kAcknowledged);
    QCOMPARE(after.withOperation(4, 0x0000).constFirst().mid(8, 2), QByteArray("Q9"));
}

namespace {
// Both the callback and `notices()` take this lock around the list.
std::mutex g_noticeMutex;
QStringList g_notices;
void notice(unsigned short vendorId, unsigned short productId, const char *, int removed, void *)
{
    std::lock_guard lock(g_noticeMutex);
    // Ids are four hex digits with leading zeros, as in "3a9e:0100 arrived", which the test
    // compares as text.
    g_notices.append(QStringLiteral("%1:%2 %3").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'))
                         .arg(removed ? "removed" : "arrived"));
}
QStringList notices()
{
    std::lock_guard lock(g_noticeMutex);
    return g_notices;
}
} // namespace

// A host hears the arrival of a re-plugged microphone twice.
void TstModelDevices::arrivalNotifiedTwice()
{
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0100"}));
    hid_register_device_notification(&notice, nullptr);
    QTest::qWait(100);
    const qsizetype before = notices().size(); // what registration itself reports
    QVERIFY(control({"hid-double-arrival", "0x0100"}));
    // Only entries after `before` count, so what registering reported for the plugged device does
    // not disturb the order: one removal, then two arrivals.
    QTRY_COMPARE(notices().mid(before), QStringList({"3a9e:0100 removed", "3a9e:0100 arrived", "3a9e:0100 arrived"}));
    hid_register_device_notification(nullptr, nullptr);
}

void TstModelDevices::firmwareTransfer_data()
{
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<quint8>("imageModel");
    QTest::addColumn<QStringList>("scenario");
    QTest::addColumn<int>("status"); // -1: none
    QTest::addColumn<bool>("errorFlag");
    QTest::newRow("RV200 image: success") << kRv200 << kRv200ImageModel << QStringList{} << 5 << false;
    QTest::newRow("LQ350 image: success") << kLq350 << kLq350ImageModel << QStringList{} << 5 << false;
    // An image for the wrong model is transferred to the end and only then refused, with status 4.
    QTest::newRow("the other microphone's image") << kRv200 << kLq350ImageModel << QStringList{} << 4 << false;
    QTest::newRow("scripted status 2") << kRv200 << kRv200ImageModel << QStringList{"fw-fail", "2"} << 2 << false;
    // Status 5 alone is not success: here it comes together with a set error flag.
    QTest::newRow("scripted error flag") << kLq350 << kLq350ImageModel << QStringList{"fw-fail", "error"} << 5 << true;
    QTest::newRow("no status after the last packet") << kRv200 << kRv200ImageModel
                                                     << QStringList{"fw-final-status", "off"} << -1 << false;
}

// A transfer by hand: packet 0, then the rest, each group waiting for the answers the device
// gives (packet 0 and every fifth from packet 3 on), then the final status.
void TstModelDevices::firmwareTransfer()
{
    QFETCH(quint16, productId);
    QFETCH(quint8, imageModel);
    QFETCH(QStringList, scenario);
    QFETCH(int, status);
    QFETCH(bool, errorFlag);
    if (!scenario.isEmpty())
        QVERIFY(control(scenario));
    QVERIFY(open(productId));
    auto receiver = std::make_unique<Reports>(*m_manager);
    Reports &reports = *receiver;
    const QByteArray image = FirmwareImage::build(FirmwareImage::Part::Pc, imageModel, {2, 3, 4});
    const QList<QByteArray> packets = FirmwareTestSupport::microphonePackets(image);
    // Makes sure that packets 0, 3, 8 and 13 all lie before the last one, as the check after the
    // loop needs them.
    QVERIFY(packets.size() > 20);
    const auto answersFor = [&](int packet) {
        int count = 0;
        // An answer has 0x0A in byte 5 and the packet number in bytes 8 and 9, low byte first, so
        // packet 300 would come as 2C 01.
        for (const QByteArray &report : reports.all())
            count += quint8(report[5]) == 0x0A && (quint8(report[8]) | (quint8(report[9]) << 8)) == packet ? 1 : 0;
        return count;
    };
    uint8_t reply[64];
    QList<int> answered;
    for (int i = 0; i < packets.size(); ++i) {
        m_manager->WriteDfuPacket(bytes(packets[i]), reply, i);
        const bool expectAnswer = i == 0 || (i >= 3 && (i - 3) % 5 == 0);
        // The last packet is left out even where the pattern would include it, for instance index
        // 23 of 24, because the final status is awaited after it instead.
        if (expectAnswer && i != packets.size() - 1) {
            // The next packet is held back until this one's answer has been collected, and the
            // test stops here if there is none or more than one.
            if (!QTest::qWaitFor([&] { return answersFor(i) == 1; }, 5000))
                qWarning() << "packet" << i << "has" << answersFor(i) << "answers";
            QCOMPARE(answersFor(i), 1);
            answered.append(i);
        }
        // no removal at packet 0: the link stays
        if (i == 4)
            QCOMPARE(logLines(QString::number(productId), "removed").size(), 0);
    }
    QCOMPARE(answered.mid(0, 4), QList<int>({0, 3, 8, 13}));
    // Equal counts mean that no packet was lost and none was sent twice.
    QCOMPARE(logLines(QString::number(productId), "out").size(), packets.size());

    const auto statusReports = [&] {
        QList<QByteArray> found;
        // A status report is known by 0x0B in byte 4. Its result is in byte 7 and its error flag
        // in byte 8.
        for (const QByteArray &report : reports.all())
            if (quint8(report[4]) == 0x0B)
                found.append(report);
        return found;
    };
    if (status < 0) {
        // Absence can only be shown by waiting. Without a status the device must also stay
        // connected.
        QTest::qWait(300);
        QCOMPARE(statusReports().size(), 0);
        QCOMPARE(logLines(QString::number(productId), "removed").size(), 0);
        return;
    }
    QTRY_COMPARE(statusReports().size(), 1);
    QCOMPARE(int(quint8(statusReports()[0][7])), status);
    QCOMPARE(quint8(statusReports()[0][8]) != 0, errorFlag);
    const QString iface = QString::number(productId);
    if (status == 5 && !errorFlag) {
        // the new version, the upgrade flag cleared, one removal and one arrival
        receiver.reset();
        QTRY_COMPARE(logLines(iface, "removed").size(), 1);
        // The first arrival is the one from `open()`, the second the restart after the update.
        QTRY_COMPARE(logLines(iface, "arrived").size(), 2);
        // Gives a surplus arrival time to show up before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(logLines(iface, "arrived").size(), 2);
        m_manager = std::make_unique<HidManager>();
        QVERIFY(m_manager->Init());
        m_manager->SetProtocol(m_protocol.get());
        QVERIFY(m_manager->OpenByPid(productId));
        Reports after(*m_manager);
        for (quint16 id : {0x000B, 0x000C, 0x000D, 0x1008})
            QCOMPARE(m_manager->HidSendRetry(bytes(twelveBytes(ParamFrame::read(id))), reply, 3, 12), HidManager::kAcknowledged);
        // The three registers give back the version 2, 3, 4 that the image was built with.
        QCOMPARE(quint8(after.withOperation(4, 0x000B).constFirst()[8]), 2);
        QCOMPARE(quint8(after.withOperation(4, 0x000C).constFirst()[8]), 3);
        QCOMPARE(quint8(after.withOperation(4, 0x000D).constFirst()[8]), 4);
        QCOMPARE(quint8(after.withOperation(4, 0x1008).constFirst()[8]), 0);
    } else {
        // Any result but a clean success must leave the device connected, so the wait gives an
        // unwanted removal time to be logged.
        QTest::qWait(200);
        QCOMPARE(logLines(iface, "removed").size(), 0);
    }
}

// The mixer answers the tool's read requests (all but 0x00FF), stores and echoes writes.
void TstModelDevices::tzs300Requests()
{
    QVERIFY(control({"hid-plug", "0x31b2", "0x0011"}));
    // the mixer is not of the maker's vendor: opened by its path, as its window does
    QByteArray path;
    QTRY_VERIFY([&] {
        hid_device_info *list = hid_enumerate(0x31B2, 0x0011);
        // Copied before the list is freed, as the string belongs to the list. The lambda runs
        // again until the mixer is found.
        path = list ? QByteArray(list->path) : QByteArray();
        hid_free_enumeration(list);
        return !path.isEmpty();
    }());
    QVERIFY(m_manager->OpenPath(path.constData(), 0x31B2, 0x0011));
    uint8_t reply[64];
    int answered = 0;
    for (quint16 code : tzs300_request_codes) {
        const Tzs300Frame frame = Tzs300Frames::request(code);
        // Clears the previous answer, so that a request without one leaves zeros and is not taken
        // for answered.
        memset(reply, 0, sizeof reply);
        m_manager->WriteThenRead(frame.data(), reply, 3, int(frame.size()));
        if (code == 0x00FF) {
            QCOMPARE(reply[0], 0);
            continue;
        }
        QCOMPARE(reply[0], 0x4B);
        // The request code comes back in bytes 1 and 2, low byte first, followed by four fixed
        // bytes.
        QCOMPARE(reply[1] | (reply[2] << 8), int(code));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply) + 3, 4), QByteArray::fromHex("00007600"));
        ++answered;
    }
    QCOMPARE(answered, 15);

    const Tzs300Frame write = Tzs300Frames::write(0x0087, {1, 2, 3, 4});
    m_manager->WriteThenRead(write.data(), reply, 3, int(write.size()));
    // The echo is compared over 11 bytes: the leading byte, two of code, four fixed ones and the
    // four of the value.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply), 11),
             QByteArray(reinterpret_cast<const char *>(write.data()), 11));
    const Tzs300Frame read = Tzs300Frames::request(0x0087);
    m_manager->WriteThenRead(read.data(), reply, 3, int(read.size()));
    // The value starts at byte 7, behind the code and the fixed bytes, and shows that the write
    // was stored and not just echoed.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply) + 7, 4), QByteArray::fromHex("01020304"));
    // 15 answered requests, the one for 0x00FF, the write and the read make 18; repeated tries may
    // add more.
    QVERIFY(logLines("0x31b2:0x0011", "out").size() >= 18);
    QVERIFY(logLines("0x31b2:0x0011", "in").constLast().contains("4b 87 00 00 00 76 00 01 02 03 04"));

    // 0x00FF only when asked
    QVERIFY(control({"tzs300-answer-ff", "on"}));
    const Tzs300Frame ff = Tzs300Frames::request(0x00FF);
    memset(reply, 0, sizeof reply);
    m_manager->WriteThenRead(ff.data(), reply, 3, int(ff.size()));
    // Byte 5 is the third of the fixed bytes 00 00 76 00. The buffer was cleared, so 0x76 can only
    // come from an answer.
    QCOMPARE(reply[5], 0x76);
}

void TstModelDevices::enumerationsAreLogged()
{
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0100"}));
    // Taken over the log of all interfaces, and after plugging, so that only opening the device
    // can account for the increase.
    const qsizetype before = logLines({}, "list").size();
    QVERIFY(m_manager->OpenByPid(kRv200));
    QVERIFY(logLines({}, "list").size() > before);
}

QTEST_MAIN(TstModelDevices)
#include "tst_modeldevices.moc"
