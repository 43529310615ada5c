// The exported interface of the driver mixer library, against the simulated device.
#include "drivertestenv.h"

#include "kavroasio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kUnity = 0x1000000;
uint32_t gainOf(int percent) { return uint32_t((uint64_t(percent) << 24) / 100); }

SimulatedDevice *g_device = nullptr;
QStringList g_events;
QByteArray g_listInCallback;

void onConnect(int deviceType, int connected)
{
    g_events << QStringLiteral("connect %1 %2").arg(deviceType).arg(connected);
    // callbacks may call back into the library
    char buffer[4096] = {};
    getDevices(0, buffer);
    g_listInCallback = buffer;
    int product = 0, vendor = 0;
    getDeviceId(&product, &vendor);
    g_events << QStringLiteral("id %1 %2").arg(product).arg(vendor);
}

void onAsio(const AsioInfo *info) { g_events << QStringLiteral("asio %1").arg(double(info->currentSampleRate)); }

QByteArray channelListText(int deviceType = 0)
{
    QByteArray buffer(4096, '\x7f');
    getDevices(deviceType, buffer.data());
    const int end = buffer.indexOf('\0');
    return end < 0 ? buffer : buffer.left(end);
}

QJsonArray channelList()
{
    return QJsonDocument::fromJson(channelListText()).array();
}

QJsonObject channel(const QString &name, bool right = false)
{
    const QJsonArray list = channelList();
    bool seen = false;
    for (const QJsonValue &v : list) {
        if (v["deviceName"].toString() != name)
            continue;
        if (!right || seen)
            return v.toObject();
        seen = true;
    }
    return {};
}

uint32_t cross(uint32_t inType, uint32_t inId, uint32_t outType, uint32_t outId)
{
    return g_device->crosspointGain(inType, inId, outType, outId).value_or(0xDEAD);
}

int dspWrites()
{
    int n = 0;
    for (const DriverLogEntry &e : g_device->requestLog())
        n += e.function == "TUSBAUDIO_SetDspProperty" ? 1 : 0;
    return n;
}

} // namespace

class TstKavroAsio : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<SimulatedDevice> device;

private slots:
    // Nothing has been loaded in this process yet.
    void initTestCase()
    {
        QVERIFY(DriverTestEnv::setUp());
        device = DriverTestEnv::makeDevice();
        g_device = device.get();

        const QJsonArray list = channelList();
        QCOMPARE(list.size(), 22);
        for (const QJsonValue &v : list) {
            QCOMPARE(v["toStreamGain"].toInt(), 0);
            QCOMPARE(v["toChatGain"].toInt(), 0);
            QCOMPARE(v["outputGain"].toInt(), 0);
        }
        int product = 0, vendor = 0;
        getDeviceId(&product, &vendor);
        QCOMPARE(product, -1);
        QCOMPARE(vendor, -1);
        QCOMPARE(getInputChannelLevel(0, 0, false), -1);
        QCOMPARE(getOutputChannelLevel(0, 0, true), -1);
        QVERIFY(!setCurrentSampleRate(44.1f));
        QVERIFY(!setCurrentBufferSize(512));
        QVERIFY(!setSafeMode(true));
        setInputChannelGain(0, 0, false, 50, true);
        setOutputChannelMute(0, true, true);
        clearRoute();
        QVERIFY(device->requestLog().isEmpty()); // nothing reached the device
    }

    void init()
    {
        if (!device) {
            device = DriverTestEnv::makeDevice();
            g_device = device.get();
        }
        QVERIFY(Load());
        device->clearRequestLog();
        g_events.clear();
    }

    void cleanup()
    {
        DeviceConnectStatus(nullptr);
        UpdateAsioInfo(nullptr);
        setStereo(true);
        clearRoute();
        Unload();
        device.reset();
        g_device = nullptr;
    }

    void freshChannelList()
    {
        const QByteArray text = channelListText();
        QVERIFY(text.size() + 1 < 3950);
        QVERIFY(text.endsWith("]\n"));
        QVERIFY(text.startsWith(
            R"([{"deviceName":"In 1/2","id":0,"isInput":true,"isVirtual":false,"outputGain":0,"outputMute":false,)"
            R"("toChatGain":100,"toChatMute":false,"toStreamGain":100,"toStreamMute":false},)"));
        QVERIFY(text.contains(
            R"({"deviceName":"Chat Input","id":3,"isInput":false,"isVirtual":true,"outputGain":100,"outputMute":false,)"
            R"("toChatGain":0,"toChatMute":false,"toStreamGain":0,"toStreamMute":false}]
)"));
        const QJsonArray list = QJsonDocument::fromJson(text).array();
        QCOMPARE(list.size(), 22);
        const QStringList names = {"In 1/2", "OTG Input 1/2", "Playback 1/2", "Playback 3/4", "Playback 5/6",
                                   "Fx 1/2", "Fx 3/4", "Fx 5/6", "Loopback 1/2"};
        const QList<int> ids = {0, 1, 2, 3, 0, 1, 2, 3, 14, 15, 16, 17, 18, 19, 20, 21, 8, 9};
        for (int i = 0; i < 18; ++i) {
            const QJsonObject c = list[i].toObject();
            QCOMPARE(c.size(), 10);
            QCOMPARE(c["deviceName"].toString(), names[i / 2]);
            QCOMPARE(c["id"].toInt(), ids[i]);
            QCOMPARE(c["isVirtual"].toBool(), !(i < 4 || i >= 16));
            QCOMPARE(c["toStreamGain"].toInt(), 100);
            QCOMPARE(c["toChatMute"].toBool(), false);
        }
        QCOMPARE(list[18]["deviceName"].toString(), QString("Stream Input"));

        // another model's code leaves the buffer untouched
        QByteArray untouched(64, 'x');
        getDevices(3, untouched.data());
        QCOMPARE(untouched, QByteArray(64, 'x'));
        getDevices(0, nullptr);
    }

    void muteKeepsTheStoredGain()
    {
        setInputChannelMute(0, 0, false, true, true);
        QCOMPARE(cross(1, 0, 6, 0), 0u);
        QCOMPARE(channel("In 1/2")["toStreamMute"].toBool(), true);
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 100);

        // a gain set while muted is stored, not sent
        device->clearRequestLog();
        setInputChannelGain(0, 0, false, 50, true);
        QCOMPARE(dspWrites(), 0);
        QCOMPARE(cross(1, 0, 6, 0), 0u);
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 50);

        // and sent back at unmute
        setInputChannelMute(0, 0, false, true, false);
        QCOMPARE(cross(1, 0, 6, 0), 0x800000u);
        QCOMPARE(channel("In 1/2")["toStreamMute"].toBool(), false);
        // Chat was never touched
        QCOMPARE(cross(1, 0, 6, 2), kUnity);
    }

    void stereoAndMonoSides()
    {
        // stereo: entry 1 ("In 2") feeds only the right columns
        setInputChannelGain(0, 1, false, 30, true);
        QCOMPARE(cross(1, 1, 6, 1), gainOf(30));
        QCOMPARE(cross(1, 1, 6, 0), 0u);

        // mono: the cross crosspoints copy each side's gain, for In 1/2 and Fx 3/4, both mixes
        setStereo(false);
        QCOMPARE(cross(1, 0, 6, 1), kUnity);   // In 1 Stream-left gain to Stream-right
        QCOMPARE(cross(1, 1, 6, 0), gainOf(30)); // In 2 Stream-right gain to Stream-left
        QCOMPARE(cross(1, 0, 6, 3), kUnity);
        QCOMPARE(cross(2, 18, 6, 1), kUnity);  // Fx 3
        QCOMPARE(cross(2, 19, 6, 2), kUnity);  // Fx 4

        // muting In 1 towards Stream silences both of its Stream crosspoints
        setInputChannelMute(0, 0, false, true, true);
        QCOMPARE(cross(1, 0, 6, 0), 0u);
        QCOMPARE(cross(1, 0, 6, 1), 0u);
        setInputChannelMute(0, 0, false, true, false);
        QCOMPARE(cross(1, 0, 6, 0), kUnity);
        QCOMPARE(cross(1, 0, 6, 1), kUnity);
        // while mono, the list reports the right columns for In 1/2 and Fx 3/4
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 100);
        QCOMPARE(channel("In 1/2", true)["toStreamGain"].toInt(), 30);

        setStereo(true);
        QCOMPARE(cross(1, 0, 6, 1), 0u);
        QCOMPARE(cross(1, 1, 6, 0), 0u);
        QCOMPARE(cross(2, 18, 6, 3), 0u);
        QCOMPARE(cross(2, 19, 6, 2), 0u);
    }

    void linksCopyTheMix()
    {
        setInputChannelGain(0, 2, true, 40, true); // Playback 1 to Stream
        setLinkOutput(0, true, false, true);        // Stream to the headphone pair
        QCOMPARE(cross(1, 0, 5, 0), kUnity);
        QCOMPARE(cross(1, 1, 5, 1), kUnity);
        QCOMPARE(cross(2, 0, 5, 0), kUnity);
        QCOMPARE(cross(2, 2, 5, 0), gainOf(40)); // virtual id 2 is "Playback 3/4" left, node (2,2)
        // a later gain change is relinked
        setInputChannelGain(0, 0, false, 20, true);
        QCOMPARE(cross(1, 0, 5, 0), gainOf(20));
        // a muted input is not copied
        setInputChannelMute(0, 1, false, true, true);
        QCOMPARE(cross(1, 1, 5, 1), 0u);

        const uint32_t headphoneNode = device->nodeGain(5, 0).value_or(0);
        setLinkOutput(0, true, false, false);
        QCOMPARE(cross(1, 0, 5, 0), 0u);
        QCOMPARE(cross(2, 0, 5, 0), 0u);
        QCOMPARE(device->nodeGain(5, 0).value_or(0), headphoneNode); // left as it was
    }

    void mutedMixMutesItsLinkedPair()
    {
        setLinkOutput(0, true, true, true); // Stream to OTG
        setOutputChannelMute(0, true, true);
        QCOMPARE(device->nodeGain(6, 0).value_or(1), 0u);
        QCOMPARE(device->nodeGain(5, 2).value_or(1), 0u);
        QCOMPARE(device->nodeGain(5, 3).value_or(1), 0u);
        QCOMPARE(channel("Stream Input")["outputMute"].toBool(), true);
        setOutputChannelMute(0, false, true);
        QCOMPARE(device->nodeGain(5, 2).value_or(0), kUnity);
        QCOMPARE(device->nodeGain(6, 1).value_or(0), kUnity);

        // output gain follows the link; a muted pair keeps its node at 0
        setOutputChannelGain(0, 70, true);
        QCOMPARE(device->nodeGain(6, 0).value_or(0), gainOf(70));
        QCOMPARE(device->nodeGain(5, 3).value_or(0), gainOf(70));
        QCOMPARE(channel("Stream Input")["outputGain"].toInt(), 70); // read back from the device
        // both mix outputs muted: any relink mutes the headphone pair too
        setOutputChannelMute(0, true, false);
        setLinkOutput(0, false, false, true);
        QCOMPARE(device->nodeGain(5, 0).value_or(1), 0u);
    }

    void soloRoutesToTheHeadphoneLeft()
    {
        soloChannel(0, 16, true, true); // Fx 1
        QCOMPARE(cross(2, 16, 5, 0), kUnity);
        soloChannel(0, 16, true, false);
        QCOMPARE(cross(2, 16, 5, 0), 0u);
        soloChannel(0, 0, false, true); // In 1
        QCOMPARE(cross(1, 0, 5, 0), kUnity);
        // the virtual flag picks type 2: id 0 is "Playback 1/2" left
        soloChannel(0, 0, true, true);
        QCOMPARE(cross(2, 0, 5, 0), kUnity);
    }

    void clearRouteKeepsAMutedSoundPad()
    {
        setInputChannelGain(0, 16, true, 40, true);
        setInputChannelMute(0, 16, true, true, true); // "Fx 1/2" muted towards Stream
        setInputChannelMute(0, 0, false, false, true);
        setLinkOutput(0, false, true, true);
        clearRoute();
        QCOMPARE(cross(2, 16, 6, 0), 0u);
        QCOMPARE(cross(2, 16, 6, 2), kUnity); // its Chat side is left alone
        QCOMPARE(cross(2, 17, 6, 3), kUnity);
        QCOMPARE(cross(1, 0, 6, 0), 0u);
        QCOMPARE(cross(2, 0, 6, 2), 0u);
        QCOMPARE(cross(1, 0, 5, 2), 0u);
        const QJsonObject fx = channel("Fx 1/2");
        QCOMPARE(fx["toStreamMute"].toBool(), true);
        QCOMPARE(fx["toStreamGain"].toInt(), 40);
        QCOMPARE(channel("In 1/2")["toChatMute"].toBool(), false);
        // no link is active any more: a gain change reaches no output pair
        setInputChannelGain(0, 0, false, 100, false);
        QCOMPARE(cross(1, 0, 5, 2), 0u);
        // unmuting the sound pad sends its kept gain
        setInputChannelMute(0, 16, true, true, false);
        QCOMPARE(cross(2, 16, 6, 0), gainOf(40));
    }

    void setDevicesApplies()
    {
        setDevices(0, R"([{"isInput":true,"id":0,"isVirtual":false,"toStreamGain":50.0,"toChatGain":20,
                          "toStreamMute":true,"toChatMute":false},
                         {"id":0,"outputGain":30},
                         5, "text", [1],
                         {"isInput":true,"id":2,"isVirtual":true,"toStreamGain":10,"toChatGain":10}])");
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 50);
        QCOMPARE(channel("In 1/2")["toStreamMute"].toBool(), true);
        QCOMPARE(cross(1, 0, 6, 0), 0u);
        QCOMPARE(cross(1, 0, 6, 2), gainOf(20));
        // an object without "isInput" is an output: id 0 is the Stream mix
        QCOMPARE(device->nodeGain(6, 0).value_or(0), gainOf(30));
        QCOMPARE(channel("Playback 3/4")["toStreamGain"].toInt(), 10);
    }

    // The channel list read back and applied again leaves every whole percent, and the gain
    // words sent to the device, as they were.
    void channelListRoundTrip_data()
    {
        QTest::addColumn<int>("percent");
        for (int p = 0; p <= 100; ++p)
            QTest::addRow("%d percent", p) << p;
    }
    void channelListRoundTrip()
    {
        QFETCH(int, percent);
        setInputChannelGain(0, 16, true, percent, true);    // Fx 1/2 towards Stream
        setInputChannelGain(0, 0, false, percent, false);   // In 1/2 towards Chat
        setOutputChannelGain(0, percent, false);            // the Chat mix
        for (int pass = 0; pass < 2; ++pass) {
            const QByteArray text = channelListText();
            QCOMPARE(channel("Fx 1/2")["toStreamGain"].toInt(), percent);
            QCOMPARE(channel("In 1/2")["toChatGain"].toInt(), percent);
            QCOMPARE(channel("Chat Input")["outputGain"].toInt(), percent);
            setDevices(0, text.constData());
            QCOMPARE(cross(2, 16, 6, 0), gainOf(percent));
            QCOMPARE(cross(1, 0, 6, 2), gainOf(percent));
            QCOMPARE(device->nodeGain(6, 2).value_or(0xDEAD), gainOf(percent));
        }
    }

    void setDevicesRejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("{{not json");
        QTest::newRow("an object, not an array") << QByteArray(R"({"toStreamGain":1e20})");
        QTest::newRow("an array of a number") << QByteArray("[1]");
        QTest::newRow("an unknown channel") << QByteArray(R"([{"isInput":true,"id":99,"isVirtual":true,"toStreamGain":7,"toChatGain":7}])");
        QTest::newRow("empty text") << QByteArray("");
    }
    void setDevicesRejects()
    {
        QFETCH(QByteArray, text);
        const QByteArray before = channelListText();
        device->clearRequestLog();
        setDevices(0, text.constData());
        QCOMPARE(channelListText(), before);
        QCOMPARE(dspWrites(), 0);
        setDevices(0, nullptr);
    }

    void setDevicesWithWrongTypesNeverThrows()
    {
        // strings, arrays and out-of-range numbers read as missing keys (0 or false)
        setDevices(0, R"([{"isInput":true,"id":"0","toStreamGain":1e20,"toChatGain":[5],"toStreamMute":"yes"}])");
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 0);
        QCOMPARE(channel("In 1/2")["toChatGain"].toInt(), 0);
        QCOMPARE(channel("In 1/2")["toStreamMute"].toBool(), false);
        // another model's code changes nothing
        const QByteArray before = channelListText();
        setDevices(2, R"([{"isInput":true,"id":0,"toStreamGain":60}])");
        QCOMPARE(channelListText(), before);
    }

    void asioSettingsReachTheDevice()
    {
        QVERIFY(setCurrentSampleRate(44.1f));
        QCOMPARE(device->sampleRate(), 44100u);
        device->clearRequestLog();
        QVERIFY(setCurrentSampleRate(44.1f)); // already at that rate: no set request
        for (const DriverLogEntry &e : device->requestLog())
            QVERIFY(e.function != "TUSBAUDIO_SetSampleRate");
        QVERIFY(!setCurrentSampleRate(12.3f)); // the device refuses

        QVERIFY(setCurrentBufferSize(512));
        QCOMPARE(device->preferredBufferSize(), 512u);
        QVERIFY(setSafeMode(true));
        QVERIFY(device->asioFlags() & 0x10000);
        QCOMPARE(device->preferredBufferSize(), 512u);
        QVERIFY(setSafeMode(false));
        QVERIFY(!(device->asioFlags() & 0x10000));
    }

    void levels()
    {
        DeviceConnectStatus(onConnect); // switches meters on
        device->setLevel(false, 2, 8, -3000);  // Loopback 1
        device->setLevel(false, 1, 0, -7000);  // In 1
        device->setLevel(true, 6, 0, -1000);   // Stream left
        updateLevel();
        QCOMPARE(getInputChannelLevel(0, 8, false), -1);
        QCOMPARE(getInputChannelLevel(0, 8, true), 3000);
        QCOMPARE(getInputChannelLevel(0, 0, false), 0);
        QCOMPARE(getInputChannelLevel(2, 8, true), -1);
        QCOMPARE(getOutputChannelLevel(3, 0, false), -1);
        QCOMPARE(getOutputChannelLevel(3, 0, true), 5000);
        QCOMPARE(getOutputChannelLevel(0, 9, true), 0);
        QCOMPARE(getOutputChannelLevel(0, 4, true), -1); // no type-6 output entry with id 4 among 0..11
    }

    void callbacksMayCallBackIn()
    {
        DeviceConnectStatus(onConnect);
        UpdateAsioInfo(onAsio);
        QCOMPARE(g_events, (QStringList{"connect 0 1", "id 14 15006", "asio 48"}));
        QVERIFY(g_listInCallback.startsWith("[{"));
        g_events.clear();
        device->unplug();
        QTRY_COMPARE(g_events.size(), 3);
        QCOMPARE(g_events, (QStringList{"connect 0 0", "id -1 -1", "asio 0"}));
    }

    void afterUnloadTheStateRemains()
    {
        setInputChannelGain(0, 0, false, 60, true);
        Unload();
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 60);
        QCOMPARE(channel("Stream Input")["outputGain"].toInt(), 0); // no device to read from
        // the stereo flag and the callbacks are stored
        setStereo(false);
        QCOMPARE(channel("In 1/2")["toStreamGain"].toInt(), 0); // In 1 reads its right column in mono: never set
        DeviceConnectStatus(onConnect);
        UpdateAsioInfo(onAsio);
        QVERIFY(g_events.isEmpty());
        QCOMPARE(getInputChannelLevel(0, 0, false), -1);
        QVERIFY(!setSafeMode(true));
        QVERIFY(Load());
        device->unplug();
        device->plug();
        QTRY_COMPARE(g_events.size(), 6);
        QCOMPARE(g_events[0], QString("connect 0 0"));
        QCOMPARE(g_events[3], QString("connect 0 1"));
    }

    // Through the library's own copy of the window code: a device message left waiting when
    // Unload frees the driver API library is handled later without reaching into it, and a
    // Load while loaded changes nothing.
    void unloadWithADeviceMessageWaiting()
    {
        QVERIFY(!Load());
        DeviceConnectStatus(onConnect);
        g_events.clear();
        device->unplug();
        Unload();
        QCoreApplication::processEvents();
        QVERIFY(g_events.isEmpty());
        device->plug();
        QVERIFY(Load());
        int product = 0, vendor = 0;
        getDeviceId(&product, &vendor);
        QCOMPARE(product, 14);
    }

    void exportsFromTwoThreadsNeverOverlap()
    {
        device->setCallDelay(1);
        DeviceConnectStatus(onConnect);
        std::atomic<bool> stop{false};
        auto hammer = [&](int seed) {
            char buffer[4096];
            for (int i = 0; !stop; ++i) {
                setInputChannelGain(0, i % 4, false, (i * seed) % 101, i % 2 == 0);
                setInputChannelMute(0, 16, true, true, i % 3 == 0);
                getDevices(0, buffer);
                updateLevel();
                getInputChannelLevel(0, 0, false);
                setLinkOutput(0, true, i % 2 == 0, i % 4 == 0);
            }
        };
        std::thread a(hammer, 7);
        std::thread b(hammer, 13);
        for (int round = 0; round < 6; ++round) {
            device->unplug();
            QTest::qWait(60);
            device->plug();
            QTest::qWait(60);
        }
        stop = true;
        a.join();
        b.join();
        device->setCallDelay(0);
        QVERIFY2(device->overlapErrors().isEmpty(), qPrintable(device->overlapErrors().join('\n')));
        QTRY_COMPARE(g_events.filter("connect 0 1").size(), 7); // six plugs plus the first call
    }
};

QTEST_GUILESS_MAIN(TstKavroAsio)
#include "tst_kavroasio.moc"
