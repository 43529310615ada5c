/*
 * Drives the device manager and its send thread object against scripted interfaces plugged into a
 * simulated bus. Frames go from SendRaw or the send queue to the interface, which keeps what it
 * received; reports pushed into the interface come back through ReadOnce and the receive callback,
 * and plug changes through the status callback. A fresh interface and manager are made for each
 * data row, and a device must be connected by path before it can be written or read. Most send
 * tests call the tick by hand, while the last one runs the real thread and timer.
 */
#include "basicdchidmanager.h"
#include "dchidsenddatathread.h"
#include "hidapi.h"
#include "logcapture.h"
#include "scriptedinterface.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <future>
#include <thread>

using Parlox::basicDCHIDManager;
using Parlox::CHID_DeviceManager;
using Parlox::DCHidSendDataThread;
using ReadOutcome = Parlox::basicDCHIDManager::ReadOutcome;

namespace {

// Upper limit for steps that should end at once. It is far above the expected time, so a loaded
// machine does not fail the test, yet a call that hangs is still noticed.
constexpr auto kPromptly = std::chrono::seconds(2);

const char *const kRead2047 = "51C4090000044720C8FE";

struct Delivered
{
    QList<QByteArray> reports;
};

// the device layer logs each write attempt
LogCapture g_log(LogCapture::PassOn::Everything);
const QString kWriteAttempt = QStringLiteral("[HID发送]");

// The frame is taken by value because SendRaw wants a writable pointer; the caller's array stays
// as it was. The last argument picks device 0, the one that connectPath fills.
bool sendRaw(basicDCHIDManager &manager, QByteArray frame, int tries = 3)
{
    return manager.SendRaw(reinterpret_cast<unsigned char *>(frame.data()), tries, 0);
}

bool connectPath(basicDCHIDManager &manager, QByteArray path)
{
    // Given before connecting, because plug notifications are compared with the path set here.
    // notificationsForTheHeldPath shows that this works even without an open device.
    manager.SetOpenParameters(0x3A9E, 0x000E, path.constData());
    return manager.PathConnectDevice(path.data(), 0);
}

class TstHidDeviceLayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void writeLengths_data();
    void writeLengths();
    void writeWithoutDevice();
    void pathConnectReplacesTheHeldDevice();
    void pathConnectToAGoneDevice();
    void pathConnectWhileAReadIsBlocked();
    void readOnceDeliversOnlyReports_data();
    void readOnceDeliversOnlyReports();
    void readOnceOnAGoneDevice();
    void notificationsForTheHeldPath_data();
    void notificationsForTheHeldPath();
    void removalReachesTheStatusCallback();
    void disconnectClosesOnlyDeviceZero();
    void sendTickWritesOneFramePerTick();
    void sendTickAfterAFailedWrite_data();
    void sendTickAfterAFailedWrite();
    void sendTimerRunsOnlyWhileFramesWait();

private:
    // Declared before the manager, so that the manager, which may hold the device open, is
    // destroyed first. cleanup() keeps the same order.
    std::unique_ptr<PluggedInterface> m_interface;
    std::unique_ptr<basicDCHIDManager> m_manager;
    Delivered m_delivered;
    QList<int> m_statuses;
    int m_instance = 0;
};

} // namespace

void TstHidDeviceLayer::initTestCase()
{
    g_log.install();
}

void TstHidDeviceLayer::cleanupTestCase()
{
    g_log.uninstall();
}

void TstHidDeviceLayer::init()
{
    // The counter goes into the path, giving d11, d12 and so on. No two rows use the same path, so
    // a leftover from one row cannot be taken for the device of the next.
    m_interface = std::make_unique<PluggedInterface>(QStringLiteral("d1%1").arg(++m_instance));
    m_manager = std::make_unique<basicDCHIDManager>();
    m_delivered = {};
    m_statuses.clear();
    m_manager->SetReceiveCallback([this](const unsigned char *data, int count) {
        // The bytes are copied into an array of their own, so the stored report does not depend on
        // the pointer after the callback returns.
        m_delivered.reports.append(QByteArray(reinterpret_cast<const char *>(data), count));
    });
    m_manager->SetStatusCallback([this](int status) { m_statuses.append(status); });
    // Cleared last, so that the write attempts counted in a test are those of the test itself.
    g_log.clear();
}

void TstHidDeviceLayer::cleanup()
{
    m_manager.reset();
    m_interface.reset();
}

void TstHidDeviceLayer::writeLengths_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("a parameter frame goes out as 65 bytes")
        << outputFrame(kRead2047) << QString() << true << outputFrame(kRead2047);
    // 64 bytes handed over; the 65-byte interface takes them zero-filled, and that is a success
    QTest::newRow("a frame starting with 0xC4 goes out as 64 bytes, padded by the interface")
        << outputFrame("C4090000044720C8FE") << QString() << true << outputFrame("C4090000044720C8FE");
    // Three tries are asked for in this row too, so the single attempt checked below shows that a
    // failure on device 0 is not repeated.
    QTest::newRow("a stalled write fails after one attempt")
        << outputFrame(kRead2047) << QStringLiteral("stall") << false << QByteArray();
    QTest::newRow("a write error fails after one attempt")
        << outputFrame(kRead2047) << QStringLiteral("error") << false << QByteArray();
}

void TstHidDeviceLayer::writeLengths()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, fault);
    QFETCH(bool, succeeds);
    QFETCH(QByteArray, received);
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    m_interface->device->setWriteStall(fault == QLatin1String("stall"));
    m_interface->device->setWriteError(fault == QLatin1String("error"));

    QCOMPARE(sendRaw(*m_manager, frame, 3), succeeds);
    QCOMPARE(g_log.count(kWriteAttempt), 1); // device 0 gets one attempt whatever the tries
    // An empty expectation means that no frame arrived. Without this step it would become a list
    // holding one empty frame, which is something else.
    const QList<QByteArray> expected = received.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{received};
    QCOMPARE(m_interface->device->receivedFrames(), expected);
}

void TstHidDeviceLayer::writeWithoutDevice()
{
    // With nothing connected each way of sending has to fail, the null frame included. The attempt
    // count of 0 below shows that they give up before the write is tried.
    QVERIFY(!sendRaw(*m_manager, outputFrame(kRead2047)));
    QVERIFY(!m_manager->SendRaw(nullptr, 3, 0));
    QVERIFY(!m_manager->SendWithRetries(outputFrame(kRead2047).constData()));
    QCOMPARE(g_log.count(kWriteAttempt), 0);
}

void TstHidDeviceLayer::pathConnectReplacesTheHeldDevice()
{
    PluggedInterface second(QStringLiteral("e2"));
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    QVERIFY(connectPath(*m_manager, second.path()));
    // A count of 1 with the second path at index 0 means the first device was replaced, not pushed
    // aside. The old path must no longer be found, hence -1.
    QCOMPARE(m_manager->GetDeviceCount(), 1);
    QCOMPARE(m_manager->GetDeviceId(second.path().constData()), 0);
    QCOMPARE(m_manager->GetDeviceId(m_interface->path().constData()), -1);

    QVERIFY(sendRaw(*m_manager, outputFrame(kRead2047)));
    QCOMPARE(second.device->receivedFrames().size(), 1);
    QVERIFY(m_interface->device->receivedFrames().isEmpty());
}

void TstHidDeviceLayer::pathConnectToAGoneDevice()
{
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    PluggedInterface gone(QStringLiteral("e3"));
    // Unplugged before the connect, so that the open itself fails while another device is still
    // held.
    gone.device->unplug();
    // the held device is closed all the same; nothing is held afterwards
    QVERIFY(!connectPath(*m_manager, gone.path()));
    QCOMPARE(m_manager->GetDeviceCount(), 0);
    QVERIFY(!sendRaw(*m_manager, outputFrame(kRead2047)));
}

void TstHidDeviceLayer::pathConnectWhileAReadIsBlocked()
{
    PluggedInterface second(QStringLiteral("e4"));
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    // Nothing has been pushed, so this read has no report to return and must sit on a thread of
    // its own while the test goes on.
    auto reading = std::async(std::launch::async, [this] { return m_manager->ReadOnce(false); });
    // Still unfinished after 50 ms, so the read is taken to be waiting when the reconnect begins.
    QCOMPARE(reading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout); // waiting

    auto reconnecting = std::async(std::launch::async, [&] { return connectPath(*m_manager, second.path()); });
    // The first interface never sends a report, so the connect cannot wait for the read to end by
    // itself. It has to end the read before it can swap the device.
    QCOMPARE(reconnecting.wait_for(kPromptly), std::future_status::ready);
    QVERIFY(reconnecting.get());
    QCOMPARE(reading.wait_for(kPromptly), std::future_status::ready);
    // A read cut short by a reconnect counts as Nothing, not Failed. The caller can thus tell it
    // from a lost device and simply read again.
    QCOMPARE(reading.get(), ReadOutcome::Nothing);
    QVERIFY(m_delivered.reports.isEmpty());

    // the next read is on the new device
    second.device->push(inputReport("C40B0000044720030000"));
    QCOMPARE(m_manager->ReadOnce(false), ReadOutcome::Report);
    QCOMPARE(m_delivered.reports.size(), 1);
}

void TstHidDeviceLayer::readOnceDeliversOnlyReports_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("a reply (byte 1 is its length)") << inputReport("C40B0000044720030000") << true;
    // Byte 1 is counted after the report number. In the pushed report C4 is at index 1 and the 00
    // that blocks delivery at index 2.
    QTest::newRow("a report whose byte 1 is 0") << inputReport("C40000000447200300") << false;
    QTest::newRow("a wake-up instead of a report") << QByteArray() << false;
}

void TstHidDeviceLayer::readOnceDeliversOnlyReports()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, delivered);
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    // The wake-up is given before the read starts, so it has to be kept until then. If it were
    // lost, the read below would wait for a report that never comes.
    if (report.isEmpty())
        m_manager->WakeRead();
    else
        m_interface->device->push(report);

    // The outcome tells what the read took from the device, not what was passed on. A report whose
    // byte 1 is 0 still gives Report, though the callback stays silent.
    QCOMPARE(m_manager->ReadOnce(false), report.isEmpty() ? ReadOutcome::Nothing : ReadOutcome::Report);
    if (!delivered) {
        QVERIFY(m_delivered.reports.isEmpty());
        return;
    }
    QCOMPARE(m_delivered.reports.size(), 1);
    QCOMPARE(m_delivered.reports[0], report.mid(1, 64)); // without its report number, 64 bytes
}

void TstHidDeviceLayer::readOnceOnAGoneDevice()
{
    QCOMPARE(m_manager->ReadOnce(false), ReadOutcome::Failed); // nothing held
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    // Unplugged while the manager still holds it: the read must fail at once instead of waiting,
    // with the same outcome as when nothing is held.
    m_interface->device->unplug();
    QCOMPARE(m_manager->ReadOnce(false), ReadOutcome::Failed);
    QVERIFY(m_delivered.reports.isEmpty());
}

void TstHidDeviceLayer::notificationsForTheHeldPath_data()
{
    QTest::addColumn<bool>("pathSet");
    QTest::addColumn<QString>("notified");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("statuses");
    // The status passed on equals the removed flag: 1 for a removal, 0 for an arrival. The two
    // rows with an empty list must cause no callback at all.
    QTest::newRow("removal of the held path, upper case") << true << QStringLiteral("held") << 1 << QList<int>{1};
    QTest::newRow("arrival of the held path") << true << QStringLiteral("held") << 0 << QList<int>{0};
    QTest::newRow("removal of another path") << true << QStringLiteral("other") << 1 << QList<int>{};
    QTest::newRow("removal while no path is set") << false << QStringLiteral("held") << 1 << QList<int>{};
}

void TstHidDeviceLayer::notificationsForTheHeldPath()
{
    QFETCH(bool, pathSet);
    QFETCH(QString, notified);
    QFETCH(int, removed);
    QFETCH(QList<int>, statuses);
    // Only the path is set and nothing is opened, so the match is shown to rest on the stored path
    // and not on an open device.
    if (pathSet)
        m_manager->SetOpenParameters(0x3A9E, 0x000E, m_interface->path().constData());
    // Upper-casing makes the text differ from the stored path, so the held rows pass only if the
    // comparison ignores case.
    const QString path = notified == QLatin1String("held")
                             ? QString::fromUtf8(m_interface->path()).toUpper()
                             : VelmorixPcInterface::interfacePath(0x3A9E, 0x000E, 0, QStringLiteral("ffff")).toUpper();
    Parlox::OnDeviceNotification(0x3A9E, 0x000E, path.toUtf8().constData(), removed, m_manager.get());
    // The same notification without a manager must be ignored. The statuses are compared after
    // both calls, so a second entry from this one would show up.
    Parlox::OnDeviceNotification(0x3A9E, 0x000E, path.toUtf8().constData(), removed, nullptr);
    QCOMPARE(m_statuses, statuses);
}

void TstHidDeviceLayer::removalReachesTheStatusCallback()
{
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    m_interface->device->unplug();
    // The status need not be there when unplug() returns, so this line keeps handling events until
    // it comes or the time runs out.
    QTRY_COMPARE(m_statuses, QList<int>{1});
    m_interface->device->plug();
    // The extra parentheses keep the preprocessor from taking the comma in {1, 0} as the start of
    // another macro argument.
    QTRY_COMPARE(m_statuses, (QList<int>{1, 0}));
    QCOMPARE(m_manager->GetDeviceCount(), 1); // a status report closes nothing
}

void TstHidDeviceLayer::disconnectClosesOnlyDeviceZero()
{
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    // The qualified name calls the base class function, which takes an index. Index 1 holds
    // nothing, so device 0 must survive the call.
    m_manager->CHID_DeviceManager::Disconnect(1);
    QCOMPARE(m_manager->GetDeviceCount(), 1);
    m_manager->DisconnectDevice();
    QCOMPARE(m_manager->GetDeviceCount(), 0);
    m_manager->DisconnectDevice(); // nothing held: nothing happens
    QVERIFY(!sendRaw(*m_manager, outputFrame(kRead2047)));
    // Closing the device oneself is not a removal, so no status may be reported for it.
    QVERIFY(m_statuses.isEmpty());
}

void TstHidDeviceLayer::sendTickWritesOneFramePerTick()
{
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    // The third string has a space in it. fromHex skips characters that are not hex digits, so it
    // still yields the twelve bytes 51 C4 0B 00 00 06 10 00 03 00 18 FF.
    const char *const hex[] = {"51C4090000044720C8FE", "51C40B0000060B0003001DFF", "51C40B000006100003 0018FF"};
    QList<QByteArray> frames;
    for (const char *h : hex)
        frames.append(QByteArray::fromHex(h));
    // The sender below is never started and its ticks are called from this thread, so the queue
    // can be filled here without taking its lock.
    m_manager->sendQueue() = frames;
    DCHidSendDataThread sender(m_manager.get());
    for (int tick = 1; tick <= 3; ++tick) {
        sender.onTimeout();
        const QList<QByteArray> received = m_interface->device->receivedFrames();
        QCOMPARE(received.size(), tick);
        // short frames go out zero-filled to a full report
        QCOMPARE(received.last(), outputFrame(hex[tick - 1]));
        // Three frames are queued: after tick 1 two are left, after tick 2 one, after tick 3 none.
        // A tick that drained the whole queue would fail in the first round.
        QCOMPARE(m_manager->sendQueue().size(), 3 - tick);
    }
    sender.setStop(true);
    m_manager->sendQueue() = frames;
    sender.onTimeout(); // a tick that arrives after the stop does nothing
    QCOMPARE(m_manager->sendQueue().size(), 3);
}

void TstHidDeviceLayer::sendTickAfterAFailedWrite_data()
{
    QTest::addColumn<QList<QByteArray>>("queue");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("written");
    const QByteArray frame = QByteArray::fromHex(kRead2047);
    QTest::newRow("a stalled write empties the queue") << QList<QByteArray>{frame, frame, frame}
                                                       << QStringLiteral("stall") << 0 << 0;
    QTest::newRow("a write to a gone device empties the queue") << QList<QByteArray>{frame, frame}
                                                                << QStringLiteral("unplug") << 0 << 0;
    // The tick takes the empty frame off the queue and writes nothing, leaving the one behind it
    // for a later tick. This differs from a failed write, which throws away everything still
    // waiting.
    QTest::newRow("an empty frame is dropped alone") << QList<QByteArray>{QByteArray(), frame}
                                                     << QString() << 1 << 0;
}

void TstHidDeviceLayer::sendTickAfterAFailedWrite()
{
    QFETCH(QList<QByteArray>, queue);
    QFETCH(QString, fault);
    QFETCH(int, left);
    QFETCH(int, written);
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    m_interface->device->setWriteStall(fault == QLatin1String("stall"));
    // Done after the connect, since a path that is already gone could not be opened. The write
    // then fails on a device the manager still holds.
    if (fault == QLatin1String("unplug"))
        m_interface->device->unplug();
    m_manager->sendQueue() = queue;
    DCHidSendDataThread sender(m_manager.get());
    sender.onTimeout();
    QCOMPARE(m_manager->sendQueue().size(), left);
    QCOMPARE(m_interface->device->receivedFrames().size(), written);
}

void TstHidDeviceLayer::sendTimerRunsOnlyWhileFramesWait()
{
    QVERIFY(connectPath(*m_manager, m_interface->path()));
    DCHidSendDataThread sender(m_manager.get());
    sender.start();
    QTest::qWait(20);
    // A started thread must not tick over an empty queue, or an idle program would be woken every
    // millisecond.
    QVERIFY(!sender.isTicking()); // nothing queued, nothing runs

    // one frame per tick: N frames leave in about N ticks of 1 ms
    constexpr int kFrames = 200;
    // 200 frames times 10 ms allows 2000 ms, ten times the expected rate of one frame per 1 ms
    // tick. A timer averaging 10 ms or more per frame fails.
    constexpr qint64 kGenerousBoundMs = kFrames * 10;
    QElapsedTimer timer;
    timer.start();
    {
        // The thread is running now, so the queue is changed under its lock. Appending to the list
        // starts nothing by itself; the signal at the end of the block tells the sender that
        // frames are waiting.
        QMutexLocker lock(&m_manager->queueLock());
        for (int i = 0; i < kFrames; ++i)
            m_manager->sendQueue().append(QByteArray::fromHex(kRead2047));
        emit sender.framesQueued();
    }
    // The limit of 30 s is far above the bound checked next, so a slow run usually fails there,
    // with its measured time in the message, and not here.
    QTRY_COMPARE_WITH_TIMEOUT(m_interface->device->receivedFrames().size(), kFrames, 30000);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed < kGenerousBoundMs, qPrintable(QStringLiteral("%1 frames took %2 ms").arg(kFrames).arg(elapsed)));
    // Once the last frame has left, the timer has to stop again. The block below then shows that
    // it can be started a second time.
    QTRY_VERIFY(!sender.isTicking());

    // and again after the pause
    {
        QMutexLocker lock(&m_manager->queueLock());
        m_manager->sendQueue().append(QByteArray::fromHex(kRead2047));
        emit sender.framesQueued();
    }
    QTRY_COMPARE(m_interface->device->receivedFrames().size(), kFrames + 1);
    QTRY_VERIFY(!sender.isTicking());

    // The flag comes first, so that a late tick already finds the sender stopped; the signal then
    // ends the idle thread. wait() has to succeed before the sender goes out of scope, because a
    // QThread must not be destroyed while it runs.
    sender.setStop(true);
    emit sender.stopRequested();
    QVERIFY(sender.wait(5000));
}

QTEST_GUILESS_MAIN(TstHidDeviceLayer)
#include "tst_hiddevicelayer.moc"
