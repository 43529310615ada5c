// The device session: loading the driver API, opening the device, detecting its model,
// plug and unplug, notifications, the start matrix and the settings files.
#include "drivertestenv.h"

#include "caudiomange.h"
#include "gainunits.h"
#include "modeltablefixture.h"
#include "privateprofile.h"
#include "testpaths.h"

#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QtEndian>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// The callbacks append one line per call, and tests compare the whole list, so a wrong order or an
// extra report fails as well as a missing one.
QStringList g_events;
// Borrowed from the fixture, because the callbacks are plain functions and cannot reach its
// members. While it is null the log says "off".
SimulatedDevice *g_device = nullptr;

// Logs the meter state at the moment of the call, which lets a test prove that the report comes
// before the meters are switched on.
void onConnect(int deviceType, int connected)
{
    g_events << QStringLiteral("connect %1 %2 meters %3")
                    .arg(deviceType)
                    .arg(connected)
                    .arg(g_device && g_device->metersOn() ? "on" : "off");
}

// A copy of the last reported settings, for checks on fields that the event text leaves out.
AsioInfo g_lastAsio;
void onAsio(const AsioInfo *info)
{
    g_lastAsio = *info;
    g_events << QStringLiteral("asio %1 meters %2")
                    .arg(double(info->currentSampleRate))
                    .arg(g_device && g_device->metersOn() ? "on" : "off");
}

// Counts over the whole request log, so a test interested only in later calls has to take a count
// beforehand and compare.
int countCalls(const SimulatedDevice &device, const QString &function)
{
    int n = 0;
    for (const DriverLogEntry &e : device.requestLog())
        n += e.function == function ? 1 : 0;
    return n;
}

// The pairs of the largest crosspoint request sent (the start matrix): route word and gain.
QList<QPair<quint32, quint32>> startMatrixPairs(const SimulatedDevice &device)
{
    // Relies on no other property request being longer than the start matrix. For N6 that is 36 x
    // 24 pairs of 8 bytes after an 8-byte head, 6920 bytes in all.
    QByteArray largest;
    for (const DriverLogEntry &e : device.requestLog())
        if (e.function == "TUSBAUDIO_SetDspProperty" && e.data.size() > largest.size())
            largest = e.data;
    QList<QPair<quint32, quint32>> pairs;
    auto word = [&](int at) { return qFromLittleEndian<quint32>(largest.constData() + at); };
    // The size is tested first so that word(4) cannot read past the end. An empty result then
    // fails the caller's comparison of the pair count.
    if (largest.size() < 8 || word(4) != 200)
        return pairs;
    for (int at = 8; at + 8 <= largest.size(); at += 8)
        pairs.append(qMakePair(word(at), word(at + 4)));
    return pairs;
}

// Packs the input type into bits 0 and 1, the input id from bit 8, the output type into bits 16
// and 17 and the output id from bit 24. Only the low two bits of a type are kept, so output types
// 4 to 6 become 0 to 2: (1,0) to (6,1) gives 0x01020001.
quint32 routeWord(ModelTableFixture::Node in, ModelTableFixture::Node out)
{
    return (quint32(in.first) & 3u) | (quint32(in.second) << 8) | ((quint32(out.first) & 3u) << 16)
        | (quint32(out.second) << 24);
}

} // namespace

// Each test gives the process-wide CAudioMange a simulated device of its own and checks both
// sides: what the session reports and what the device received. The session object outlives the
// tests and remembers the last model even after Unload, so a test that depends on the previous
// model has to open that model itself.
class TstDeviceSession : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<SimulatedDevice> device;
    CAudioMange &mange = CAudioMange::instance();

    void newDevice(bool plugged = true)
    {
        // makeDevice makes the new device the current one before the assignment destroys any
        // earlier one, so the in-process device pointer never dangles here.
        device = DriverTestEnv::makeDevice(plugged);
        g_device = device.get();
    }

private slots:
    void initTestCase() { QVERIFY(DriverTestEnv::setUp()); }

    void init()
    {
        // Stored settings would otherwise carry over from an earlier test and change the node
        // gains sent at open.
        g_events.clear();
        QFile::remove(MixerSettings::filePath(kModelN6));
        QFile::remove(MixerSettings::filePath(kModelZQ44Lite));
        QFile::remove(MixerSettings::filePath(kModelZQ44Live));
    }

    void cleanup()
    {
        // The callbacks go first so that nothing reported during Unload reaches the log. Unload
        // has to run before the device is destroyed, because the session may hold a handle on it
        // until then.
        mange.setConnectCallback(nullptr);
        mange.setAsioCallback(nullptr);
        mange.Unload();
        g_device = nullptr;
        device.reset();
        // Some tests leave a broken or unusual registration on disk; this puts the working one
        // back for the next test.
        QVERIFY(DriverRegistration::write(DriverTestEnv::registryFile(), DriverRegistration::builtLibraryPath()));
    }

    void loadFails_data()
    {
        QTest::addColumn<QString>("registry"); // empty: no registration at all
        QTest::addColumn<QString>("valueType");
        // The major version is in the high 16 bits and the minor in the low ones: 0x00050009 is
        // 5.9 and 0x00040009 is 4.9.
        QTest::addColumn<quint32>("apiVersion");
        const QString built = DriverRegistration::builtLibraryPath();
        QTest::newRow("no registry value") << QString() << "REG_SZ" << 0x00050009u;
        QTest::newRow("the value is not a string") << built << "REG_DWORD" << 0x00050009u;
        QTest::newRow("the library is missing") << "/nonexistent/libdriver.so" << "REG_SZ" << 0x00050009u;
        // This library does exist, so the row tests the lookup of the driver functions rather than
        // the search for the file.
        QTest::newRow("a function is missing") << TestPaths::binFile("libVelmorixDeviceModel.so") << "REG_SZ" << 0x00050009u;
        QTest::newRow("API major version below 5") << built << "REG_SZ" << 0x00040009u;
        QTest::newRow("a path not terminated inside 260 characters")
            << "/" + QString(300, 'a') << "REG_SZ" << 0x00050009u;
    }
    void loadFails()
    {
        QFETCH(QString, registry);
        QFETCH(QString, valueType);
        QFETCH(quint32, apiVersion);
        newDevice();
        device->setApiVersion(apiVersion);
        // The previous cleanup wrote a good registration, so the file has to go for the row with
        // no registry value to mean anything.
        QFile::remove(DriverTestEnv::registryFile());
        if (!registry.isEmpty())
            QVERIFY(DriverRegistration::write(DriverTestEnv::registryFile(), registry, valueType));
        QVERIFY(!mange.Load());
        // A failed load must leave nothing half set up: neither an open device nor a mixer that
        // could send requests.
        QVERIFY(!mange.isDeviceOpen());
        QVERIFY(!mange.dspMixer());
    }

    void expandableRegistryPathIsExpanded()
    {
        newDevice();
        const QString built = DriverRegistration::builtLibraryPath();
        // The variable holds only the folder, so the registered path leads to the library only
        // once the %...% part has been replaced.
        qputenv("VELMORIX_TEST_DRIVER_DIR", QFileInfo(built).absolutePath().toLocal8Bit());
        QVERIFY(DriverRegistration::write(DriverTestEnv::registryFile(),
                                          "%VELMORIX_TEST_DRIVER_DIR%/" + QFileInfo(built).fileName(),
                                          "REG_EXPAND_SZ"));
        QVERIFY(mange.Load());
        QVERIFY(mange.isDeviceOpen());
    }

    void loadAgainAfterUnload()
    {
        newDevice();
        // Several rounds show that an unload leaves nothing behind that blocks the next load. The
        // handle count is read from the device, so a leaked handle shows even if the session
        // believes it is closed.
        for (int round = 0; round < 3; ++round) {
            QVERIFY2(mange.Load(), qPrintable(QString::number(round)));
            QVERIFY(mange.isDeviceOpen());
            mange.Unload();
            QVERIFY(!mange.isDeviceOpen());
            QCOMPARE(device->openHandleCount(), 0);
        }
        // the device still follows plugging after the reload
        QVERIFY(mange.Load());
        mange.setConnectCallback(onConnect);
        // Installing the callback on an open device reports that device at once; this drops the
        // report so that only the removal is compared.
        g_events.clear();
        device->unplug();
        QTRY_COMPARE(g_events, QStringList{"connect 0 0 meters off"});
    }

    void asioRelationByApiVersion_data()
    {
        QTest::addColumn<quint32>("apiVersion");
        QTest::addColumn<int>("relationCalls");
        QTest::newRow("5.8 uses instance 0") << 0x00050008u << 0;
        QTest::newRow("5.9 asks for the relation") << 0x00050009u << 1;
        QTest::newRow("6.0 asks for the relation") << 0x00060000u << 1;
    }
    void asioRelationByApiVersion()
    {
        QFETCH(quint32, apiVersion);
        newDevice();
        device->setApiVersion(apiVersion);
        // A nonzero instance separates an answer from the device from the 0 used when the API is
        // too old to ask.
        device->setAsioInstance(3);
        QVERIFY(mange.Load());
        QTEST(countCalls(*device, "TUSBAUDIO_GetASIORelation"), "relationCalls");
        QTEST(countCalls(*device, "TUSBAUDIO_GetASIOInstanceAllowed"), "relationCalls");
        QFETCH(int, relationCalls);
        QCOMPARE(mange.asioInstance(), relationCalls ? 3u : 0u);
    }

    void plugAndUnplugReportInOrder()
    {
        newDevice(false);
        QVERIFY(mange.Load());
        QVERIFY(!mange.isDeviceOpen());
        mange.setConnectCallback(onConnect);
        mange.setAsioCallback(onAsio);
        QVERIFY(g_events.isEmpty()); // nothing open, nothing reported

        device->plug();
        // Plug messages are handled by this thread's event loop, which QTRY_COMPARE keeps turning
        // while it waits. A plain comparison here would run too early.
        QTRY_COMPARE(g_events.size(), 2);
        // connect first (meters still off), then meters on, then the ASIO settings
        QCOMPARE(g_events, (QStringList{"connect 0 1 meters off", "asio 48 meters on"}));
        QCOMPARE(g_lastAsio.preferredSize, SimulatedDevice::kDefaultBufferSize);
        QVERIFY(g_lastAsio.supportedSampleRatesCount > 0);
        QVERIFY(g_lastAsio.currentInputDelay > 0);

        g_events.clear();
        device->unplug();
        QTRY_COMPARE(g_events.size(), 2);
        QCOMPARE(g_events, (QStringList{"connect 0 0 meters off", "asio 0 meters off"}));
        const AsioInfo zero{};
        // Compares the whole structure, so a removal has to clear every field and not just the
        // sample rate seen in the event text.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&g_lastAsio), sizeof g_lastAsio),
                 QByteArray(reinterpret_cast<const char *>(&zero), sizeof zero));
        QCOMPARE(device->openHandleCount(), 0);
    }

    void callbacksFireAtOnceForAnOpenDevice()
    {
        newDevice();
        QVERIFY(mange.Load());
        // Load alone leaves the meters off. Installing the connect callback reports the device
        // first and then turns them on, which is why the event says "off" while the next check
        // finds them on.
        QVERIFY(!device->metersOn());
        mange.setConnectCallback(onConnect);
        QVERIFY(device->metersOn());
        mange.setAsioCallback(onAsio);
        QCOMPARE(g_events, (QStringList{"connect 0 1 meters off", "asio 48 meters on"}));
    }

    void notificationsAreReportedOncePerType()
    {
        newDevice();
        QVERIFY(mange.Load());
        mange.setAsioCallback(onAsio);
        // Drops the report made when the callback was installed, so that the two events counted
        // below come from the burst alone: one for type 1 and one for type 5.
        g_events.clear();
        // a burst: three of type 1 and one of type 5, read in one pass
        device->sendNotification(1);
        device->sendNotification(1);
        device->sendNotification(5);
        device->sendNotification(1);
        QTRY_COMPARE(g_events.size(), 2);
        // Leaves time for a wrongly repeated report to arrive; checking straight after the second
        // event would miss a third.
        QTest::qWait(200);
        QCOMPARE(g_events.size(), 2);

        // types other than 1, 5, 6 and 7 are ignored; a sample-rate change is reported
        g_events.clear();
        device->sendNotification(3);
        QTest::qWait(200);
        QVERIFY(g_events.isEmpty());
        QVERIFY(device->setSampleRate(96000));
        // The rate is reported in kHz, so 96000 appears as 96. The meters are off because this
        // test installs no connect callback.
        QTRY_COMPARE(g_events, QStringList{"asio 96 meters off"});
    }

    void modelFromUsbIds_data()
    {
        QTest::addColumn<quint32>("vendor");
        QTest::addColumn<quint32>("product");
        QTest::addColumn<int>("deviceType");
        // each row first opens a ZQ44Lite (3), so "keeps" means 3
        QTest::newRow("product 14 is N6") << 0x3A9Eu << 14u << 0;
        QTest::newRow("product 1 is N5") << 0x3A9Eu << 1u << 1;
        QTest::newRow("product 5 is ZQ44Live") << 0x3A9Eu << 5u << 2;
        QTest::newRow("product 9 is ZQ44Live") << 0x3A9Eu << 9u << 2;
        QTest::newRow("product 4 is ZQ44Lite") << 0x3A9Eu << 4u << 3;
        QTest::newRow("product 7 keeps the model") << 0x3A9Eu << 7u << 3;
        QTest::newRow("another vendor keeps the model") << 0x1234u << 14u << 3;
    }
    void modelFromUsbIds()
    {
        newDevice(false);
        // Product 2 sets the model to 3, and Unload does not reset it. The second load therefore
        // has a known value to keep when its ids match no model.
        device->plug(0x3A9E, 2);
        QVERIFY(mange.Load());
        QCOMPARE(mange.deviceType(), 3);
        mange.Unload();
        QFETCH(quint32, vendor);
        QFETCH(quint32, product);
        device->plug(vendor, product);
        QVERIFY(mange.Load());
        QTEST(mange.deviceType(), "deviceType");
    }

    void startMatrixIsOneRequest_data()
    {
        QTest::addColumn<quint32>("product");
        QTest::addColumn<int>("deviceType");
        QTest::newRow("N6") << 14u << 0;
        QTest::newRow("ZQ44Live") << 5u << 2;
        QTest::newRow("ZQ44Lite") << 2u << 3;
    }
    void startMatrixIsOneRequest()
    {
        QFETCH(int, deviceType);
        QFETCH(quint32, product);
        newDevice(false);
        device->plug(0x3A9E, product);
        QVERIFY(mange.Load());
        QCOMPARE(mange.deviceType(), deviceType);

        // rows and columns from the written-down tables; inner blocks N6 18 x 12, ZQ44Live
        // 10 x 10, ZQ44Lite 8 x 8
        const ModelTableFixture::Table t = ModelTableFixture::forModel(deviceType);
        const int inner = deviceType == kModelN6 ? 18 : (deviceType == kModelZQ44Live ? 10 : 8);
        // Pairs are expected row by row, so row r and column c sit at r * columns + c: on N6, row
        // 1 and column 5 are pair 29.
        const auto pairs = startMatrixPairs(*device);
        QCOMPARE(pairs.size(), t.inputs.size() * t.outputs.size());
        for (int r = 0; r < t.inputs.size(); ++r) {
            for (int c = 0; c < t.outputs.size(); ++c) {
                const auto &pair = pairs[r * t.outputs.size() + c];
                QCOMPARE(pair.first, routeWord(t.inputs[r], t.outputs[c]));
                bool unity = false;
                // Row 17, the right loopback channel, is at unity only in columns 5 and 7, the
                // right sides of Stream and Chat. Rows from 18 on start at zero everywhere.
                if (deviceType == kModelN6) {
                    // each even input entry to Stream and Chat left, each odd one to the right
                    unity = r < inner && (r % 2 == 0 ? (c == 4 || c == 6) : (c == 5 || c == 7));
                } else {
                    // outer straight-through: (inner + k, k) and (k, inner + k)
                    const int k = deviceType == kModelZQ44Live ? 8 : 6;
                    // On ZQ44Live, rows 10 to 17 feed columns 0 to 7 and rows 0 to 7 feed columns
                    // 10 to 17. On ZQ44Lite, rows 8 to 13 feed columns 0 to 5, and rows 0 to 5
                    // feed columns 8 to 13.
                    unity = (r >= inner && r < inner + k && c == r - inner)
                        || (c >= inner && c < inner + k && r == c - inner);
                }
                QCOMPARE(pair.second, unity ? 0x1000000u : 0u);
            }
        }
        // the device holds the N6 start gains
        if (deviceType == kModelN6) {
            // The fallback of value_or is chosen to differ from the expected gain, 0 where unity
            // is due and 1 where 0 is due, so a crosspoint that was never set fails instead of
            // passing by chance.
            QCOMPARE(device->crosspointGain(1, 0, 6, 0).value_or(0), GainUnits::kUnityGain);
            QCOMPARE(device->crosspointGain(1, 0, 6, 1).value_or(1), 0u);
            QCOMPARE(device->crosspointGain(2, 9, 6, 3).value_or(0), GainUnits::kUnityGain); // Loopback right to Chat
        }
    }

    void outputNodeGainsFromDefaults()
    {
        newDevice();
        QVERIFY(mange.Load());
        // outputs 0..9 at 100 %, 10 and 11 ((6,8), (6,9)) at 0, nothing muted
        QCOMPARE(device->nodeGain(5, 0).value_or(0), GainUnits::kUnityGain);
        QCOMPARE(device->nodeGain(6, 3).value_or(0), GainUnits::kUnityGain);
        QCOMPARE(device->nodeGain(6, 15).value_or(0), GainUnits::kUnityGain);
        QCOMPARE(device->nodeGain(6, 8).value_or(1), 0u);
        QCOMPARE(device->nodeGain(6, 9).value_or(1), 0u);
    }

    void outputNodeGainsFromTheSettingsFile()
    {
        MixerSettingsRecord record = MixerSettingsRecord::defaults(kModelN6);
        // Mutes are stored per output pair and percentages per column. Pair 2 covers columns 4 and
        // 5, while percent[11] belongs to column 11, node (6,9).
        record.mute[2] = 1;       // Stream muted
        record.percent[0] = 50;   // headphone left
        record.percent[11] = 25;  // a further output
        QVERIFY(MixerSettings::write(kModelN6, "N6Mixer", record));

        // the file holds the record as hex digits and a checksum byte
        QFile file(MixerSettings::filePath(kModelN6));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const std::vector<uint8_t> raw = record.toBytes();
        // The checksum is the byte sum modulo 256, appended as two more hex digits: bytes FF and
        // 02 would add 01.
        quint8 sum = 0;
        for (uint8_t b : raw)
            sum = quint8(sum + b);
        const QByteArray hex = QByteArray(reinterpret_cast<const char *>(raw.data()), int(raw.size())).toHex().toUpper()
            + QByteArray(1, char(sum)).toHex().toUpper();
        QVERIFY2(text.contains("[N6Mixer]"), text.constData());
        QVERIFY2(text.contains("Param=" + hex), text.constData());

        newDevice();
        QVERIFY(mange.Load());
        // Both nodes of the muted pair get gain 0, whatever their stored percentages.
        QCOMPARE(device->nodeGain(6, 0).value_or(1), 0u);
        QCOMPARE(device->nodeGain(6, 1).value_or(1), 0u);
        // 50 % is half of the unity gain 0x1000000.
        QCOMPARE(device->nodeGain(5, 0).value_or(0), 0x800000u);
        QCOMPARE(device->nodeGain(6, 9).value_or(0), GainUnits::percentToGain(25));
    }

    void settingsFileOfTheWrongSizeGivesDefaults()
    {
        const QByteArray sixtyFour(64, '\1');
        // Goes through the profile writer so that the entry is well formed and only its length is
        // wrong.
        QVERIFY(PrivateProfile::writeStruct("N6Mixer", "Param", sixtyFour.constData(), 64,
                                            MixerSettings::filePath(kModelN6)));
        const MixerSettingsRecord read = MixerSettings::read(kModelN6);
        QCOMPARE(read.toBytes(), MixerSettingsRecord::defaults(kModelN6).toBytes());
    }

    void unreadableAsioInformationClosesTheDevice()
    {
        newDevice();
        QVERIFY(device->injectFault("TUSBAUDIO_GetASIOInstanceInfo", TSTATUS_INVALID_REQUEST, 1));
        // Load still succeeds, because the driver library itself is in use. Only the device is
        // given up, and its handle must be returned.
        QVERIFY(mange.Load());
        QVERIFY(!mange.isDeviceOpen());
        QCOMPARE(device->openHandleCount(), 0);

        // the next arrival opens it
        mange.setConnectCallback(onConnect);
        // The device was never reported as connected, so this removal adds no event and the list
        // below holds the arrival alone.
        device->unplug();
        device->plug();
        QTRY_COMPARE(g_events, QStringList{"connect 0 1 meters off"});
        QVERIFY(mange.isDeviceOpen());
    }

    // An arrival whose first open fails at one step opens the device on the second try and
    // reports it exactly as a first-time open; a later unplug reports its removal.
    void arrivalOpenedOnTheRetryIsReported_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("ASIO information unreadable once") << "TUSBAUDIO_GetASIOInstanceInfo";
        QTest::newRow("notification registration refused once") << "TUSBAUDIO_RegisterDeviceNotification";
        QTest::newRow("opening the device refused once") << "TUSBAUDIO_OpenDeviceByIndex";
    }
    void arrivalOpenedOnTheRetryIsReported()
    {
        QFETCH(QString, function);
        newDevice(false);
        QVERIFY(mange.Load());
        mange.setConnectCallback(onConnect);
        mange.setAsioCallback(onAsio);
        // Injected after Load, which had no device to open, so the single fault hits the first
        // attempt of the arrival.
        QVERIFY(device->injectFault(function, TSTATUS_INVALID_REQUEST, 1));
        device->plug();
        QTRY_COMPARE(g_events, (QStringList{"connect 0 1 meters off", "asio 48 meters on"}));
        QVERIFY(mange.isDeviceOpen());
        // Exactly one handle shows that the failed first attempt did not leave its own open.
        QCOMPARE(device->openHandleCount(), 1);

        g_events.clear();
        device->unplug();
        QTRY_COMPARE(g_events, (QStringList{"connect 0 0 meters off", "asio 0 meters off"}));
        QCOMPARE(device->openHandleCount(), 0);
    }

    void arrivalFailingTwiceReportsNothing()
    {
        newDevice(false);
        QVERIFY(mange.Load());
        mange.setConnectCallback(onConnect);
        mange.setAsioCallback(onAsio);
        // Two faults use up both the first attempt and the retry.
        QVERIFY(device->injectFault("TUSBAUDIO_GetASIOInstanceInfo", TSTATUS_INVALID_REQUEST, 2));
        device->plug();
        // No event will come to wait for, so the test waits until the device has seen both
        // attempts.
        QTRY_COMPARE(countCalls(*device, "TUSBAUDIO_GetASIOInstanceInfo"), 2);
        QCoreApplication::processEvents();
        QVERIFY(!mange.isDeviceOpen());
        QCOMPARE(device->openHandleCount(), 0);
        device->unplug(); // a device never reported is not reported gone
        // Gives a wrong removal report time to show up before the log is checked.
        QTest::qWait(50);
        QVERIFY2(g_events.isEmpty(), qPrintable(g_events.join(", ")));
    }

    // A second Load while loaded keeps the driver, the DSP mixer and the open device.
    void loadWhileLoadedChangesNothing()
    {
        newDevice();
        QVERIFY(mange.Load());
        DspMixer *dsp = mange.dspMixer();
        // Taken before the second Load, so that even an open followed by a close would be noticed
        // afterwards.
        const int opens = countCalls(*device, "TUSBAUDIO_OpenDeviceByIndex");
        // A load while already loaded returns false, yet this must not be treated like a failed
        // load that clears the session.
        QVERIFY(!mange.Load());
        QVERIFY(mange.isDeviceOpen());
        QCOMPARE(mange.dspMixer(), dsp);
        QCOMPARE(device->openHandleCount(), 1);
        QCOMPARE(countCalls(*device, "TUSBAUDIO_OpenDeviceByIndex"), opens);
        // requests still reach the device, and plugging is still followed
        mange.mixer().setInputGain(0, false, 50, MixerState::Stream);
        // Channel 0 is input entry 0, node (1,0), and its left Stream output is (6,0).
        QCOMPARE(device->crosspointGain(1, 0, 6, 0).value_or(0), GainUnits::percentToGain(50));
        mange.setConnectCallback(onConnect);
        g_events.clear();
        device->unplug();
        QTRY_COMPARE(g_events, QStringList{"connect 0 0 meters off"});
    }

    // A device message waits in the window when Unload frees the driver API library that
    // posted it; handling it later, or dropping it with the window, must not reach into that
    // library.
    void unloadWithADeviceMessageWaiting_data()
    {
        QTest::addColumn<bool>("replaceWindow");
        QTest::newRow("handled after the unload") << false;
        QTest::newRow("dropped when a load on another thread replaces the window") << true;
    }
    void unloadWithADeviceMessageWaiting()
    {
        QFETCH(bool, replaceWindow);
        newDevice();
        QVERIFY(mange.Load());
        mange.setConnectCallback(onConnect);
        g_events.clear();
        device->unplug(); // posted; this thread's loop has not turned yet
        mange.Unload();
        if (replaceWindow) {
            // Load succeeds here although the device is unplugged. The thread is joined before
            // this one goes on, so the two never use the session at the same time.
            std::thread loader([&] {
                QVERIFY(mange.Load());
                mange.Unload();
            });
            loader.join();
        }
        // Handles whatever message is still waiting, now that the library that posted it has been
        // unloaded.
        QCoreApplication::processEvents();
        QVERIFY(g_events.isEmpty()); // the device was closed by Unload already

        // the session works afterwards
        device->plug();
        // The device was plugged in while nothing was loaded, so Load has to find it by itself
        // rather than through an arrival message.
        QVERIFY(mange.Load());
        QVERIFY(mange.isDeviceOpen());
    }

    // Each round loads on a new thread with its own event loop and ends the thread after
    // Unload; a new thread object often takes the freed address of the old one. Device
    // messages must reach every round's thread.
    void everyNewWorkerThreadGetsNotifications()
    {
        newDevice();
        // Static so that the callback, a lambda without captures passed as a plain function
        // pointer, can reach it.
        static std::atomic<int> s_callbacks{0};
        for (int round = 0; round < 4; ++round) {
            std::atomic<QEventLoop *> running{nullptr};
            std::atomic<bool> loaded{false};
            s_callbacks = 0;
            QThread *worker = QThread::create([&] {
                QEventLoop loop;
                {
                    // The lock covers only the session calls and is released before the loop
                    // starts; held across exec, it would shut out every other thread that takes
                    // it.
                    const std::lock_guard<std::recursive_mutex> guard(CAudioMange::lock());
                    loaded = mange.Load();
                    mange.setAsioCallback([](const AsioInfo *) { ++s_callbacks; });
                }
                // Published last, so once the main thread sees the pointer, the load is finished
                // and its result can be read.
                running = &loop;
                loop.exec();
                const std::lock_guard<std::recursive_mutex> guard(CAudioMange::lock());
                mange.setAsioCallback(nullptr);
                mange.Unload();
            });
            worker->start();
            QTRY_VERIFY(running.load());
            QVERIFY(loaded);
            // Installing the callback on an open device already counts one call, so only calls
            // beyond this number prove that a notification arrived.
            const int atLoad = s_callbacks.load();
            // The rates alternate, starting from the device's 48000, so every round makes a real
            // change.
            QVERIFY(device->setSampleRate(round % 2 ? 48000 : 96000));
            QTRY_VERIFY2(s_callbacks.load() > atLoad, qPrintable(QString("round %1").arg(round)));
            // Queued so that quit runs in the loop's own thread. The worker then unloads the
            // session itself before it ends.
            QMetaObject::invokeMethod(running.load(), "quit", Qt::QueuedConnection);
            // The thread object may be deleted only after the thread has finished.
            QVERIFY(worker->wait(5000));
            delete worker;
        }
    }

    void openingTwiceIsRefused()
    {
        newDevice();
        QVERIFY(mange.Load());
        // A second open returns 1 and leaves the existing handle as it is.
        QCOMPARE(mange.OpenDevice(), 1u);
        QCOMPARE(device->openHandleCount(), 1);
    }

    void classRequestAndZq44Record()
    {
        newDevice();
        QVERIFY(mange.Load()); // an N6 is the model seen last
        mange.Unload();
        QVERIFY(mange.Load()); // reopened after an N6: nothing is written
        QVERIFY(!device->vendorRequests().isEmpty());
        // The request sent at open carries a single zero byte.
        QCOMPARE(device->vendorRequests().constLast(), QByteArray(1, '\0'));
        QVERIFY(!QFile::exists(MixerSettings::filePath(kModelZQ44Lite)));
        QVERIFY(!QFile::exists(MixerSettings::filePath(kModelZQ44Live)));
        mange.Unload();

        device->plug(0x3A9E, 2);
        // The record is written only if the model seen before this open was already a ZQ44Lite, so
        // it takes a second load for the file to appear.
        QVERIFY(mange.Load()); // the first ZQ44Lite after an N6: nothing written yet
        QVERIFY(!QFile::exists(MixerSettings::filePath(kModelZQ44Lite)));
        mange.Unload();
        QVERIFY(mange.Load()); // reopened after a ZQ44Lite: its record, spare word 0
        QVERIFY(QFile::exists(MixerSettings::filePath(kModelZQ44Lite)));
        QCOMPARE(MixerSettings::read(kModelZQ44Lite).toBytes(), MixerSettingsRecord::defaults(kModelZQ44Lite).toBytes());

        // a failed request clears the ZQ44Lite spare word and writes nothing
        mange.Unload();
        QFile::remove(MixerSettings::filePath(kModelZQ44Lite));
        // A nonzero value makes the clearing visible. The file was removed just before, so finding
        // it again would mean that the failed request still led to a write.
        mange.mixer().record(kModelZQ44Lite).spare = 5;
        QVERIFY(device->injectFault("TUSBAUDIO_ClassVendorRequestOut", TSTATUS_INVALID_REQUEST, 1));
        QVERIFY(mange.Load());
        QCOMPARE(mange.mixer().record(kModelZQ44Lite).spare, 0u);
        QVERIFY(!QFile::exists(MixerSettings::filePath(kModelZQ44Lite)));
    }
};

// Creates a core application without a GUI, which the queued device messages and the QTRY waits
// need.
QTEST_GUILESS_MAIN(TstDeviceSession)
#include "tst_devicesession.moc"
