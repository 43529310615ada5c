/*
 * Tests the shared manager through its public calls, with scripted interfaces on the simulated bus
 * in place of hardware. A path is opened first; then a send thread drains the queue and a receive
 * thread emits reports, while a scan timer keeps the device list up to date and changes its
 * interval with the connection. Much of the work is done by events on the creating thread, so
 * tests choose between waits that handle events and sleeps that do not. cleanup() deletes the
 * manager after each row, which gives the next one a fresh instance with no connection.
 */
#include "hidapi.h"
#include "hidinterfacemodel.h"
#include "kavrohidmanager.h"
#include "scriptedinterface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <ctime>

using Parlox::KavroHIDManager;

namespace {

constexpr int kPromptMs = 1000;
constexpr int kIdleCheckMs = 300;
constexpr qint64 kIdleCpuLimitMs = 100; // a loop spinning on failed reads would use about all of it

const char *const kRead2047 = "51C4090000044720C8FE";
const char *const kReadPcVersion = "51C40B0000060B0003001DFF";
const char *const kReadOtgVersion = "51C40B000006100003000018FF";

// Linux lists one directory per thread of the process here, so counting them shows threads that
// were left running, whoever started them.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// CPU time of all threads of the process together, not clock time. A sleeping thread adds nothing
// to it, a spinning one adds nearly a millisecond per millisecond.
qint64 processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// An interface of any path and vendor, answering nothing.
class BareInterface : public HidInterfaceModel
{
public:
    BareInterface(const QString &path, quint16 vendorId)
        : HidInterfaceModel(identity(path, vendorId))
    {
    }

protected:
    void handleOutputReport(const QByteArray &) override {}

private:
    // Static because it is called to build the argument for the base class, before this object
    // exists.
    static HidInterfaceInfo identity(const QString &path, quint16 vendorId)
    {
        HidInterfaceInfo info;
        info.path = path;
        info.vendorId = vendorId;
        info.productId = 0x000E;
        info.interfaceNumber = 0;
        info.inputReportLength = 65;
        info.outputReportLength = 65;
        return info;
    }
};

// The reports as a client gets them: queued to this thread, as the receive thread emits them.
class ReportCollector : public QObject
{
public:
    explicit ReportCollector(KavroHIDManager *manager)
    {
        // Passing this object as the context makes Qt deliver the signal on its thread when it is
        // emitted on another. It also drops the connection when the collector is destroyed.
        connect(manager, &KavroHIDManager::blockReceiveData, this, [this](const QByteArray &report) {
            reports.append(report);
        });
    }

    QList<QByteArray> reports;
};

} // namespace

class TstKavroHidManager : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void oneSharedInstance();
    void twoClientsShareTheLink();
    void scanWithADevicePresent();
    void shorterListWhileConnectedScansQuickly();
    void removalNotificationDisconnects();
    void noDevicePresent();
    void listsOnlyTheMakersInterfaces_data();
    void listsOnlyTheMakersInterfaces();
    void failedOpenChangesNothing();
    void disconnectDeviceInjectsAStatus_data();
    void disconnectDeviceInjectsAStatus();
    void sendTestDataGivesTheWriteResult_data();
    void sendTestDataGivesTheWriteResult();
    void queuedFramesGoOutInOrder();
    void stalledWriteEmptiesTheQueue();
    void lastReleaseWritesTheQueuedFrames_data();
    void lastReleaseWritesTheQueuedFrames();
    void onlyReportsWithByte1AreDelivered();
    void closingABlockedReadIsPrompt();
    void closingRightAfterCreatingIsPrompt();
    void closeAndCreateInOneCallLeavesNoSendThread();
    void ticksRunOnTheCreatingThread();
    void receiveLoopRestsWhileTheDeviceIsGone();
    void noThreadOutlivesTheManager();
    void diagnosticLookupsOnlyLog();

private:
    KavroHIDManager *manager();
    bool openAndStart(PluggedInterface &interface, bool send, bool receive);
    // findChild returns one match without saying whether there are more. The interval checks rely
    // on it being the scan timer, so a second QTimer under the manager could mislead them.
    QTimer *scanTimer() { return m_manager->findChild<QTimer *>(); }

    KavroHIDManager *m_manager = nullptr;
};

KavroHIDManager *TstKavroHidManager::manager()
{
    // The first call in a test creates the manager, later calls return the same one. The pointer
    // is stored so that cleanup() can delete it, even when a check has failed halfway.
    m_manager = KavroHIDManager::instance();
    return m_manager;
}

bool TstKavroHidManager::openAndStart(PluggedInterface &interface, bool send, bool receive)
{
    // The open comes first and a failure ends here, so no thread is created for a device that
    // could not be opened.
    if (!manager()->openHIDHandle(QString::fromUtf8(interface.path()), 0x3A9E, 0x000E, 0))
        return false;
    if (send)
        m_manager->createKavroSendDataThread();
    if (receive)
        m_manager->createKavroReceiveDataThread();
    return true;
}

void TstKavroHidManager::cleanup()
{
    delete m_manager;
    m_manager = nullptr;
}

void TstKavroHidManager::oneSharedInstance()
{
    KavroHIDManager *first = manager();
    QCOMPARE(KavroHIDManager::instance(), first);
    // The two calls differ: isConnected() is already true with no device opened, while
    // getConnected() turns true only after a successful open.
    QVERIFY(first->isConnected());
    QVERIFY(!first->getConnected());
}

void TstKavroHidManager::twoClientsShareTheLink()
{
    PluggedInterface interface(QStringLiteral("a1"));
    // Counted before the manager exists, so that threads it leaves behind would show as a surplus
    // at the end.
    const int baseline = threadCount();
    manager()->acquire();
    m_manager->acquire();
    QVERIFY(openAndStart(interface, true, true));
    ReportCollector received(m_manager);

    // Two users were counted, so the first release must leave the device open and both threads
    // running. The frame sent next proves it by its reply.
    m_manager->release();
    QVERIFY(m_manager->getConnected());
    m_manager->DC_AddSendData(QByteArray::fromHex(kRead2047));
    QTRY_COMPARE(received.reports.size(), 1); // out through the send thread, back through the receive thread

    m_manager->release();
    QVERIFY(!m_manager->getConnected());
    QByteArray frame = outputFrame(kRead2047);
    // The last release closes the device as well, so even a direct write, which needs neither
    // thread, has to fail.
    QVERIFY(!m_manager->sendTestData(reinterpret_cast<unsigned char *>(frame.data()), 3, 0));
    QTRY_COMPARE(threadCount(), baseline);
}

void TstKavroHidManager::scanWithADevicePresent()
{
    PluggedInterface interface(QStringLiteral("a2"));
    const QList<QString> present{QString::fromUtf8(interface.path())};
    manager();
    // The spies can be attached after construction without missing the first list, because that
    // list is sent from the event loop, which has not run yet.
    QSignalSpy lists(m_manager, &KavroHIDManager::deviceListChanged);
    QSignalSpy statuses(m_manager, &KavroHIDManager::blockHidConnetStatus);
    QVERIFY(scanTimer()->isActive());
    QCOMPARE(scanTimer()->interval(), 3000);
    QTRY_COMPARE(lists.size(), 1); // right after construction
    QCOMPARE(lists[0][0].value<QList<QString>>(), present);

    m_manager->onMonitorTimeout(); // not connected: every tick offers the list
    QCOMPARE(lists.size(), 2);

    QVERIFY(openAndStart(interface, false, false));
    QCOMPARE(scanTimer()->interval(), 4000);
    // While connected, a scan offers the list only when it has changed. The count therefore stays
    // at 2, unlike the tick before the open.
    m_manager->onMonitorTimeout(); // connected, nothing changed
    QCOMPARE(lists.size(), 2);

    // unplugged, and the removal notification never comes: the scan notices
    hid_register_device_notification(nullptr, nullptr);
    interface.device->unplug();
    m_manager->onMonitorTimeout();
    QCOMPARE(lists.size(), 3);
    QCOMPARE(lists[2][0].value<QList<QString>>(), QList<QString>());
    // The interval was 3000 ms at the start and 4000 ms after the open. A device lost to the scan
    // itself brings it down to 1000 ms, so a replacement is found sooner.
    QCOMPARE(scanTimer()->interval(), 1000);
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses[0][0].toInt(), 1);
    QVERIFY(!m_manager->getConnected());
}

void TstKavroHidManager::shorterListWhileConnectedScansQuickly()
{
    PluggedInterface connected(QStringLiteral("c1"));
    // A different model gives this interface a path of its own, so the first list has two entries.
    PluggedInterface other(QStringLiteral("c2"), VelmorixPcInterface::Model::N5);
    manager();
    QVERIFY(openAndStart(connected, false, false));
    QSignalSpy lists(m_manager, &KavroHIDManager::deviceListChanged);
    QSignalSpy statuses(m_manager, &KavroHIDManager::blockHidConnetStatus);
    // The first list is waited for while both interfaces are present. Without it the scan would
    // have no longer list to compare the shorter one with.
    QTRY_COMPARE(lists.size(), 1);

    other.device->unplug(); // another interface goes; the connected one stays
    m_manager->onMonitorTimeout();
    QCOMPARE(lists.size(), 2);
    QCOMPARE(lists[1][0].value<QList<QString>>(), QList<QString>{QString::fromUtf8(connected.path())});
    // The list went from two paths to one, which is enough for the quick interval. The connected
    // path is still in it, so the connection stays and no status is sent.
    QCOMPARE(scanTimer()->interval(), 1000);
    QVERIFY(m_manager->getConnected());
    // Gives a wrongly queued status the chance to arrive before the count is taken.
    QTest::qWait(20);
    QCOMPARE(statuses.size(), 0);
}

void TstKavroHidManager::removalNotificationDisconnects()
{
    PluggedInterface interface(QStringLiteral("a3"));
    manager();
    QVERIFY(openAndStart(interface, false, false));
    QSignalSpy lists(m_manager, &KavroHIDManager::deviceListChanged);
    QSignalSpy statuses(m_manager, &KavroHIDManager::blockHidConnetStatus);
    QTRY_COMPARE(lists.size(), 1);

    interface.device->unplug();
    QTRY_COMPARE(statuses.size(), 1);
    QCOMPARE(statuses[0][0].toInt(), 1);
    QVERIFY(!m_manager->getConnected());
    // A removal learned from the notification leaves the interval at 4000 ms; only a loss found by
    // the scan shortens it.
    QCOMPARE(scanTimer()->interval(), 4000);

    m_manager->onMonitorTimeout(); // the list changed; the interval stays
    QCOMPARE(lists.size(), 2);
    QCOMPARE(lists[1][0].value<QList<QString>>(), QList<QString>());
    QCOMPARE(scanTimer()->interval(), 4000);
    // The scan finds the device gone as well, but the connection has already ended. The removal is
    // therefore not reported twice.
    QCOMPARE(statuses.size(), 1);

    // The path is still remembered after the disconnect, so its return is reported with status 0.
    interface.device->plug(); // the arrival of the connected path
    QTRY_COMPARE(statuses.size(), 2);
    QCOMPARE(statuses[1][0].toInt(), 0);
}

void TstKavroHidManager::noDevicePresent()
{
    manager();
    QSignalSpy lists(m_manager, &KavroHIDManager::deviceListChanged);
    QTest::qWait(50);
    QCOMPARE(lists.size(), 0); // no initial offer without a device
    // the scan timer itself ticks every 3000 ms and offers the empty list each time
    QVERIFY(lists.wait(3000 + kPromptMs));
    QCOMPARE(lists[0][0].value<QList<QString>>(), QList<QString>());
    // With no connection an unchanged list is offered again, so a second empty list follows the
    // first.
    m_manager->onMonitorTimeout();
    QCOMPARE(lists.size(), 2);
}

void TstKavroHidManager::listsOnlyTheMakersInterfaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<bool>("listed");
    // The path is listed exactly as the system gives it. The two spellings of the vendor part must
    // both match, and neither may come back with its case changed.
    QTest::newRow("vendor part in upper case")
        << QStringLiteral("\\\\?\\HID#VID_3A9E&PID_000E&MI_00#8&AB&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        << 0x3A9E << true;
    QTest::newRow("vendor part in lower case")
        << QStringLiteral("\\\\?\\hid#vid_3a9e&pid_0001&mi_00#8&ac&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        << 0x3A9E << true;
    // Path and vendor id both differ here, so this row does not tell which of the two the filter
    // looks at.
    QTest::newRow("another maker")
        << QStringLiteral("\\\\?\\hid#vid_1234&pid_000e&mi_00#8&ad&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        << 0x1234 << false;
}

void TstKavroHidManager::listsOnlyTheMakersInterfaces()
{
    QFETCH(QString, path);
    QFETCH(int, vendorId);
    QFETCH(bool, listed);
    auto interface = std::make_shared<BareInterface>(path, quint16(vendorId));
    HidBus::processBus().attach(interface);
    interface->plug();
    QList<QString> paths;
    manager()->getKavroHIDListPath(paths);
    // Taken off the bus before the comparison, which returns from the function when it fails.
    // Otherwise a failing row would leave its interface behind for the next one.
    HidBus::processBus().detach(interface);
    QCOMPARE(paths, listed ? QList<QString>{path} : QList<QString>());
}

void TstKavroHidManager::failedOpenChangesNothing()
{
    PluggedInterface interface(QStringLiteral("a4"));
    interface.device->unplug();
    QVERIFY(!manager()->openHIDHandle(QString::fromUtf8(interface.path()), 0x3A9E, 0x000E, 0));
    QVERIFY(!m_manager->getConnected());
    // The interval changes to 4000 ms only with a successful open, so 3000 ms shows that the
    // failed one left the scan alone.
    QCOMPARE(scanTimer()->interval(), 3000);
}

void TstKavroHidManager::disconnectDeviceInjectsAStatus_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("connectedAfter");
    QTest::newRow("0 while connected only reports") << true << 0 << true;
    QTest::newRow("1 while connected ends the connection") << true << 1 << false;
    // Code 1 is still reported without a connection; there is just nothing to end. The code is
    // passed on in each row, whatever the state.
    QTest::newRow("1 while not connected only reports") << false << 1 << false;
    QTest::newRow("another code passes through") << true << 7 << true;
}

void TstKavroHidManager::disconnectDeviceInjectsAStatus()
{
    QFETCH(bool, connected);
    QFETCH(int, code);
    QFETCH(bool, connectedAfter);
    PluggedInterface interface(QStringLiteral("a5"));
    manager();
    if (connected)
        QVERIFY(openAndStart(interface, false, false));
    QSignalSpy statuses(m_manager, &KavroHIDManager::blockHidConnetStatus);
    QVERIFY(m_manager->disconnectDevice(code));
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses[0][0].toInt(), code);
    QCOMPARE(m_manager->getConnected(), connectedAfter);
    // the device itself stays open
    QByteArray frame = outputFrame(kRead2047);
    // Compared with the state before the call, not after it. In the second row getConnected() is
    // false and yet the write succeeds, because only the flag changed and the device was not
    // closed.
    QCOMPARE(m_manager->sendTestData(reinterpret_cast<unsigned char *>(frame.data()), 3, 0), connected);
}

void TstKavroHidManager::sendTestDataGivesTheWriteResult_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("result");
    QTest::newRow("written") << QString() << true;
    QTest::newRow("stalled") << QStringLiteral("stall") << false;
    QTest::newRow("failed") << QStringLiteral("error") << false;
}

void TstKavroHidManager::sendTestDataGivesTheWriteResult()
{
    QFETCH(QString, fault);
    QFETCH(bool, result);
    PluggedInterface interface(QStringLiteral("a6"));
    // Neither thread is started, so the result must come from a write done within the call itself
    // and not from the queue.
    QVERIFY(openAndStart(interface, false, false));
    interface.device->setWriteStall(fault == QLatin1String("stall"));
    interface.device->setWriteError(fault == QLatin1String("error"));
    QByteArray frame = outputFrame(kRead2047);
    QCOMPARE(m_manager->sendTestData(reinterpret_cast<unsigned char *>(frame.data()), 3, 0), result);
}

void TstKavroHidManager::queuedFramesGoOutInOrder()
{
    PluggedInterface interface(QStringLiteral("a7"));
    QVERIFY(openAndStart(interface, false, false));
    const QList<QByteArray> frames{QByteArray::fromHex(kRead2047), QByteArray::fromHex(kReadPcVersion),
                                   QByteArray::fromHex(kReadOtgVersion)};
    // Queued while no send thread exists. The frames have to wait in the queue and leave in the
    // same order once a thread is created.
    for (const QByteArray &frame : frames)
        m_manager->DC_AddSendData(frame);
    m_manager->createKavroSendDataThread();
    m_manager->createKavroSendDataThread(); // one thread only
    QTRY_COMPARE(interface.device->receivedFrames().size(), 3);
    const QList<QByteArray> received = interface.device->receivedFrames();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(received[i], outputFrame(frames[i].toHex().constData()));
}

void TstKavroHidManager::stalledWriteEmptiesTheQueue()
{
    PluggedInterface interface(QStringLiteral("a8"));
    QVERIFY(openAndStart(interface, true, false));
    interface.device->setWriteStall(true);
    // The first of the three frames stalls and takes the other two with it. None of them may turn
    // up after the stall ends.
    for (int i = 0; i < 3; ++i)
        m_manager->DC_AddSendData(QByteArray::fromHex(kRead2047));
    QTest::qWait(200); // the first write runs out of time
    interface.device->setWriteStall(false);
    m_manager->DC_AddSendData(QByteArray::fromHex(kReadPcVersion));
    QTRY_COMPARE(interface.device->receivedFrames().size(), 1);
    // More time for an old frame to appear. The comparison covers the whole list, so one kRead2047
    // that survived would fail it.
    QTest::qWait(50);
    QCOMPARE(interface.device->receivedFrames(), QList<QByteArray>{outputFrame(kReadPcVersion)});
}

void TstKavroHidManager::lastReleaseWritesTheQueuedFrames_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<int>("written");
    QTest::newRow("device answers: every frame, in order") << false << 3;
    QTest::newRow("write stalls: stops at the first") << true << 0;
}

// Frames queued right before the last user goes, with no tick in between (as at exit).
void TstKavroHidManager::lastReleaseWritesTheQueuedFrames()
{
    QFETCH(bool, stalled);
    QFETCH(int, written);
    PluggedInterface interface(QStringLiteral("d9"));
    manager()->acquire();
    QVERIFY(openAndStart(interface, true, false));
    QTest::qWait(20); // the send thread is ticking
    interface.device->setWriteStall(stalled);
    const QList<QByteArray> frames{QByteArray::fromHex(kRead2047), QByteArray::fromHex(kReadPcVersion),
                                   QByteArray::fromHex(kReadOtgVersion)};
    // No events are handled between here and release(), so no tick can take these frames.
    // release() has to write them itself before it closes the device.
    for (const QByteArray &frame : frames)
        m_manager->DC_AddSendData(frame);
    QElapsedTimer timer;
    timer.start();
    m_manager->release();
    // This also holds for the stalled row: giving up at the first frame costs one write timeout,
    // where trying all three would add up.
    QVERIFY2(timer.elapsed() < kPromptMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!m_manager->getConnected());
    const QList<QByteArray> received = interface.device->receivedFrames();
    QCOMPARE(received.size(), written);
    for (int i = 0; i < written; ++i)
        QCOMPARE(received[i], outputFrame(frames[i].toHex().constData()));
    QTest::qWait(50);
    QCOMPARE(interface.device->receivedFrames().size(), written); // nothing later either
}

void TstKavroHidManager::onlyReportsWithByte1AreDelivered()
{
    PluggedInterface interface(QStringLiteral("a9"));
    QVERIFY(openAndStart(interface, false, true));
    ReportCollector received(m_manager);
    const QByteArray reply = inputReport("C40B0000044720030000");
    // The report to be dropped is sent first. If it got through, it would be the first one
    // collected and the comparison at the end would fail.
    interface.device->push(inputReport("C400000004472003"));
    interface.device->push(reply);
    QTRY_COMPARE(received.reports.size(), 1);
    QTest::qWait(50);
    QCOMPARE(received.reports, QList<QByteArray>{reply.mid(1, 64)});
}

void TstKavroHidManager::closingABlockedReadIsPrompt()
{
    PluggedInterface interface(QStringLiteral("b1"));
    QVERIFY(openAndStart(interface, false, true));
    ReportCollector received(m_manager);
    QTest::qWait(50); // the read waits for a report that never comes
    QElapsedTimer timer;
    timer.start();
    m_manager->closeKavroReceiveDataThread();
    // The scripted device sends nothing, so the blocked read has to be woken by the close; waiting
    // for it to end by itself would run past the limit.
    QVERIFY2(timer.elapsed() < kPromptMs, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(10);
    QVERIFY(received.reports.isEmpty());
}

void TstKavroHidManager::closingRightAfterCreatingIsPrompt()
{
    // the wake-up may reach the device before the new thread's read waits
    PluggedInterface interface(QStringLiteral("b2"));
    QVERIFY(openAndStart(interface, false, false));
    // Whether the close comes before or after the read begins depends on thread timing, so one
    // round proves little. Fifty rounds give both orders a chance.
    for (int round = 0; round < 50; ++round) {
        m_manager->createKavroReceiveDataThread();
        m_manager->createKavroSendDataThread();
        QElapsedTimer timer;
        timer.start();
        m_manager->closeKavroSendDataThread();
        m_manager->closeKavroReceiveDataThread();
        QVERIFY2(timer.elapsed() < kPromptMs, qPrintable(QStringLiteral("round %1").arg(round)));
        QTest::qWait(1); // the manager forgets the ended threads
    }
}

void TstKavroHidManager::closeAndCreateInOneCallLeavesNoSendThread()
{
    PluggedInterface interface(QStringLiteral("b3"));
    QVERIFY(openAndStart(interface, true, false));
    QTest::qWait(20);
    m_manager->closeKavroSendDataThread();
    m_manager->createKavroSendDataThread(); // the old thread object is not forgotten yet
    m_manager->DC_AddSendData(QByteArray::fromHex(kRead2047));
    QTest::qWait(100);
    // The create call right after the close did nothing, because the old thread object was still
    // held. The frame stays queued and is not lost.
    QVERIFY(interface.device->receivedFrames().isEmpty());

    // The wait above ran the event loop, which let the manager drop the old thread object. The
    // same call now has an effect.
    m_manager->createKavroSendDataThread(); // now it starts, and the queued frame goes out
    QTRY_COMPARE(interface.device->receivedFrames().size(), 1);
}

void TstKavroHidManager::ticksRunOnTheCreatingThread()
{
    PluggedInterface interface(QStringLiteral("b4"));
    QVERIFY(openAndStart(interface, true, false));
    m_manager->DC_AddSendData(QByteArray::fromHex(kRead2047));
    // qSleep blocks without handling events, unlike qWait. The send thread is running all this
    // time, yet the frame must not move, because the tick is carried out on this thread.
    QTest::qSleep(100); // this thread handles no events: no tick writes
    QVERIFY(interface.device->receivedFrames().isEmpty());
    // QTRY_COMPARE handles events while it waits, so the tick can now run and write the frame.
    QTRY_COMPARE(interface.device->receivedFrames().size(), 1);
}

void TstKavroHidManager::receiveLoopRestsWhileTheDeviceIsGone()
{
    PluggedInterface interface(QStringLiteral("b5"));
    QVERIFY(openAndStart(interface, false, true));
    interface.device->unplug(); // every read now fails at once
    // Lets the receive thread get through its first failed read before the measuring starts.
    QTest::qSleep(20);
    const qint64 cpuBefore = processCpuMs();
    // This thread sleeps too, so the CPU time used meanwhile comes almost wholly from the receive
    // loop. Less than 100 ms in 300 ms means that the loop pauses between failed reads.
    QTest::qSleep(kIdleCheckMs);
    const qint64 used = processCpuMs() - cpuBefore;
    QVERIFY2(used < kIdleCpuLimitMs, qPrintable(QStringLiteral("%1 ms of CPU").arg(used)));

    QElapsedTimer timer;
    timer.start();
    m_manager->closeKavroReceiveDataThread();
    // The pause between failed reads must not hold up the close either.
    QVERIFY(timer.elapsed() < kPromptMs);
}

void TstKavroHidManager::noThreadOutlivesTheManager()
{
    PluggedInterface interface(QStringLiteral("b6"));
    const int baseline = threadCount();
    QVERIFY(openAndStart(interface, true, true));
    // One thread for sending and one for receiving; the scan timer and the manager itself add
    // none.
    QTRY_COMPARE(threadCount(), baseline + 2);
    QTest::qWait(20); // a read is waiting
    // Deleted without closing the threads first, so the destructor has to wake the waiting read
    // and end both of them.
    delete m_manager;
    m_manager = nullptr;
    QTRY_COMPARE(threadCount(), baseline);
}

void TstKavroHidManager::diagnosticLookupsOnlyLog()
{
    PluggedInterface interface(QStringLiteral("b7"));
    manager();
    // Starts out pointing at real text, so the null check below can pass only if the call
    // overwrites the pointer.
    wchar_t stale[] = L"USB#VID_3A9E";
    wchar_t *connector = stale;
    QCOMPARE(m_manager->getUsbPath(QStringLiteral("{0.0.0.00000000}.{b9695a69-e28d-4564-b491-ea56baf338b4}"), connector),
             nullptr);
    QCOMPARE(connector, nullptr); // no topology: no connector id
    m_manager->getHidPath();
    m_manager->EnumerateHidDevicesForDevInst(0);
    // Neither the connection nor the scan interval may differ from a newly made manager after the
    // lookups.
    QVERIFY(!m_manager->getConnected());
    QCOMPARE(scanTimer()->interval(), 3000);
}

QTEST_GUILESS_MAIN(TstKavroHidManager)
#include "tst_kavrohidmanager.moc"
