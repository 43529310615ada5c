/*
 * Runs CHidBase against a simulated HID back end and checks enumeration, opening, reading,
 * flushing, closing and hotplug notifications. initTestCase installs one GatedBackend around the
 * simulated one for the whole run, and each test puts BusInterface objects on the bus and reaches
 * them by path through a CHidBase that must be initialised first. The wrapper adds what the
 * simulation is not asked for directly: an enumeration that can be paused and a device whose input
 * never runs dry. Tests share s_backend, s_heard and the globals otg_firmware and
 * expected_product_id, which cleanup puts back after each run.
 */
#include "chidbase.h"
#include "devicestate.h"
#include "hidbackend.h"
#include "hidrequest.h"
#include "logcapture.h"
#include "toolbus.h"
#include "toolhidapi.h"

#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <semaphore>

using namespace KavroFirmwareUpdata;

namespace {

// A device that has an input report ready for every read: one that keeps sending.
class EndlessInputDevice : public Parlox::HidBackendDevice
{
public:
    explicit EndlessInputDevice(std::unique_ptr<Parlox::HidBackendDevice> inner)
        : m_inner(std::move(inner))
    {
    }

    Parlox::HidBackendDeviceInfo info() const override { return m_inner->info(); }
    int inputReportLength() const override { return m_inner->inputReportLength(); }
    int outputReportLength() const override { return m_inner->outputReportLength(); }
    // The request is completed before startRead returns and never reaches the inner device, so
    // reports queued there are not seen through this wrapper. Writes and the control transfers
    // still go to the inner device.
    void startRead(const std::shared_ptr<Parlox::HidRequest> &request) override
    {
        QByteArray report = QByteArray::fromHex("4bc40b00000a");
        // The six given bytes are padded with zeros to the full report length that the inner
        // device states.
        report.resize(inputReportLength(), '\0');
        request->complete(int(report.size()), report);
    }
    void startWrite(const std::shared_ptr<Parlox::HidRequest> &request) override { m_inner->startWrite(request); }
    void cancel(const std::shared_ptr<Parlox::HidRequest> &request) override { m_inner->cancel(request); }
    int getInputReport(unsigned char *data, size_t length, QString *error) override
    {
        return m_inner->getInputReport(data, length, error);
    }
    int setOutputReport(const unsigned char *data, size_t length, QString *error) override
    {
        return m_inner->setOutputReport(data, length, error);
    }
    int getFeatureReport(unsigned char *data, size_t length, QString *error) override
    {
        return m_inner->getFeatureReport(data, length, error);
    }
    int sendFeatureReport(const unsigned char *data, size_t length, QString *error) override
    {
        return m_inner->sendFeatureReport(data, length, error);
    }

private:
    std::unique_ptr<Parlox::HidBackendDevice> m_inner;
};

// The simulated back end, with an enumeration that can be held open while the test thread
// delivers notifications, and devices that can be opened as endless senders.
class GatedBackend : public Parlox::HidBackend
{
public:
    explicit GatedBackend(std::unique_ptr<Parlox::HidBackend> inner)
        : m_inner(std::move(inner))
    {
    }

    QList<Parlox::HidBackendDeviceInfo> enumerate(QString *error) override
    {
        // exchange takes the flag and clears it in one step, so one setting holds exactly one
        // enumeration. The thread reports that it has arrived and then sleeps until the test
        // releases proceed; the real listing is made only after that.
        if (holdNext.exchange(false)) {
            entered.release();
            proceed.acquire();
        }
        return m_inner->enumerate(error);
    }
    std::unique_ptr<Parlox::HidBackendDevice> open(const QString &path, QString *error) override
    {
        auto device = m_inner->open(path, error);
        // The flag is read at open time, so it has to be set before Open; a device that is already
        // open keeps its kind. A failed open stays null and is not wrapped.
        if (device && endlessInput)
            return std::make_unique<EndlessInputDevice>(std::move(device));
        return device;
    }
    void setPresenceHandler(std::function<void(const QString &, bool)> handler) override
    {
        m_inner->setPresenceHandler(std::move(handler));
    }

    std::atomic<bool> holdNext{false};
    std::atomic<bool> endlessInput{false};
    // Both semaphores start at zero, so whichever side comes first waits for the other: the test
    // on entered, the enumeration on proceed.
    std::binary_semaphore entered{0};
    std::binary_semaphore proceed{0};

private:
    std::unique_ptr<Parlox::HidBackend> m_inner;
};

GatedBackend *s_backend = nullptr;

struct Notification
{
    // The path is held as a copy, so the entry stays valid whatever the caller does with its
    // buffer after the callback.
    QByteArray path;
    int removed;
    quint32 vendorId;
    quint32 productId;
    void *context;
};

// Filled by hear() and emptied only in cleanup, so the counts in a test run on across all its
// blocks and rounds.
QList<Notification> s_heard;

void hear(const char *path, int removed, quint32 vendorId, quint32 productId, void *context)
{
    s_heard.append({QByteArray(path), removed, vendorId, productId, context});
}

QByteArray bytes(const uint8_t *data, int length)
{
    // This makes a deep copy, so a result taken before a read can serve as the picture of the
    // buffer to compare with afterwards.
    return QByteArray(reinterpret_cast<const char *>(data), length);
}

// an input report with report id 0x4B, as the interface sends it
QByteArray toolReport(const char *hex)
{
    QByteArray report = QByteArray::fromHex(hex);
    report.resize(VendorHidInterface::kReportLength, '\0');
    return report;
}

} // namespace

class TstHidBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void enumeratePicksTheVendorsFirst_data();
    void enumeratePicksTheVendorsFirst();
    void openRefusals();
    void openKeepsTheHeldDevice();
    void isOpenComparesTheExpectedProduct();
    void closeTwice();
    void readsCopyTheReport_data();
    void readsCopyTheReport();
    void timedOutReadLeavesTheBuffer_data();
    void timedOutReadLeavesTheBuffer();
    void flushDropsAtMostAHundred_data();
    void flushDropsAtMostAHundred();
    void closeEndsAWaitingRead();
    void notificationsReachTheCallback();
    void notificationDuringEnumerateIsDropped();
    void registrationAfterExitStartsAfresh();
};

void TstHidBase::initTestCase()
{
    QString error;
    auto simulated = Parlox::HidBackend::create(QStringLiteral("simulated"), &error);
    QVERIFY2(simulated, qPrintable(error));
    auto gated = std::make_unique<GatedBackend>(std::move(simulated));
    // The raw pointer has to be taken before the move, which leaves gated empty. Ownership goes to
    // HidBackend, and the tests use s_backend only to set the switches.
    s_backend = gated.get();
    Parlox::HidBackend::setInstance(std::move(gated));
}

void TstHidBase::cleanup()
{
    // Qt Test runs this after every data row as well, and also after a failed check, so no row
    // inherits these settings from the one before.
    otg_firmware = false;
    expected_product_id = 0;
    s_backend->endlessInput = false;
    // Events still queued are delivered before the list is cleared; the other way round they could
    // turn up in the next test's counts.
    QCoreApplication::processEvents();
    s_heard.clear();
}

void TstHidBase::enumeratePicksTheVendorsFirst_data()
{
    QTest::addColumn<DeviceIds>("present");
    QTest::addColumn<bool>("otg");
    QTest::addColumn<int>("picked"); // index into present, -1 none

    // Enumerate is asked for 0x0100, yet the expected pick is index 0, product 0x0101: the vendor
    // decides, and among its devices the order does.
    QTest::newRow("the first of the vendor, not the asked product")
        << DeviceIds{{0x3A9E, 0x0101}, {0x3A9E, 0x0100}} << false << 0;
    QTest::newRow("another vendor's device is passed over")
        << DeviceIds{{0x31B2, 0x0011}, {0x2B53, 0x006A}, {0x3A9E, 0x0100}} << false << 2;
    QTest::newRow("no device of the vendor") << DeviceIds{{0x31B2, 0x0011}} << false << -1;
    QTest::newRow("nothing present") << DeviceIds{} << false << -1;
    QTest::newRow("otg: only a non-otg device of the vendor") << DeviceIds{{0x3A9E, 0x0100}} << true << -1;
    QTest::newRow("otg: another vendor's 0x0011") << DeviceIds{{0x31B2, 0x0011}} << true << -1;
    // With otg set, both the vendor and product 0x0011 have to fit, so the vendor's 0x0100 at
    // index 0 is passed over and index 1 is picked.
    QTest::newRow("otg: the vendor's 0x0011 behind another")
        << DeviceIds{{0x3A9E, 0x0100}, {0x3A9E, 0x0011}} << true << 1;
}

void TstHidBase::enumeratePicksTheVendorsFirst()
{
    QFETCH(DeviceIds, present);
    QFETCH(bool, otg);
    QFETCH(int, picked);
    // The interfaces are in the order of present, so picked indexes both lists.
    const auto plugged = plugAll(present, QStringLiteral("e%1-").arg(QTest::currentDataTag()[0]));
    otg_firmware = otg;

    CHidBase base;
    QVERIFY(base.Init());
    // The arguments are the same for every row; only the bus contents and the otg flag change the
    // outcome.
    hid_device_info *record = base.Enumerate(0x3A9E, 0x0100, 0);
    if (picked < 0) {
        QVERIFY(!record);
        return;
    }
    QVERIFY(record);
    QCOMPARE(QByteArray(record->path), plugged[size_t(picked)]->path());
    char path[ICommunicateDevice::kPathBufferBytes];
    quint32 vendorId = 0;
    quint32 productId = 0;
    QVERIFY(base.GetDeviceInfo(record, path, &vendorId, &productId));
    QCOMPARE(QByteArray(path), plugged[size_t(picked)]->path());
    QCOMPARE(vendorId, quint32(present[picked].first));
    QCOMPARE(productId, quint32(present[picked].second));
    QVERIFY(!base.GetDeviceInfo(nullptr, path, &vendorId, &productId));
}

void TstHidBase::openRefusals()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("r1"));
    CHidBase base;
    QVERIFY2(!base.Open(device.path().constData(), 0x3A9E, 0x0100), "opened before Init");
    QVERIFY(base.Init());
    QVERIFY(!base.Open(nullptr, 0x3A9E, 0x0100));
    // The temporary interface is gone at the end of this statement, which leaves a well-formed
    // path that leads to no device.
    const QByteArray gone = BusInterface(0x3A9E, 0x0101, QStringLiteral("r2")).path();
    QVERIFY(!base.Open(gone.constData(), 0x3A9E, 0x0101));
    QVERIFY(!base.Write(reinterpret_cast<const uint8_t *>("\x4B"), 1));
}

void TstHidBase::openKeepsTheHeldDevice()
{
    BusInterface first(0x3A9E, 0x0100, QStringLiteral("k1"));
    BusInterface second(0x3A9E, 0x0101, QStringLiteral("k2"));
    CHidBase base;
    QVERIFY(base.Init());
    QVERIFY(base.Open(first.path().constData(), 0x3A9E, 0x0100));
    QCOMPARE(QByteArray(base.GetProductName()), QByteArray("Model  100"));
    QCOMPARE(base.GetInputReportLength(), quint32(VendorHidInterface::kReportLength));

    // Opening while a device is held reports success but changes nothing: path, product id and
    // name remain those of the first. A caller that wants the second device has to close the
    // first.
    QVERIFY(base.Open(second.path().constData(), 0x3A9E, 0x0101));
    QCOMPARE(QByteArray(base.GetDevicePath()), first.path());
    QCOMPARE(base.GetProductId(), quint32(0x0100));
    QCOMPARE(QByteArray(base.GetProductName()), QByteArray("Model  100"));
    const QByteArray frame = QByteArray::fromHex("4bc409000004081017ff");
    QVERIFY(base.Write(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size()));
    // The frame may be taken a little later, hence the retrying compare. Once the first device has
    // it, the zero count of the second is meaningful.
    QTRY_COMPARE(first.toolFramesTaken(), 1);
    QCOMPARE(second.toolFramesTaken(), 0);
    base.Close();
}

void TstHidBase::isOpenComparesTheExpectedProduct()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("x1"));
    CHidBase base;
    QVERIFY(base.Init());
    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    // cleanup leaves the expected id at 0, so IsOpen says no here although the device is open. The
    // global has to be set before IsOpen can be used as a test for an open handle.
    QVERIFY2(!base.IsOpen(), "expected product id 0 never matches");
    expected_product_id = 0x0100;
    QVERIFY(base.IsOpen());
    base.Close();
    // The expected id still fits the device, so this answer comes from the close alone.
    QVERIFY(!base.IsOpen());
}

void TstHidBase::closeTwice()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("c1"));
    CHidBase base;
    QVERIFY(base.Init());
    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    QCOMPARE(base.Close(), 0);
    // A second close with nothing held returns 0 as well, so callers need not track whether they
    // have closed already.
    QCOMPARE(base.Close(), 0);
    QCOMPARE(QByteArray(base.GetProductName()), QByteArray());
    QCOMPARE(base.GetInputReportLength(), quint32(0));
    uint8_t buffer[ICommunicateDevice::kReportBytes];
    QVERIFY(!base.Read(buffer));
    QVERIFY(!base.Write(buffer, 12));
    // a closed device opens again
    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    QVERIFY(base.Write(reinterpret_cast<const uint8_t *>("\x4B\xC4"), 2));
    QTRY_COMPARE(device.toolFramesTaken(), 1);
    base.Close();
}

void TstHidBase::readsCopyTheReport_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::newRow("Read") << false;
    QTest::newRow("ReadWait") << true;
}

void TstHidBase::readsCopyTheReport()
{
    QFETCH(bool, waiting);
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("c2"));
    CHidBase base;
    QVERIFY(base.Init());
    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    const QByteArray sent = toolReport("4bc40b0000040810020122ff");
    device.model->sendReport(sent);
    uint8_t buffer[ICommunicateDevice::kReportBytes];
    // The fill pattern makes a byte that the read fails to write show up in the compare.
    memset(buffer, 0xAA, sizeof buffer);
    QVERIFY(waiting ? base.ReadWait(buffer) : base.Read(buffer));
    // the report id stays in byte 0, the rest of the 64 bytes follow
    QCOMPARE(bytes(buffer, sizeof buffer), sent.left(64));
    // no buffer: the report is read and dropped
    device.model->sendReport(sent);
    QVERIFY(waiting ? base.ReadWait(nullptr) : base.Read(nullptr));
    // This read finding nothing proves that the call without a buffer did consume the second
    // report.
    QVERIFY(!base.Read(buffer));
    base.Close();
}

void TstHidBase::timedOutReadLeavesTheBuffer_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("Read") << false << CHidBase::kReadTimeoutMs;
    QTest::newRow("ReadWait") << true << CHidBase::kReadWaitTimeoutMs;
}

void TstHidBase::timedOutReadLeavesTheBuffer()
{
    QFETCH(bool, waiting);
    QFETCH(int, timeoutMs);
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("t1"));
    CHidBase base;
    QVERIFY(base.Init());
    uint8_t buffer[ICommunicateDevice::kReportBytes];
    memset(buffer, 0xAA, sizeof buffer);
    // The picture is taken before the first refused read, so the compare at the end covers both
    // that read and the one that times out.
    const QByteArray untouched = bytes(buffer, sizeof buffer);
    QVERIFY2(!(waiting ? base.ReadWait(buffer) : base.Read(buffer)), "read without a handle");

    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!(waiting ? base.ReadWait(buffer) : base.Read(buffer)));
    // One millisecond of slack allows for rounding: a wait of 1024 ms passes from 1023 ms on. No
    // upper limit is checked.
    QVERIFY2(timer.elapsed() >= timeoutMs - 1, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(bytes(buffer, sizeof buffer), untouched);
    base.Close();
}

void TstHidBase::flushDropsAtMostAHundred_data()
{
    QTest::addColumn<int>("stale");    // reports waiting before the flush; -1 keeps sending
    QTest::addColumn<int>("dropped");
    QTest::newRow("nothing waiting") << 0 << 0;
    QTest::newRow("five waiting") << 5 << 5;
    // Such a device would keep the flush going without end, so the limit on dropped reports is
    // what makes it return.
    QTest::newRow("a device that always has a report") << -1 << CHidBase::kFlushMaxReports;
}

void TstHidBase::flushDropsAtMostAHundred()
{
    QFETCH(int, stale);
    QFETCH(int, dropped);
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("f1"));
    CHidBase base;
    QVERIFY(base.Init());
    base.FlushInput(); // no handle: nothing happens
    // This has to come before Open, where the back end decides whether to wrap the device. For a
    // stale count of -1 the sending loop below does not run at all.
    s_backend->endlessInput = stale < 0;
    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    const QByteArray report = toolReport("4bc40b00000a");
    for (int i = 0; i < stale; ++i)
        device.model->sendReport(report);

    {
        // The capture starts right before the flush, so lines logged by Init or Open are not
        // counted.
        LogCapture log;
        log.install();
        base.FlushInput();
        // One numbered line is logged for each dropped report, followed by one total. Five waiting
        // reports give five lines, the last ending in 5, and a total of 5; with nothing dropped
        // neither kind appears.
        const QStringList counted = linesStartingWith(log.lines(), QStringLiteral("[FlushReadBuffer] 丢弃残留数据包 #"));
        QCOMPARE(counted.size(), dropped);
        if (dropped > 0)
            QCOMPARE(counted.last(), QStringLiteral("[FlushReadBuffer] 丢弃残留数据包 # %1").arg(dropped));
        const QStringList total = linesStartingWith(log.lines(), QStringLiteral("[FlushReadBuffer] 共清理"));
        if (dropped > 0)
            QCOMPARE(total, QStringList{QStringLiteral("[FlushReadBuffer] 共清理 %1 个残留数据包").arg(dropped)});
        else
            QVERIFY(total.isEmpty());
    }
    base.Close();
}

void TstHidBase::closeEndsAWaitingRead()
{
    BusInterface device(0x3A9E, 0x0100, QStringLiteral("w1"));
    CHidBase base;
    QVERIFY(base.Init());
    QVERIFY(base.Open(device.path().constData(), 0x3A9E, 0x0100));
    uint8_t buffer[ICommunicateDevice::kReportBytes] = {};
    std::promise<void> started;
    // The future is declared after base, buffer and started, so it is destroyed first. Its
    // destructor waits for the thread, which therefore never outlives what it uses, even when a
    // check fails early.
    auto reading = std::async(std::launch::async, [&] {
        started.set_value();
        return base.ReadWait(buffer);
    });
    started.get_future().wait();
    // The promise only shows that the thread has started; the pause gives it time to get into
    // ReadWait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // inside the 1024 ms wait
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(base.Close(), 0);
    // About 974 ms of the wait are left at this point, so a close that merely sat out the read
    // would miss the limit of 512 ms.
    QVERIFY2(timer.elapsed() < CHidBase::kReadWaitTimeoutMs / 2, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(reading.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    QVERIFY(!reading.get());
}

void TstHidBase::notificationsReachTheCallback()
{
    // Only the address matters: the callback must hand back the same pointer that was registered.
    int context = 0;
    {
        CHidBase base;
        QVERIFY(base.Init());
        base.SetHotplugCallback(&hear, &context);
        auto device = std::make_unique<BusInterface>(0x3A9E, 0x0102, QStringLiteral("n1"));
        const QByteArray path = device->path();
        device->model->unplug();
        // One entry for the arrival and one for the removal, in that order.
        QTRY_COMPARE(s_heard.size(), 2);
        // the broadcast names the interface in upper case, all but its class GUID
        QVERIFY(s_heard[0].path.compare(path, Qt::CaseInsensitive) == 0);
        QCOMPARE(s_heard[0].path.left(20), path.left(20).toUpper());
        QCOMPARE(s_heard[0].removed, 0);
        QCOMPARE(s_heard[1].removed, 1);
        QCOMPARE(s_heard[1].vendorId, quint32(0x3A9E));
        QCOMPARE(s_heard[1].productId, quint32(0x0102));
        QCOMPARE(s_heard[1].context, static_cast<void *>(&context));

        base.SetHotplugCallback(nullptr, nullptr);
        device->model->plug();
        // An absent event cannot be waited for, so the loop runs for a fixed time in which a wrong
        // notification could arrive.
        QTest::qWait(50);
        QCOMPARE(s_heard.size(), 2);
    }
    {
        // a callback without a context is not called
        CHidBase base;
        QVERIFY(base.Init());
        base.SetHotplugCallback(&hear, nullptr);
        BusInterface device(0x3A9E, 0x0102, QStringLiteral("n2"));
        QTest::qWait(50);
        // The two entries of the first block are still in the list, so 2 means that nothing was
        // added.
        QCOMPARE(s_heard.size(), 2);
    }
}

void TstHidBase::notificationDuringEnumerateIsDropped()
{
    BusInterface present(0x3A9E, 0x0100, QStringLiteral("d1"));
    int context = 0;
    CHidBase base;
    QVERIFY(base.Init());
    base.SetHotplugCallback(&hear, &context);

    // Set after Init and just before the call, so that the enumeration below is the one held.
    s_backend->holdNext = true;
    auto enumerating = std::async(std::launch::async, [&] { return base.Enumerate(0, 0, 0); });
    // Between here and proceed.release() no check may return early: the future's destructor would
    // then wait for a thread that is itself still waiting for proceed.
    s_backend->entered.acquire();
    auto arriving = std::make_unique<BusInterface>(0x3A9E, 0x0101, QStringLiteral("d2"));
    QTest::qWait(50); // the arrival is delivered while the enumeration runs
    s_backend->proceed.release();
    // The listing is made after the release, so the interface plugged in at the start is there to
    // be found.
    QVERIFY(enumerating.get());
    QCoreApplication::processEvents();
    // The event is dropped for good, not put off: it does not turn up after the enumeration has
    // ended either.
    QCOMPARE(s_heard.size(), 0);

    // outside an enumeration the same event is heard
    arriving.reset();
    BusInterface later(0x3A9E, 0x0101, QStringLiteral("d3"));
    QTRY_COMPARE(s_heard.size(), 1);
    QCOMPARE(s_heard[0].productId, quint32(0x0101));
}

void TstHidBase::registrationAfterExitStartsAfresh()
{
    int context = 0;
    // One round could pass on first-time setup alone; the repeats show that registering works
    // again after each teardown.
    for (int round = 0; round < 3; ++round) {
        // the destructor ends with hid_exit, which drops the registration; the next one hears again
        CHidBase base;
        QVERIFY(base.Init());
        base.SetHotplugCallback(&hear, &context);
        BusInterface device(0x3A9E, 0x0103, QStringLiteral("a%1").arg(round));
        // Each round adds one entry, so the expected counts are 1, 2 and 3.
        QTRY_COMPARE(s_heard.size(), round + 1);
    }
    // Whatever is still queued from the rounds is delivered before the last interface arrives,
    // while no CHidBase exists to hear it.
    QCoreApplication::processEvents();
    BusInterface unheard(0x3A9E, 0x0103, QStringLiteral("a9"));
    QTest::qWait(50);
    QCOMPARE(s_heard.size(), 3);
}

// A QCoreApplication without a GUI is needed, since the retrying compares, qWait and cleanup all
// process events.
QTEST_GUILESS_MAIN(TstHidBase)
#include "tst_hidbase.moc"
