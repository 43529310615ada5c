// The running program's window under Xvfb, read from the screen and worked with the X test
// extension's pointer, against a simulated device daemon of the test's own: levels set at the
// device move the meters, unplugging shows the device mask and plugging back lifts it, and a
// fader dragged in the window reaches the device's crosspoint and the model's saved file.
#include "configmanager.h"
#include "mainprocessfixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

// The pointer of the X server, moved and pressed as a user's would be.
class Pointer
{
public:
    Pointer() : m_display(XOpenDisplay(nullptr)) {}
    ~Pointer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Pointer(const Pointer &) = delete;
    Pointer &operator=(const Pointer &) = delete;

    bool usable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }

    void drag(QPoint from, QPoint to, int steps = 12)
    {
        move(from);
        button(true);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        button(false);
    }

private:
    void move(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }

    Display *m_display;
};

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
    Pointer pointer;
    QVERIFY(pointer.usable());
    ChildProcess app;
    QVERIFY(setLevel(kLevelSilent));
    QVERIFY(app.start(program(), {}, m_device.env));
    QVERIFY(m_device.waitForDeviceOpened(app));
    // the first frame, without the device mask
    QTRY_VERIFY_WITH_TIMEOUT(screen().pixelColor(kIn1StreamFader) != QColor(Qt::black), kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(screen().pixelColor(kMaskBoxPoint) != kMaskBoxColour, kStartTimeoutMs);
    QTest::qWait(500);
    const QImage silent = screen();

    // levels from the device light the strip's meter; silence lets it fall back
    QVERIFY(setLevel(kLevelFull));
    QTRY_VERIFY_WITH_TIMEOUT(differingPixels(screen(), silent, kIn1Meter) > 100, 5000);
    QVERIFY(setLevel(kLevelSilent));
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(screen(), silent, kIn1Meter), 0, 5000);

    // unplugged: the device mask with its box; plugged back: the strips, whose meters move again
    QVERIFY(!m_device.control({QStringLiteral("unplug")}).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(screen().pixelColor(kMaskBoxPoint), kMaskBoxColour, kStartTimeoutMs);
    QVERIFY(!m_device.control({QStringLiteral("plug"), QStringLiteral("n6")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(screen().pixelColor(kMaskBoxPoint) != kMaskBoxColour, kStartTimeoutMs);
    QVERIFY(m_device.waitForDeviceOpened(app));
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(screen(), silent, kIn1Meter), 0, 5000);
    QVERIFY(setLevel(kLevelFull));
    QTRY_VERIFY_WITH_TIMEOUT(differingPixels(screen(), silent, kIn1Meter) > 100, 5000);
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
