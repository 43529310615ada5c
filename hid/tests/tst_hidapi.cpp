/*
 * Runs the hid_ functions against simulated PC interfaces on the in-process bus, with no hardware.
 * Before each case, and each data row, init attaches and plugs a new N6 and opens it by path;
 * cleanup closes the handle and then detaches the device. A case writes a frame through the
 * handle, then looks at what the device received or reads the reply it sent, after setting a
 * stall, an error, a dropped reply or an unplug where it needs one. Cases on blocked reads and
 * notifications use a second thread and wait with the Qt event loop running.
 */
#include "framechecksum.h"
#include "hidapi.h"
#include "hidbus.h"
#include "scriptedinterface.h"
#include "velmorixpcinterface.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// How long hid_write is expected to wait for a stalled device before it gives up and returns 0.
constexpr int kStalledWriteLimitMs = 64;

const auto *u8(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

// Returns just the bytes read. A timeout, a close event and an error all come back as an empty
// array, so cases that must tell 0 from -1 call hid_read_timeout themselves.
QByteArray readReport(hid_device *dev, int length = 64, int timeoutMs = 1000)
{
    QByteArray buffer(length, '\0');
    const int n = hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()), size_t(length), timeoutMs);
    return n > 0 ? buffer.left(n) : QByteArray();
}

// One callback call as recorded, with the thread it ran on. The path is a copy, so it does not
// depend on how long the callback's pointer stays valid.
struct Notification
{
    unsigned short vid;
    unsigned short pid;
    QByteArray path;
    int removed;
    QThread *thread;
};

// The list has no lock. That works only because callbacks run on the thread that registered, which
// is also the thread that reads the list.
struct NotificationLog
{
    QList<Notification> seen;
};

// The context must be the NotificationLog given at registration, and it must outlive the
// registration: the logs are locals of the cases, so each case unregisters before it returns.
void recordNotification(unsigned short vid, unsigned short pid, const char *path, int removed, void *context)
{
    static_cast<NotificationLog *>(context)->seen.append({vid, pid, QByteArray(path), removed, QThread::currentThread()});
}

} // namespace

// Qt Test uses one object for the whole run, so the members carry over from case to case unless
// init and cleanup reset them.
class TstHidApi : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void enumerateGivesWindowsPaths();
    void openByInterfaceNumber_data();
    void openByInterfaceNumber();
    void writePadsShortReports_data();
    void writePadsShortReports();
    void readDropsReportNumberZero_data();
    void readDropsReportNumberZero();
    void everyOpenHandleGetsTheReports();
    void timedOutReadIsCollectedLater();
    void closeEventWakesABlockedRead();
    void closeEventBeforeTheReadStillEndsIt();
    void closeEventWithAReportWaitingEndsOnlyThatRead();
    void stalledWriteEndsAfterTheLimit();
    void writeErrorIsReported();
    void droppedReplyTimesOut();
    void unplugFailsReadsAndWrites();
    void inputAndOutputReportsOverTheControlPipe();
    void nullDevice();
    void parseVidPid_data();
    void parseVidPid();
    void arrivalAndRemovalReachTheRegisteringThread();
    void reregisteringReplacesAndUnregisteringSilences();

private:
    std::shared_ptr<VelmorixPcInterface> m_device;
    hid_device *m_handle = nullptr;
    // Never reset, so each init gives its device an instance id of its own: a1b2c301, then
    // a1b2c302 and so on.
    int m_instance = 0;
};

void TstHidApi::init()
{
    // The number is padded to two digits. enumerateGivesWindowsPaths expects a1b2c301 in its path,
    // so it has to stay the first case declared; a case put before it would use up number 01.
    m_device = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6,
                                                     QStringLiteral("a1b2c3%1").arg(++m_instance, 2, 10, QLatin1Char('0')));
    HidBus::processBus().attach(m_device);
    m_device->plug();
    m_handle = hid_open_path(m_device->path().toLocal8Bit().constData());
    QVERIFY(m_handle);
}

void TstHidApi::cleanup()
{
    // The handle is closed while its device is still on the bus. This also runs after a case has
    // failed or has unplugged the device.
    hid_close(m_handle);
    m_handle = nullptr;
    HidBus::processBus().detach(m_device);
    m_device.reset();
}

void TstHidApi::enumerateGivesWindowsPaths()
{
    auto n5 = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N5, QStringLiteral("55"));
    HidBus::processBus().attach(n5);
    n5->plug();

    QList<QPair<QByteArray, unsigned short>> found;
    // Product id 0 matches every product of the vendor, so both the N6 from init and the N5 are
    // listed.
    hid_device_info *devs = hid_enumerate(0x3A9E, 0);
    for (hid_device_info *d = devs; d; d = d->next)
        found.append({QByteArray(d->path), d->product_id});
    hid_free_enumeration(devs);
    // Detached before the first check, because a failing QCOMPARE returns at once and would leave
    // the N5 on the bus for later cases. The paths in found are copies and outlive the freed list.
    HidBus::processBus().detach(n5);

    QCOMPARE(found.size(), 2);
    // The N6 comes first, as it was attached first. Enumerated paths are in lower case, with the
    // instance id after "7&".
    QCOMPARE(found[0].first,
             QByteArray("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#7&a1b2c301&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    QCOMPARE(found[0].second, 0x000E);
    QVERIFY(found[1].first.contains("vid_3a9e&pid_0001&mi_00"));
    QCOMPARE(found[1].second, 0x0001);
    // No match gives a null list, not an error entry, so there is nothing to free.
    QVERIFY(!hid_enumerate(0x3A9E, 0x00FF));
}

void TstHidApi::openByInterfaceNumber_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<bool>("opens");
    QTest::newRow("the PC interface, number 0") << 0x000E << 0 << true;
    QTest::newRow("right ids, other interface") << 0x000E << 1 << false;
    QTest::newRow("other product") << 0x0001 << 0 << false;
}

void TstHidApi::openByInterfaceNumber()
{
    QFETCH(int, productId);
    QFETCH(int, interfaceNumber);
    QFETCH(bool, opens);
    // The interface number is matched along with the ids: 0x000E with interface 1 must not open
    // although the device is there. The null serial number leaves the serial open.
    hid_device *dev = hid_open(0x3A9E, quint16(productId), nullptr, interfaceNumber);
    QCOMPARE(dev != nullptr, opens);
    if (dev) {
        wchar_t product[64];
        QCOMPARE(hid_get_product_string(dev, product, 64), 0);
        QCOMPARE(QString::fromWCharArray(product), QStringLiteral("Velmorix 2 N6"));
    }
    // In the two rows that do not open, dev is null, which hid_close accepts.
    hid_close(dev);
}

void TstHidApi::writePadsShortReports_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("written");
    QTest::addColumn<QByteArray>("received");
    // A read of 0x2047, low byte first. The bytes after 0x51 add up to 0x138, so the checksum is
    // 0x10000 - 0x138 = 0xFEC8, sent as C8 FE.
    const QByteArray read2047 = QByteArray::fromHex("51C4090000044720C8FE");
    QTest::newRow("10 bytes go out as 65, zero-filled") << read2047 << 65 << outputFrame("51C4090000044720C8FE");
    QTest::newRow("64 bytes go out as 65") << read2047 + QByteArray(54, '\0') << 65 << outputFrame("51C4090000044720C8FE");
    QTest::newRow("a full report goes out unchanged") << outputFrame("51C4090000044720C8FE") << 65
                                                      << outputFrame("51C4090000044720C8FE");
}

void TstHidApi::writePadsShortReports()
{
    QFETCH(QByteArray, data);
    QFETCH(int, written);
    QFETCH(QByteArray, received);
    // The result counts the padded report, not the caller's bytes: 10 bytes in, 65 returned.
    QCOMPARE(hid_write(m_handle, u8(data), size_t(data.size())), written);
    QCOMPARE(m_device->receivedFrames(), QList<QByteArray>{received});
}

void TstHidApi::readDropsReportNumberZero_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");
    // the reply to a read of 0x2047 (= 3): C4, length 11, 0, command 4, id, value, checksum
    QByteArray reply = QByteArray::fromHex("C40B0000044720030000");
    // frameChecksum skips byte 0, so the report number is put back in front; without it the C4
    // would be left out of the sum.
    const QByteArray covered = QByteArray(1, '\0') + reply.left(9);
    const quint16 sum = frameChecksum(u8(covered), unsigned(covered.size()));
    // The covered bytes add up to 0x13D, giving 0xFEC3. C3 replaces the last placeholder byte and
    // FE is appended, which makes the 11 bytes that the length field states.
    reply[9] = char(sum & 0xFF);
    reply.append(char(sum >> 8));
    QTest::newRow("a 64-byte buffer gets the report without its number")
        << 64 << reply + QByteArray(64 - reply.size(), '\0');
    // The rest of the report is cut off without an error: the read returns 6.
    QTest::newRow("a short buffer gets the start of it") << 6 << reply.left(6);
}

void TstHidApi::readDropsReportNumberZero()
{
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    const QByteArray request = outputFrame("51C4090000044720C8FE");
    QCOMPARE(hid_write(m_handle, u8(request), 65), 65);
    QCOMPARE(readReport(m_handle, length), expected);
}

void TstHidApi::everyOpenHandleGetsTheReports()
{
    // The upper-case path opens the same interface, so paths are matched without regard to case.
    hid_device *second = hid_open_path(m_device->path().toUpper().toLocal8Bit().constData());
    QVERIFY(second);
    // fromHex skips the spaces, which only set off the parameters and the checksum.
    const QByteArray request = outputFrame("51C40B000006 0B000300 1DFF");
    QCOMPARE(hid_write(m_handle, u8(request), 65), 65);
    const QByteArray first = readReport(m_handle);
    QCOMPARE(readReport(second), first);
    // The command is byte 4 here but byte 5 in the request, because the read has dropped the
    // report number.
    QCOMPARE(quint8(first[4]), quint8(0x06));
    hid_close(second);
}

void TstHidApi::timedOutReadIsCollectedLater()
{
    // nothing to read: the read stays outstanding and the next call collects the report
    QCOMPARE(readReport(m_handle, 64, 20), QByteArray());
    const QByteArray request = outputFrame("51C4090000040810 17FF");
    QCOMPARE(hid_write(m_handle, u8(request), 65), 65);
    const QByteArray reply = readReport(m_handle);
    QCOMPARE(reply.left(9), QByteArray::fromHex("C40B00000408100000"));
    QCOMPARE(readReport(m_handle, 64, 20), QByteArray()); // exactly one reply, not two
}

void TstHidApi::closeEventWakesABlockedRead()
{
    // -2 is neither of the results the read can end with here, 0 or -1, so it means that the read
    // has not returned. Atomic, because two threads use it.
    std::atomic<int> result{-2};
    std::thread reader([&] {
        unsigned char buffer[64];
        result = hid_read_timeout(m_handle, buffer, sizeof buffer, -1);
    });
    // Gives the thread time to enter the read; otherwise the event could come first, which is the
    // next case.
    QTest::qWait(50);
    QCOMPARE(result.load(), -2); // still waiting
    hid_closeEvent(m_handle);
    // A read ended by the close event returns 0, whereas an unplugged device gives -1.
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), 0, 2000);
    reader.join();
}

void TstHidApi::closeEventBeforeTheReadStillEndsIt()
{
    // The event stays set until a read takes it. If it were lost, the read below, which has no
    // time limit, would never return.
    hid_closeEvent(m_handle);
    unsigned char buffer[64];
    QCOMPARE(hid_read_timeout(m_handle, buffer, sizeof buffer, -1), 0);
}

void TstHidApi::closeEventWithAReportWaitingEndsOnlyThatRead()
{
    const QByteArray request = outputFrame("51C4090000040810 17FF");
    QCOMPARE(hid_write(m_handle, u8(request), 65), 65);
    // The event is set only once the device has taken the request, so that the read finds the
    // report and the event together.
    QTRY_COMPARE(m_device->receivedFrames().size(), 1);
    hid_closeEvent(m_handle);
    // the report that is already there comes first
    QCOMPARE(readReport(m_handle).left(9), QByteArray::fromHex("C40B00000408100000"));

    // the next read waits for its own report
    std::thread writer([&] {
        // The delay lets the main thread start its read first. An event left over from before
        // would end that read with 0 and an empty result instead of the reply.
        QThread::msleep(50);
        hid_write(m_handle, u8(request), 65);
    });
    const QByteArray next = readReport(m_handle, 64, 5000);
    // Joined before the check: a failing QCOMPARE returns, and destroying a thread that is still
    // joinable ends the program.
    writer.join();
    QCOMPARE(next.left(9), QByteArray::fromHex("C40B00000408100000"));
}

void TstHidApi::stalledWriteEndsAfterTheLimit()
{
    m_device->setWriteStall(true);
    const QByteArray request = outputFrame("51C4090000044720C8FE");
    QElapsedTimer timer;
    timer.start();
    // A stall gives 0, so a caller can tell it from a write error, which gives -1.
    QCOMPARE(hid_write(m_handle, u8(request), 65), 0);
    const qint64 elapsed = timer.elapsed();
    // Accepts 60 to 999 ms: the write must really wait, but must not hang.
    QVERIFY2(elapsed >= kStalledWriteLimitMs - 4 && elapsed < 1000, qPrintable(QString::number(elapsed)));

    // the withdrawn report never reaches the device; later writes do
    m_device->setWriteStall(false);
    QVERIFY(m_device->receivedFrames().isEmpty());
    QCOMPARE(hid_write(m_handle, u8(request), 65), 65);
    // One frame, not two: the stalled report was not delivered late.
    QCOMPARE(m_device->receivedFrames().size(), 1);
}

void TstHidApi::writeErrorIsReported()
{
    m_device->setWriteError(true);
    const QByteArray request = outputFrame("51C4090000044720C8FE");
    // Fails with -1, and hid_error then has a text for this handle.
    QCOMPARE(hid_write(m_handle, u8(request), 65), -1);
    QVERIFY(hid_error(m_handle));
    QVERIFY(m_device->receivedFrames().isEmpty());
}

void TstHidApi::droppedReplyTimesOut()
{
    m_device->setDropReplies(true);
    const QByteArray request = outputFrame("51C4090000044720C8FE");
    // The write still succeeds in full; a missing answer shows only when the read times out.
    QCOMPARE(hid_write(m_handle, u8(request), 65), 65);
    QCOMPARE(readReport(m_handle, 64, 50), QByteArray());
    QCOMPARE(m_device->receivedFrames().size(), 1); // taken, just not answered
}

void TstHidApi::unplugFailsReadsAndWrites()
{
    std::atomic<int> result{-2};
    std::thread reader([&] {
        unsigned char buffer[64];
        result = hid_read_timeout(m_handle, buffer, sizeof buffer, -1);
    });
    // Gives the read time to block, so that the unplug has to end a waiting read.
    QTest::qWait(20);
    m_device->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), -1, 2000);
    reader.join();
    const QByteArray request = outputFrame("51C4090000044720C8FE");
    // The handle stays open after the unplug, but writes through it fail.
    QCOMPARE(hid_write(m_handle, u8(request), 65), -1);
    // The device is still attached to the bus, so being attached is not enough for a path to open;
    // it must be plugged.
    QVERIFY(!hid_open_path(m_device->path().toLocal8Bit().constData()));
}

void TstHidApi::inputAndOutputReportsOverTheControlPipe()
{
    const QByteArray request = outputFrame("51C40B0000033120 0600D7FE");
    // Writes 6 to 0x2031 without hid_write. The bytes after 0x51 add up to 0x129, hence the
    // checksum 0xFED7.
    QCOMPARE(hid_set_output_report(m_handle, u8(request), 65), 65);
    QCOMPARE(m_device->registerValue(0x2031), quint16(6));
    m_device->setRegisterValue(0x2031, 10);

    // the last input report the interface sent; the report number stays the caller's
    QByteArray buffer(65, '\0');
    // Unlike hid_read_timeout, this call keeps the report number in byte 0, so the buffer needs 65
    // bytes and the report's C4 is at index 1.
    QCOMPARE(hid_get_input_report(m_handle, reinterpret_cast<unsigned char *>(buffer.data()), 65), 65);
    QCOMPARE(buffer.left(6), QByteArray::fromHex("00C40B000003"));

    m_device->setWriteError(true);
    QCOMPARE(hid_set_output_report(m_handle, u8(request), 65), -1);
    m_device->unplug();
    QCOMPARE(hid_get_input_report(m_handle, reinterpret_cast<unsigned char *>(buffer.data()), 65), -1);
}

void TstHidApi::nullDevice()
{
    unsigned char buffer[64];
    QCOMPARE(hid_read_timeout(nullptr, buffer, sizeof buffer, 0), -1);
    QCOMPARE(hid_write(nullptr, buffer, sizeof buffer), -1);
    // These two return nothing to check; the case passes if they leave null alone.
    hid_closeEvent(nullptr);
    hid_close(nullptr);
}

void TstHidApi::parseVidPid_data()
{
    // A vid or pid of -1 means that the row does not check that output.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::newRow("lower-case interface path")
        << QByteArray("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        << 1 << 0x3A9E << 0x000E;
    QTest::newRow("upper-case broadcast path")
        << QByteArray("\\\\?\\HID#VID_3A9E&PID_00FF#8&2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        << 1 << 0x3A9E << 0x00FF;
    QTest::newRow("no #VID_") << QByteArray("\\\\?\\usb&vid_3a9e&pid_000e") << 0 << -1 << -1;
    QTest::newRow("fewer than 4 vendor digits") << QByteArray("\\\\?\\hid#vid_3a9&pid_000e") << 0 << -1 << -1;
    QTest::newRow("vendor digits not hexadecimal") << QByteArray("\\\\?\\hid#vid_3g9e&pid_000e") << 0 << -1 << -1;
    // The vendor id is stored before the product is parsed, so vid is set even though the result
    // is 0.
    QTest::newRow("path ends before the product digits") << QByteArray("\\\\?\\hid#vid_3a9e&pid_") << 0 << 0x3A9E << -1;
    // After the four vendor digits five characters, the length of "&pid_", are skipped whatever
    // they are; 00ab is read next.
    QTest::newRow("product prefix not compared") << QByteArray("#vid_1234xxxxx00ab") << 1 << 0x1234 << 0x00AB;
}

void TstHidApi::parseVidPid()
{
    QFETCH(QByteArray, path);
    QFETCH(int, result);
    QFETCH(int, vid);
    QFETCH(int, pid);
    unsigned short v = 0xFFFF;
    unsigned short p = 0xFFFF;
    QCOMPARE(parse_vid_pid(path.constData(), &v, &p), result);
    if (vid >= 0)
        QCOMPARE(int(v), vid);
    if (pid >= 0)
        QCOMPARE(int(p), pid);
}

void TstHidApi::arrivalAndRemovalReachTheRegisteringThread()
{
    NotificationLog log;
    // Registered on the test's own thread, which is therefore the one that must get the callbacks.
    hid_register_device_notification(&recordNotification, &log);
    auto n5 = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N5, QStringLiteral("77"));
    HidBus::processBus().attach(n5);
    // plugging happens on another thread, as the system reports it
    std::thread([&] { n5->plug(); n5->unplug(); }).join();
    // The waiting loop runs the event loop, which lets the notifications from the other thread
    // arrive. Arrival comes before removal.
    QTRY_COMPARE(log.seen.size(), 2);
    hid_register_device_notification(nullptr, nullptr);
    HidBus::processBus().detach(n5);

    QCOMPARE(log.seen[0].removed, 0);
    QCOMPARE(log.seen[1].removed, 1);
    for (const Notification &n : std::as_const(log.seen)) {
        QCOMPARE(n.thread, QThread::currentThread());
        QCOMPARE(n.vid, 0x3A9E);
        QCOMPARE(n.pid, 0x0001);
        // Notified paths have an upper-case prefix while the device's path differs in case, so the
        // comparison with it below ignores case.
        QVERIFY(n.path.startsWith("\\\\?\\HID#VID_3A9E&PID_0001&MI_00#"));
        QCOMPARE(QString::fromLocal8Bit(n.path).compare(n5->path(), Qt::CaseInsensitive), 0);
    }
}

void TstHidApi::reregisteringReplacesAndUnregisteringSilences()
{
    NotificationLog first;
    NotificationLog second;
    hid_register_device_notification(&recordNotification, &first);
    hid_register_device_notification(&recordNotification, &second);
    m_device->unplug();
    // Only the latest registration is served. Waiting for the second log first makes the empty
    // first log mean something.
    QTRY_COMPARE(second.seen.size(), 1);
    QCOMPARE(first.seen.size(), 0);

    hid_register_device_notification(nullptr, nullptr);
    m_device->plug();
    // Leaves time for a notification that should not come; without the wait the check would pass
    // too early.
    QTest::qWait(50);
    QCOMPARE(second.seen.size(), 1);

    // registering again after unregistering works again
    hid_register_device_notification(&recordNotification, &first);
    m_device->unplug();
    QTRY_COMPARE(first.seen.size(), 1);
    hid_register_device_notification(nullptr, nullptr);
}

// Creates a QCoreApplication without a GUI; the waits and notifications need its event loop.
QTEST_GUILESS_MAIN(TstHidApi)
#include "tst_hidapi.moc"
