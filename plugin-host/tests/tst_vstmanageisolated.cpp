// The editor manager with a fake plug-in library and fake native windows (offscreen): the size
// arithmetic, placement, offsets, calibration, the request rules and the worker's queries.
#include "appdatafolder.h"
#include "fakenativewindows.h"
#include "vsteditoraccess.h"
#include "vsteditorhostwidget.h"
#include "vstmanageisolated.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QCryptographicHash>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Id of the pretend owner window. Fixture registers a rectangle and a scale under it, so requests
// that pass this id find an owner to be placed over and scaled by.
constexpr NativeWindows::WindowId kOwner = 0x4200001;

// Plug-ins by path: a handle per loaded file, an editor of a given size, and a descendant that the
// "editor" makes inside the container when it opens.
class FakeEditors : public VstEditorAccess
{
public:
    explicit FakeEditors(FakeNativeWindows &windows)
        : m_windows(windows)
    {
    }

    // Physical pixels, reported for any handle. The manager divides it by the owner's scale, so
    // 800 x 600 at 1.5 becomes 533 x 400 DIP.
    QSize editorSize{800, 600};
    // When false, openEditor still logs the call but registers no container window and reports
    // failure.
    bool openSucceeds = true;
    QSize hostClientPx;   // the container's inside once the editor is in it (empty: not registered)
    QRect embeddedEditor; // the editor's own window in it
    // Log of the calls in the order they arrive. Tests compare the texts and their positions, so
    // changing a format string here changes what requestRules has to search for.
    QStringList calls;
    QHash<QString, qint64> handles;

    qint64 loadPlugin(const QString &path) override
    {
        calls << QStringLiteral("loadPlugin ") + path;
        if (path.contains(QLatin1String("missing")))
            return 0;
        // Handles count up from 1 in load order, so tests can name them in advance: the first
        // plug-in is 1, the second 2. Loading a known path again would give it a new number, so a
        // test that still sees the old handle also shows that the path was not loaded twice.
        const qint64 handle = handles.size() + 1;
        handles.insert(path, handle);
        return handle;
    }
    void getEditorSize(qint64, quintptr, int *width, int *height) override
    {
        *width = editorSize.width();
        *height = editorSize.height();
    }
    bool openEditor(qint64 handle, quintptr parentWindow, int x, int y) override
    {
        calls << QStringLiteral("openEditor %1 at %2,%3").arg(handle).arg(x).arg(y);
        lastEmbed = parentWindow;
        // A default QSize is -1 x -1 and not valid, so without an explicit hostClientPx the
        // container stays unknown to the fake windows. The entry is made during the open call, so
        // the manager can measure the container and the editor in it only once openEditor has
        // returned.
        if (openSucceeds && hostClientPx.isValid()) {
            FakeNativeWindows::Window embed;
            embed.rect = QRect(QPoint(0, 0), hostClientPx);
            embed.descendants = {embeddedEditor};
            embed.scale = 0.0;
            m_windows.windows.insert(parentWindow, embed);
        }
        return openSucceeds;
    }
    void resizeEditor(qint64 handle, int width, int height) override
    {
        calls << QStringLiteral("resizeEditor %1 %2x%3").arg(handle).arg(width).arg(height);
    }
    void closeEditor(qint64 handle) override { calls << QStringLiteral("closeEditor %1").arg(handle); }

    quintptr lastEmbed = 0;

private:
    FakeNativeWindows &m_windows;
};

// One manager wired to both fakes. Member order matters: editors keeps a reference to windows, and
// the manager gets pointers to both, so they must be built before it. Destruction runs in reverse,
// which keeps both fakes alive while the manager is torn down.
struct Fixture {
    FakeNativeWindows windows;
    FakeEditors editors{windows};
    VstManageIsolated manager{&editors, &windows};

    explicit Fixture(double ownerScale = 1.0)
    {
        // The owner covers 1200 x 800 px from (100, 100). windowOwnedAndPlaced repeats this
        // rectangle when it works out the expected position, so the two must change together.
        FakeNativeWindows::Window owner;
        owner.rect = QRect(100, 100, 1200, 800);
        owner.scale = ownerScale;
        windows.windows.insert(kOwner, owner);
    }
};

// Builds an absolute path in the temp folder without creating a file, which is enough because the
// fake library looks only at the text. The base name matters: it turns up as the window title.
QString pluginPath(const char *name)
{
    return QDir::temp().filePath(QLatin1String(name) + QLatin1String(".dll"));
}

class TstVstManageIsolated : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and before each data row, so nothing that an
    // earlier row left in the data folder can influence the next one.
    void init() { QDir(AppDataFolder::path()).removeRecursively(); }

    void unitConversion_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("px");
        QTest::addColumn<int>("dip");
        QTest::newRow("800 at 1.5") << 800 << 1.5 << 1200 << 533;
        QTest::newRow("600 at 1.5") << 600 << 1.5 << 900 << 400;
        QTest::newRow("half rounds away from zero") << 5 << 1.25 << 6 << 4;
        // A scale of zero or less is treated as 1, which also keeps pxToDip from dividing by zero:
        // 7 stays 7 both ways.
        QTest::newRow("no scale counts as 1") << 7 << 0.0 << 7 << 7;
        QTest::newRow("negative scale counts as 1") << 7 << -2.0 << 7 << 7;
        QTest::newRow("zero stays") << 0 << 2.0 << 0 << 0;
        // Values of zero or less pass through unscaled: -3 at 2.0 stays -3 and does not become -6.
        QTest::newRow("negative stays") << -3 << 2.0 << -3 << -3;
        // A positive size must not vanish through rounding: 1 / 4.0 is 0.25, which would round to
        // 0 but is raised to 1.
        QTest::newRow("at least one") << 1 << 4.0 << 4 << 1;
    }
    void unitConversion()
    {
        QFETCH(int, value);
        QFETCH(double, scale);
        QFETCH(int, px);
        QFETCH(int, dip);
        QCOMPARE(VstManageIsolated::dipToPx(value, scale), px);
        QCOMPARE(VstManageIsolated::pxToDip(value, scale), dip);
    }

    void editorOffset_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("embedPx");
        QTest::addColumn<QSize>("editorPx");
        QTest::addColumn<QPoint>("offset");
        // The base offset is 10 DIP turned into pixels: 10 x 1.25 = 12.5, rounded to 13. The
        // invalid container size of -1 x -1 adds nothing to it.
        QTest::newRow("1.25 gives 13") << 1.25 << QSize(-1, -1) << QSize(0, 0) << QPoint(13, 13);
        QTest::newRow("1.0 gives 10") << 1.0 << QSize(-1, -1) << QSize(0, 0) << QPoint(10, 10);
        // Half of the spare room centres the editor: (424 - 400) / 2 = 12 and (324 - 300) / 2 =
        // 12, each added to the base of 10.
        QTest::newRow("larger container adds half the difference")
            << 1.0 << QSize(424, 324) << QSize(400, 300) << QPoint(22, 22);
        // Each axis is worked out alone. The base is 20 at scale 2; across, 5 / 2 is cut to 2 and
        // gives 22, down, 10 / 2 = 5 gives 25.
        QTest::newRow("odd difference truncates") << 2.0 << QSize(405, 300) << QSize(400, 290) << QPoint(22, 25);
        QTest::newRow("smaller container adds nothing") << 1.0 << QSize(300, 200) << QSize(400, 300) << QPoint(10, 10);
    }
    void editorOffset()
    {
        QFETCH(double, scale);
        QFETCH(QSize, embedPx);
        QFETCH(QSize, editorPx);
        QFETCH(QPoint, offset);
        QCOMPARE(VstManageIsolated::editorOffset(scale, embedPx, editorPx), offset);
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("position");
        // Half the difference in size is added to the owner's corner: 100 + (1200 - 424) / 2 = 488
        // and 100 + (800 - 360) / 2 = 320.
        QTest::newRow("centred over the owner") << QRect(100, 100, 1200, 800) << QSize(424, 360) << QSize(1920, 1080)
                                                << QPoint(488, 320);
        // Centring would give (1688, 870). The window is pulled back so that it ends at the screen
        // edge: 1920 - 424 = 1496 and 1080 - 360 = 720.
        QTest::newRow("owner near the right and bottom edges")
            << QRect(1700, 900, 400, 300) << QSize(424, 360) << QSize(1920, 1080) << QPoint(1496, 720);
        QTest::newRow("owner off the left and top edges")
            << QRect(-500, -400, 400, 300) << QSize(424, 360) << QSize(1920, 1080) << QPoint(0, 0);
        // The zero limit has to win over the right and bottom limits. Here those are 640 - 1000 =
        // -360 and 480 - 700 = -220; if they were applied last, the top left corner of the window
        // would lie off the screen.
        QTest::newRow("screen smaller than the window")
            << QRect(0, 0, 800, 600) << QSize(1000, 700) << QSize(640, 480) << QPoint(0, 0);
    }
    void placement()
    {
        QFETCH(QRect, owner);
        QFETCH(QSize, window);
        QFETCH(QSize, screen);
        QFETCH(QPoint, position);
        QCOMPARE(VstManageIsolated::placementOver(owner, window, screen), position);
    }

    // The close button's pictures are in the program and show something.
    void closeButtonArtwork_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("normal") << QStringLiteral(":/res/popup_close.png");
        QTest::newRow("hover") << QStringLiteral(":/res/popup_close_hover.png");
    }
    void closeButtonArtwork()
    {
        QFETCH(QString, file);
        const QImage image(file);
        // A null image means that the resource is not linked into the program or cannot be
        // decoded.
        QVERIFY(!image.isNull());
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        // Loading alone would also succeed for a fully transparent picture, so some clearly opaque
        // pixels are required as well.
        QVERIFY(opaque > 20);
    }

    void lockKeyComparesTheLowerCasedAbsolutePath()
    {
        // The key is the owner id in hex without a prefix, an underscore, and the SHA-1 of the
        // cleaned, lower-cased path. Different spellings of one file under one owner therefore
        // share a key, while the same file under another owner gets its own.
        const QString key = VstManageIsolated::editorLockKey(QStringLiteral("/Plugins/Gain.DLL"), 0xABC00);
        QCOMPARE(key, QStringLiteral("abc00_") + QString::fromLatin1(
                          QCryptographicHash::hash("/plugins/gain.dll", QCryptographicHash::Sha1).toHex()));
        QCOMPARE(VstManageIsolated::editorLockKey(QStringLiteral("/plugins/x/../gain.dll"), 0xABC00), key);
        QVERIFY(VstManageIsolated::editorLockKey(QStringLiteral("/plugins/gain.dll"), 0xABC01) != key);
        // A relative path is resolved against the current directory before hashing, so both
        // spellings end in the same key.
        QCOMPARE(VstManageIsolated::editorLockKey(QDir::current().relativeFilePath(QStringLiteral("/a/b.dll")), 1),
                 VstManageIsolated::editorLockKey(QStringLiteral("/a/b.dll"), 1));
    }

    // 800 x 600 px at 1.5: content 533 x 400 DIP, a window of 557 x 460.
    void editorSizeGivesTheWindowSize_data()
    {
        QTest::addColumn<QSize>("editorPx");
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("800 x 600 at 1.5") << QSize(800, 600) << QSize(557, 460);
        QTest::newRow("0 x 0 leaves the size") << QSize(0, 0)
                                               << QSize(VstEditorHostWidget::kDefaultWidth, VstEditorHostWidget::kDefaultHeight);
    }
    void editorSizeGivesTheWindowSize()
    {
        QFETCH(QSize, editorPx);
        QFETCH(QSize, windowSize);
        Fixture f(1.5);
        f.editors.editorSize = editorPx;
        // Attached before the request because the size is reported while setParentHWND runs.
        QSignalSpy sizes(&f.manager, &VstManageIsolated::editorSizeChanged);
        f.manager.setParentHWND(1, pluginPath("gain"), kOwner);
        QVERIFY(f.manager.editorWindow());
        QCOMPARE(f.manager.editorWindow()->size(), windowSize);
        QVERIFY(f.manager.editorWindow()->isVisible());
        QCOMPARE(f.manager.editorWindow()->titleLabel()->text(), QStringLiteral("gain"));
        QVERIFY(!sizes.isEmpty());
        // The signal carries physical pixels while the widget measures in DIP, so the container's
        // size is converted with the owner's scale before comparing.
        const QSize embed = f.manager.editorWindow()->embedContainer()->size();
        QCOMPARE(sizes.last().at(0).toInt(), VstManageIsolated::dipToPx(embed.width(), 1.5));
        QCOMPARE(sizes.last().at(1).toInt(), VstManageIsolated::dipToPx(embed.height(), 1.5));
        QVERIFY(f.manager.isVstWindowOpen(pluginPath("gain")));
        QCOMPARE(f.manager.getVstHandle(pluginPath("gain")), 1);
    }

    // An editor that came out smaller than its container by about the scale shrinks the window.
    void runtimeCalibration_data()
    {
        QTest::addColumn<QSize>("hostPx");
        QTest::addColumn<QRect>("embedded");
        QTest::addColumn<bool>("calibrated");
        // 448 / 224 and 348 / 174 are both 2.0, equal to the owner's scale, so the editor's real
        // size is taken over. The window becomes 224 / 2 + 24 = 136 wide and 174 / 2 + 60 = 147
        // high.
        QTest::newRow("ratio 2.0 at scale 2") << QSize(448, 348) << QRect(24, 24, 224, 174) << true;
        // 448 / 345 is about 1.3, too far below the scale of 2, so the size first asked for stays:
        // 400 x 300 px is 200 x 150 DIP, a window of 224 x 210.
        QTest::newRow("ratio 1.3") << QSize(448, 348) << QRect(0, 0, 345, 268) << false;
        QTest::newRow("ratio 3.0, too far from the scale") << QSize(450, 360) << QRect(0, 0, 150, 120) << false;
        QTest::newRow("no editor window in the container") << QSize(448, 348) << QRect() << false;
    }
    void runtimeCalibration()
    {
        QFETCH(QSize, hostPx);
        QFETCH(QRect, embedded);
        QFETCH(bool, calibrated);
        Fixture f(2.0);
        f.editors.editorSize = QSize(400, 300);
        f.editors.hostClientPx = hostPx;
        f.editors.embeddedEditor = embedded;
        QSignalSpy sizes(&f.manager, &VstManageIsolated::editorSizeChanged);
        f.manager.setParentHWND(1, pluginPath("gain"), kOwner);
        QVERIFY(f.manager.isVstWindowOpen(pluginPath("gain")));
        // Searches all reports, since opening may send the uncalibrated size as well. For the row
        // without an editor window this looks for 0 x 0, which must not be reported.
        const bool reported = std::any_of(sizes.begin(), sizes.end(), [&](const QList<QVariant> &s) {
            return s.at(0).toInt() == embedded.width() && s.at(1).toInt() == embedded.height();
        });
        QCOMPARE(reported, calibrated);
        if (calibrated) {
            QCOMPARE(f.manager.editorWindow()->size(),
                     QSize(embedded.width() / 2 + 24, embedded.height() / 2 + 60));
        } else {
            QCOMPARE(f.manager.editorWindow()->size(), QSize(200 + 24, 150 + 60));
        }
    }

    // Owner, taskbar entry and application id of the window, placed over the owner.
    void windowOwnedAndPlaced_data()
    {
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<QString>("copiedId");
        // An owner without an application id leaves nothing to copy, so a fixed id is expected
        // instead.
        QTest::newRow("owner without an id") << QString() << QStringLiteral("com.kavro.velmorix2x2");
        QTest::newRow("owner's own id") << QStringLiteral("com.example.owner") << QStringLiteral("com.example.owner");
    }
    void windowOwnedAndPlaced()
    {
        QFETCH(QString, ownerId);
        QFETCH(QString, copiedId);
        Fixture f;
        f.windows.windows[kOwner].applicationId = ownerId;
        f.editors.editorSize = QSize(400, 300);
        f.manager.setParentHWND(1, pluginPath("a"), kOwner);
        // from now on the editor window is a live native window too
        const auto window = NativeWindows::WindowId(f.manager.editorWindow()->winId());
        f.windows.windows.insert(window, FakeNativeWindows::Window{});
        // The first request created the widget, but its id was not yet among the fake windows. A
        // second request, for another plug-in so that it does not count as a repeat, reuses the
        // widget and now leaves its owner, taskbar state and id in the fake's entry.
        f.manager.setParentHWND(2, pluginPath("b"), kOwner);
        // This is a copy, so it must be taken after the second request.
        const FakeNativeWindows::Window placed = f.windows.windows.value(window);
        QCOMPARE(placed.owner, kOwner);
        QVERIFY(placed.hiddenFromTaskbar);
        QCOMPARE(placed.applicationId, copiedId);
        QCOMPARE(f.manager.editorWindow()->pos(), VstManageIsolated::placementOver(QRect(100, 100, 1200, 800), QSize(424, 360),
                                                                         f.windows.screen));
        QVERIFY(placed.raised > 0);
    }

    void requestRules()
    {
        Fixture f;
        f.editors.editorSize = QSize(400, 300);
        QSignalSpy added(&f.manager, &VstManageIsolated::addVstId);
        QSignalSpy closed(&f.manager, &VstManageIsolated::editorClosed);
        const QString a = pluginPath("a");
        const QString b = pluginPath("b");

        f.manager.setParentHWND(5, a, kOwner);
        QCOMPARE(added.count(), 1);
        QCOMPARE(f.manager.latestOpenRequestId(), 5u);
        QVERIFY(f.manager.holdsEditorLock());
        QCOMPARE(f.manager.lockKey(), VstManageIsolated::editorLockKey(a, kOwner));

        // a repeat within the debounce window changes nothing
        f.manager.setParentHWND(6, a, kOwner);
        QCOMPARE(f.manager.latestOpenRequestId(), 5u);

        // invalid requests
        f.manager.setParentHWND(7, QString(), kOwner);
        // An empty path or a zero owner is dropped before the request id is stored, so the latest
        // id stays 5 although 7 is newer.
        f.manager.setParentHWND(7, b, 0);
        QCOMPARE(f.manager.latestOpenRequestId(), 5u);

        // A then B: A closed and reported, B open with its own lock
        f.manager.setParentHWND(8, b, kOwner);
        QCOMPARE(closed.count(), 1);
        // The signal carries the handle of the closed plug-in; a was loaded first and has handle
        // 1.
        QCOMPARE(closed.at(0).at(0).value<qintptr>(), qintptr(1));
        QVERIFY(f.manager.isVstWindowOpen(b));
        QVERIFY(!f.manager.isVstWindowOpen(a));
        QCOMPARE(f.manager.lockKey(), VstManageIsolated::editorLockKey(b, kOwner));
        // The old editor must be closed before the new one opens. The expression has to match the
        // whole entry, hence the trailing wildcard for the offsets; if b had not been opened, the
        // search would give -1 and the check would fail.
        QVERIFY(f.editors.calls.indexOf(QStringLiteral("closeEditor 1")) < f.editors.calls.lastIndexOf(QRegularExpression(QStringLiteral("openEditor 2 .*"))));

        // outdated close ignored, newer one closes
        f.manager.closeVstEditorView(7);
        QVERIFY(f.manager.isVstWindowOpen(b));
        f.manager.closeVstEditorView(8);
        QVERIFY(!f.manager.isVstWindowOpen(b));
        QVERIFY(!f.manager.holdsEditorLock());
        QCOMPARE(closed.count(), 2);
        QVERIFY(!f.manager.editorWindow()->isVisible());
        // the handles stay known
        QCOMPARE(f.manager.getVstHandle(a), 1);
        QCOMPARE(f.manager.getVstHandle(b), 2);

        // the worker's table replaces ours; a removed plug-in is no longer the current one
        f.manager.setParentHWND(9, a, kOwner);
        QVERIFY(f.manager.isVstWindowOpen(a));
        // Removal goes by handle, not by path: 1 is the handle a got on its first load.
        f.manager.onRemoveVstPlugin(1);
        QVERIFY(!f.manager.isVstWindowOpen(a));
        f.manager.onUpdataVstIdHash({{b, 7}});
        // The new table holds only b, so a lookup of a gives 0, the answer for an unknown plug-in.
        QCOMPARE(f.manager.getVstHandle(a), 0);
        QCOMPARE(f.manager.getVstHandle(b), 7);

        f.manager.resetSessionState();
        QCOMPARE(f.manager.latestOpenRequestId(), 0u);
        QVERIFY(f.manager.vstIdHash().isEmpty());
        QVERIFY(!f.manager.holdsEditorLock());
        QCOMPARE(f.manager.getVstHandle(b), 0);
    }

    // The lock is taken for an open that then fails, so it must be given back. The host widget
    // exists but stays hidden, and no size is reported.
    void openFailureReleasesTheLock()
    {
        Fixture f;
        f.editors.openSucceeds = false;
        QSignalSpy sizes(&f.manager, &VstManageIsolated::editorSizeChanged);
        f.manager.setParentHWND(1, pluginPath("a"), kOwner);
        QVERIFY(!f.manager.holdsEditorLock());
        QVERIFY(!f.manager.isVstWindowOpen(pluginPath("a")));
        QVERIFY(!f.manager.editorWindow()->isVisible());
        QCOMPARE(f.manager.getVstHandle(pluginPath("a")), 1); // stays loaded
        QCOMPARE(sizes.count(), 0);
    }

    // Closing the window (as a window manager does) closes the editor and only hides the window.
    void windowCloseHidesAndIsReused()
    {
        Fixture f;
        f.manager.setParentHWND(1, pluginPath("a"), kOwner);
        // A QPointer turns null when its widget is deleted, so the later checks can tell a hidden
        // window from a destroyed one.
        QPointer<VstEditorHostWidget> window = f.manager.editorWindow();
        QVERIFY(window && window->isVisible());
        QSignalSpy closed(&f.manager, &VstManageIsolated::editorClosed);
        QVERIFY(!window->close()); // refused: only its manager hides it
        QCOMPARE(closed.count(), 1);
        QVERIFY(window && !window->isVisible());
        QVERIFY(!f.manager.holdsEditorLock());
        f.manager.setParentHWND(2, pluginPath("a"), kOwner);
        QCOMPARE(f.manager.editorWindow(), window.data());
        QVERIFY(window->isVisible());
    }

    // The worker's queries from another thread while the main thread opens and closes editors:
    // the handle of the open plug-in is never missing while it is reported open.
    void queriesFromAnotherThread()
    {
        Fixture f;
        // the window is not painted: Qt paints on threads of its own, which the sanitizer cannot
        // follow inside the library
        f.editors.openSucceeds = false;
        f.manager.setParentHWND(1000, pluginPath("c"), kOwner);
        f.manager.editorWindow()->setAttribute(Qt::WA_DontShowOnScreen);
        f.manager.editorWindow()->setUpdatesEnabled(false);
        f.editors.openSucceeds = true;
        const QString a = pluginPath("a");
        const QString b = pluginPath("b");
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::atomic<int> asked{0};
        // The worker only counts in atomics; the Qt Test checks are left to the main thread. It
        // asks whether the editor is open first and for the handle second, so a manager that
        // reported a plug-in open before its handle was known would be caught as torn.
        std::thread worker([&] {
            while (!stop.load()) {
                for (const QString &path : {a, b}) {
                    const bool open = f.manager.isVstWindowOpen(path);
                    const qint64 handle = f.manager.getVstHandle(path);
                    // handles are never taken back between these two questions here
                    if (open && handle <= 0)
                        torn.fetch_add(1);
                    asked.fetch_add(1);
                }
            }
        });
        // Even rounds open b and odd ones a, so the worker sees the current plug-in change while
        // it asks.
        for (int i = 0; i < 60; ++i) {
            f.manager.setParentHWND(2 * i + 1, (i % 2) ? a : b, kOwner);
            f.manager.closeVstEditorView(0);
        }
        stop = true;
        // Join before any check: a failing QVERIFY returns from the function, and destroying a
        // thread that is still joinable ends the program. It also keeps the worker from using the
        // manager after the fixture is gone.
        worker.join();
        // Without a single question asked, a torn count of zero would prove nothing.
        QVERIFY(asked.load() > 0);
        QCOMPARE(torn.load(), 0);
    }
};

} // namespace

// Creates the QApplication that the host widget needs, then runs the private slots as tests. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TstVstManageIsolated)
#include "tst_vstmanageisolated.moc"
