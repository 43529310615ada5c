#include "devicestate.h"
#include "hideventlog.h"
#include "logcapture.h"
#include "operatorfixture.h"
#include "paramframe.h"
#include "rv200_progress_view.h"
#include "send_receive_massage_control.h"
#include "testprotocol.h"
#include "toolbus.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace KavroFirmwareUpdata;

namespace {

constexpr int kShortAckWindowMs = 80;
constexpr quint16 kPid = 0x0100;

// the "out" events of a log: time in ms and the report
struct Out
{
    double ms;
    QByteArray report;
};

QList<Out> outs(const HidEventLog &log)
{
    QList<Out> found;
    for (const HidEventLog::Entry &entry : log.entries()) {
        if (entry.kind == QLatin1String("out"))
            found.append({entry.nanoseconds / 1e6, entry.bytes});
    }
    return found;
}

// the parameter id of a frame the tool wrote
quint16 idOf(const QByteArray &report)
{
    return quint16(quint8(report[6]) | (quint8(report[7]) << 8));
}

enum class Queue { Write, Info, Param };

WriteRequest writeFrame(quint16 id)
{
    WriteRequest frame{};
    const QByteArray bytes = ParamFrame::write(id, 1);
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    return frame;
}

} // namespace

// The operator against an interface of the maker on the process bus: the receive step's
// dispatch, the pump's queues, failures and pacing, the receive thread and the progress panel.
class TstDevOperator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusReports_data();
    void statusReports();
    void modelCodeBytes();
    void parameterReplies();
    void dfuStatusReply();
    void statusEndsTransferAtOnce();
    void pumpFailures_data();
    void pumpFailures();
    void pumpPacing();
    void notConnectedInfoReads_data();
    void notConnectedInfoReads();
    void receiveThreadWaitsForConnection();
    void tzs300Requests();
    void progressViewGeometry_data();
    void progressViewGeometry();

private:
    // a fresh interface and an operator that opened it
    void openDevice();

    int m_instance = 0;
    std::unique_ptr<BusInterface> m_device;
    std::shared_ptr<HidEventLog> m_log;
    std::unique_ptr<OperatorRun> m_run;
};

void TstDevOperator::init()
{
    resetDeviceState();
    HidManager::ackWindowMs = HidManager::kAckWindowMs;
    HidManager::writeFailedWaitMs = 5;
    HidManager::closeWaitMs = 1;
    DevOperator::resetPauseMs = 1;
    DFU_thread::last_seen_modelconnect = false;
}

void TstDevOperator::cleanup()
{
    m_run.reset();
    m_device.reset();
    m_log.reset();
    resetDeviceState();
}

void TstDevOperator::openDevice()
{
    m_device = std::make_unique<BusInterface>(0x3A9E, kPid, QStringLiteral("op%1").arg(++m_instance));
    m_log = std::make_shared<HidEventLog>();
    m_device->model->setEventLog(m_log);
    m_run = std::make_unique<OperatorRun>();
    QVERIFY(m_run->op->openDeviceWithPid(kPid));
    QCOMPARE(m_run->op->device_pid.load(), quint32(kPid));
}

void TstDevOperator::statusReports_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("errorFlag");
    QTest::addColumn<int>("result"); // 0: none

    QTest::newRow("status 2 fails") << 2 << 0 << 1;
    QTest::newRow("status 4 fails") << 4 << 0 << 1;
    QTest::newRow("the error flag fails") << 5 << 1 << 1;
    QTest::newRow("status 5 succeeds") << 5 << 0 << 2;
    QTest::newRow("status 6 succeeds") << 6 << 0 << 2;
    QTest::newRow("status 3 means nothing") << 3 << 0 << 0;
}

void TstDevOperator::statusReports()
{
    QFETCH(int, status);
    QFETCH(int, errorFlag);
    QFETCH(int, result);
    openDevice();
    DevOperator &op = *m_run->op;
    op.packet_list.assign({QByteArray(65, 'a'), QByteArray(65, 'b')});
    op.packet_batch.assign({QByteArray(65, 'c')});
    op.ack_pending = true;
    const int before = DevOperator::dfu_status_count;
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);

    m_device->model->sendReport(statusReport(quint8(status), quint8(errorFlag)));
    op.receiveStep();

    QCOMPARE(DevOperator::dfu_status_count.load(), before + 1);
    QCOMPARE(ends.size(), result ? 1 : 0);
    if (result) {
        QCOMPARE(ends[0][0].toInt(), result);
        QVERIFY(op.packet_list.isEmpty());
        QVERIFY(op.packet_batch.isEmpty());
        QVERIFY(op.ack_pending); // the lists were empty when the acknowledgement came
    } else {
        QCOMPARE(op.packet_list.size(), 2);
        QVERIFY(!op.ack_pending); // any report acknowledges during a transfer
    }
}

void TstDevOperator::modelCodeBytes()
{
    openDevice();
    DevOperator &op = *m_run->op;
    QSignalSpy complete(&op, &DevOperator::blockModelCodel);
    const auto step = [&](const QByteArray &report) {
        m_device->model->sendReport(report);
        op.receiveStep();
    };
    step(readReply(0x0000, 0x3951)); // "Q9"
    step(readReply(0x0001, 0x5851)); // "QX": the first byte is the same, nothing added
    step(readReply(0x0001, 0x5452)); // "RT"
    step(readReply(0x0001, 0x5452)); // the same bytes again: nothing added
    QCOMPARE(complete.size(), 0);
    step(readReply(0x0002, 0x3130)); // "01"
    QCOMPARE(complete.size(), 1);
    QCOMPARE(model_code_bytes.items(), (QList<uint8_t>{'Q', '9', 'R', 'T', '0', '1'}));
    QCOMPARE(op.last_info_reply.get()[6], 0x02);
    // model-code replies are not parameter replies
    QVERIFY(op.param_replies.isEmpty());
    // identification started again (the code cleared) while a read of the last round was still
    // answered: the new round's first reply is taken though its bytes are the same
    step(readReply(0x0000, 0x3951));
    model_code_bytes.clear();
    step(readReply(0x0000, 0x3951));
    QCOMPARE(model_code_bytes.items(), (QList<uint8_t>{'Q', '9'}));

    // cleared again while the reads about 0x0001 and 0x0002 of the round before were answered:
    // those replies neither shift the new round's code nor end it
    model_code_bytes.clear();
    complete.clear();
    step(readReply(0x0001, 0x5452));
    step(readReply(0x0002, 0x3130));
    QVERIFY(model_code_bytes.isEmpty());
    QCOMPARE(complete.size(), 0);
    step(readReply(0x0000, 0x3951));
    step(readReply(0x0001, 0x5452));
    step(readReply(0x0002, 0x3130));
    QCOMPARE(model_code_bytes.items(), (QList<uint8_t>{'Q', '9', 'R', 'T', '0', '1'}));
    QCOMPARE(complete.size(), 1);
}

void TstDevOperator::parameterReplies()
{
    openDevice();
    DevOperator &op = *m_run->op;
    QSignalSpy allCollected(&op, &DevOperator::rv200_sysreceive_datasignal);
    QSignalSpy refreshed(&op, &DevOperator::rv200_refresh_main_signal);
    const auto step = [&](const QByteArray &report) {
        m_device->model->sendReport(report);
        op.receiveStep();
    };

    step(readReply(0x2030, 1));
    step(readReply(0x2031, 2));
    QCOMPARE(op.param_replies.size(), 2);
    // the reply to 0x2022 starts a new collection
    step(readReply(0x2022, 7));
    QCOMPARE(op.param_replies.size(), 1);
    QCOMPARE(op.param_replies.valueAt(0)->mid(6, 4), QByteArray::fromHex("22200700"));
    for (quint16 id = 0x2040; id < 0x2040 + 29; ++id)
        step(readReply(id, id));
    QCOMPARE(op.param_replies.size(), 30);
    QCOMPARE(allCollected.size(), 0);
    step(readReply(0x2070, 1));
    QCOMPARE(op.param_replies.size(), 31);
    QCOMPARE(allCollected.size(), 1);
    step(readReply(0x2071, 1));
    step(readReply(0x2072, 1));
    QCOMPARE(op.param_replies.size(), 33);
    // full: further replies are not added, a 0x2022 reply neither starts anew
    step(readReply(0x2073, 1));
    step(readReply(0x2022, 9));
    QCOMPARE(op.param_replies.size(), 33);
    // but a 0x..22 reply overwrites the first one, and every reply is the last one
    QCOMPARE(op.param_replies.valueAt(0)->mid(6, 4), QByteArray::fromHex("22200900"));
    QCOMPARE(op.last_reply.get()[6], 0x22);
    QCOMPARE(refreshed.size(), 0);
    step(readReply(0x0012, 1));
    QCOMPARE(refreshed.size(), 1);
    // 0x..34 replies are never collected
    step(readReply(0x2022, 1));
    QCOMPARE(op.param_replies.size(), 33);
}

void TstDevOperator::dfuStatusReply()
{
    openDevice();
    DevOperator &op = *m_run->op;
    QSignalSpy dfu(&op, &DevOperator::blockDfuStatus);
    m_device->model->sendReport(readReply(0x1008, 0x0102));
    op.receiveStep();
    QCOMPARE(dfu.size(), 1);
    QCOMPARE(dfu[0][0].toInt(), 0x02);
    QVERIFY(op.param_replies.isEmpty());
    // another 0x..08 parameter goes to the parameter branch
    m_device->model->sendReport(readReply(0x2008, 1));
    op.receiveStep();
    QCOMPARE(dfu.size(), 1);
    QCOMPARE(op.param_replies.size(), 1);
}

// A status 5 while packets 1 and 2 wait out their pause ends the transfer with success at once:
// nothing more is sent and no failure follows.
void TstDevOperator::statusEndsTransferAtOnce()
{
    DevOperator::ackWindowMs = DevOperator::kAckWindowMs;
    openDevice();
    DevOperator &op = *m_run->op;
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
    QSignalSpy progress(&op, &DevOperator::rv200_progress_current_value);
    device_connected = true;
    is_modelconnect = true;
    m_run->startReceiver();
    m_run->startPump();
    QList<QByteArray> packets;
    for (int i = 0; i < 13; ++i)
        packets.append(char(0x4B) + QByteArray(64, char('A' + i)));
    op.packet_list.assign(packets);

    // packets 0, 1 and 2 reach the device; the pump then pauses 2000 ms
    QTRY_COMPARE(m_device->toolFramesTaken(), 3);
    m_device->model->sendReport(statusReport(5, 0));
    QTRY_COMPARE(ends.size(), 1);
    QCOMPARE(ends[0][0].toInt(), 2);
    QVERIFY(op.packet_list.isEmpty());
    QTRY_COMPARE(progress.size(), 4); // 0, 0, 0, then 3 after the pause; no tail
    QCOMPARE(progress.last()[0].toInt(), 3);
    QTest::qWait(300);
    QCOMPARE(m_device->toolFramesTaken(), 3);
    QCOMPARE(ends.size(), 1);
}

void TstDevOperator::pumpFailures_data()
{
    QTest::addColumn<Queue>("queue");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("signalled"); // 0: no signal

    const int none = int(VendorHidInterface::ParamFault::None);
    const int otherId = int(VendorHidInterface::ParamFault::OtherId);
    const int badChecksum = int(VendorHidInterface::ParamFault::BadChecksum);
    QTest::newRow("an unanswered write frame drops the writes") << Queue::Write << false << none << -100;
    QTest::newRow("an unanswered info read drops the info reads") << Queue::Info << false << none << -100;
    QTest::newRow("an info read answered for another id") << Queue::Info << true << otherId << -201;
    QTest::newRow("an info read answered with a wrong checksum") << Queue::Info << true << badChecksum << -301;
    QTest::newRow("a failed parameter read drops its queue silently") << Queue::Param << false << none << 0;
}

void TstDevOperator::pumpFailures()
{
    QFETCH(Queue, queue);
    QFETCH(bool, answered);
    QFETCH(int, fault);
    QFETCH(int, signalled);
    HidManager::ackWindowMs = kShortAckWindowMs;
    openDevice();
    m_device->model->setParamFramesAnswered(answered);
    m_device->model->setParamFault(VendorHidInterface::ParamFault(fault));
    DevOperator &op = *m_run->op;
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
    device_connected = true;
    is_modelconnect = true;
    for (quint16 id : {0x2030, 0x2031, 0x2032}) {
        if (queue == Queue::Write)
            write_queue.append(writeFrame(id));
        else
            (queue == Queue::Info ? info_read_queue : param_read_queue).append(readFrame(id));
    }
    m_run->startReceiver();
    m_run->startPump();

    const auto empty = [&] {
        return queue == Queue::Write ? write_queue.isEmpty()
                                     : queue == Queue::Info ? info_read_queue.isEmpty() : param_read_queue.isEmpty();
    };
    QTRY_VERIFY(empty());
    if (signalled) {
        QTRY_COMPARE(ends.size(), 1);
        QCOMPARE(ends[0][0].toInt(), signalled);
    }
    // only the head went out, three times; the rest was dropped
    QTRY_COMPARE(m_device->toolFramesTaken(), 3);
    QTest::qWait(3 * kShortAckWindowMs);
    QCOMPARE(m_device->toolFramesTaken(), 3);
    for (const Out &out : outs(*m_log))
        QCOMPARE(idOf(out.report), 0x2030);
    QCOMPARE(ends.size(), signalled ? 1 : 0);
}

// Writes first, one per cycle with 5 ms before each; then per cycle an info read (5 ms before)
// and a parameter read (30 ms before).
void TstDevOperator::pumpPacing()
{
    openDevice();
    send_receive_massage_control builders;
    device_connected = true;
    is_modelconnect = true;
    builders.read_all_params(); // 0x2022 first
    builders.read_param_2024();
    builders.read_dfu_mode();
    builders.send_mute(1);
    builders.send_tone(3);
    builders.send_page_mode(1);
    const int params = int(param_read_queue.size());
    QVERIFY(params >= 2);
    param_read_queue.assign(param_read_queue.items().mid(0, 2));
    m_run->startReceiver();
    m_run->startPump();
    QTRY_VERIFY(write_queue.isEmpty() && info_read_queue.isEmpty() && param_read_queue.isEmpty());

    const QList<Out> sent = outs(*m_log);
    QCOMPARE(sent.size(), 7);
    QStringList kinds;
    for (const Out &out : sent)
        kinds << (quint8(out.report[5]) == 3 ? QStringLiteral("w") : QStringLiteral("r%1").arg(idOf(out.report), 4, 16));
    QCOMPARE(kinds.join(' '), QStringLiteral("w w w r2024 r2022 r1008 r%1").arg(idOf(sent[6].report), 4, 16));
    for (int i = 1; i < sent.size(); ++i) {
        const double gap = sent[i].ms - sent[i - 1].ms;
        // a parameter read comes 30 ms after the info read of its cycle; everything else at
        // least 5 ms (plus the 1 ms cycle) after the frame before
        const int least = kinds[i] == QLatin1String("r2022") || i == 6 ? DevOperator::kParamReadPauseMs
                                                                         : DevOperator::kWritePauseMs;
        QVERIFY2(gap >= least, qPrintable(QStringLiteral("frame %1 came %2 ms after the one before").arg(i).arg(gap)));
    }
}

void TstDevOperator::notConnectedInfoReads_data()
{
    QTest::addColumn<bool>("modelConnect");
    QTest::newRow("is_modelconnect set: each read is sent and removed") << true;
    QTest::newRow("is_modelconnect clear: the first read is sent, then all are dropped") << false;
}

void TstDevOperator::notConnectedInfoReads()
{
    QFETCH(bool, modelConnect);
    openDevice();
    send_receive_massage_control builders;
    device_connected = false;
    is_modelconnect = modelConnect;
    builders.read_device_info(); // 0x0000, 0x0001, 0x0002 into info_read_queue, connected or not
    QCOMPARE(info_read_queue.size(), 3);
    param_read_queue.append(readFrame(0x2030));
    if (modelConnect)
        m_run->startReceiver();
    m_run->startPump();

    QTRY_VERIFY(info_read_queue.isEmpty());
    QVERIFY(param_read_queue.isEmpty());
    QTest::qWait(50);
    QList<quint16> ids;
    for (const Out &out : outs(*m_log))
        ids.append(idOf(out.report));
    // without the receive thread nothing acknowledges: the head goes out three times
    QCOMPARE(ids, modelConnect ? (QList<quint16>{0x0000, 0x0001, 0x0002}) : (QList<quint16>{0, 0, 0}));
    if (modelConnect)
        QCOMPARE(model_code_bytes.size(), 0); // the registers read 0, as the start value does
}

// With is_modelconnect clear the thread only turns; the change is logged once, and then it reads.
void TstDevOperator::receiveThreadWaitsForConnection()
{
    openDevice();
    LogCapture log;
    log.install();
    DevOperator &op = *m_run->op;
    const int before = DFU_thread::loop_count;
    m_run->startReceiver();
    m_device->model->sendReport(readReply(0x0000, 0x3130));
    QTRY_VERIFY(DFU_thread::loop_count > before + 20);
    QVERIFY(model_code_bytes.isEmpty());
    QVERIFY(linesStartingWith(log.lines(), QStringLiteral("[RECV_THREAD] Connection state changed")).isEmpty());

    is_modelconnect = true;
    QTRY_COMPARE(model_code_bytes.items(), (QList<uint8_t>{'0', '1'}));
    const int seen = DFU_thread::loop_count;
    QTRY_VERIFY(DFU_thread::loop_count > seen + 20);
    QCOMPARE(linesStartingWith(log.lines(), QStringLiteral("[RECV_THREAD] Connection state changed")),
             QStringList{QStringLiteral("[RECV_THREAD] Connection state changed: is_modelconnect = true")});
}

// The TZS300 loop sends its requests in order, one per 10 ms cycle, reads one report after each
// and collects the replies to requests; a full set less one is signalled.
void TstDevOperator::tzs300Requests()
{
    openDevice();
    DevOperator &op = *m_run->op;
    QSignalSpy refreshed(&op, &DevOperator::refresh_main_signal);
    send_receive_massage_control builders;
    builders.send_tzs300_requests();
    const int requests = int(tzs300_request_queue.size());
    QCOMPARE(requests, int(tzs300_request_codes.size()));
    // a write after them: its reply is not collected
    tzs300_request_queue.append(Tzs300Frames::write(0x00E0, {1, 2, 3, 4}));
    // the replies wait in the input queue, one for each read
    for (int i = 0; i <= requests; ++i) {
        QByteArray reply(64, '\0');
        reply[0] = char(0x4B);
        reply[5] = char(Tzs300Frames::kRequest);
        reply[7] = char(i);
        m_device->model->sendReport(reply);
    }
    m_run->startLoop("startSendMsg");
    QTRY_VERIFY(tzs300_request_queue.isEmpty());
    QTRY_COMPARE(outs(*m_log).size(), requests + 1);
    const QList<Out> sent = outs(*m_log);
    for (int i = 0; i < requests; ++i) {
        QCOMPARE(quint8(sent[i].report[5]), Tzs300Frames::kRequest);
        QCOMPARE(quint16(quint8(sent[i].report[1]) | (quint8(sent[i].report[2]) << 8)), tzs300_request_codes[i]);
        if (i > 0)
            QVERIFY(sent[i].ms - sent[i - 1].ms >= DevOperator::kTzs300CycleMs);
    }
    QCOMPARE(quint8(sent[requests].report[5]), Tzs300Frames::kWrite);
    QTest::qWait(50);
    const QList<Tzs300Frame> replies = tzs300_reply_list.items();
    QCOMPARE(replies.size(), requests);
    for (int i = 0; i < requests; ++i)
        QCOMPARE(int(replies[i][7]), i);
    QCOMPARE(refreshed.size(), 2); // at 15 and at 16 replies
    QVERIFY(!tzs300_collect_replies);
}

void TstDevOperator::progressViewGeometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("panel");
    QTest::newRow("800 x 600") << QSize(800, 600) << QRect(240, 250, 320, 100);
    QTest::newRow("1000 x 700") << QSize(1000, 700) << QRect(340, 300, 320, 100);
}

void TstDevOperator::progressViewGeometry()
{
    QFETCH(QSize, size);
    QFETCH(QRect, panel);
    rv200_progress_view view;
    view.resize(size);
    view.initUI();
    const QList<QLabel *> labels = view.findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->geometry(), QRect(QPoint(0, 0), size));
    QVERIFY(!labels[0]->pixmap().isNull());
    QCOMPARE(labels[1]->geometry(), panel);
    QVERIFY(!labels[1]->pixmap().isNull());
    QCOMPARE(view.progress_bar->parentWidget(), labels[1]);
    QCOMPARE(view.progress_bar->geometry(), QRect(12, 45, 266, 16));
    QCOMPARE(view.progress_bar->value(), 99);
    QVERIFY(!view.progress_bar->isTextVisible());
    QCOMPARE(view.percent_label->text(), QStringLiteral("99%"));
    QCOMPARE(view.percent_label->geometry(), QRect(285, 45, 30, 16));
    // a view sized after initUI keeps the old positions
    view.resize(size * 2);
    QCOMPARE(labels[1]->geometry(), panel);
}

QTEST_MAIN(TstDevOperator)
#include "tst_devoperator.moc"
