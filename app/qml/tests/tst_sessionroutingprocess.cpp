// Per-application routing end to end: the program as a user starts it, under a private Xvfb
// worked with the X test extension's pointer, with the real session service, a private audio
// server of the test's own (it changes the default output) and test players. The routing popups
// are opened from the channel strips and read back from the screen; what reached the audio
// server is read from the players.
#include "appdatafolder.h"
#include "configmanager.h"
#include "logfile.h"
#include "mainprocessfixture.h"
#include "privateaudio.h"
#include "testpaths.h"
#include "xtestpointer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

using namespace MainProcess;

namespace {

const QString kAudioStandIn = TestPaths::sourceFile("stand-ins/audio");
const QString kPlayerProgram = TestPaths::binFile("velmorix-test-player");
// The test players' program names, which are their session names.
const QString kPlayerName = QStringLiteral("velmorix-radio");
const QString kFixedPlayerName = QStringLiteral("velmorix-fixed");

// The main window at the screen's top left at its first size (no window manager under Xvfb):
// the session buttons of the strips "Playback 1/2" and "Playback 3/4" (centres).
constexpr QPoint kButton12(564, 500);
constexpr QPoint kButton34(714, 500);
constexpr QSize kButtonSize(112, 32);
constexpr QSize kPopupSize(320, 342);

// Inside a popup: the rows, the check box and the failure marker of a row.
constexpr int kRowHeight = 36;
constexpr int kCheckBoxX = 26;
constexpr int kIconX = 61;
constexpr int kBesideBoxX = 42;
constexpr int kMarkerX = 320 - 16 - 10;
constexpr int kToastTop = 40;

const QColor kPopupColour(QStringLiteral("#1F2028"));
const QColor kListColour(QStringLiteral("#14151B"));
const QColor kSuccessIcon(QStringLiteral("#0FC0B3"));
const QColor kErrorIcon(QStringLiteral("#F84A4B"));
const QColor kMarkerColour(QStringLiteral("#F0524F"));
const QColor kAuthorizeColour(QStringLiteral("#FFAE43"));

QString tmp()
{
    return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath());
}

QRect buttonRect(QPoint centre)
{
    return QRect(centre - QPoint(kButtonSize.width() / 2, kButtonSize.height() / 2), kButtonSize);
}

// Where the strip's button puts its popup: centred above the button.
QPoint popupOrigin(QPoint button)
{
    const QRect b = buttonRect(button);
    return QPoint(b.left() + (b.width() - kPopupSize.width()) / 2, b.top() - kPopupSize.height());
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

bool areaHolds(const QImage &image, const QRect &area, QColor colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour))
                return true;
        }
    }
    return false;
}

} // namespace

class TstSessionRoutingProcess : public QObject
{
    Q_OBJECT

    PrivateAudioServer m_audio{kAudioStandIn, tmp() + "/pulse-routing"};
    Fixture m_device;
    XTestPointer m_pointer;
    QString m_elevation;
    int m_listTop = 0; // in a popup, below its hint text, whose lines depend on the font

    QPoint rowPoint(QPoint button, int row, int x) const
    {
        return popupOrigin(button) + QPoint(x, m_listTop + row * kRowHeight + kRowHeight / 2);
    }
    // The popup's title bar at three points (the window under it is never that colour at all
    // three); with <besides>, only left of where that button's popup begins, which it covers.
    bool popupShown(QPoint button, std::optional<QPoint> besides = std::nullopt) const
    {
        const QImage image = grabScreen();
        const QPoint origin = popupOrigin(button);
        QList<int> points{8, 150, 300};
        if (besides) {
            const int uncovered = popupOrigin(*besides).x() - origin.x();
            points = {8, uncovered / 2, uncovered - 20};
        }
        for (int x : points) {
            if (image.pixelColor(origin + QPoint(x, 8)) != kPopupColour)
                return false;
        }
        return true;
    }
    // A ticked box is filled, an unticked one is an outline: its centre against the row beside it.
    bool ticked(QPoint button, int row) const
    {
        const QImage image = grabScreen();
        return image.pixelColor(rowPoint(button, row, kCheckBoxX)) != image.pixelColor(rowPoint(button, row, kBesideBoxX));
    }
    static bool toastShown() { return toastShows(kSuccessIcon) || toastShows(kErrorIcon); }
    void openPopup(QPoint button)
    {
        if (!popupShown(button))
            m_pointer.click(button);
        QTRY_VERIFY_WITH_TIMEOUT(popupShown(button), 5000);
        if (m_listTop == 0) {
            // the list's background begins below the hint (the pointer is on the strip's button)
            const QImage image = grabScreen();
            const QPoint origin = popupOrigin(button);
            for (int y = 60; y < kPopupSize.height() && m_listTop == 0; ++y) {
                if (image.pixelColor(origin + QPoint(kPopupSize.width() / 2, y)) == kListColour)
                    m_listTop = y;
            }
            QVERIFY(m_listTop > 0);
        }
    }
    // The message tip at the window's top with the icon of its type.
    static bool toastShows(QColor icon)
    {
        return areaHolds(grabScreen(), QRect(400, kToastTop, 450, 48), icon);
    }
    // The success tip, then the player's stream "a" on `sink`. The tip shows for 2 s from the
    // move's confirmation: it is looked for alone until seen, so that a slow query of the stream
    // on a busy machine cannot outlast it.
    static bool movedWithSuccessTip(AudioTestPlayer &player, const QString &sink)
    {
        bool tipSeen = false;
        return QTest::qWaitFor([&] { return (tipSeen = tipSeen || toastShows(kSuccessIcon)) && player.where("a") == sink; },
                               10000);
    }
    bool startApp(ChildProcess &app)
    {
        QProcessEnvironment env = m_device.env;
        env.insert(QStringLiteral("VELMORIX_ELEVATION"), m_elevation);
        return app.start(program(), {}, env) && m_device.waitForStarted(app);
    }
    void answerPrompt(const char *answer)
    {
        QFile file(m_elevation);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(answer);
        file.write("\n");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pointer.usable());
        QVERIFY(m_audio.start());
        PrivateAudioServer::pactl({"set-default-sink", "builtin_speakers"});
        QVERIFY(m_device.startDevice());
        m_elevation = tmp() + "/elevation";
        answerPrompt("accept");
        QDir().mkpath(tmp() + "/players");
        for (const QString &name : {kPlayerName, kFixedPlayerName})
            QVERIFY(QFile::copy(kPlayerProgram, tmp() + "/players/" + name));
    }
    void cleanup()
    {
        // The routing lines of the service's log and the program's tell a request never made
        // from one never answered, and a tip never sent from one that came late or stayed. The
        // service's periodic list of its sessions is left out.
        if (!QTest::currentTestFailed())
            return;
        const struct
        {
            const char *file;
            const char *tag;
        } logs[] = {{"AudioSessionProcessLog.txt", "[AudioSessionProcess]"}, {LogFile::kFileName, "[AudioSession"}};
        for (const auto &source : logs) {
            QFile log(AppDataFolder::logFolder() + "/" + source.file);
            if (!log.open(QIODevice::ReadOnly))
                continue;
            QList<QByteArray> lines;
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (line.contains(source.tag) && !line.contains("=====") && !line.contains("-sessionAliasName:"))
                    lines.append(line.trimmed());
            }
            for (const QByteArray &line : lines.mid(qMax<qsizetype>(0, lines.size() - 30)))
                fprintf(stderr, "  %s: %s\n", source.file, line.constData());
        }
    }
    void cleanupTestCase()
    {
        m_device.stopDevice();
        m_audio.stop();
        QDir(ConfigManager::dataFolder()).removeRecursively();
    }

    void routingThroughThePopups();
};

void TstSessionRoutingProcess::routingThroughThePopups()
{
    AudioTestPlayer player(tmp() + "/players/" + kPlayerName);
    QVERIFY(player.start());
    QVERIFY(!player.open("a").isEmpty());
    QCOMPARE(player.where("a"), "builtin_speakers");

    ChildProcess app;
    QVERIFY(startApp(app));
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kButton12) != QColor(Qt::black), kStartTimeoutMs);

    // the popup of "Playback 1/2" lists the player
    openPopup(kButton12);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(rowPoint(kButton12, 0, kIconX)) != kListColour, 10000);
    QVERIFY(!ticked(kButton12, 0));
    const QImage noApplication = grabScreen();

    // ticking it moves its stream to the channel's sink, with a success tip; the strip's
    // button shows the application's picture instead of "No Application"
    m_pointer.click(rowPoint(kButton12, 0, 160));
    QVERIFY(movedWithSuccessTip(player, "velmorix_playback12"));
    QTRY_VERIFY_WITH_TIMEOUT(ticked(kButton12, 0), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), noApplication, buttonRect(kButton12)) > 50, 10000);

    // ticked in "Playback 3/4": opening it hides the first popup; the first one unticks it
    openPopup(kButton34);
    QTRY_VERIFY(!popupShown(kButton12, kButton34));
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(rowPoint(kButton34, 0, kIconX)) != kListColour, 5000);
    QVERIFY(!ticked(kButton34, 0));
    m_pointer.click(rowPoint(kButton34, 0, 160));
    QTRY_COMPARE_WITH_TIMEOUT(player.where("a"), "velmorix_playback34", 5000);
    QTRY_VERIFY_WITH_TIMEOUT(ticked(kButton34, 0), 5000);
    openPopup(kButton12);
    QTRY_VERIFY_WITH_TIMEOUT(!ticked(kButton12, 0), 5000);

    // unticking sends it back to the default output, with a success tip
    openPopup(kButton34);
    // the earlier tips gone (each shows 2 s, far longer when a busy machine's timers run late)
    QTRY_VERIFY_WITH_TIMEOUT(!toastShown(), 20000);
    m_pointer.click(rowPoint(kButton34, 0, 160));
    QVERIFY(movedWithSuccessTip(player, "builtin_speakers"));
    // the tip may be drawn a frame before the row's tick
    QTRY_VERIFY_WITH_TIMEOUT(!ticked(kButton34, 0), 5000);

    // a player whose stream refuses to move: a failure tip, the failure marker and its tooltip
    AudioTestPlayer fixed(tmp() + "/players/" + kFixedPlayerName);
    QVERIFY(fixed.start());
    QVERIFY(!fixed.open("a", "fixed").isEmpty());
    openPopup(kButton12);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(rowPoint(kButton12, 1, kIconX)) != kListColour, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!toastShown(), 20000);
    m_pointer.click(rowPoint(kButton12, 1, 160));
    // The row is ticked at once; the service checks the stream's place several times before it
    // reports the failure. Each is looked for until seen, as the tip shows for 2 s only.
    bool tickSeen = false;
    bool tipSeen = false;
    if (!QTest::qWaitFor([&] {
            tickSeen = tickSeen || ticked(kButton12, 1);
            tipSeen = tipSeen || toastShows(kErrorIcon);
            return tickSeen && tipSeen;
        }, 20000)) {
        QVERIFY2(tickSeen, "the click did not tick the row");
        QVERIFY2(tipSeen, "no failure tip");
    }
    QCOMPARE(fixed.where("a"), "builtin_speakers");
    const QPoint marker = rowPoint(kButton12, 1, kMarkerX);
    QTRY_VERIFY_WITH_TIMEOUT(areaHolds(grabScreen(), QRect(marker - QPoint(6, 6), QSize(12, 12)), kMarkerColour), 5000);
    const QRect belowMarker(marker.x() - 100, marker.y() + 18, 200, 40);
    const QImage withoutTooltip = grabScreen();
    m_pointer.move(marker);
    QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), withoutTooltip, belowMarker) > 100, 5000);
    m_pointer.move(popupOrigin(kButton12) + QPoint(160, 20));
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(grabScreen(), withoutTooltip, belowMarker), 0, 5000);

    // ticked again in "Playback 1/2", then the program quits: the service's shutdown sends the
    // player back, and the tick is kept in the configuration
    m_pointer.click(rowPoint(kButton12, 0, 160));
    QTRY_COMPARE_WITH_TIMEOUT(player.where("a"), "velmorix_playback12", 5000);
    int exitCode = 1;
    QVERIFY(Fixture::quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(player.where("a"), "builtin_speakers", 5000);
    const QJsonObject channels = readJson(ConfigManager::instance()->configPath(QStringLiteral("N6")))
                                     .value("channels").toObject();
    QCOMPARE(channels.value("Playback 1/2").toObject().value("processInfoList").toArray(),
             QJsonArray({kFixedPlayerName, kPlayerName}));
    QCOMPARE(channels.value("Playback 3/4").toObject().value("processInfoList").toArray(), QJsonArray());

    // started again with the prompt refused: the player is sent to its channel again, and the
    // popup shows the authorize area until "Click to authorize" with the prompt accepted
    answerPrompt("refuse");
    ChildProcess again;
    QVERIFY(startApp(again));
    // the whole start (program, service, the session list) comes before the routing
    QTRY_COMPARE_WITH_TIMEOUT(player.where("a"), "velmorix_playback12", kStartTimeoutMs + 10000);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kButton12) != QColor(Qt::black), kStartTimeoutMs);
    openPopup(kButton12);
    const QRect authorizeArea(popupOrigin(kButton12) + QPoint(16, 48), QSize(250, 140));
    QTRY_VERIFY_WITH_TIMEOUT(areaHolds(grabScreen(), authorizeArea, kAuthorizeColour), 10000);
    answerPrompt("accept");
    QPoint authorize;
    {
        const QImage image = grabScreen();
        for (int y = authorizeArea.top(); y <= authorizeArea.bottom() && authorize.isNull(); ++y) {
            for (int x = authorizeArea.left(); x <= authorizeArea.right() && authorize.isNull(); ++x) {
                if (near(image.pixelColor(x, y), kAuthorizeColour))
                    authorize = QPoint(x + 4, y + 4);
            }
        }
    }
    m_pointer.click(authorize);
    QTRY_VERIFY_WITH_TIMEOUT(!areaHolds(grabScreen(), authorizeArea, kAuthorizeColour), 15000);
    QVERIFY(Fixture::quit(again, &exitCode));
    QCOMPARE(exitCode, 0);
}

QTEST_MAIN(TstSessionRoutingProcess)
#include "tst_sessionroutingprocess.moc"
