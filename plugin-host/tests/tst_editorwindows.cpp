// Editor windows of the real host program under Xvfb: the test owns a real window that it hands
// to the host as owner, and reads the host's windows through the X server.
#include "appdatafolder.h"
#include "childprocess.h"
#include "hostlog.h"
#include "protocoltestclient.h"
#include "singleinstancelock.h"
#include "vsthostprotocol.h"
#include "vsteditorhostwidget.h"
#include "vstmanageisolated.h"
#include "testpaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace VstHostProtocol;

namespace {

// Waits for the host process and the X server, both slow in the sanitizer build and under load.
constexpr int kWaitMs = 10000;

const QString kPlugins = TestPaths::binFile("vst-plugins");
QString plugin(const char *name) { return kPlugins + "/" + QLatin1String(name) + ".dll"; }

QByteArray hostLog()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// When the host's server took request `id` of SetParentWindow, in ms of its log's clock; -1 if not yet.
qint64 receivedAt(const QByteArray &log, int id)
{
    const QRegularExpression line(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d)\\t\\[VstHostServer\\] SetParentWindow requestId= %1 ")
                                      .arg(id),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(log));
    if (!match.hasMatch())
        return -1;
    return ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60 + match.captured(3).toLongLong()) * 1000
           + match.captured(4).toLongLong();
}

QString callLogPath() { return QDir(AppDataFolder::path()).filePath(QStringLiteral("calls.log")); }

QStringList calls()
{
    QFile file(callLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray parentWindow(qint64 window, const QString &path)
{
    ParentWindowPayload payload;
    payload.windowId = window;
    payload.vstFilePath = path;
    return payload.encode();
}

QSize sizeOf(const IpcEnvelope &envelope)
{
    const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
    return QSize(info.width, info.height);
}

xcb_connection_t *x11()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

template<typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T *raw)
{
    return {raw, &std::free};
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
}

xcb_atom_t atom(const char *name)
{
    auto reply = owned(xcb_intern_atom_reply(x11(), xcb_intern_atom(x11(), false, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QList<xcb_atom_t> atomsOf(xcb_window_t window, xcb_atom_t property)
{
    auto reply = owned(xcb_get_property_reply(
        x11(), xcb_get_property(x11(), false, window, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    QList<xcb_atom_t> atoms;
    if (reply && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            atoms << values[i];
    }
    return atoms;
}

xcb_window_t transientFor(xcb_window_t window)
{
    auto reply = owned(xcb_get_property_reply(
        x11(), xcb_get_property(x11(), false, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

bool isMapped(xcb_window_t window)
{
    auto reply = owned(xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QRect rectOf(xcb_window_t window)
{
    auto box = owned(xcb_get_geometry_reply(x11(), xcb_get_geometry(x11(), window), nullptr));
    auto origin = owned(xcb_translate_coordinates_reply(
        x11(), xcb_translate_coordinates(x11(), window, rootWindow(), 0, 0), nullptr));
    if (!box || !origin)
        return QRect();
    return QRect(origin->dst_x, origin->dst_y, box->width, box->height);
}

// The window another process made as owned by this one.
xcb_window_t windowOwnedBy(xcb_window_t owner)
{
    auto tree = owned(xcb_query_tree_reply(x11(), xcb_query_tree(x11(), rootWindow()), nullptr));
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (transientFor(children[i]) == owner)
            return children[i];
    }
    return 0;
}

// The mapped descendants, on the screen.
QList<QRect> mappedInside(xcb_window_t window)
{
    QList<QRect> found;
    auto tree = owned(xcb_query_tree_reply(x11(), xcb_query_tree(x11(), window), nullptr));
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (isMapped(children[i]))
            found << rectOf(children[i]);
        found << mappedInside(children[i]);
    }
    return found;
}

bool hasEditorOfSize(xcb_window_t window, const QSize &size)
{
    const QList<QRect> inside = mappedInside(window);
    return std::any_of(inside.begin(), inside.end(), [&](const QRect &r) { return r.size() == size; });
}

// Whether another process holds the editor lock of this owner and plug-in.
bool editorLockHeldElsewhere(const QString &path, qint64 owner)
{
    SingleInstanceLock probe(QLatin1String(VstManageIsolated::kLockPrefix) + VstManageIsolated::editorLockKey(path, owner));
    return probe.tryLock() == SingleInstanceLock::State::HeldElsewhere;
}

struct Host {
    ChildProcess process;
    TestClient client;
};

int g_round = 0;

bool startHost(Host &host, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QStringLiteral("VELMORIX_VSTHOST_CALL_LOG"), callLogPath());
    const QString name = QStringLiteral("VstHost_%1_e%2").arg(QCoreApplication::applicationPid()).arg(++g_round);
    const int ready = hostLog().count("Ready and waiting for connections");
    if (!host.process.start(TestPaths::binFile("PluginHostProcess"), {name, QString::number(QCoreApplication::applicationPid())}, environment))
        return false;
    for (int i = 0; i < 200 && hostLog().count("Ready and waiting for connections") == ready; ++i)
        QTest::qWait(25);
    return host.client.connectTo(name);
}

class OwnerWindow : public QWidget
{
public:
    explicit OwnerWindow(const QRect &geometry)
    {
        setWindowTitle(QStringLiteral("Owner"));
        setGeometry(geometry);
        show();
    }
    qint64 id() { return qint64(winId()); }
};

class TstEditorWindows : public QObject
{
    Q_OBJECT
private slots:
    void init() { QDir(AppDataFolder::path()).removeRecursively(); QDir().mkpath(AppDataFolder::path()); }
    // on a failure, what the host did: a failure that depends on the machine's load may not repeat
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "host log:\n" << hostLog() << "\ncalls:\n" << calls().join('\n');
    }

    // Gain's editor opens in a window owned by ours, centred over it and sized from the editor;
    // the repeat within the debounce window is ignored, a later one only brings it to the front.
    void openOwnedCentredAndSized()
    {
        OwnerWindow owner(QRect(300, 200, 800, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QVERIFY(startHost(host));
        host.client.send(SetParentWindow, 10, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(EditorSizeChanged) > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("VST window opened for"), kWaitMs);
        const int opens = calls().filter(QStringLiteral("openEditor")).size();

        // The window is counted from when the host took the first request. How long the open
        // took and when the repeat arrives depend on the machine's load: the host's own log
        // times say which answer was due (a repeat while the open still runs is dropped too).
        QTest::qWait(200);
        host.client.send(SetParentWindow, 11, parentWindow(owner.id(), plugin("Gain")));
        const QByteArray debounced("ignore duplicate request in debounce window");
        const QByteArray stillOpening("skip while same path is opening");
        const QByteArray alreadyOpen("editor already open, skip duplicate openEditor");
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains(debounced) || hostLog().contains(stillOpening)
                                     || hostLog().contains(alreadyOpen),
                                 kWaitMs);
        const QByteArray log = hostLog();
        const qint64 first = receivedAt(log, 10);
        const qint64 apart = receivedAt(log, 11) - first;
        QVERIFY(first >= 0 && apart >= 0);
        if (apart < VstManageIsolated::kDebounceMs - 300)
            QVERIFY2(log.contains(debounced) || log.contains(stillOpening), qPrintable(QString::number(apart)));
        else if (apart > VstManageIsolated::kDebounceMs + 300)
            QVERIFY2(log.contains(alreadyOpen), qPrintable(QString::number(apart)));
        QCOMPARE(calls().filter(QStringLiteral("openEditor")).size(), opens);

        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOwnedBy(xcb_window_t(owner.id()))) != 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(window), kWaitMs);

        // Gain's 400 x 300 px at scale 1: a window of 424 x 360 centred over the owner
        const QRect placed = rectOf(window);
        QCOMPARE(placed.size(), QSize(424, 360));
        QCOMPARE(placed.topLeft(), QPoint(300 + 400 - 212, 200 + 300 - 180));
        QVERIFY(atomsOf(window, atom("_NET_WM_STATE")).contains(atom("_NET_WM_STATE_SKIP_TASKBAR")));
        QVERIFY(hasEditorOfSize(window, QSize(400, 300)));
        // the container's size in px: 424 x (360 - 36), inside the frame's 2 px border
        QTRY_COMPARE_WITH_TIMEOUT(sizeOf(host.client.ofType(EditorSizeChanged).last()), QSize(420, 320), kWaitMs);
        QVERIFY(editorLockHeldElsewhere(plugin("Gain"), owner.id()));

        // past the window: the window only comes to the front
        const int fronts = hostLog().count(alreadyOpen);
        QTest::qWait(VstManageIsolated::kDebounceMs + 100);
        host.client.send(SetParentWindow, 12, parentWindow(owner.id(), plugin("Gain")));
        QTRY_COMPARE_WITH_TIMEOUT(hostLog().count(alreadyOpen), fronts + 1, kWaitMs);
        QCOMPARE(calls().filter(QStringLiteral("openEditor")).size(), opens);
        QVERIFY(isMapped(window));
    }

    // A then B in one host: A's parameters saved, A's editor closed, B's open with B's lock.
    void switchingPlugins()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QVERIFY(startHost(host));
        // presets are kept per device: a device name that no audio device has
        AudioDevicesPayload devices;
        devices.inputDeviceName = QStringLiteral("Nowhere");
        devices.outputDeviceName = QStringLiteral("Nowhere");
        devices.channelName = QStringLiteral("in1");
        devices.deviceType = QStringLiteral("N6");
        host.client.send(SetAudioDevices, 1, devices.encode());
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("[VstParameterPreset] Device name changed"), 10000);
        host.client.send(SetParentWindow, 1, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(EditorSizeChanged) > 0, 10000);
        host.client.send(SetParentWindow, 2, parentWindow(owner.id(), plugin("Offset")));
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("VST window opened for: \"" + plugin("Offset").toUtf8()), 10000);
        QVERIFY(hostLog().contains("VST window closed for plugin:  \"" + plugin("Gain").toUtf8()));
        QVERIFY(editorLockHeldElsewhere(plugin("Offset"), owner.id()));
        QVERIFY(!editorLockHeldElsewhere(plugin("Gain"), owner.id()));
        // Gain's values in the preset file of the host
        QFile presets(QDir(AppDataFolder::path()).filePath(QStringLiteral("vst/Nowhere/presets.json")));
        QVERIFY(presets.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(presets.readAll()).object().value(QStringLiteral("presets")).toObject().contains(plugin("Gain")));
        const QStringList log = calls();
        const int closeA = log.indexOf(QRegularExpression(QStringLiteral("closeEditor\t\\d+\t") + QRegularExpression::escape(plugin("Gain")) + ".*"));
        const int openB = log.indexOf(QRegularExpression(QStringLiteral("openEditor\t\\d+\t") + QRegularExpression::escape(plugin("Offset")) + ".*"));
        QVERIFY(closeA >= 0 && openB > closeA);
    }

    // A second host asking for the same plug-in with the same owner is refused until the first crashes.
    void secondHostAndTheLock()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        OwnerWindow otherOwner(QRect(1000, 100, 600, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QVERIFY(QTest::qWaitForWindowExposed(&otherOwner));
        Host first;
        Host second;
        QVERIFY(startHost(first));
        QVERIFY(startHost(second));
        first.client.send(SetParentWindow, 1, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(first.client.count(EditorSizeChanged) > 0, 10000);

        second.client.send(SetParentWindow, 1, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("editor lock occupied by another process"), kWaitMs);
        QTest::qWait(300);
        QCOMPARE(second.client.count(EditorSizeChanged), 0);

        QTest::qWait(VstManageIsolated::kDebounceMs + 100); // a refused request counts for the debounce
        second.client.send(SetParentWindow, 2, parentWindow(otherOwner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(second.client.count(EditorSizeChanged) > 0, 10000);
        second.client.send(SetParentWindow, 3, parentWindow(owner.id(), plugin("Offset")));
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("VST window opened for: \"" + plugin("Offset").toUtf8()), 10000);

        first.process.signal(SIGSEGV);
        QTRY_VERIFY_WITH_TIMEOUT(!processGroupIsAlive(first.process.pid()), kWaitMs);
        QTest::qWait(VstManageIsolated::kDebounceMs + 100);
        const int sizes = second.client.count(EditorSizeChanged);
        second.client.send(SetParentWindow, 4, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(second.client.count(EditorSizeChanged) > sizes, 10000);
        QVERIFY(editorLockHeldElsewhere(plugin("Gain"), owner.id()));
    }

    // CloseEditor older than the latest open is ignored; 0 or newer closes. A window manager's
    // close also closes the editor, and the next open reuses the window.
    void closing()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QVERIFY(startHost(host));
        host.client.send(SetParentWindow, 20, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(EditorSizeChanged) > 0, 10000);
        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOwnedBy(xcb_window_t(owner.id()))) != 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(window), kWaitMs);

        host.client.send(CloseEditor, 19);
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Skip outdated close editor request."), kWaitMs);
        QVERIFY(isMapped(window));
        host.client.send(CloseEditor, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(window), kWaitMs);
        QVERIFY(!editorLockHeldElsewhere(plugin("Gain"), owner.id()));

        host.client.send(SetParentWindow, 21, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(window), 10000);
        // the window manager's close: WM_DELETE_WINDOW
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x11(), false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(x11());
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(window), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(calls().filter(QStringLiteral("closeEditor")).size(), 2, kWaitMs);
        QVERIFY(!editorLockHeldElsewhere(plugin("Gain"), owner.id()));
        QTest::qWait(100);
        host.client.send(SetParentWindow, 22, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(window), 10000);
        // Qt drops the owner hint when it maps the window; the host writes it back once the
        // window is exposed, a moment after the map
        QTRY_COMPARE_WITH_TIMEOUT(windowOwnedBy(xcb_window_t(owner.id())), window, kWaitMs);
    }

    // A plug-in without an editor: no size report, and the lock is let go.
    void pluginWithoutAnEditor()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QVERIFY(startHost(host));
        host.client.send(SetParentWindow, 1, parentWindow(owner.id(), plugin("NoParams")));
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Failed to open editor for plugin:"), 10000);
        QVERIFY(!editorLockHeldElsewhere(plugin("NoParams"), owner.id()));
        QTest::qWait(200);
        QCOMPARE(host.client.count(EditorSizeChanged), 0);
    }

    // At scale 2 a Gain editor that comes out at half its reported size is calibrated to it.
    void calibrationAtScaleTwo()
    {
        if (!qFuzzyCompare(qApp->devicePixelRatio(), 2.0))
            QSKIP("runs in tst_editorwindows_scale2 (QT_SCALE_FACTOR=2)");
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORIX_GAIN_EDITOR_FRACTION"), QStringLiteral("0.5"));
        QVERIFY(startHost(host, environment));
        host.client.send(SetParentWindow, 1, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(EditorSizeChanged) > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("runtimeSizeCalibrated"), 10000);
        const auto reported = [&] {
            const QList<IpcEnvelope> sizes = host.client.ofType(EditorSizeChanged);
            return std::any_of(sizes.begin(), sizes.end(), [](const IpcEnvelope &e) { return sizeOf(e) == QSize(200, 150); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(reported(), kWaitMs);
        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOwnedBy(xcb_window_t(owner.id()))) != 0, kWaitMs);
        // content 100 x 75 DIP: a window of 124 x 135 DIP, 248 x 270 px
        QTRY_COMPARE_WITH_TIMEOUT(rectOf(window).size(), QSize(248, 270), kWaitMs);
    }

    // Dragging the title bar moves the window (no window manager here to move it).
    void titleBarDragMovesTheWindow()
    {
        VstEditorHostWidget window;
        window.move(200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();
        auto *titleBar = window.findChild<QWidget *>(QStringLiteral("titleBar"));
        QVERIFY(titleBar);
        QTest::mousePress(titleBar, Qt::LeftButton, {}, QPoint(50, 18));
        QVERIFY(window.isDragging());
        QTest::mouseMove(titleBar, QPoint(150, 68));
        QTest::mouseRelease(titleBar, Qt::LeftButton, {}, QPoint(150, 68));
        QVERIFY(!window.isDragging());
        QTRY_COMPARE_WITH_TIMEOUT(window.pos(), start + QPoint(100, 50), kWaitMs);
    }

    // OpenEditor opens without the lock; a plug-in the worker loaded is not loaded again.
    void openEditorAndTheWorkersHandles()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QVERIFY(startHost(host));
        // the worker loads Gain for the chain and tells the editor manager its handle
        VstStateListPayload list;
        list.seq = 1;
        list.list = {{plugin("Gain"), 0}};
        host.client.send(VstStateList, 1, list.encode());
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(PluginState) > 0, 10000);
        host.client.send(SetParentWindow, 2, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(EditorSizeChanged) > 0, 10000);
        QCOMPARE(calls().filter(QRegularExpression(QStringLiteral("^loadPlugin"))).size(), 1);
        // the window is found while it is shown and owned: Qt drops the owner hint as it maps
        // the window and the host writes it back a moment later, so "no owned window" may be
        // only that moment
        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOwnedBy(xcb_window_t(owner.id()))) != 0 && isMapped(window), kWaitMs);
        host.client.send(CloseEditor, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(window), kWaitMs);

        VstInfoPayload info;
        info.vstFilePath = plugin("Offset");
        info.vstName = QStringLiteral("Offset by name");
        host.client.send(OpenEditor, 3, info.encode());
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("openVstEditorView: openEditor result = true"), 10000);
        QVERIFY(!editorLockHeldElsewhere(plugin("Offset"), owner.id()));
    }

    // ResetToCleanState closes the shown editor before the worker unloads its plug-in.
    void resetClosesBeforeUnloading()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QVERIFY(startHost(host));
        host.client.send(SetParentWindow, 30, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(EditorSizeChanged) > 0, 10000);
        host.client.send(ResetToCleanState, 31);
        QTRY_VERIFY_WITH_TIMEOUT(calls().filter(QStringLiteral("unloadPlugin")).size() > 0, 10000);
        const QStringList log = calls();
        const QString handle = log.filter(QRegularExpression(QStringLiteral("^openEditor"))).first().section('\t', 1, 1);
        const int closed = log.indexOf(QRegularExpression(QStringLiteral("closeEditor\t") + handle + "\t.*"));
        const int unloaded = log.indexOf(QRegularExpression(QStringLiteral("unloadPlugin\t") + handle + "\t.*"));
        QVERIFY2(closed >= 0 && unloaded > closed, qPrintable(log.join('\n')));
        QVERIFY(!editorLockHeldElsewhere(plugin("Gain"), owner.id()));
        // latestOpenRequestId is 0 again: a close with a low id is not outdated
        host.client.send(CloseEditor, 1);
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().count("closeVstEditorView: closeEditor is curVstId") >= 2, kWaitMs);
        QVERIFY(!hostLog().contains("Skip outdated close editor request."));
        // the handle table is empty: the next open loads the plug-in again
        host.client.send(SetParentWindow, 32, parentWindow(owner.id(), plugin("Gain")));
        QTRY_VERIFY_WITH_TIMEOUT(calls().filter(QRegularExpression(QStringLiteral("^loadPlugin"))).size() == 2, 10000);
    }

    // An editor that blocks while it opens blocks the host's main thread, heartbeat included.
    void hangingEditorBlocksTheMainThread()
    {
        OwnerWindow owner(QRect(100, 100, 900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Host host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORIX_HANGING_EDITOR_MS"), QStringLiteral("7000"));
        QVERIFY(startHost(host, environment));
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(Heartbeat) > 0, 10000);
        host.client.send(SetParentWindow, 1, parentWindow(owner.id(), plugin("HangingEditor")));
        QTRY_VERIFY_WITH_TIMEOUT(calls().filter(QStringLiteral("openEditor")).size() == 1, 10000);
        const qint64 blockedAt = host.client.clock.elapsed();
        const int beats = host.client.count(Heartbeat);
        QTest::qWait(3500); // more than one heartbeat interval
        QCOMPARE(host.client.count(Heartbeat), beats);
        host.client.send(Ping, 77);
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(Pong) == 1, 15000);
        QVERIFY(host.client.clock.elapsed() - blockedAt > 3500);
        QTRY_VERIFY_WITH_TIMEOUT(host.client.count(Heartbeat) > beats, 10000);
    }
};

} // namespace

QTEST_MAIN(TstEditorWindows)
#include "tst_editorwindows.moc"
