// The worker's callbacks as the driver library makes them, on the worker's own thread. The
// device stays unplugged, so only the callbacks a test makes arrive.
#include "audioworker.h"
#include "kavroasio.h"
#include "mixertestenv.h"

#include <QSignalSpy>
#include <QThread>

using namespace MixerTestEnv;

namespace {

// A record as the library fills it: two sizes, two rates.
AsioInfo asioRecord(float rateKHz, uint32_t preferredSize = 256)
{
    // Value initialisation leaves the array entries past index 1 at zero, and
    // freshMapCarriesTheDeviceKeysAndDefaults relies on this when it expects 0 at index 2.
    AsioInfo info{};
    info.supportedSizes[0] = 256;
    info.supportedSizes[1] = 512;
    info.supportedSizesCount = 2;
    info.preferredSize = preferredSize;
    info.currentInputDelay = 6.0f;
    info.currentOutputDelay = 7.0f;
    info.supportedSampleRates[0] = 44.1f;
    info.supportedSampleRates[1] = 48.0f;
    info.supportedSampleRatesCount = 2;
    info.currentSampleRate = rateKHz;
    return info;
}

} // namespace

// Each test gets its own device, thread and worker from init() and gives them up in cleanup(). The
// callbacks under test are static and go through onWorker(), which waits for them, so a spy can be
// read straight after the call without polling.
class TstAudioWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimulatedDevice> device;
    QThread *thread = nullptr;
    AudioWorker *worker = nullptr;

    template <typename Fn>
    void onWorker(Fn fn)
    {
        // The call returns only once fn has run on the worker's thread, so lambdas may capture
        // locals by reference. Calling it from that thread would deadlock, and it needs the
        // thread's event loop to be running.
        QMetaObject::invokeMethod(worker, fn, Qt::BlockingQueuedConnection);
    }

private slots:
    void initTestCase() { QVERIFY(DriverTestEnv::setUp()); }

    void init()
    {
        removeConfiguration();
        device = DriverTestEnv::makeDevice(false);
        thread = new QThread;
        worker = new AudioWorker;
        worker->moveToThread(thread);
        // The worker already lives in the new thread here, so startMonitoring() runs there as the
        // thread starts, before the event loop takes up the first onWorker() call.
        connect(thread, &QThread::started, worker, &AudioWorker::startMonitoring);
        thread->start();
    }

    void cleanup()
    {
        // Monitoring stops on the thread it was started on, and the event loop must still run for
        // this call, so it comes before quit().
        onWorker([this] {
            worker->stopMonitoring();
            worker->deleteLater(); // when the thread ends
        });
        thread->quit();
        // A QThread must not be deleted while it runs. The device goes last, when no worker thread
        // is left that could use it.
        thread->wait();
        delete thread;
        device.reset();
    }

    void unknownModelCodeIsIgnored()
    {
        // The marker exists only in memory, so it would be lost if the connect callback loaded a
        // model's configuration.
        ConfigManager::instance()->setChannel("Marker", AudioChannelInfo());
        QSignalSpy changed(worker, &AudioWorker::DeviceChanged);
        QSignalSpy lists(worker, &AudioWorker::hardwareChannelsUpdated);
        onWorker([] { AudioWorker::deviceConnectCallback(5, 1); });
        QCOMPARE(changed.size(), 0);
        QCOMPARE(lists.size(), 0);
        QVERIFY(ConfigManager::instance()->containsChannel("Marker")); // no model loaded over it
    }

    void asioInformationWhileDisconnectedGivesOnlyDelays()
    {
        QSignalSpy asio(worker, &AudioWorker::AsioInfoUpdated);
        QSignalSpy delays(worker, &AudioWorker::delayTimeUpdated);
        // The record carries delays of 6 and 7, so the zeros expected below show that they are not
        // passed on without a connection.
        const AsioInfo info = asioRecord(48.0f);
        onWorker([&info] { AudioWorker::asioInfoCallback(&info); });
        QCOMPARE(asio.size(), 0);
        QCOMPARE(delays.size(), 1);
        QCOMPARE(delays[0], QVariantList({0.0f, 0.0f}));
    }

    // A record without a rate keeps and stores nothing; the next one is still the first.
    void recordWithoutRateIsNoInformation()
    {
        // The stored 44.1 and 512 differ from the 48 and 256 of the later records, so each check
        // shows which source won.
        const QJsonObject storedAsio{{"currentSampleRate", 44.1}, {"preferredSize", 512}, {"AliasName1", "Mic"}};
        QVERIFY(writeModelFile("N6", {}, {{"asio", storedAsio}}));
        QSignalSpy asio(worker, &AudioWorker::AsioInfoUpdated);
        QSignalSpy delays(worker, &AudioWorker::delayTimeUpdated);
        onWorker([] { AudioWorker::deviceConnectCallback(0, 1); });
        const QVariantMap stored = ConfigManager::instance()->asioInfo();
        QCOMPARE(stored.value("preferredSize").toInt(), 512);

        // All fields are zero, including the sample rate, which is what marks the record as
        // holding no information.
        const AsioInfo failedRead{};
        onWorker([&failedRead] { AudioWorker::asioInfoCallback(&failedRead); });
        QCOMPARE(asio.size(), 0);
        QCOMPARE(delays.size(), 1);
        QCOMPARE(ConfigManager::instance()->asioInfo(), stored);

        const AsioInfo info = asioRecord(48.0f);
        onWorker([&info] { AudioWorker::asioInfoCallback(&info); });
        QCOMPARE(asio.size(), 1);
        // For the first usable record the stored rate, size and alias win over the device's 48 and
        // 256, while the delays come from the device.
        const QVariantMap kept = asio[0].value(0).toMap();
        QCOMPARE(kept.value("currentSampleRate").toDouble(), 44.1);
        QCOMPARE(kept.value("preferredSize").toUInt(), 512u);
        QCOMPARE(kept.value("AliasName1").toString(), QStringLiteral("Mic"));
        QCOMPARE(delays.last(), QVariantList({6.0f, 7.0f}));

        // a later record: the device's own values
        const AsioInfo later = asioRecord(48.0f, 256);
        onWorker([&later] { AudioWorker::asioInfoCallback(&later); });
        QCOMPARE(asio.last().value(0).toMap().value("currentSampleRate").toDouble(), 48.0);
        QCOMPARE(ConfigManager::instance()->asioInfo().value("preferredSize").toUInt(), 256u);
    }

    void freshMapCarriesTheDeviceKeysAndDefaults()
    {
        // The lists have 32 entries whatever the count in the record; here two are filled and the
        // rest read 0. The types are checked too, since a float turned into a double would still
        // compare as a number.
        const QVariantMap map = AudioWorker::asioInfoMap(asioRecord(48.0f));
        QCOMPARE(map.value("supportedSizes").toList().size(), 32);
        QCOMPARE(map.value("supportedSizes").toList().value(1).toUInt(), 512u);
        QCOMPARE(map.value("supportedSizes").toList().value(2).toUInt(), 0u);
        QCOMPARE(map.value("supportedSampleRates").toList().size(), 32);
        QCOMPARE(map.value("supportedSampleRates").toList().value(0).typeId(), QMetaType::Float);
        QCOMPARE(map.value("currentSampleRate").typeId(), QMetaType::Float);
        QCOMPARE(map.value("preferredSize").typeId(), QMetaType::UInt);
        QCOMPARE(map.value("isShowDelayTime"), QVariant(true));
        QCOMPARE(map.value("isBind"), QVariant(false));
        QCOMPARE(map.value("AliasName1"), QVariant("In 1"));
        QCOMPARE(map.value("AliasName2"), QVariant("In 2"));
        QCOMPARE(map.size(), 12);
    }

    void cachedListIsReadAgainOnlyWhileConnected()
    {
        QSignalSpy fx(worker, &AudioWorker::fxChannelsUpdated);
        QSignalSpy hardware(worker, &AudioWorker::hardwareChannelsUpdated);
        // Nothing has connected yet, so there is no list to send. Each later read while connected
        // adds one signal to both spies: one from the connect, one from the explicit call.
        onWorker([this] { worker->reparseCachedDevicesJson(); });
        QCOMPARE(hardware.size(), 0);

        onWorker([] { AudioWorker::deviceConnectCallback(0, 1); });
        QCOMPARE(hardware.size(), 1);
        onWorker([this] { worker->reparseCachedDevicesJson(); });
        QCOMPARE(hardware.size(), 2);
        QCOMPARE(fx.size(), 2);
        QCOMPARE(hardware[1].value(0).value<QList<AudioChannelInfo>>().size(), 3);

        // A second argument of 0 reports the disconnect; after it the same call sends nothing and
        // the count stays at 2.
        onWorker([] { AudioWorker::deviceConnectCallback(0, 0); });
        onWorker([this] { worker->reparseCachedDevicesJson(); });
        QCOMPARE(hardware.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstAudioWorker)
#include "tst_audioworker.moc"
