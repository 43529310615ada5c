#include "childprocess.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "firmwaretestsupport.h"
#include "logcapture.h"
#include "operatorfixture.h"
#include "testpaths.h"
#include "testprotocol.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace KavroFirmwareUpdata;

namespace {

constexpr quint16 kN6Pc = 0x000E;
constexpr quint16 kN6PcDfu = 0x00FF;
constexpr int kTransferEndMs = 30000;
// a loaded machine may be late, never early
constexpr int kLateMs = 400;
constexpr int kPatientAckWindowMs = 3000;
// The pauses after packet 0 and after packets 1 and 2 at a fifth where they are not what a case
// is about, with the device's re-enumeration at packet 0 as short, so that the pause still
// outlasts it with the same margin.
constexpr int kPauseDivisor = 5;
const QString kShortenedReenumerationMs = QStringLiteral("60");

// one entry of the device's log
struct Event
{
    double ms;
    QString kind;
    QByteArray bytes;
};

// the packets of an image with n >= 3 packets: the header, record 1 (80 bytes: two packets) and
// n - 3 records of 64 bytes
QByteArray imageOf(int packets)
{
    return FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {2, 5, 7},
                                (packets - 3) * 64, 64);
}

} // namespace

// Firmware transfers by the operator against a daemon of the test's own, read back from the
// device's log.
class TstFirmwareTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void schedule_data();
    void schedule();
    void shortImages_data();
    void shortImages();
    void withheldGroupAnswer();

private:
    int control(const QStringList &arguments, QByteArray *output = nullptr);
    QList<Event> deviceLog();
    // the firmware packets the device took, in order (the reset frame left out)
    QList<Event> packetsTaken();
    // opens the device, starts both threads and hands the packets over as the window does; the
    // run's end and progress signals are recorded from before the hand-over (the pump emits the
    // first progress at once, on its own thread)
    void startTransfer(quint16 pid, const QList<QByteArray> &packets);
    // the pauses and the device's re-enumeration shortened (init sets the figures back)
    void shortenPauses();

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<OperatorRun> m_run;
    std::unique_ptr<QSignalSpy> m_ends;
    std::unique_ptr<QSignalSpy> m_values;
};

void TstFirmwareTransfer::initTestCase()
{
    m_socket = DeviceTestSupport::tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
}

void TstFirmwareTransfer::init()
{
    resetDeviceState();
    HidManager::ackWindowMs = HidManager::kAckWindowMs;
    HidManager::closeWaitMs = HidManager::kCloseWaitMs;
    DevOperator::ackWindowMs = DevOperator::kAckWindowMs;
    DevOperator::headerAnsweredPauseMs = DevOperator::kHeaderAnsweredPauseMs;
    DevOperator::firstPacketsPauseMs = DevOperator::kFirstPacketsPauseMs;
    DevOperator::resetPauseMs = DevOperator::kResetPauseMs;
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));
}

void TstFirmwareTransfer::cleanup()
{
    m_run.reset();
    resetDeviceState();
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
}

int TstFirmwareTransfer::control(const QStringList &arguments, QByteArray *output)
{
    return DeviceTestSupport::runControl(m_socket, arguments, output);
}

QList<Event> TstFirmwareTransfer::deviceLog()
{
    QByteArray output;
    if (control({"hid-log"}, &output) != 0)
        return {};
    QList<Event> events;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() < 3)
            continue;
        events.append({fields[0].toDouble(), QString::fromLatin1(fields[2]),
                       QByteArray::fromHex(fields.mid(3).join())});
    }
    return events;
}

QList<Event> TstFirmwareTransfer::packetsTaken()
{
    QList<Event> packets;
    for (const Event &event : deviceLog()) {
        if (event.kind == QLatin1String("out") && !event.bytes.isEmpty() && quint8(event.bytes[0]) == 0x4B)
            packets.append(event);
    }
    return packets;
}

void TstFirmwareTransfer::shortenPauses()
{
    DevOperator::headerAnsweredPauseMs = DevOperator::kHeaderAnsweredPauseMs / kPauseDivisor;
    DevOperator::firstPacketsPauseMs = DevOperator::kFirstPacketsPauseMs / kPauseDivisor;
    QCOMPARE(control({"fw-reenumerate", kShortenedReenumerationMs}), 0);
}

void TstFirmwareTransfer::startTransfer(quint16 pid, const QList<QByteArray> &packets)
{
    m_run = std::make_unique<OperatorRun>();
    DevOperator &op = *m_run->op;
    QVERIFY(op.openDeviceWithPid(pid));
    device_connected = true;
    is_modelconnect = true;
    m_run->startPump();
    // the window's hand-over: the device does not answer the reset frame
    const int ackWindow = HidManager::ackWindowMs;
    HidManager::ackWindowMs = 20;
    op.sent_count = 0;
    op.packet_list.clear();
    op.flushInput();
    op.sendDfuReset();
    HidManager::ackWindowMs = ackWindow;
    m_ends = std::make_unique<QSignalSpy>(&op, &DevOperator::rv200_break_fail_mess);
    m_values = std::make_unique<QSignalSpy>(&op, &DevOperator::rv200_progress_current_value);
    op.packet_list.assign(packets);
    m_run->startReceiver();
}

void TstFirmwareTransfer::schedule_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<QString>("answerDelay");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<bool>("fullPauses");

    QTest::newRow("4 packets: packet 3 is the tail") << 4 << QString() << QList<int>{0, 0, 0, 3, 4} << false;
    QTest::newRow("10 packets: group 3-7, tail 8-9, the pauses' own figures")
        << 10 << QString() << QList<int>{0, 0, 0, 3, 3, 3, 3, 3, 8, 8, 9, 10} << true;
    QTest::newRow("13 packets: group 3-7 at i = 8, tail 8-12")
        << 13 << QString() << QList<int>{0, 0, 0, 3, 3, 3, 3, 3, 8, 8, 8, 8, 8, 9, 10, 11, 12, 13} << false;
    // an answer that comes before the write returns is not lost
    QTest::newRow("13 packets answered without delay")
        << 13 << QStringLiteral("0") << QList<int>{0, 0, 0, 3, 3, 3, 3, 3, 8, 8, 8, 8, 8, 9, 10, 11, 12, 13} << false;
}

// From normal mode: packet 0, its answer and the device's re-enumeration into DFU mode within
// the 3000 ms pause, packets 1 and 2 and 2000 ms, the groups, the tail; the device assembles the
// image and reports success.
void TstFirmwareTransfer::schedule()
{
    QFETCH(int, packets);
    QFETCH(QString, answerDelay);
    QFETCH(QList<int>, progress);
    QFETCH(bool, fullPauses);
    if (!answerDelay.isEmpty())
        QCOMPARE(control({"fw-answer-delay", answerDelay}), 0);
    if (!fullPauses)
        shortenPauses();
    // The answer window is not what is checked here: on a loaded machine the daemon's answer may
    // come after 200 ms, which would end the transfer as a failure.
    DevOperator::ackWindowMs = kPatientAckWindowMs;
    const QByteArray image = imageOf(packets);
    const QList<QByteArray> list = FirmwareTestSupport::toolPackets(image);
    QCOMPARE(list.size(), packets);

    startTransfer(kN6Pc, list);
    DevOperator &op = *m_run->op;
    QSignalSpy &ends = *m_ends;
    QSignalSpy &values = *m_values;
    QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), kTransferEndMs);
    QCOMPARE(ends[0][0].toInt(), 2);
    QVERIFY(op.packet_list.isEmpty());
    QList<int> seen;
    for (const QList<QVariant> &value : std::as_const(values))
        seen.append(value[0].toInt());
    QCOMPARE(seen, progress);

    const QList<Event> taken = packetsTaken();
    QCOMPARE(taken.size(), packets);
    for (int i = 0; i < packets; ++i)
        QCOMPARE(taken[i].bytes, list[i]);
    QVERIFY2(taken[1].ms - taken[0].ms >= DevOperator::headerAnsweredPauseMs, "packet 1 came too early");
    QVERIFY2(taken[3].ms - taken[2].ms >= DevOperator::firstPacketsPauseMs, "packet 3 came too early");
    // the device's interface changed on the way: packet 0 went to the normal one
    QString assembled;
    for (const Event &event : deviceLog()) {
        if (event.kind == QLatin1String("image"))
            assembled = QString::fromLatin1(event.bytes.toHex());
    }
    QCOMPARE(assembled, QString::fromLatin1(image.toHex()));
    QCOMPARE(ends.size(), 1);
}

void TstFirmwareTransfer::shortImages_data()
{
    QTest::addColumn<int>("packets");
    QTest::newRow("1 packet") << 1;
    QTest::newRow("2 packets") << 2;
    QTest::newRow("3 packets") << 3;
}

// Images of fewer than 4 packets, from DFU mode: packet 0 with its answer, then the rest once
// each; nothing is sent twice and the list is emptied.
void TstFirmwareTransfer::shortImages()
{
    QFETCH(int, packets);
    QCOMPARE(control({"part", "pc", "dfu"}), 0);
    DevOperator::headerAnsweredPauseMs = 100; // not what is tested here
    const QList<QByteArray> list = FirmwareTestSupport::toolPackets(imageOf(3)).mid(0, packets);

    startTransfer(kN6PcDfu, list);
    DevOperator &op = *m_run->op;
    QSignalSpy &values = *m_values;
    QTRY_VERIFY(op.packet_list.isEmpty());
    QTRY_COMPARE(values.isEmpty() ? -1 : values.last()[0].toInt(), packets);
    QTRY_COMPARE(packetsTaken().size(), packets);
    QTest::qWait(300);
    const QList<Event> taken = packetsTaken();
    QCOMPARE(taken.size(), packets);
    for (int i = 0; i < packets; ++i)
        QCOMPARE(taken[i].bytes, list[i]);
    QCOMPARE(op.sent_count.load(), packets);
}

// The device does not answer the group of packets 3-7: the transfer ends with a failure about
// 200 ms after packet 7, and nothing more goes out.
void TstFirmwareTransfer::withheldGroupAnswer()
{
    QCOMPARE(control({"fw-no-answer", "1"}), 0);
    shortenPauses();
    const QList<QByteArray> list = FirmwareTestSupport::toolPackets(imageOf(13));
    // the operator logs each packet it writes
    LogCapture log(LogCapture::PassOn::Everything);
    log.install();
    // both taken on the pump's thread as the failure is announced (a packet logged later must not count)
    std::atomic<double> afterLastPacketAtFailure{-1};
    startTransfer(kN6Pc, list);
    DevOperator &op = *m_run->op;
    connect(
        &op, &DevOperator::rv200_break_fail_mess, &op,
        [&afterLastPacketAtFailure, &log] {
            if (afterLastPacketAtFailure < 0) {
                const QList<double> packets = log.times(QStringLiteral("###This is the"));
                afterLastPacketAtFailure = log.now() - packets.value(packets.size() - 1, -1);
            }
        },
        Qt::DirectConnection);
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
    QVERIFY(ends.wait(kTransferEndMs));
    QCOMPARE(ends[0][0].toInt(), 1);
    const double afterLastPacket = afterLastPacketAtFailure;
    QVERIFY2(afterLastPacket >= DevOperator::kAckWindowMs && afterLastPacket < DevOperator::kAckWindowMs + kLateMs,
             qPrintable(QStringLiteral("failed %1 ms after the last packet").arg(afterLastPacket)));
    QTRY_VERIFY(op.packet_list.isEmpty()); // the pump empties it right after the signal
    QTest::qWait(300);
    const QList<Event> taken = packetsTaken();
    QCOMPARE(taken.size(), 8);
    QCOMPARE(taken.last().bytes, list[7]);
    QCOMPARE(ends.size(), 1);
}

QTEST_MAIN(TstFirmwareTransfer)
#include "tst_firmwaretransfer.moc"
