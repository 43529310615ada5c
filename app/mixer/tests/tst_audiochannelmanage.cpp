// The mixer controller and its worker thread against an in-process simulated device.
#include "audiochannelmanage.h"
#include "audioworker.h"
#include "logcapture.h"
#include "mixerfixture.h"
#include "tusbaudioapi.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QThread>

using namespace MixerTestEnv;

namespace {

// the process's messages, all of them also printed
LogCapture g_log(LogCapture::PassOn::Everything);

// The debug lines of the controller's driver calls since the last take, from any thread.
QStringList takeCallLines()
{
    // Taking the log empties it, and lines that fail the prefix test are dropped for good. Tests
    // therefore also call this and ignore the result, to start counting from zero.
    QStringList lines = g_log.take();
    lines.removeIf([](const QString &line) { return !line.startsWith(QStringLiteral("AudioChannelManage---")); });
    return lines;
}

// The crosspoints and output node gains in which two device states differ, by route.
QStringList mixerDifferences(const QJsonObject &expected, const QJsonObject &actual)
{
    QStringList differences;
    for (const char *part : {"crosspoints", "nodeGains"}) {
        const QJsonObject a = expected.value(QLatin1String(part)).toObject();
        const QJsonObject b = actual.value(QLatin1String(part)).toObject();
        // The keys of both sides are merged so that a route present in just one state is reported
        // too; its missing side prints as empty text.
        QStringList keys = a.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString &key : std::as_const(keys)) {
            if (a.value(key) != b.value(key))
                differences << QStringLiteral("%1 %2: %3 -> %4")
                                   .arg(QLatin1String(part), key, a.value(key).toString(), b.value(key).toString());
        }
    }
    return differences;
}

// Counts by a part of the function name, so reads and writes of DSP properties both add to the
// number.
int dspRequests(const SimulatedDevice &device)
{
    int n = 0;
    for (const DriverLogEntry &entry : device.requestLog())
        n += entry.function.contains(QLatin1String("DspProperty")) ? 1 : 0;
    return n;
}

} // namespace

// Drives one controller against one simulated device per test. init() makes a plugged device and
// an empty configuration; a test then writes its model file, if it needs one, before start(),
// because the controller loads that file on connect. Results that come from the worker thread are
// awaited with the QTRY macros, while direct calls are checked at once.
class TstAudioChannelManage : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimulatedDevice> device;
    // Declared after the device, so it is destroyed first even without cleanup(): the controller
    // must not outlive the device it talks to.
    std::unique_ptr<AudioChannelManage> manage;

    quint32 crosspoint(quint32 inType, quint32 inId, quint32 outType, quint32 outId) const
    {
        // A crosspoint that cannot be read gives a value no test expects. With 0 as the fallback
        // it would pass for a muted route.
        return device->crosspointGain(inType, inId, outType, outId).value_or(0xDEAD);
    }

    // The controller, and with a plugged device its lists and first ASIO settings.
    bool start()
    {
        // Returns false when the lists, the ASIO information or the latencies do not come within
        // five seconds, so callers wrap it in QVERIFY. With an unplugged device there is nothing
        // to wait for and it succeeds at once.
        manage = std::make_unique<AudioChannelManage>();
        if (!device->isPlugged())
            return true;
        QSignalSpy asio(manage.get(), &AudioChannelManage::AsioInfoUpdated);
        // the latencies follow the information; a test's spy must not catch them late
        QSignalSpy delays(manage.get(), &AudioChannelManage::delayTimeUpdated);
        // The wait runs the event loop, which the worker's results need to be delivered to this
        // thread.
        return QTest::qWaitFor(
            [&] { return !manage->hardwareChannels().isEmpty() && !asio.isEmpty() && !delays.isEmpty(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(DriverTestEnv::setUp());
        g_log.install();
    }

    void init()
    {
        // The files go before a controller exists, since a record left by the previous test would
        // otherwise be loaded on connect and change the gains.
        removeConfiguration();
        device = DriverTestEnv::makeDevice(true);
        // Drops the lines of the previous test, so that counts start with this one.
        takeCallLines();
    }

    void cleanup()
    {
        // The controller goes first, while the device it may still call exists.
        manage.reset();
        device.reset();
    }

    void connectedDeviceGivesListsAndStoredRouting()
    {
        // A gain of 90 on a hidden channel makes the rule visible: the device must get 0 for it,
        // not the gain of 90.
        AudioChannelInfo hidden = record(90);
        hidden.isVisible = false;
        // The pair "In 1/2" is stored with 99 beside its halves with 20 and 60. As the inputs are
        // not bound, the halves count, and 99 must not show up in the crosspoints checked below.
        QVERIFY(writeModelFile("N6",
                               {{"Playback 1/2", record(40, 30)},
                                {"Playback 3/4", hidden},
                                {"In 1/2", record(99)},
                                {"In 1", record(20)},
                                {"In 2", record(60)},
                                {"Stream Input", record(100, 100, 70)}},
                               {{"headphoneStatus", 1},
                                {"asio", QJsonObject{{"AliasName1", "Mic"}, {"isShowDelayTime", false}}}}));

        manage = std::make_unique<AudioChannelManage>();
        QStringList order;
        for (auto signal : {&AudioChannelManage::fxChannelsUpdated, &AudioChannelManage::virtualChannelsUpdated,
                            &AudioChannelManage::outputChannelsUpdated, &AudioChannelManage::hardwareChannelsUpdated}) {
            // The signal's address is captured by value, so the one lambda can tell which list it
            // received. The entry holds that number and the channel names, which checks the order
            // of arrival and the content together.
            connect(manage.get(), signal, this, [&order, signal](const QList<AudioChannelInfo> &list) {
                order << QString::number(signal == &AudioChannelManage::fxChannelsUpdated        ? 0
                                         : signal == &AudioChannelManage::virtualChannelsUpdated ? 1
                                         : signal == &AudioChannelManage::outputChannelsUpdated  ? 2
                                                                                                   : 3)
                             + ":" + names(list).join(',');
            });
        }
        QSignalSpy deviceNames(manage.get(), &AudioChannelManage::ConnectDeviceChanged);
        QSignalSpy pids(manage.get(), &AudioChannelManage::devicePidUpdated);
        QSignalSpy asio(manage.get(), &AudioChannelManage::AsioInfoUpdated);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 5000);

        // Without a stored isBind the microphone inputs come as two channels, while the OTG input
        // stays a pair.
        QCOMPARE(order, QStringList({"0:Fx 1/2,Fx 3,Fx 4,Fx 5/6", "1:Playback 1/2,Playback 3/4,Playback 5/6",
                                     "2:Stream Input,Chat Input", "3:In 1,In 2,OTG Input 1/2"}));
        QCOMPARE(manage->currentDevice(), QStringLiteral("N6"));
        QCOMPARE(deviceNames.value(0).value(0).toString(), QStringLiteral("N6"));
        QCOMPARE(pids.value(0).value(0).toInt(), int(SimulatedDevice::kProductN6));

        // the stored gains and mutes reached the device's crosspoints and output nodes
        QCOMPARE(crosspoint(kVirtualIn, 0, kMixOut, kStreamLeft), percentToGain(40));
        // A stereo channel's right side has its own input and its own column: input 1 goes to
        // output 1, with the same 40 percent as the left side.
        QCOMPARE(crosspoint(kVirtualIn, 1, kMixOut, kStreamLeft + 1), percentToGain(40));
        QCOMPARE(crosspoint(kVirtualIn, 0, kMixOut, kChatLeft), percentToGain(30));
        QCOMPARE(crosspoint(kVirtualIn, 2, kMixOut, kStreamLeft), 0u); // hidden: muted
        QCOMPARE(crosspoint(kPhysicalIn, 0, kMixOut, kStreamLeft), percentToGain(20));
        QCOMPARE(crosspoint(kPhysicalIn, 1, kMixOut, kStreamLeft + 1), percentToGain(60));
        // The output record's level lands on the mix's node, not on the crosspoints, which keep
        // the inputs' own gains.
        QCOMPARE(device->nodeGain(kMixOut, kStreamLeft).value_or(0), percentToGain(70));
        // the Stream mix is linked to the headphones, the Chat mix to nothing
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), percentToGain(40));
        // The file holds a headphoneStatus but no otgStatus, so the OTG output gets nothing.
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kOtgLeft), 0u);

        // the device's ASIO settings with the stored user settings
        QTRY_VERIFY(!asio.isEmpty());
        // The map mixes two sources. AliasName1 comes from the file, AliasName2 falls back to the
        // channel's own name, and the sample rate is the device's, in kHz: 48000 Hz reads as 48.0.
        const QVariantMap map = asio.last().value(0).toMap();
        QCOMPARE(map.value("AliasName1").toString(), QStringLiteral("Mic"));
        QCOMPARE(map.value("AliasName2").toString(), QStringLiteral("In 2"));
        QCOMPARE(map.value("isShowDelayTime").toBool(), false);
        QCOMPARE(map.value("currentSampleRate").toDouble(), 48.0);
        QCOMPARE(map.value("supportedSizes").toList().size(), 32);
        QCOMPARE(manage->asioInfo(), map);
        manage->onRequestAsioInfoUpdated(); // the panel asks again
        QCOMPARE(asio.last().value(0).toMap(), map);
    }

    void storedAsioSettingsWinAtTheFirstInformation()
    {
        // The device starts at a rate other than the stored one, so 48000 afterwards can only come
        // from applying the stored 48.
        QVERIFY(device->setSampleRate(44100));
        QVERIFY(writeModelFile("N6", {},
                               {{"asio", QJsonObject{{"currentSampleRate", 48}, {"preferredSize", 512},
                                                     {"isSafeMode", true}, {"isBind", false}}}}));
        QVERIFY(start());
        QTRY_COMPARE(device->sampleRate(), 48000u);
        QCOMPARE(device->preferredBufferSize(), 512u);
        QCOMPARE(manage->asioInfo().value("currentSampleRate").toDouble(), 48.0);

        // later information: the device's own values, the stored user settings
        QSignalSpy asio(manage.get(), &AudioChannelManage::AsioInfoUpdated);
        // The stored 48 is outdated as soon as the device moves to 96 kHz. From the second
        // information on the device's rate replaces the stored one, while the alias, which the
        // device does not supply, is kept.
        ConfigManager::instance()->setAsioInfo({{"AliasName2", "Guitar"}, {"currentSampleRate", 48}});
        QVERIFY(control(*device, {"sample-rate", "96000"}));
        QTRY_VERIFY(!asio.isEmpty() && asio.last().value(0).toMap().value("currentSampleRate").toDouble() == 96.0);
        QCOMPARE(asio.last().value(0).toMap().value("AliasName2").toString(), QStringLiteral("Guitar"));
        // The new rate is also written back to the store, so the next connect would start from 96.
        QCOMPARE(ConfigManager::instance()->asioInfo().value("currentSampleRate").toDouble(), 96.0);
    }

    // A stored flag counts only as a boolean or the number 0 or 1; anything else is no value.
    void storedAsioFlagsOnlyAsFlags_data()
    {
        QTest::addColumn<QJsonValue>("flag");
        QTest::addColumn<bool>("on");
        // The same value is stored for both flags below, so a row tests the reading of safe mode
        // and of binding at once.
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("the number 1") << QJsonValue(1) << true;
        QTest::newRow("the number 0") << QJsonValue(0) << false;
        QTest::newRow("the text yes") << QJsonValue("yes") << false;
        QTest::newRow("the text false with a blank") << QJsonValue("false ") << false;
        // Even the exact word counts as no value, since a text is not a flag.
        QTest::newRow("the text true") << QJsonValue("true") << false;
        QTest::newRow("the number 2") << QJsonValue(2) << false;
        QTest::newRow("an array") << QJsonValue(QJsonArray{true}) << false;
    }
    void storedAsioFlagsOnlyAsFlags()
    {
        QFETCH(QJsonValue, flag);
        QFETCH(bool, on);
        QVERIFY(writeModelFile("N6", {}, {{"asio", QJsonObject{{"isSafeMode", flag}, {"isBind", flag}}}}));
        QVERIFY(start());
        // The mask leaves the bit's own value, so it is turned into a bool before the comparison.
        QTRY_COMPARE(bool(device->asioFlags() & TUSBAUDIO_ASIO_FLAG_SAFE_MODE), on);
        QCOMPARE(manage->asioInfo().value("isSafeMode").toBool(), on);
        // Binding shows in the list itself: a set flag joins the two inputs into "In 1/2", and a
        // value that is no flag leaves them split, as without a stored setting.
        QCOMPARE(names(manage->hardwareChannels()),
                 on ? QStringList({"In 1/2", "OTG Input 1/2"}) : QStringList({"In 1", "In 2", "OTG Input 1/2"}));
    }

    // Stored values the device cannot run are neither applied nor shown.
    void storedAsioSettingsOnlyWhenTheDeviceSupportsThem_data()
    {
        QTest::addColumn<double>("storedRate");
        QTest::addColumn<int>("storedSize");
        QTest::addColumn<quint32>("deviceRate");
        QTest::addColumn<quint32>("deviceSize");
        // The expected 48000 and 256 are what the device already runs, so an unsupported value
        // leaves it unchanged.
        QTest::newRow("rate and size 0 from a failed read") << 0.0 << 0 << 48000u << 256u;
        QTest::newRow("rate and size not in the lists") << 12.345 << 100 << 48000u << 256u;
        // As a float, 44.1 is about 44.0999985. Times 1000 and rounded it is 44100, so an exact
        // comparison with 44.1 would wrongly refuse it.
        QTest::newRow("rate written as a float") << double(44.1f) << 1024 << 44100u << 1024u;
        QTest::newRow("rate written as a double") << 88.2 << 64 << 88200u << 64u;
    }
    void storedAsioSettingsOnlyWhenTheDeviceSupportsThem()
    {
        QFETCH(double, storedRate);
        QFETCH(int, storedSize);
        QFETCH(quint32, deviceRate);
        QFETCH(quint32, deviceSize);
        QVERIFY(writeModelFile("N6", {},
                               {{"asio", QJsonObject{{"currentSampleRate", storedRate}, {"preferredSize", storedSize}}}}));
        QVERIFY(start());
        QTRY_COMPARE(device->sampleRate(), deviceRate);
        QTRY_COMPARE(device->preferredBufferSize(), deviceSize);
        // Compared in whole Hz, because the rate in kHz may carry a rounding error from single
        // precision.
        QTRY_COMPARE(qRound(manage->asioInfo().value("currentSampleRate").toDouble() * 1000), int(deviceRate));
        QCOMPARE(manage->asioInfo().value("preferredSize").toUInt(), deviceSize);
    }

    // A record that could not be read while connected carries no settings.
    void failedAsioReadIsNoInformation()
    {
        QVERIFY(start());
        QSignalSpy asio(manage.get(), &AudioChannelManage::AsioInfoUpdated);
        QSignalSpy delays(manage.get(), &AudioChannelManage::delayTimeUpdated);
        // The last argument limits the failure to one call, so the read after the next change
        // works again.
        QVERIFY(control(*device, {"fail", "TUSBAUDIO_GetASIOInstanceInfo", "0xEE000001", "1"}));
        // Changing a device setting is what makes the controller read the ASIO record anew; this
        // read is the one that fails.
        QVERIFY(control(*device, {"safe-mode", "on"}));
        QTRY_COMPARE(delays.size(), 1);
        // The failed read does announce latencies, both 0, which gives the test a signal to wait
        // for before it checks that no information came.
        QCOMPARE(delays[0], QVariantList({0.0f, 0.0f}));
        QVERIFY(asio.isEmpty());
        // The stored rate survives; taking over the failed record would have replaced 48 with an
        // empty value.
        QCOMPARE(ConfigManager::instance()->asioInfo().value("currentSampleRate").toDouble(), 48.0);

        // the next record that reads counts again
        QVERIFY(control(*device, {"safe-mode", "off"}));
        QTRY_COMPARE(asio.size(), 1);
        QCOMPARE(asio.last().value(0).toMap().value("currentSampleRate").toDouble(), 48.0);
        QCOMPARE(device->sampleRate(), 48000u);
    }

    void levelsArriveEveryPollInterval()
    {
        QVERIFY(start());
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        connect(manage.get(), &AudioChannelManage::virtualLevelUpdated, this, [&](const QString &name) {
            if (name == QLatin1String("Playback 1/2"))
                arrivals << clock.elapsed();
        });
        // One channel is timed, as a poll reports several. At least 16 arrivals give 15 or more
        // gaps.
        QTRY_VERIFY_WITH_TIMEOUT(arrivals.size() > 15, 5000);
        QList<qint64> gaps;
        for (qsizetype i = 1; i < arrivals.size(); ++i)
            gaps << arrivals[i] - arrivals[i - 1];
        // The median is used instead of the mean, so that a few late deliveries on a busy machine
        // do not fail the test.
        std::sort(gaps.begin(), gaps.end());
        const qint64 median = gaps[gaps.size() / 2];
        QVERIFY2(median >= 60 && median <= 90, qPrintable(QString::number(median)));
    }

    void levelsAsPercent_data()
    {
        // The library's level is the meter value plus 6000, and the percentage is that divided by
        // 60 with the fraction cut off. For -4201 the level is 1799, and 1799 / 60 = 29.98 becomes
        // 29; for -5941 it is 59, which gives 0.
        QTest::addColumn<int>("meter"); // the device's meter value, hundredths of a dB
        QTest::addColumn<double>("percent");
        QTest::newRow("library level 59") << -5941 << 0.0;
        QTest::newRow("library level 3000") << -3000 << 50.0;
        QTest::newRow("library level 1799 truncates") << -4201 << 29.0;
        QTest::newRow("full scale") << 0 << 100.0;
    }
    void levelsAsPercent()
    {
        QFETCH(int, meter);
        QFETCH(double, percent);
        QVERIFY(start());
        QSignalSpy hardware(manage.get(), &AudioChannelManage::hardwareLevelUpdated);
        QSignalSpy outputs(manage.get(), &AudioChannelManage::outputLevelUpdated);
        QSignalSpy fx(manage.get(), &AudioChannelManage::fxLevelUpdated);
        QVERIFY(control(*device, {"level", "in", "1", "2", QString::number(meter)}));  // OTG Input left
        QVERIFY(control(*device, {"level", "out", "6", "3", QString::number(meter)})); // Chat right
        QVERIFY(control(*device, {"level", "in", "2", "21", QString::number(meter)})); // Fx 5/6 right
        // The side is also the index of the signal's argument: 1 is left, 2 is right. The search
        // covers the whole spy, because other channels and earlier polls are recorded in between.
        auto seen = [percent](const QSignalSpy &spy, const QString &name, int side) {
            for (const QList<QVariant> &args : spy)
                if (args.value(0).toString() == name && args.value(side).toDouble() == percent)
                    return true;
            return false;
        };
        // One channel from each of three lists is checked, since the hardware, output and fx
        // levels arrive through separate signals.
        QTRY_VERIFY(seen(hardware, "OTG Input 1/2", 1));
        QTRY_VERIFY(seen(outputs, "Chat Input", 2));
        QTRY_VERIFY(seen(fx, "Fx 5/6", 2));
    }

    void channelsWithoutMeterShowNoLevel()
    {
        QVERIFY(start());
        // The right id keeps its default of -1, so both sides of this channel lack a meter.
        AudioChannelInfo ghost;
        ghost.channelName = "Ghost";
        ghost.leftChannelId = 99; // no such channel: the library reads -1
        ghost.isInput = true;
        QSignalSpy hardware(manage.get(), &AudioChannelManage::hardwareLevelUpdated);
        // Emitting the controller's own signal hands the made-up channel to the polling, with the
        // fx list unchanged.
        emit manage->bindChannelsUpdated({ghost}, manage->fxChannels());
        // Polls of the old list may still be on their way, so the test waits until the latest
        // level belongs to the new channel.
        QTRY_VERIFY(!hardware.isEmpty() && hardware.last().value(0).toString() == QLatin1String("Ghost"));
        // The library's -1 must come out as 0, not as a negative percentage.
        QCOMPARE(hardware.last().value(1).toDouble(), 0.0);
        QCOMPARE(hardware.last().value(2).toDouble(), 0.0);
    }

    void unplugSavesTheConfigurationAndStopsPolling()
    {
        QVERIFY(start());
        QSignalSpy names(manage.get(), &AudioChannelManage::ConnectDeviceChanged);
        QSignalSpy levels(manage.get(), &AudioChannelManage::hardwareLevelUpdated);
        // The change goes to the store in memory; the file gets it when the device is removed.
        AudioChannelInfo changed = ConfigManager::instance()->channel("Playback 5/6");
        changed.streamGain = 41;
        ConfigManager::instance()->setChannel("Playback 5/6", changed);

        QVERIFY(control(*device, {"unplug"}));
        QTRY_COMPARE(names.size(), 1);
        QCOMPARE(names.value(0).value(0).toString(), QString());
        QCOMPARE(manage->currentDevice(), QString());
        // the worker announces the removal before it saves
        const auto savedChannels = [] { return readModelFile("N6").value("channels").toObject(); };
        QTRY_COMPARE(savedChannels().value("Playback 5/6").toObject().value("streamGain").toInt(), 41);
        // The whole configuration is saved, including channels that were not touched.
        QVERIFY(savedChannels().contains("In 2"));

        // The first wait lets levels that were already queued arrive. Only then is the count
        // taken, and a second wait of the same length must add nothing.
        QTest::qWait(3 * AudioWorker::kLevelPollIntervalMs);
        const qsizetype after = levels.size();
        QTest::qWait(3 * AudioWorker::kLevelPollIntervalMs);
        QCOMPARE(levels.size(), after);
    }

    void audioModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("routed");
        QTest::newRow("normal mode applies the routing") << 0 << true;
        QTest::newRow("DAW exclusive applies none") << 1 << false;
        QTest::newRow("mobile applies none") << 3 << false;
    }
    void audioModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, routed);
        QVERIFY(writeModelFile("N6", {{"Playback 1/2", record(40)}}, {{"audioMode", mode}, {"headphoneStatus", 1}}));
        QVERIFY(start());
        // The lists come in each of the tested modes; what differs is whether the stored routing
        // reaches the device.
        QCOMPARE(names(manage->virtualChannels()).size(), 3);
        if (routed) {
            QCOMPARE(crosspoint(kVirtualIn, 0, kMixOut, kStreamLeft), percentToGain(40));
            QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), percentToGain(40));
        } else {
            // the stored gain never reaches the device; the route is cleared after the lists
            QTRY_COMPARE(crosspoint(kVirtualIn, 0, kMixOut, kStreamLeft), 0u);
            QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), 0u);
            // A final 0 does not rule out that the stored gain was written for a moment and then
            // cleared, so the logged writes to this input are searched too.
            for (const CrosspointWrite &write : writesOf(*device, Node{kVirtualIn, 0}))
                QVERIFY(write.gain != percentToGain(40));
        }

        // Shutting down saves the configuration, and the mode has to come through that unchanged.
        manage->shutdown();
        QCOMPARE(readModelFile("N6").value("audioMode").toInt(), mode);
    }

    // Back in the normal mode the device is exactly as after a connect in it, whichever modes
    // came between (the menu's order: the mode is stored, then the route cleared or re-read).
    void audioModeRoundTrips_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<bool>("reconnectInBetween");
        const int daw = ConfigManager::kAudioModeDaw;
        const int mobile = ConfigManager::kAudioModeMobile;
        QTest::newRow("DAW exclusive") << QList<int>{daw} << false;
        QTest::newRow("mobile") << QList<int>{mobile} << false;
        QTest::newRow("DAW exclusive, then mobile") << QList<int>{daw, mobile} << false;
        QTest::newRow("mobile, then DAW exclusive") << QList<int>{mobile, daw} << false;
        QTest::newRow("replugged in DAW exclusive") << QList<int>{daw} << true;
    }
    void audioModeRoundTrips()
    {
        QFETCH(QList<int>, modes);
        QFETCH(bool, reconnectInBetween);
        // The mutes are on different mixes, one on Stream and one on Chat, so a return that
        // restores gains but forgets a mute shows up as a difference.
        AudioChannelInfo mutedIn1 = record(20);
        mutedIn1.streamMute = true;
        AudioChannelInfo mutedSoundPad = record(70, 60);
        mutedSoundPad.chatMute = true;
        // as a home holds them after its first connect: the unsplit pair's record beside its halves
        QVERIFY(writeModelFile("N6",
                               {{"Playback 1/2", record(40, 30)},
                                {"In 1/2", record(100)},
                                {"In 1", mutedIn1},
                                {"Fx 1/2", mutedSoundPad},
                                {"Stream Input", record(100, 100, 70)}},
                               {{"headphoneStatus", 1}, {"otgStatus", 2}}));
        QVERIFY(start());
        // This snapshot is the reference for the end of the test. It must hold crosspoints,
        // because two empty states would compare equal and prove nothing.
        const QJsonObject afterConnect = device->state();
        QVERIFY(!afterConnect.value("crosspoints").toObject().isEmpty());

        ConfigManager *store = ConfigManager::instance();
        QSignalSpy lists(manage.get(), &AudioChannelManage::hardwareChannelsUpdated);
        for (const int mode : std::as_const(modes)) {
            store->setAudioMode(mode);
            manage->clearRouteForDawMode();
        }
        if (reconnectInBetween) {
            QVERIFY(control(*device, {"unplug"}));
            // The removal has to be seen before the device is plugged in again; otherwise the two
            // events could not be told apart here.
            QTRY_VERIFY(manage->currentDevice().isEmpty());
            QVERIFY(control(*device, {"plug", "n6"}));
            // the connect in DAW exclusive clears the route after the lists, on the worker
            // ahead of the re-read below
            QTRY_COMPARE(lists.size(), 1);
            // Emptied so that the size of 1 awaited below means the list from the re-read, not the
            // one from the reconnect.
            lists.clear();
        }
        // The mode is stored first, because the re-read decides by it whether the routing is
        // applied.
        store->setAudioMode(ConfigManager::kAudioModeNormal);
        manage->reparseCachedDevicesJson();
        // The hardware list is the last of the four, so once it is here the routing has been
        // written and the state can be compared.
        QTRY_COMPARE(lists.size(), 1);
        const QStringList differences = mixerDifferences(afterConnect, device->state());
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1String("; "))));
    }

    void inputCallsReachTheDevice_data()
    {
        QTest::addColumn<bool>("isStream");
        QTest::addColumn<quint32>("column");
        QTest::addColumn<quint32>("otherColumn");
        QTest::newRow("Stream mix") << true << kStreamLeft << kChatLeft;
        QTest::newRow("Chat mix") << false << kChatLeft << kStreamLeft;
    }
    void inputCallsReachTheDevice()
    {
        QFETCH(bool, isStream);
        QFETCH(quint32, column);
        QFETCH(quint32, otherColumn);
        QVERIFY(start());
        // Input 2 is the left side of the second virtual pair, and the second argument selects the
        // virtual inputs.
        manage->setInputChannelGain(2, true, 50, isStream); // Playback 3/4, left
        QCOMPARE(crosspoint(kVirtualIn, 2, kMixOut, column), percentToGain(50));
        // Without a stored record the channel starts at full gain, so the mix that was not
        // addressed must still show unity.
        QCOMPARE(crosspoint(kVirtualIn, 2, kMixOut, otherColumn), kUnityGain);

        manage->setInputChannelMute(2, true, true, isStream);
        QCOMPARE(crosspoint(kVirtualIn, 2, kMixOut, column), 0u);
        QCOMPARE(crosspoint(kVirtualIn, 2, kMixOut, otherColumn), kUnityGain);
        // Unmuting passes no gain, so the 50 set before the mute has to be restored.
        manage->setInputChannelMute(2, true, false, isStream);
        QCOMPARE(crosspoint(kVirtualIn, 2, kMixOut, column), percentToGain(50));

        manage->setOutputChannelGain(30, isStream);
        QCOMPARE(device->nodeGain(kMixOut, column).value_or(0), percentToGain(30));
        manage->setOutputChannelMute(true, isStream);
        // The fallback is picked to fail: 1 where 0 is expected, and 0 where a gain is expected,
        // so a missing node never passes.
        QCOMPARE(device->nodeGain(kMixOut, column).value_or(1), 0u);
        QCOMPARE(device->nodeGain(kMixOut, otherColumn).value_or(0), percentToGain(100));

        const QStringList lines = takeCallLines();
        // Five calls were made since init(): a gain, a mute, an unmute, an output gain and an
        // output mute. Connecting adds no line of this kind.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.value(0), QStringLiteral("AudioChannelManage%1setInputGain--ChannelId= 2--isStream=%2"
                                                "--isVirtual=true--Gain=50")
                                     .arg(QString(59, '-'), isStream ? "true" : "false"));
    }

    void linkingAnOutputUnlinksTheOtherMix()
    {
        // The stored level of 37 differs from the 90 set later without storing it, which shows the
        // source of the level used when linking.
        QVERIFY(writeModelFile("N6", {{"Stream Input", record(100, 100, 37)}}));
        QVERIFY(start());
        manage->setInputChannelGain(0, true, 80, false); // Playback 1/2: Chat 80
        manage->setInputChannelGain(0, true, 20, true);  // Stream 20
        manage->setOutputChannelGain(90, true);          // not stored
        // The arguments are the mix (true for Stream), the output (true for OTG) and whether to
        // connect.
        manage->setOutputChannel(false, false, true);    // Chat to the headphones
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), percentToGain(80));

        // Both mixes feed the headphones through the same crosspoint. Linking Stream therefore
        // replaces Chat's 80 with Stream's 20.
        manage->setOutputChannel(true, false, true); // Stream to the headphones
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), percentToGain(20));
        // at the stored Stream output level
        QCOMPARE(device->nodeGain(kMixOut, kStreamLeft).value_or(0), percentToGain(37));
        // Chat is no longer linked: its changes stay off the headphones
        manage->setInputChannelGain(0, true, 90, false);
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), percentToGain(20));
    }

    void linkWithoutStoredMixRecordSetsNoGain()
    {
        QVERIFY(start());
        // Connecting has put the mix's record into the store, so it is taken out to reach the case
        // without one.
        ConfigManager::instance()->removeChannel("Chat Input");
        takeCallLines();
        manage->setOutputChannel(false, true, true);
        const QStringList lines = takeCallLines();
        // The link itself is the single call; with no record there is no level to set, and no gain
        // line follows.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.value(0).endsWith("setOutputChannel--isStream=false--isOtg=true--isConnect=true"));
    }

    void disconnectingTouchesOnlyTheNamedMix()
    {
        QVERIFY(start());
        manage->setOutputChannel(true, true, true); // Stream to OTG
        takeCallLines();
        manage->setOutputChannel(false, true, false); // Chat off OTG
        // Chat was not linked to this output, so its disconnect logs one call and must leave
        // Stream's link in place.
        QCOMPARE(takeCallLines().size(), 1);
        // Stream is still linked: its next change reaches the OTG output
        manage->setInputChannelGain(0, true, 30, true);
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kOtgLeft), percentToGain(30));
        manage->setOutputChannel(true, true, false);
        manage->setInputChannelGain(0, true, 40, true);
        // After Stream's own disconnect the crosspoint is 0, and the change to 40 no longer
        // reaches it.
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kOtgLeft), 0u);
    }

    void nothingIsCalledWithoutADevice()
    {
        QVERIFY(start());
        manage->setInputChannelGain(0, true, 50, true);
        // Shows that the counter sees such a call at all; otherwise the empty log after unplugging
        // would prove nothing.
        QVERIFY(dspRequests(*device) > 0); // connected: the call reaches the device
        QVERIFY(control(*device, {"unplug"}));
        QTRY_COMPARE(manage->currentDevice(), QString());

        // Cleared once the removal has been handled, so requests made before it are not counted
        // against the calls below.
        device->clearRequestLog();
        takeCallLines();
        manage->setInputChannelGain(0, true, 10, true);
        manage->setInputChannelMute(0, true, true, false);
        manage->setOutputChannelGain(10, true);
        manage->setOutputChannelMute(true, false);
        manage->setOutputChannel(true, false, true);
        // The full log is checked here, not just the DSP requests: no call may get as far as the
        // driver.
        QCOMPARE(device->requestLog().size(), 0);
        QCOMPARE(takeCallLines(), QStringList());
    }

    void deviceIdentification_data()
    {
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("changes");
        QTest::newRow("N5") << QStringList{"N5"} << "N5" << 1 << 1;
        // A repeated name is no change, so two reports give one signal.
        QTest::newRow("the same name twice") << QStringList{"ZQ44Lite", "ZQ44Lite"} << "ZQ44Lite" << 3 << 1;
        // The code is replaced when a known name arrives. An empty or unknown name changes the
        // current device and is signalled, but the previous code stays: 1 after N5, 2 after
        // ZQ44Live.
        QTest::newRow("gone after N5 keeps the code") << QStringList{"N5", ""} << "" << 1 << 2;
        QTest::newRow("unknown name keeps the code") << QStringList{"ZQ44Live", "X9"} << "X9" << 2 << 2;
    }
    void deviceIdentification()
    {
        QFETCH(QStringList, reported);
        QFETCH(QString, current);
        QFETCH(int, deviceType);
        QFETCH(int, changes);
        // An unplugged device replaces the one from init(), so no real connection adds to the
        // counted signals.
        device = DriverTestEnv::makeDevice(false);
        QVERIFY(start());
        QSignalSpy changed(manage.get(), &AudioChannelManage::currentDeviceChanged);
        QSignalSpy connected(manage.get(), &AudioChannelManage::ConnectDeviceChanged);
        // The slot is called directly in this thread, which is why the results are compared
        // without waiting.
        for (const QString &name : reported)
            manage->onDeviceChanged(name);
        QCOMPARE(manage->currentDevice(), current);
        QCOMPARE(manage->deviceType(), deviceType);
        QCOMPARE(changed.size(), changes);
        QCOMPARE(connected.size(), changes);
        QCOMPARE(connected.last().value(0).toString(), current);
    }

    void sampleRateFromThePanel()
    {
        QVERIFY(start());
        QSignalSpy relayed(manage.get(), &AudioChannelManage::curSampleRateUpdated);
        QSignalSpy messages(manage.get(), &AudioChannelManage::sendMessage);
        manage->setCurSampleRate(44.1);
        // The relay happens within the call, while the success message comes from the worker and
        // has to be awaited.
        QCOMPARE(relayed.value(0).value(0).value<float>(), 44.1f);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0], QVariantList({"success", "Applied successfully!"}));
        QCOMPARE(device->sampleRate(), 44100u);
        // the value went through single precision
        QCOMPARE(qRound(ConfigManager::instance()->asioInfo().value("currentSampleRate").toDouble() * 1000), 44100);
    }

    void failedBufferSizeKeepsTheStoredMap_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << "English" << "Applied failed!";
        QTest::newRow("Chinese") << "Chinese" << "应用失败！";
    }
    void failedBufferSizeKeepsTheStoredMap()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QVERIFY(start());
        ConfigManager::instance()->setLanguage(language);
        QSignalSpy messages(manage.get(), &AudioChannelManage::sendMessage);
        // One failure is enough, as the buffer size is set once.
        QVERIFY(control(*device, {"fail", "TUSBAUDIO_SetASIOBufferPreferredSize", "0xEE000001", "1"}));
        manage->setCurBufferSize(512);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0], QVariantList({"error", text}));
        // Neither the store nor the device may move from 256, or the panel would show a size that
        // does not run.
        QCOMPARE(ConfigManager::instance()->asioInfo().value("preferredSize").toUInt(), 256u);
        QCOMPARE(device->preferredBufferSize(), 256u);
        // The store is one instance for the whole process, so later tests would inherit the
        // language.
        ConfigManager::instance()->setLanguage("English");
    }

    void shutdownIsOneBlockingCall()
    {
        QVERIFY(writeModelFile("N6", {}, {{"headphoneStatus", 1}, {"otgStatus", 2}}));
        QVERIFY(start());
        // The links must exist before the shutdown; otherwise the zeros checked after it would
        // hold even if nothing had been switched off.
        QVERIFY(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft) != 0);
        QVERIFY(crosspoint(kVirtualIn, 0, kPhysicalOut, kOtgLeft) != 0);
        // Looked up before the shutdown, so its end can be checked afterwards.
        QThread *thread = manage->findChild<QThread *>();
        QVERIFY(thread && thread->isRunning());
        // Set in memory, so finding it in the file later proves that the shutdown saved.
        ConfigManager::instance()->setSoloChannel("In 2");

        manage->shutdown();
        // Checked without a wait: the call has to return after the thread has ended.
        QVERIFY(thread->isFinished());
        // four links off, the library unloaded, the configuration saved
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kHeadphoneLeft), 0u);
        QCOMPARE(crosspoint(kVirtualIn, 0, kPhysicalOut, kOtgLeft), 0u);
        // The routes into the mixes stay; what is taken down are the links from the mixes to the
        // physical outputs.
        QCOMPARE(crosspoint(kVirtualIn, 0, kMixOut, kStreamLeft), kUnityGain);
        QCOMPARE(device->openHandleCount(), 0);
        QCOMPARE(readModelFile("N6").value("soloChannel").toString(), QStringLiteral("In 2"));

        // nothing is left to call
        manage->shutdown();
        manage->clearRouteForDawMode();
        manage->reparseCachedDevicesJson();
        QVERIFY(thread->isFinished());
    }

    void callsQueuedBeforeShutdownRunFirst()
    {
        QVERIFY(start());
        // No event loop runs between the two calls, so the cleared route shows that the worker
        // finished its queue before it stopped.
        manage->clearRouteForDawMode();
        manage->shutdown();
        QCOMPARE(crosspoint(kVirtualIn, 0, kMixOut, kStreamLeft), 0u);
    }

    void callsFromBothThreadsDoNotOverlap()
    {
        QVERIFY(start());
        // The delay stretches the device calls, so that calls from this thread and the polling
        // worker would meet if nothing kept them apart.
        QVERIFY(control(*device, {"call-delay", "1"}));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 500; ++i) {
            // The gain runs through 0 to 99 and the mix alternates, so the calls keep carrying new
            // values during the half second.
            manage->setInputChannelGain(0, true, i % 100, (i & 1) != 0);
            // Delivers the worker's signals while the loop runs; without it they would pile up
            // until the end.
            QCoreApplication::processEvents();
        }
        QVERIFY(control(*device, {"call-delay", "0"}));
        QCOMPARE(device->overlapErrors(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstAudioChannelManage)
#include "tst_audiochannelmanage.moc"
