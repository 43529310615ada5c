// The running program's window under Xvfb, read from the screen and worked with the X test
// extension's pointer, against a simulated device daemon of the test's own: levels set at the
// device move the meters, unplugging shows the device mask (under which the meters fall) and
// plugging back lifts it, and a fader dragged in the window reaches the device's crosspoint and
// the model's saved file.
#include "configmanager.h"
#include "mainprocessfixture.h"
#include "xtestpointer.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

using namespace MainProcess;

namespace {

// Where the window shows the first hardware strip ("In 1") at its first size, the window
// being placed at the screen's top left (no window manager under Xvfb).
const QRect kIn1Meter(30, 170, 120, 30);
constexpr QPoint kIn1StreamFader(71, 202); // the handle of its stream fader at 100
constexpr int kFaderDragPixels = 120;
// A point of the no-device mask's box, above its text, and the box's colour.
constexpr QPoint kMaskBoxPoint(625, 360);
const QColor kMaskBoxColour(QStringLiteral("#1F2028"));

// Meter values as the device reports them: the driver adds 6000 and the mixer shows 0..100.
constexpr char kLevelFull[] = "0";
constexpr char kLevelSilent[] = "-6000";

// The crosspoints of an input into any output, route word (input type in its low byte, its id in
// the next) to gain, as the device's state lists them.
QJsonObject crosspointsOf(const QJsonObject &state, quint32 inType, quint32 inId)
{
    QJsonObject result;
    const QJsonObject all = state.value("crosspoints").toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const quint32 route = it.key().toUInt(nullptr, 16);
        if ((route & 0xFF) == inType && ((route >> 8) & 0xFF) == inId)
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace

class TestMainWindowProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowFollowsTheDevice();

private:
    bool setLevel(const char *value) const
    {
        return !m_device.control({QStringLiteral("level"), QStringLiteral("in"), QStringLiteral("1"), QStringLiteral("0"),
                                  QLatin1String(value)})
                    .isNull();
    }

    Fixture m_device;
};

void TestMainWindowProcess::initTestCase()
{
    QVERIFY(m_device.startDevice());
}

void TestMainWindowProcess::cleanupTestCase()
{
    m_device.stopDevice();
    QDir(ConfigManager::dataFolder()).removeRecursively();
}

void TestMainWindowProcess::windowFollowsTheDevice()
{
    XTestPointer pointer;
    QVERIFY(pointer.usable());
    ChildProcess app;
    QVERIFY(setLevel(kLevelSilent));
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForStarted(app));
    // the first frame, without the device mask
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kIn1StreamFader) != QColor(Qt::black), kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kMaskBoxPoint) != kMaskBoxColour, kStartTimeoutMs);
    QTest::qWait(500);
    const QImage silent = grabScreen();

    // levels from the device light the strip's meter; silence lets it fall back
    QVERIFY(setLevel(kLevelFull));
    QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), silent, kIn1Meter) > 100, 5000);
    QVERIFY(setLevel(kLevelSilent));
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(grabScreen(), silent, kIn1Meter), 0, 5000);

    // unplugged: the device mask with its box; plugged back: the strips, whose meters move again
    const auto masked = [] { return grabScreen().pixelColor(kMaskBoxPoint) == kMaskBoxColour; };
    const auto unplug = [&] {
        return !m_device.control({QStringLiteral("unplug")}).isNull() && QTest::qWaitFor(masked, kStartTimeoutMs);
    };
    const auto plug = [&] {
        return !m_device.control({QStringLiteral("plug"), QStringLiteral("n6")}).isNull()
               && QTest::qWaitFor([&] { return !masked(); }, kStartTimeoutMs) && m_device.waitForDeviceOpened(app);
    };
    QVERIFY(unplug());
    const QImage maskedSilent = grabScreen();
    QVERIFY(plug());
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(grabScreen(), silent, kIn1Meter), 0, 5000);
    QVERIFY(setLevel(kLevelFull));
    QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), silent, kIn1Meter) > 100, 5000);
    // unplugged while the meter is up: it falls under the mask as for an input that stops
    QVERIFY(unplug());
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(grabScreen(), maskedSilent, kIn1Meter), 0, 5000);
    QVERIFY(plug());
    QVERIFY(setLevel(kLevelSilent));

    // the stream fader of "In 1" dragged down: its crosspoints at the device follow
    const QJsonObject before = crosspointsOf(m_device.deviceState(), 1, 0);
    QVERIFY(!before.isEmpty());
    pointer.drag(kIn1StreamFader, kIn1StreamFader + QPoint(0, kFaderDragPixels));
    QTRY_VERIFY_WITH_TIMEOUT(crosspointsOf(m_device.deviceState(), 1, 0) != before, 5000);

    // quitting saves the model's file with the new gain
    int exitCode = 1;
    QVERIFY(Fixture::quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    const QJsonObject in1 = readJson(ConfigManager::instance()->configPath(QStringLiteral("N6")))
                                .value("channels").toObject().value("In 1").toObject();
    QVERIFY(in1.contains("streamGain"));
    QVERIFY2(in1.value("streamGain").toInt(100) < 90, qPrintable(QString::number(in1.value("streamGain").toInt())));
    QCOMPARE(in1.value("chatGain").toInt(-1), 100);
}

QTEST_MAIN(TestMainWindowProcess)
#include "tst_mainwindowprocess.moc"
