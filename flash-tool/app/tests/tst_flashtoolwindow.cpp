#include "appdatafolder.h"
#include "childprocess.h"
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "testpaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int kRunMs = 60000;
const char *const kWindowTitle = "Kavro_ZRX4 DFU";

QString statusFile()
{
    return AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
}

QByteArray statusText()
{
    QFile file(statusFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tool's windows on the test's X server, found by title and worked as a user would.
class XScreen
{
public:
    XScreen() : m_display(XOpenDisplay(nullptr)) {}
    ~XScreen()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    bool usable() const { return m_display != nullptr; }

    // a viewable top-level window with this title, or 0
    Window viewable(const char *title) const
    {
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (titleOf(children[i]) == QString::fromUtf8(title))
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    void pressReturn(Window window)
    {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        const KeyCode key = XKeysymToKeycode(m_display, XK_Return);
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        XFlush(m_display);
    }

    // what the window manager's close button sends
    void requestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

private:
    QString titleOf(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        QString title;
        const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        if (XGetWindowProperty(m_display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data)
                == Success
            && data) {
            title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
            XFree(data);
        }
        return title;
    }

    Display *m_display;
};

// The tool as a user meets it on a screen (a private X server): started without arguments, a
// box about an image it cannot open, and its window closed.
class TstFlashToolWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noArgumentsTenAttempts();
    void noArgumentsShowsTheWindowAndFlashesTheBuiltInImage();
    void imageThatCannotBeOpenedWhileHidden();

private:
    int control(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return DeviceTestSupport::runControl(m_socket, arguments, output);
    }
    bool startTool(ChildProcess &tool, const QStringList &arguments, const QString &timeScale = {});
    // the tool's output so far
    QByteArray output(ChildProcess &tool)
    {
        m_output += tool.process().readAll();
        return m_output;
    }

    QTemporaryDir m_dir;
    QString m_socket;
    QByteArray m_image;
    QByteArray m_output;
    std::unique_ptr<ChildProcess> m_daemon;
    XScreen m_screen;
};

} // namespace

void TstFlashToolWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_screen.usable());
    m_socket = DeviceTestSupport::tempPath(QStringLiteral("device.sock"));
    QVERIFY(QDir().mkpath(QFileInfo(statusFile()).path()));
    // the built-in image path is relative to the working folder
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("firmware")));
    m_image = FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {7, 8, 9});
    QFile file(m_dir.filePath(QStringLiteral("firmware/K5_MCU.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_image);
}

void TstFlashToolWindow::init()
{
    QFile::remove(statusFile());
    m_output.clear();
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));
}

void TstFlashToolWindow::cleanup()
{
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
}

bool TstFlashToolWindow::startTool(ChildProcess &tool, const QStringList &arguments, const QString &timeScale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORIX_DEVICE"), m_socket);
    environment.insert(QStringLiteral("VELMORIX_HID_BACKEND"), QStringLiteral("simulated"));
    if (!timeScale.isEmpty())
        environment.insert(QStringLiteral("VELMORIX_TEST_TIME_SCALE"), timeScale);
    tool.setChannelMode(QProcess::MergedChannels);
    tool.process().setWorkingDirectory(m_dir.path());
    return tool.start(TestPaths::binFile("KavroFirmwareUpdata"), arguments, environment);
}

// Without arguments the tool counts on a device in DFU mode: ten attempts 1000 ms apart.
void TstFlashToolWindow::noArgumentsTenAttempts()
{
    QCOMPARE(control({"unplug"}), 0);
    ChildProcess tool;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(startTool(tool, {}));
    QVERIFY(tool.waitForEnd(30000));
    QVERIFY(timer.elapsed() >= 9000);
    QCOMPARE(tool.process().exitCode(), 0);
    const QByteArray text = output(tool);
    QCOMPARE(text.count("USB连接重试第"), 9);
    QVERIFY2(text.contains("USB连接失败，已尝试 10 次"), text.constData());
    QCOMPARE(statusText(), QByteArray("success -1\r\n"));
}

// A device that arrives during the attempts is flashed with the built-in image; the window is
// shown, and closing it ends the tool with exit code 0.
void TstFlashToolWindow::noArgumentsShowsTheWindowAndFlashesTheBuiltInImage()
{
    QCOMPARE(control({"unplug"}), 0);
    ChildProcess tool;
    // the tool's waits at half (the attempts' spacing is the case above); the device comes after
    // the first attempt, with most of them left
    QVERIFY(startTool(tool, {}, QStringLiteral("0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(output(tool).contains("USB连接重试第 1 次"), 20000);
    QCOMPARE(control({"plug", "n6"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("success"), kRunMs);
    QVERIFY2(statusText().endsWith("100%\r\nsuccess 1\r\n"), statusText().right(40).constData());
    QByteArray log;
    QCOMPARE(control({"hid-log"}, &log), 0);
    QVERIFY(log.contains(" image " + m_image.toHex(' ')));

    Window window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = m_screen.viewable(kWindowTitle)) != 0, 10000);
    QVERIFY(tool.isRunning());
    m_screen.requestClose(window);
    QVERIFY(tool.waitForEnd(10000));
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
}

// The box comes while the window stays hidden; once it is answered, the run ends like one
// without records: exit code 0 and no line.
void TstFlashToolWindow::imageThatCannotBeOpenedWhileHidden()
{
    ChildProcess tool;
    QVERIFY(startTool(tool, {m_dir.filePath(QStringLiteral("missing.bin")), "--pid", "000e"}));
    Window box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = m_screen.viewable("Title")) != 0, 20000);
    QVERIFY(!m_screen.viewable(kWindowTitle));
    QTest::qWait(300);
    QVERIFY(tool.isRunning());
    m_screen.pressReturn(box);
    QVERIFY(tool.waitForEnd(10000));
    QCOMPARE(tool.process().exitCode(), 0);
    QVERIFY(QFile::exists(statusFile()));
    QCOMPARE(statusText(), QByteArray());
}

QTEST_MAIN(TstFlashToolWindow)
#include "tst_flashtoolwindow.moc"
