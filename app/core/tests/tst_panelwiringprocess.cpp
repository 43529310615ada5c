// The program's panel wiring against a simulated device daemon of the test's own, whose driver
// side and HID side are one device: the audio mode's monitor settings once the settings panel's
// HID link is up after each connect, and what the device is left with at exit, per audio mode
// and per way of ending the program (a signal, or the window's close button).
#include "audiochannelinfo.h"
#include "configmanager.h"
#include "controlmessages.h"
#include "controlparameterid.h"
#include "deviceprotocol.h"
#include "gainunits.h"
#include "mainprocessfixture.h"
#include "widgetcontainer.h"
#include "xtestpointer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

using namespace MainProcess;
using namespace VelmorixCustomLibrary;

namespace {

// Places on the screen, the window being placed at its top left (no window manager under
// Xvfb): the title bar's close button, the menu's "Control Panel", and in the settings panel
// (centred over the window) its stereo input tab, that page's bind button and left picture.
constexpr QPoint kCloseButton(1226, 14);
// the handle of IN1's stream fader: drawn with the window's first frame
constexpr QPoint kIn1StreamFader(71, 202);
constexpr QPoint kControlPanelMenu(150, 50);
constexpr QPoint kStereoTab(470, 177); // where it is with and without the knob tab
constexpr QPoint kBindButton(625, 418);
const QRect kLeftInputPicture(449, 354, 128, 128);

// The stream crosspoint of "Playback 1/2" (virtual input 0 into the Stream mix's left side):
// the route the mixer mode builds.
const QString kPlaybackStreamRoute =
    QStringLiteral("0x%1").arg(DeviceProtocol::routeWord(2, 0, 6, 0), 8, 16, QLatin1Char('0'));

struct Write
{
    quint16 id;
    quint16 value;
};

// The program's first HID frames may take long on a loaded two-core machine (its device scan, the
// panel's link, a busy event loop).
constexpr int kHidTimeoutMs = 3 * kStartTimeoutMs;
// After the device refused a late write: the frames queued behind it have gone or been dropped.
constexpr int kLateWriteSettleMs = 5000;

// What a connect sends in every mode but mobile: the microphone monitor open, both OTG volumes 0.
const QList<Write> kModeSettings{{MicMonitorClosed, 0}, {OtgMonitorVolume, 0}, {MicToOtgRecordVolume, 0}};

// How often the device took a parameter write from the host.
int writesIn(const QByteArray &hidLog, Write write)
{
    const QByteArray frame = ControlMessages::buildRandomWrite(write.id, write.value).toHex(' ');
    int count = 0;
    for (const QByteArray &line : hidLog.split('\n'))
        count += line.contains(" out ") && line.contains(frame) ? 1 : 0;
    return count;
}

void storeAudioMode(int mode)
{
    const QString path = ConfigManager::instance()->configPath(QStringLiteral("N6"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"audioMode", mode}, {"channels", QJsonObject()}}).toJson());
}

} // namespace

class TestPanelWiringProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void exitPerAudioMode_data();
    void exitPerAudioMode();
    void modeSettingsFollowEachConnect();
    void bindTogglesThroughThePanel_data();
    void bindTogglesThroughThePanel();
    void linkKeepsTheInputsChain();
    void linkThenUnlinkMutesNothing();

private:
    QByteArray hidLog() const { return m_device.control({QStringLiteral("hid-log")}); }
    QString playbackStreamGain() const
    {
        return m_device.deviceState().value("crosspoints").toObject().value(kPlaybackStreamRoute).toString();
    }
    // The gain from an input node into the mix columns 0 to 3 (Stream left, right, Chat left,
    // right); one never written reads as -1.
    QList<qint64> mixGains(quint32 inType, quint32 inId) const
    {
        const QJsonObject crosspoints = m_device.deviceState().value("crosspoints").toObject();
        QList<qint64> gains;
        for (quint32 column = 0; column < 4; ++column) {
            const QString route =
                QStringLiteral("0x%1").arg(DeviceProtocol::routeWord(inType, inId, 6, column), 8, 16, QLatin1Char('0'));
            gains << (crosspoints.contains(route) ? qint64(crosspoints.value(route).toString().toUInt(nullptr, 16)) : -1);
        }
        return gains;
    }
    void openStereoPage(XTestPointer &pointer);
    // The model's file with IN1's record; gives the file's path.
    static QString storeIn1(const AudioChannelInfo &in1);
    bool waitForWrites(const QList<Write> &writes, int times) const;
    static QString appLog();
    static int modeSettingsSent() { return int(appLog().count(QStringLiteral("WidgetContainer::sendDeviceModeSettings"))); }

    Fixture m_device;
};

void TestPanelWiringProcess::initTestCase()
{
    QVERIFY(m_device.startDevice());
}

void TestPanelWiringProcess::cleanupTestCase()
{
    m_device.stopDevice();
    QDir(ConfigManager::dataFolder()).removeRecursively();
}

void TestPanelWiringProcess::init()
{
    QDir(ConfigManager::dataFolder()).removeRecursively();
    QVERIFY(!m_device.control({QStringLiteral("hid-clear-log")}).isNull());
}

// Waits until each of the writes reached the device at least that many times. The menu bar
// sends the same monitor values on each device change too, when the link happens to be up
// then: the device may see them more often than the container sends them.
bool TestPanelWiringProcess::waitForWrites(const QList<Write> &writes, int times) const
{
    const auto reached = [&](const QByteArray &log) {
        return std::all_of(writes.cbegin(), writes.cend(), [&](Write write) { return writesIn(log, write) >= times; });
    };
    if (waitForDaemon([&] { return reached(hidLog()); }, kHidTimeoutMs))
        return true;
    qWarning().noquote() << "the device's HID log:\n" << hidLog();
    return false;
}

// The program's log, complete once it has ended.
QString TestPanelWiringProcess::appLog()
{
    QFile log(ConfigManager::dataFolder() + QStringLiteral("/Log/KavroVelmorixLog.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestPanelWiringProcess::exitPerAudioMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("closeWindow");
    QTest::addColumn<bool>("monitorClosedAtExit");
    QTest::addColumn<bool>("otgVolumesAtExit");

    QTest::newRow("normal mode, quit by signal") << int(ConfigManager::kAudioModeNormal) << false << true << true;
    QTest::newRow("normal mode, window closed") << int(ConfigManager::kAudioModeNormal) << true << true << true;
    // the window's closing handler has deleted the panel: nothing is sent then
    QTest::newRow("daw mode, quit by signal") << int(ConfigManager::kAudioModeDaw) << false << false << true;
    QTest::newRow("daw mode, window closed") << int(ConfigManager::kAudioModeDaw) << true << false << false;
}

void TestPanelWiringProcess::exitPerAudioMode()
{
    QFETCH(int, mode);
    QFETCH(bool, closeWindow);
    QFETCH(bool, monitorClosedAtExit);
    QFETCH(bool, otgVolumesAtExit);
    storeAudioMode(mode);
    XTestPointer pointer;
    QVERIFY(pointer.usable());

    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForStarted(app));
    // connected: the mode's values once the panel's link is up
    QVERIFY(waitForWrites(kModeSettings, 1));
    const bool normal = mode == ConfigManager::kAudioModeNormal;
    if (normal)
        QTRY_VERIFY_WITH_TIMEOUT(playbackStreamGain().toUInt(nullptr, 16) != 0, kStartTimeoutMs);

    if (closeWindow) {
        // the window takes the click once it is shown, which under load may be after the link
        QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kIn1StreamFader) != QColor(Qt::black), kStartTimeoutMs);
        pointer.click(kCloseButton);
        QVERIFY(app.waitForEnd(kStartTimeoutMs));
        app.process().waitForFinished(1000);
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
    } else {
        int exitCode = 1;
        QVERIFY(Fixture::quit(app, &exitCode));
        QCOMPARE(exitCode, 0);
    }

    // prepared once, whichever way it ended (closing, last window closed, quit)
    const QByteArray log = hidLog();
    QCOMPARE(writesIn(log, {MicMonitorClosed, 1}), monitorClosedAtExit ? 1 : 0);
    QCOMPARE(writesIn(log, {OtgMonitorVolume, 100}), otgVolumesAtExit ? 1 : 0);
    QCOMPARE(writesIn(log, {MicToOtgRecordVolume, 100}), otgVolumesAtExit ? 1 : 0);
    // the container sent the connect's values once, and the exit did not repeat them
    QCOMPARE(modeSettingsSent(), 1);
    if (normal)
        QCOMPARE(playbackStreamGain().toUInt(nullptr, 16), 0u);
    // the stored mode is kept
    QCOMPARE(readJson(ConfigManager::instance()->configPath(QStringLiteral("N6"))).value("audioMode").toInt(-1), mode);
}

// Unplugged and plugged back: the values go once more, after the new link is up.
void TestPanelWiringProcess::modeSettingsFollowEachConnect()
{
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForStarted(app));
    QVERIFY(waitForWrites(kModeSettings, 1));
    // A write the device takes later than its 64 ms is refused, and the program then drops every
    // frame queued behind it, as it should; a loaded machine can make the simulated device that
    // late. A reconnect in which the device logged such a refusal proves nothing and is done
    // again; any other missing write fails.
    constexpr int kRounds = 3;
    int rounds = 0;
    bool again = false;
    while (!again && rounds < kRounds) {
        ++rounds;
        QVERIFY(!m_device.control({QStringLiteral("unplug")}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(m_device.deviceState().value("openHandles").toInt(), 0, kStartTimeoutMs);
        // what the device had before the unplug
        const QByteArray before = hidLog();
        QVERIFY(!m_device.control({QStringLiteral("plug"), QStringLiteral("n6")}).isNull());
        QVERIFY(m_device.waitForDeviceOpened(app));
        const auto arrived = [&](const QByteArray &log) {
            return std::all_of(kModeSettings.cbegin(), kModeSettings.cend(),
                               [&](Write write) { return writesIn(log, write) > writesIn(before, write); });
        };
        QByteArray log;
        QDeadlineTimer afterLateWrite(QDeadlineTimer::Forever);
        waitForDaemon(
            [&] {
                log = hidLog();
                if (afterLateWrite.isForever() && log.mid(before.size()).contains(" late write "))
                    afterLateWrite.setRemainingTime(kLateWriteSettleMs); // the rest of the queue went or was dropped
                return arrived(log) || afterLateWrite.hasExpired();
            },
            kHidTimeoutMs);
        again = arrived(log);
        if (!again && afterLateWrite.isForever())
            qWarning().noquote() << "the device's HID log:\n" << log;
        QVERIFY2(again || !afterLateWrite.isForever(), "a mode setting never reached the device");
        if (!again)
            qWarning("round %d: the device refused a late write; connecting again", rounds);
    }
    QVERIFY2(again, "every round had a late write");
    int exitCode = 1;
    QVERIFY(Fixture::quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    // once per connect
    QCOMPARE(modeSettingsSent(), 1 + rounds);
}

void TestPanelWiringProcess::bindTogglesThroughThePanel_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("quitAtOnce");
    QTest::addColumn<bool>("bound");

    QTest::newRow("on, off, on: one change") << 3 << false << true;
    QTest::newRow("on, off: none") << 2 << false << false;
    QTest::newRow("on, then quit within the second: sent at quit") << 1 << true << true;
}

// The stereo input page's bind button clicked in quick succession: the mixer gets the state it
// ends in once, when the button has been still for the guard's time or at quit, and stores it.
void TestPanelWiringProcess::bindTogglesThroughThePanel()
{
    QFETCH(int, clicks);
    QFETCH(bool, quitAtOnce);
    QFETCH(bool, bound);
    XTestPointer pointer;
    QVERIFY(pointer.usable());
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForStarted(app));
    QVERIFY(waitForWrites(kModeSettings, 1));

    openStereoPage(pointer);
    const QImage unbound = grabScreen().copy(kLeftInputPicture);
    for (int i = 0; i < clicks; ++i)
        pointer.click(kBindButton);
    // the page shows the state the clicks ended in
    if (bound)
        QTRY_VERIFY_WITH_TIMEOUT(grabScreen().copy(kLeftInputPicture) != unbound, kStartTimeoutMs);
    if (!quitAtOnce)
        QTest::qWait(WidgetContainer::kBindGuardMs + 500);
    int exitCode = 1;
    QVERIFY(Fixture::quit(app, &exitCode));
    QCOMPARE(exitCode, 0);

    const QString text = appLog();
    QVERIFY(!text.isEmpty());
    const int changes = text.count(QStringLiteral("Guard timer timeout, saving bind state:"))
                        + text.count(QStringLiteral("force apply bind state before shutdown:"));
    QCOMPARE(changes, bound ? 1 : 0);
    const QJsonObject saved = readJson(ConfigManager::instance()->configPath(QStringLiteral("N6")));
    QCOMPARE(saved.value("asio").toObject().value("isBind").toBool(), bound);
}

void TestPanelWiringProcess::openStereoPage(XTestPointer &pointer)
{
    const QImage window = grabScreen().copy(kLeftInputPicture);
    pointer.click(kControlPanelMenu);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().copy(kLeftInputPicture) != window, kStartTimeoutMs); // the panel is up
    QTest::qWait(200);
    const QImage knobPage = grabScreen().copy(kLeftInputPicture);
    pointer.click(kStereoTab);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().copy(kLeftInputPicture) != knobPage, kStartTimeoutMs);
    QTest::qWait(200);
}

// IN1 processed by a plug-in chain (its raw input silent, the return Fx 3 carrying it at 30/70),
// then Link in the panel: the pair keeps the chain, so the raw inputs stay silent and the
// return pair carries the pair at the same values; the microphone is heard once.
void TestPanelWiringProcess::linkKeepsTheInputsChain()
{
    AudioChannelInfo in1;
    in1.streamGain = 30;
    in1.chatGain = 70;
    in1.vstPlugsList = QStringList{QStringLiteral("/plugins/gain.so")};
    const QString path = storeIn1(in1);

    XTestPointer pointer;
    QVERIFY(pointer.usable());
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForStarted(app));
    QVERIFY(waitForWrites(kModeSettings, 1));
    const qint64 g30 = GainUnits::percentToGain(30);
    const qint64 g70 = GainUnits::percentToGain(70);
    const QList<qint64> silent{0, 0, 0, 0};
    constexpr quint32 kPhysicalIn = 1;
    constexpr quint32 kVirtualIn = 2;
    QTRY_COMPARE_WITH_TIMEOUT(mixGains(kVirtualIn, 18), QList<qint64>({g30, g30, g70, g70}), kStartTimeoutMs);
    QCOMPARE(mixGains(kPhysicalIn, 0), silent);

    openStereoPage(pointer);
    pointer.click(kBindButton);
    QTRY_COMPARE_WITH_TIMEOUT(mixGains(kVirtualIn, 19).value(1), g30, WidgetContainer::kBindGuardMs + kStartTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(mixGains(kPhysicalIn, 0), silent);
    QCOMPARE(mixGains(kPhysicalIn, 1), silent);
    // the return pair in stereo: Fx 3 into the left sides, Fx 4 into the right
    QCOMPARE(mixGains(kVirtualIn, 18).value(0), g30);
    QCOMPARE(mixGains(kVirtualIn, 18).value(2), g70);
    QCOMPARE(mixGains(kVirtualIn, 19).value(3), g70);
    int exitCode = 1;
    QVERIFY(Fixture::quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    const QJsonObject saved = readJson(path);
    QCOMPARE(saved.value("channels").toObject().value("In 1/2").toObject().value("vstPlugsList").toArray().size(), 1);
}

QString TestPanelWiringProcess::storeIn1(const AudioChannelInfo &record)
{
    AudioChannelInfo in1 = record;
    in1.channelName = QStringLiteral("In 1");
    in1.leftAliasName = in1.channelName;
    in1.isInput = true;
    const QString path = ConfigManager::instance()->configPath(QStringLiteral("N6"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        const QJsonObject channels{{in1.channelName, audioChannelInfoToJson(in1)}};
        file.write(QJsonDocument(QJsonObject{{"audioMode", 0}, {"channels", channels}}).toJson());
    }
    return path;
}

// Only IN1's Stream muted, then Link and Unlink in the panel with nothing changed between: each
// input is back as it was, IN2 audible in both mixes.
void TestPanelWiringProcess::linkThenUnlinkMutesNothing()
{
    AudioChannelInfo in1;
    in1.streamMute = true;
    const QString path = storeIn1(in1);
    XTestPointer pointer;
    QVERIFY(pointer.usable());
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForStarted(app));
    QVERIFY(waitForWrites(kModeSettings, 1));
    const qint64 unity = GainUnits::percentToGain(100);
    constexpr quint32 kPhysicalIn = 1;
    QTRY_COMPARE_WITH_TIMEOUT(mixGains(kPhysicalIn, 0), QList<qint64>({0, 0, unity, unity}), kStartTimeoutMs);
    QCOMPARE(mixGains(kPhysicalIn, 1), QList<qint64>(4, unity));

    openStereoPage(pointer);
    const QImage unbound = grabScreen().copy(kLeftInputPicture);
    pointer.click(kBindButton);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().copy(kLeftInputPicture) != unbound, kStartTimeoutMs);
    // bound once the guard has passed: the pair is muted in Stream on both sides
    QTRY_COMPARE_WITH_TIMEOUT(mixGains(kPhysicalIn, 1).value(1), 0, WidgetContainer::kBindGuardMs + kStartTimeoutMs);
    pointer.click(kBindButton);
    QTRY_COMPARE_WITH_TIMEOUT(mixGains(kPhysicalIn, 0), QList<qint64>({0, 0, unity, unity}),
                              WidgetContainer::kBindGuardMs + kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(mixGains(kPhysicalIn, 1), QList<qint64>(4, unity), kStartTimeoutMs);
    int exitCode = 1;
    QVERIFY(Fixture::quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    const QJsonObject channels = readJson(path).value("channels").toObject();
    QVERIFY(channels.value("In 1").toObject().value("streamMute").toBool());
    QVERIFY(!channels.value("In 2").toObject().value("streamMute").toBool());
}

QTEST_MAIN(TestPanelWiringProcess)
#include "tst_panelwiringprocess.moc"
