// The session list worker on its own thread over the in-memory audio system: real processes
// (copies of the probe) give the display names and icons.
#include "programnames.h"
#include "workerfixture.h"

#include <QElapsedTimer>
#include <QImage>

#include <thread>

using namespace AudioSystem;

// Checks what the session list worker emits, and when, as sessions, default devices and icons
// change. Before a test, init builds a new in-memory audio system; the test adds endpoints,
// sessions or failures, starts the worker, calls initialize and waits for the signals the
// collector records. Those signals are queued to the test's thread, so they arrive only while a
// QTRY macro or qWait runs its event loop. Whatever initialisation is meant to find must be set up
// before that call.
class TstSessionWorker : public QObject, public WorkerHarness
{
    Q_OBJECT

private slots:
    void initTestCase() { prepare(); }
    void init() { newPlatform(); }
    // A failed QVERIFY or QCOMPARE returns from the test at once, but cleanup still runs, so the
    // worker's thread never outlives its test.
    void cleanup() { stopWorker(); }

    void nothingSentUntilASessionExists()
    {
        startWorker();
        call("initialize");
        // No "list" comes first here, unlike in initialisationOrder, because there is no session
        // and an empty list is held back.
        QTRY_COMPARE(m_collector->order, QStringList({"defaults", "initialized"}));
        QCOMPARE(m_collector->defaults.value(0), qMakePair(QString("Microphone"), QString("Speakers")));
        QTest::qWait(1200); // two timer passes: empty lists stay back
        QVERIFY(m_collector->lists.isEmpty());
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->createSession(pid(player), Active);
        // The session came after initialisation and nobody asked for a refresh, so this list shows
        // that the worker noticed the session by itself.
        QTRY_COMPARE(m_collector->lists.size(), 1);
        const AudioSession record = m_collector->lists[0].value(0);
        QCOMPARE(record.sessionName, "player");
        QCOMPARE(record.sessionAliasName, "player");
        QCOMPARE(record.curDeviceName, "Playback 1/2");
        QCOMPARE(record.deviceName, QString());
        QVERIFY(record.deviceType);
        QCOMPARE(record.audioSessionState, 1);
        QCOMPARE(record.sessionId, quint64(pid(player)));
        // No icon anywhere: the null icon, 60 by 60 with an alpha channel.
        const QImage icon = decodeDataUrl(record.appIcon);
        QCOMPARE(icon.size(), QSize(60, 60));
        QVERIFY(icon.hasAlphaChannel());
        // Initialising an initialised worker sends nothing.
        m_collector->clear();
        call("initialize");
        // A fixed wait is needed: a QTRY check for an empty order would pass at once, before a
        // late signal could arrive.
        QTest::qWait(300);
        QVERIFY(m_collector->order.isEmpty());
    }

    // A request is answered with the list as it is: empty before anything played, and empty
    // while the audio system cannot be read.
    void requestIsAlwaysAnswered_data()
    {
        QTest::addColumn<bool>("initFails");
        QTest::newRow("nothing played yet") << false;
        QTest::newRow("not initialised") << true;
    }
    void requestIsAlwaysAnswered()
    {
        QFETCH(bool, initFails);
        // Set before the worker starts, so that initialize already runs into the failure.
        if (initFails)
            m_fake->failCall(FakeAudioBackend::Call::ActiveRenderEndpoints, kFail);
        startWorker();
        call("initialize");
        call("forceRefreshSessionsList");
        // initialize sends no list in either row, so the single list counted here is the answer to
        // the forced refresh.
        QTRY_COMPARE(m_collector->lists.size(), 1);
        QVERIFY(m_collector->lists[0].isEmpty());
        QCOMPARE(m_collector->order.contains("initialized"), !initFails);
    }

    // With a session present from the start, the first list goes out before the default names, and
    // "initialized" closes the sequence.
    void initialisationOrder()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->order, QStringList({"list", "defaults", "initialized"}));
    }

    void emptyListsAfterANonEmptyOne()
    {
        const auto player = m_fixture.start("player");
        const auto session = m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        QElapsedTimer timer;
        timer.start();
        session->setState(Expired);
        QTRY_COMPARE_WITH_TIMEOUT(m_collector->lists.size(), 2, 3000);
        // The bounds fit timer passes 500 ms apart: after the expiry the first pass falls within 0
        // to 500 ms and is held back, the second within 500 to 1000 ms and sends. Less than 500
        // would mean an empty list went out too early; the room up to 1800 is for a slow machine.
        const qint64 elapsed = timer.elapsed();
        QVERIFY(m_collector->lists[1].isEmpty());
        // the callback's refresh and the next timer pass are held back; the third goes out
        QVERIFY2(elapsed >= 500 && elapsed < 1800, qPrintable(QString::number(elapsed)));
    }

    // Processes with the same program name share one record, and an active session is preferred to
    // an inactive one. Here five sessions could not be told apart by name alone: "game" runs as
    // two processes, "quiet" as one process on two endpoints, and the list has two records.
    void oneRecordPerApplication()
    {
        const auto first = m_fixture.start("game");
        const auto second = m_fixture.start("game", "other");
        const auto quiet = m_fixture.start("quiet");
        m_fake->endpoint(kPlayback12)->addSession(pid(first), Inactive);
        m_fake->endpoint(kPlayback34)->addSession(pid(second), Active);
        m_fake->endpoint(kPlayback12)->addSession(pid(quiet), Inactive);
        m_fake->endpoint(kPlayback34)->addSession(pid(quiet), Inactive);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        const QList<AudioSession> list = m_collector->lists[0];
        QCOMPARE(list.size(), 2);
        const AudioSession game = find(list, "game");
        // The record takes id, device and state from the same session: the second process, active
        // on Playback 3/4.
        QCOMPARE(game.sessionId, quint64(pid(second)));
        QCOMPARE(game.curDeviceName, "Playback 3/4");
        QCOMPARE(game.audioSessionState, 1);
        // Among equals the last one found wins: endpoints in list order.
        QCOMPARE(find(list, "quiet").curDeviceName, "Playback 3/4");
    }

    void names_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("listedAs"); // empty: never listed
        // The ending goes whatever its case, then the blanks: "My Player 2.EXE" becomes "My Player
        // 2" and then "MyPlayer2".
        QTest::newRow("blanks and .EXE") << "My Player 2.EXE" << "MyPlayer2";
        QTest::newRow("only the last .exe goes") << "tool.exe.exe" << "tool.exe";
        QTest::newRow("main application") << "KavroVelmorix2x2" << "";
        QTest::newRow("main application, other case") << "kavrovelmorix2X2.exe" << "";
        // The name comes from ProgramNames instead of a literal, so this row follows the constant
        // if it changes.
        QTest::newRow("plug-in host as built") << ProgramNames::programFileName(ProgramNames::kPluginHostProcess) << "";
        QTest::newRow("plug-in host upper case") << "PLUGINHOSTPROCESS.EXE" << "";
        QTest::newRow("maker's hub") << "KavroHub.exe" << "";
        QTest::newRow("the service's old name") << "audiosessionprocess" << "";
        QTest::newRow("Velmorix 2 with its blank") << "Velmorix 2.exe" << "";
        // The exclusion compares whole names, so a longer name with the same beginning stays
        // listed.
        QTest::newRow("a name that only starts like one") << "Velmorix2Helper" << "Velmorix2Helper";
    }
    void names()
    {
        QFETCH(QString, program);
        QFETCH(QString, listedAs);
        const auto process = m_fixture.start(program);
        // The marker is always listed, so a list is sent even when the program under test is left
        // out. Without it there would be nothing to wait for, and a left-out program would look
        // the same as a slow worker.
        const auto marker = m_fixture.start("marker");
        QVERIFY(process && marker);
        m_fake->endpoint(kPlayback12)->addSession(pid(process), Active);
        m_fake->endpoint(kPlayback12)->addSession(pid(marker), Active);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        const QList<AudioSession> list = m_collector->lists[0];
        QVERIFY(!find(list, "marker").sessionName.isEmpty());
        // One record is the marker alone, two are the marker and the program.
        QCOMPARE(list.size(), listedAs.isEmpty() ? 1 : 2);
        if (!listedAs.isEmpty()) {
            const AudioSession record = find(list, listedAs);
            QCOMPARE(record.sessionAliasName, listedAs);
            QCOMPARE(record.sessionId, quint64(pid(process)));
        }
    }

    void deviceNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reported");
        QTest::newRow("word and parentheses") << "Playback 1/2 (Kavro Velmorix 2)" << "Playback 1/2";
        QTest::newRow("blanks before the parenthesis") << "Speakers   (x)" << "Speakers";
        // A parenthesis at the very start cuts nothing, and the blank at the end stays, because
        // blanks are dropped only where a cut is made.
        QTest::newRow("starts with a parenthesis") << "(Kavro) Out " << "(Kavro) Out ";
        QTest::newRow("no parenthesis, blanks kept") << "  Line Out  " << "  Line Out  ";
        // The blank puts the parenthesis past the start, so the cut is made and leaves nothing.
        QTest::newRow("blank then parenthesis") << " (x)" << "";
        QTest::newRow("empty") << "" << "";
    }
    void deviceNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, reported);
        QCOMPARE(AudioSessionWorkerIsolated::normalizeDeviceName(name), reported);
        // The same through a list: an endpoint whose cut name is empty is not listed.
        m_fake = m_fixture.newFake();
        // These endpoints go into a new fake that replaces the one from init, which has to happen
        // before startWorker.
        m_fake->addEndpoint(L"{named}", name.toStdWString(), L"Kavro Velmorix 2");
        // nullopt stands for an endpoint that has no name at all, as opposed to the empty name in
        // the last row.
        m_fake->addEndpoint(L"{unnamed}", std::nullopt, L"Kavro Velmorix 2");
        m_fake->addEndpoint(L"{marker}", L"Marker (m)", L"Kavro Velmorix 2");
        const auto player = m_fixture.start("player");
        const auto unnamedPlayer = m_fixture.start("unnamed");
        const auto marker = m_fixture.start("marker");
        m_fake->endpoint(L"{named}")->addSession(pid(player), Active);
        m_fake->endpoint(L"{unnamed}")->addSession(pid(unnamedPlayer), Active);
        m_fake->endpoint(L"{marker}")->addSession(pid(marker), Active);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        const QList<AudioSession> list = m_collector->lists[0];
        QCOMPARE(find(list, "marker").curDeviceName, "Marker");
        QVERIFY(find(list, "unnamed").sessionName.isEmpty());
        QCOMPARE(find(list, "player").curDeviceName, reported);
        // For an empty reported name the device name check also holds when the record is missing,
        // since find then returns a default record. This check tells the two apart: listed exactly
        // when the cut name is not empty.
        QCOMPARE(find(list, "player").sessionName.isEmpty(), reported.isEmpty());
    }

    void iconChangeAloneIsNotAChange()
    {
        const QString iconPath = m_fixture.root() + "/icons/painter.png";
        writeIcon(iconPath, Qt::red);
        const auto painter = m_fixture.start("painter");
        m_fake->endpoint(kPlayback12)->addSession(pid(painter), Active);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        QCOMPARE(decodeDataUrl(m_collector->lists[0].value(0).appIcon).pixelColor(16, 16), QColor(Qt::red));
        writeIcon(iconPath, Qt::blue);
        // Time for two timer passes; the new picture alone must not make either of them send a
        // list.
        QTest::qWait(1200);
        QCOMPARE(m_collector->lists.size(), 1);
        call("forceRefreshSessionsList");
        // The forced refresh skips the comparison with the last list and reads the icon again, so
        // the blue picture arrives now.
        QTRY_COMPARE(m_collector->lists.size(), 2);
        QCOMPARE(decodeDataUrl(m_collector->lists[1].value(0).appIcon).pixelColor(16, 16), QColor(Qt::blue));
        // and a forced refresh sends even an unchanged list
        call("forceRefreshSessionsList");
        QTRY_COMPARE(m_collector->lists.size(), 3);
        QCOMPARE(m_collector->lists[2], m_collector->lists[1]);
    }

    void stateChangeIsAChange()
    {
        const auto player = m_fixture.start("player");
        const auto session = m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        // Same process, same device: the state is the only difference, and it is enough to send a
        // second list without a forced refresh.
        session->setState(Inactive);
        QTRY_COMPARE(m_collector->lists.size(), 2);
        QCOMPARE(m_collector->lists[1].value(0).audioSessionState, 0);
    }

    void failedInitIsTriedAgain()
    {
        // The last argument limits the failure to one call, so the second initialize succeeds.
        m_fake->failCall(FakeAudioBackend::Call::ActiveRenderEndpoints, kFail, 1);
        startWorker();
        call("initialize");
        // The wait shows that the worker sends nothing after the failure until initialize is
        // called again.
        QTest::qWait(700);
        QVERIFY(m_collector->order.isEmpty());
        // A failed initialize must leave the worker uninitialised, because a repeated call on an
        // initialised one sends nothing.
        call("initialize");
        QTRY_COMPARE(m_collector->order, QStringList({"defaults", "initialized"}));
    }

    void callbacksRefreshOnTheWorkersThread()
    {
        startWorker();
        call("initialize");
        QTRY_COMPARE(m_collector->order.size(), 2);
        std::vector<std::unique_ptr<ChildProcess>> players;
        for (int i = 0; i < 4; ++i)
            players.push_back(m_fixture.start(QStringLiteral("player%1").arg(i)));
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the loop changes it while the threads run. The rest
            // is captured by reference, which holds because the threads are joined below, and
            // players no longer grows once they start.
            threads.emplace_back([&, i] {
                m_fake->endpoint(i % 2 ? kPlayback34 : kPlayback12)->createSession(pid(players[size_t(i)]), Active);
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Lists sent along the way may hold fewer than four sessions, so only the last one counts.
        // The isEmpty check has to come first, as last() needs a non-empty list.
        QTRY_VERIFY(!m_collector->lists.isEmpty() && m_collector->lists.last().size() == 4);
        for (QThread *thread : m_collector->threads())
            QCOMPARE(thread, m_thread);
    }

    void defaultChangeSendsNamesAndRefreshes()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startWorker();
        call("initialize");
        // Waiting for all three start signals keeps a late one from arriving after clear() and
        // passing for a result of the change.
        QTRY_COMPARE(m_collector->order.size(), 3);
        m_collector->clear();
        // The change is made on a foreign thread, so the worker cannot rely on being notified on
        // its own.
        std::thread([&] { m_fake->setDefaultEndpoint(Flow::Render, kPlayback34); }).join();
        QTRY_VERIFY(!m_collector->defaults.isEmpty());
        QCOMPARE(m_collector->defaults.last(), qMakePair(QString("Microphone"), QString("Playback 3/4")));
        // The list is refreshed too: a change now shows without waiting for the timer.
        m_fake->endpoint(kPlayback12)->sessionOf(pid(player))->setState(Inactive);
        QTRY_VERIFY(!m_collector->lists.isEmpty());
    }

    void iconEncoding()
    {
        QVERIFY(AudioSessionWorkerIsolated::iconToDataUrl(nullptr).isEmpty());
        auto empty = std::make_unique<ProcessIdentity::Icon>();
        QVERIFY(AudioSessionWorkerIsolated::iconToDataUrl(empty).isEmpty());
        auto icon = std::make_unique<ProcessIdentity::Icon>();
        icon->width = 2;
        icon->height = 1;
        // Pixels are 0xAARRGGBB, row by row: a half-transparent red, then an opaque green. Both
        // must come back from the PNG unchanged, alpha included.
        icon->argb = {0x80ff0000u, 0xff00ff00u};
        const QImage image = decodeDataUrl(AudioSessionWorkerIsolated::iconToDataUrl(icon));
        QCOMPARE(image.size(), QSize(2, 1));
        QCOMPARE(image.pixel(0, 0), 0x80ff0000u);
        QCOMPARE(image.pixel(1, 0), 0xff00ff00u);
        // fewer pixels than its size says: no picture
        icon->argb.pop_back();
        QVERIFY(AudioSessionWorkerIsolated::iconToDataUrl(icon).isEmpty());
    }
};

// The worker and the collector need an event loop but no windows, and QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TstSessionWorker)
#include "tst_sessionworker.moc"
