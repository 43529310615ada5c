/*
 * Drives the hidapi functions against a daemon process and compares what the caller was told with
 * what the daemon logged. `init()` starts a process on a shared socket path and waits for the
 * socket file, and the tests then reach it through the path held in the environment. A test
 * changes the daemon's state through `control()` or by signals, calls the HID functions, and reads
 * the daemon's log back as reports. Stopping a process or removing an interface in mid-test is
 * part of several cases, so open handles are expected to fail there and later calls to connect
 * anew.
 */
#include "childprocess.h"
#include "daemonhidtransport.h"
#include "devicetestsupport.h"
#include "hidapi.h"
#include "hidbus.h"
#include "inprocesshidtransport.h"
#include "testpaths.h"
#include "velmorixpcinterface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using DeviceTestSupport::tempPath;

namespace {

// The timing checks accept 4 ms less than this, so a stalled write may end from 60 ms on.
constexpr int kStalledWriteLimitMs = 64;
constexpr int kReadTimeoutMs = 2000;
// Spent in full wherever a test shows that nothing comes, so it is kept well below the read
// timeout.
constexpr int kNoReplyWaitMs = 300;

const QByteArray kN6Path =
    "\\\\?\\hid#vid_3a9e&pid_000e&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// a continuous read of the PC version (0x000B, three registers), as a full report
QByteArray versionRequest()
{
    // `fromHex` skips the spaces, which leaves 12 bytes. The zeros up to 65 make this equal to
    // what the device logs even when only the first 12 bytes are handed to `hid_write`.
    QByteArray bytes = QByteArray::fromHex("51C40B000006 0B000300 1DFF");
    bytes.resize(65, '\0');
    return bytes;
}

// The pointer is into `b`'s own buffer, so `b` has to outlive the use of it.
const auto *u8(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

// the reports an interface took, from the lines of hid-log ("<ms> <vid>:<pid> out <hex>")
QList<QByteArray> takenReports(const QByteArray &log, const QByteArray &interface = "3a9e:000e")
{
    QList<QByteArray> taken;
    for (const QByteArray &line : log.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A line such as "12 3a9e:000e out 51c4" gives four fields, and the hex may be spread over
        // several more, hence the join. The size check also drops the empty piece after a final
        // newline before it is indexed.
        if (fields.size() > 3 && fields[1] == interface && fields[2] == "out")
            taken << QByteArray::fromHex(fields.mid(3).join());
    }
    return taken;
}

QByteArray readReport(hid_device *dev, int timeoutMs = kReadTimeoutMs)
{
    QByteArray buffer(64, '\0');
    const int n = hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()), size_t(buffer.size()), timeoutMs);
    // A timeout (0) and an error (-1) both come back as an empty array. Tests that must tell them
    // apart call `hid_read_timeout` themselves.
    return n > 0 ? buffer.left(n) : QByteArray();
}

struct Notification
{
    unsigned short pid;
    QByteArray path;
    int removed;
    // The thread the callback ran on, compared later with the test's own.
    QThread *thread;
};

void recordNotification(unsigned short, unsigned short pid, const char *path, int removed, void *context)
{
    // The path is copied into the entry, so it stays readable after the callback returns. The list
    // is appended to without a lock, which fits the check that callbacks come on the test's own
    // thread.
    static_cast<QList<Notification> *>(context)->append({pid, QByteArray(path), removed, QThread::currentThread()});
}

} // namespace

// The device daemon's HID side through Parlox: this process has no HID model of its own, so the
// simulated back end reaches the daemon at VELMORIX_DEVICE. Each test has a daemon of its own.
class TstHidDaemon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transportChoice_data();
    void transportChoice();
    void enumerateOpenAndTalk();
    void everyProcessThatOpensGetsTheInputReports();
    void plugAndUnplugReachTheCallback();
    void faultSwitches_data();
    void faultSwitches();
    void handlesEndWhenTheDaemonGoes();
    void scanOfADaemonThatDoesNotAnswerEndsSoon();
    void scansFromSeveralThreadsEachGetTheList();
    void writeReportedAsNotTakenNeverReachesTheDevice();

private:
    int control(const QStringList &arguments, QByteArray *output = nullptr);

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
};

void TstHidDaemon::initTestCase()
{
    m_socket = tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
}

void TstHidDaemon::init()
{
    // Also called from within a test after its daemon was stopped. The assignment then replaces
    // the old process object.
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    // A started process does not listen yet; the socket file is the sign that a connection can be
    // tried.
    QTRY_VERIFY(QFile::exists(m_socket));
}

void TstHidDaemon::cleanup()
{
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
}

int TstHidDaemon::control(const QStringList &arguments, QByteArray *output)
{
    const int code = DeviceTestSupport::runControl(m_socket, arguments, output);
    // Trimming lets an empty log compare as empty even if the tool prints a newline.
    if (output)
        *output = output->trimmed();
    return code;
}

void TstHidDaemon::transportChoice_data()
{
    QTest::addColumn<bool>("daemonSet");
    QTest::addColumn<bool>("modelAttached");
    QTest::addColumn<bool>("daemonChosen");
    QTest::newRow("daemon named, no model here") << true << false << true;
    // A model attached in this process wins over a daemon named in the environment.
    QTest::newRow("daemon named, a model attached here") << true << true << false;
    QTest::newRow("no daemon named") << false << false << false;
}

void TstHidDaemon::transportChoice()
{
    QFETCH(bool, daemonSet);
    QFETCH(bool, modelAttached);
    QFETCH(bool, daemonChosen);
    auto model = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6);
    if (modelAttached)
        HidBus::processBus().attach(model);
    if (!daemonSet)
        qunsetenv("VELMORIX_DEVICE");
    // The choice is made inside `create()`, so the bus and the environment must be in the row's
    // state before this call.
    const auto transport = HidTransport::create();
    // The shared bus and the environment are put back before the comparisons, because a failing
    // QCOMPARE returns at once and would leave the row's state to the tests that follow.
    HidBus::processBus().detach(model);
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));

    QCOMPARE(dynamic_cast<DaemonHidTransport *>(transport.get()) != nullptr, daemonChosen);
    QCOMPARE(dynamic_cast<InProcessHidTransport *>(transport.get()) != nullptr, !daemonChosen);
}

void TstHidDaemon::enumerateOpenAndTalk()
{
    // Product id 0 matches every product of the vendor, so the single entry checked below shows
    // that no other interface of it is present.
    hid_device_info *devs = hid_enumerate(0x3A9E, 0);
    QVERIFY(devs);
    QCOMPARE(QByteArray(devs->path), kN6Path);
    QCOMPARE(devs->product_id, 0x000E);
    QCOMPARE(devs->interface_number, 0);
    QVERIFY(!devs->next);
    hid_free_enumeration(devs);

    hid_device *dev = hid_open(0x3A9E, 0x000E, nullptr, 0);
    QVERIFY(dev);
    const QByteArray request = versionRequest();
    QCOMPARE(hid_write(dev, u8(request), 12), 65); // padded to the report length
    const QByteArray reply = readReport(dev);
    QCOMPARE(reply.size(), 64);
    // After the header and the echoed address and count (0x000B, 3) come three registers, low byte
    // first: 0100 0100 0400 is 1, 1, 4.
    QCOMPARE(reply.left(15), QByteArray::fromHex("C411000006 0B000300 010001000400"));

    // the last report also answers over the control pipe, report number kept
    QByteArray input(65, '\0');
    input[0] = char(0x00);
    // The count includes the report number in byte 0, so the 64 bytes of the earlier reply start
    // at index 1.
    QCOMPARE(hid_get_input_report(dev, reinterpret_cast<unsigned char *>(input.data()), 65), 65);
    QCOMPARE(input.mid(1), reply);
    QCOMPARE(hid_set_output_report(dev, u8(request), 65), 65);

    // the frame log shows both reports as the device took them
    QByteArray log;
    QCOMPARE(control({"hid-log"}, &log), 0);
    // The first entry was written with length 12 and still equals the full 65-byte request.
    QCOMPARE(takenReports(log), (QList<QByteArray>{request, request}));
    QCOMPARE(control({"hid-clear-log"}), 0);
    QCOMPARE(control({"hid-log"}, &log), 0);
    QVERIFY(log.isEmpty());
    hid_close(dev);
}

void TstHidDaemon::everyProcessThatOpensGetsTheInputReports()
{
    ChildProcess listeners[2];
    QString files[2];
    const auto lines = [&](int i) {
        QFile file(files[i]);
        // The file is read afresh on each call. Before the listener has made it, the list is empty
        // and `value(0)` gives an empty array instead of failing.
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    for (int i = 0; i < 2; ++i) {
        files[i] = tempPath(QStringLiteral("listener%1.txt").arg(i));
        QVERIFY(listeners[i].start(TestPaths::binFile("hid-listener"), {QString::number(10000), files[i]}));
        // Each listener must have its handle open before the request is written, or it could miss
        // the one report it waits for.
        QTRY_COMPARE(lines(i).value(0), QByteArray("opened"));
    }
    hid_device *dev = hid_open_path(kN6Path.constData());
    QVERIFY(dev);
    const QByteArray request = versionRequest();
    QCOMPARE(hid_write(dev, u8(request), 65), 65);
    const QByteArray reply = readReport(dev);
    QVERIFY(!reply.isEmpty());
    hid_close(dev);

    for (int i = 0; i < 2; ++i) {
        QVERIFY(listeners[i].waitForEnd(10000));
        QCOMPARE(listeners[i].process().exitCode(), 0);
        QCOMPARE(lines(i).value(1), reply.toHex());
    }
}

void TstHidDaemon::plugAndUnplugReachTheCallback()
{
    hid_device *dev = hid_open_path(kN6Path.constData());
    QVERIFY(dev);
    QList<Notification> seen;
    hid_register_device_notification(&recordNotification, &seen);

    QCOMPARE(control({"unplug"}), 0);
    QTRY_COMPARE(seen.size(), 1);
    // the open handle lost its interface
    QByteArray buffer(64, '\0');
    // -1 tells a lost device from a mere timeout, which would give 0.
    QCOMPARE(hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()), 64, kReadTimeoutMs), -1);
    hid_close(dev);

    QCOMPARE(control({"plug", "n5"}), 0);
    QTRY_COMPARE(seen.size(), 2);
    // a model without a PC interface: the N5's goes, nothing comes
    QCOMPARE(control({"plug", "zq44live"}), 0);
    QTRY_COMPARE(seen.size(), 3);
    QVERIFY(!hid_enumerate(0x3A9E, 0));
    // With no HID interface plugged, the switch is refused with exit code 1.
    QCOMPARE(control({"hid-stall", "on"}), 1);
    QCOMPARE(control({"plug", "n6"}), 0);
    QTRY_COMPARE(seen.size(), 4);
    // Leaves time for a surplus notification, which the size check below would then catch.
    QTest::qWait(kNoReplyWaitMs);
    hid_register_device_notification(nullptr, nullptr);

    // In order: the N6 unplugged, the N5 plugged, the N5 replaced by a model without an interface,
    // the N6 plugged again.
    const QList<QPair<unsigned short, int>> expected = {{0x000E, 1}, {0x0001, 0}, {0x0001, 1}, {0x000E, 0}};
    QCOMPARE(seen.size(), expected.size());
    for (int i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].pid, expected[i].first);
        QCOMPARE(seen[i].removed, expected[i].second);
        QCOMPARE(seen[i].thread, QThread::currentThread());
        QVERIFY(seen[i].path.startsWith("\\\\?\\HID#VID_3A9E&PID_"));
    }
    // Notifications carry the path in upper case and enumeration in lower case, so they are
    // compared without regard to case.
    QCOMPARE(seen[3].path.toLower(), kN6Path);
    hid_device *again = hid_open(0x3A9E, 0x000E, nullptr, 0);
    QVERIFY(again);
    hid_close(again);
}

void TstHidDaemon::faultSwitches_data()
{
    QTest::addColumn<QString>("fault");
    // 65 is a complete write, 0 one that ran into the time limit and -1 a failed one.
    QTest::addColumn<int>("writeResult");
    QTest::addColumn<bool>("logged");
    QTest::newRow("a write that stalls ends after the limit") << "hid-stall" << 0 << false;
    QTest::newRow("a write error fails the write") << "hid-write-error" << -1 << false;
    QTest::newRow("a dropped reply leaves the read waiting") << "hid-drop-replies" << 65 << true;
}

void TstHidDaemon::faultSwitches()
{
    QFETCH(QString, fault);
    QFETCH(int, writeResult);
    QFETCH(bool, logged);
    hid_device *dev = hid_open_path(kN6Path.constData());
    QVERIFY(dev);
    const QByteArray request = versionRequest();

    QCOMPARE(control({fault, "on"}), 0);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(hid_write(dev, u8(request), 65), writeResult);
    const qint64 elapsed = timer.elapsed();
    if (writeResult == 0)
        QVERIFY2(elapsed >= kStalledWriteLimitMs - 4 && elapsed < 1000, qPrintable(QString::number(elapsed)));
    // In all three cases no reply comes; the log then tells whether the device took the report.
    QVERIFY(readReport(dev, kNoReplyWaitMs).isEmpty());
    QByteArray log;
    QCOMPARE(control({"hid-log"}, &log), 0);
    QCOMPARE(!takenReports(log).isEmpty(), logged);

    QCOMPARE(control({fault, "off"}), 0);
    // The same handle is used again, so a fault must not leave it unusable or leave an old reply
    // queued in front of this one.
    QCOMPARE(hid_write(dev, u8(request), 65), 65);
    const QByteArray reply = readReport(dev);
    QCOMPARE(reply.size(), 64);
    QCOMPARE(quint8(reply[4]), quint8(0x06));
    hid_close(dev);
}

void TstHidDaemon::handlesEndWhenTheDaemonGoes()
{
    hid_device *dev = hid_open_path(kN6Path.constData());
    QVERIFY(dev);
    QVERIFY(m_daemon->stop());
    QByteArray buffer(64, '\0');
    // The handle was opened on the stopped process and stays dead, even after another one listens
    // on the same path.
    QCOMPARE(hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()), 64, kReadTimeoutMs), -1);
    const QByteArray request = versionRequest();
    QCOMPARE(hid_write(dev, u8(request), 65), -1);
    hid_close(dev);

    // a new daemon is found again by the next call
    init();
    hid_device *again = hid_open_path(kN6Path.constData());
    QVERIFY(again);
    QCOMPARE(hid_write(again, u8(request), 65), 65);
    hid_close(again);
}

void TstHidDaemon::scanOfADaemonThatDoesNotAnswerEndsSoon()
{
    // Connecting beforehand makes the timed scan below wait for an answer on an existing
    // connection.
    hid_free_enumeration(hid_enumerate(0, 0)); // connected
    m_daemon->signal(SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    hid_device_info *devs = hid_enumerate(0, 0);
    const qint64 elapsed = timer.elapsed();
    // The process is resumed before any check, since a failing check returns and would leave it
    // suspended for `cleanup()`.
    m_daemon->signal(SIGCONT);
    QVERIFY(!devs);
    hid_free_enumeration(devs);
    QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));

    // answering again, it is found again
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            // The list is freed on every try; afterwards only whether the pointer was null is
            // used.
            hid_device_info *found = hid_enumerate(0x3A9E, 0);
            hid_free_enumeration(found);
            return found != nullptr;
        }(),
        5000);
}

void TstHidDaemon::scansFromSeveralThreadsEachGetTheList()
{
    // one scan at a time goes on the transport's scan connection, the others on its connection
    DaemonHidTransport transport(m_socket);
    const QList<HidInterfaceInfo> expected = transport.interfaces();
    QVERIFY(!expected.isEmpty());
    // The threads only count mismatches. A QCOMPARE inside the lambda would return from the lambda
    // alone, so the verdict is left to the test's thread after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                const QList<HidInterfaceInfo> found = transport.interfaces();
                // `expected` is not empty, so an empty result already differs in size and
                // `first()` is not reached on it.
                if (found.size() != expected.size() || found.first().path != expected.first().path)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TstHidDaemon::writeReportedAsNotTakenNeverReachesTheDevice()
{
    hid_device *dev = hid_open_path(kN6Path.constData());
    QVERIFY(dev);
    QByteArray late = versionRequest();
    // Byte 20 lies in the zero padding behind the 12-byte message, so the request itself is
    // unchanged.
    late[20] = char(0x11); // told apart in the log from the write that follows
    const QByteArray request = versionRequest();

    // the daemon does not handle the write before the caller's limit ends
    m_daemon->signal(SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    const int result = hid_write(dev, u8(late), 65);
    const qint64 elapsed = timer.elapsed();
    m_daemon->signal(SIGCONT);
    QCOMPARE(result, 0);
    // The upper bound allows the write limit, the settling time for a late answer and 500 ms of
    // scheduling slack.
    QVERIFY2(elapsed >= kStalledWriteLimitMs - 4
                 && elapsed < kStalledWriteLimitMs + DaemonHidTransport::kWriteAnswerSettleMs + 500,
             qPrintable(QString::number(elapsed)));

    // the daemon handles a connection's messages in order: once the next write is answered, the
    // late one has been handled too, and was not taken
    QCOMPARE(hid_write(dev, u8(request), 65), 65);
    QByteArray log;
    QCOMPARE(control({"hid-log"}, &log), 0);
    // Had the late write been taken after the resume, it would stand here as an entry with 0x11 at
    // byte 20.
    QCOMPARE(takenReports(log), QList<QByteArray>{request});
    hid_close(dev);
}

QTEST_MAIN(TstHidDaemon)
#include "tst_hiddaemon.moc"
