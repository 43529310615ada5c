// Routing with its verification, the playback-device monitor and the cold restart, with the
// worker on its own thread over the in-memory audio system.
#include "logcapture.h"
#include "workerfixture.h"

#include <QElapsedTimer>
#include <QMutex>

using namespace AudioSystem;

namespace {

// the worker's log lines, from any thread; none reaches the output
LogCapture g_log(LogCapture::PassOn::Nothing);

// One processEndpointConfirmed signal. The members stand in the order of the signal's arguments,
// because watchConfirmations fills them by position; two bools swapped here would still compile
// and mix up the results.
struct Confirmation
{
    qulonglong processId = 0;
    QString sessionName, target, current;
    bool success = false, toDefault = false, hrOk = false, isShow = false;
};

// A fake whose clearing notes whether the endpoints' session listeners were still registered.
class ClearWatchingFake : public FakeAudioBackend
{
public:
    // Takes the count before the base class clears anything, so the vector gets one entry per
    // call. It looks at the Speakers endpoint, which a test using this fake has to add first.
    AudioSystem::HResult clearPersistedEndpoints(AudioSystem::PolicyVariant variant) override
    {
        listenersAtClear.push_back(endpoint(kSpeakers)->sessionListeners());
        return FakeAudioBackend::clearPersistedEndpoints(variant);
    }
    std::vector<size_t> listenersAtClear;
};

// Each test sets up endpoints and sessions in m_fake, starts the worker and then drives it from
// outside with route, routeToDefault or pass. Results come back in three ways: confirmations
// collected here, lists and message order in m_collector, and restarts counted from the log.
// Signals arrive through the event loop, so tests wait for them with the QTRY macros even when the
// call that caused them has already returned.
class TstSessionRouting : public QObject, public WorkerHarness
{
    Q_OBJECT

    QList<Confirmation> m_confirmations;
    // Guards m_confirmations, which the slot in watchConfirmations fills on m_collector's thread.
    QMutex m_confirmationsMutex;

    // Needs a worker to connect to, so it comes after startWorker, and before the first request,
    // whose confirmation would be missed otherwise. With a queued connection the entry appears
    // only when the receiving thread handles its events.
    void watchConfirmations()
    {
        connect(
            m_worker, &AudioSessionWorkerIsolated::processEndpointConfirmed, m_collector,
            [this](qulonglong processId, const QString &sessionName, const QString &target, const QString &current,
                   bool success, bool toDefault, bool hrOk, bool isShow) {
                QMutexLocker locker(&m_confirmationsMutex);
                m_confirmations << Confirmation{processId, sessionName, target, current,
                                                success,   toDefault,   hrOk,   isShow};
            },
            Qt::QueuedConnection);
    }
    int confirmations()
    {
        QMutexLocker locker(&m_confirmationsMutex);
        return int(m_confirmations.size());
    }
    // An index past the end gives a default Confirmation, with every flag false, instead of an
    // assertion.
    Confirmation confirmation(int index)
    {
        QMutexLocker locker(&m_confirmationsMutex);
        return m_confirmations.value(index);
    }
    // Routes on the worker's thread and waits until the call has returned.
    void route(uint32_t processId, const QString &deviceName, bool isShow = false)
    {
        // A blocking call to an object on the calling thread would deadlock, so the worker has to
        // be on its own thread by now. Because it blocks, tests can measure how long the routing
        // itself took.
        QMetaObject::invokeMethod(m_worker, "setProcessEndpoint", Qt::BlockingQueuedConnection,
                                  Q_ARG(ulong, processId), Q_ARG(QString, deviceName), Q_ARG(bool, isShow));
    }
    void routeToDefault(uint32_t processId)
    {
        // Both flags are true, isOutput and then isShow; returnToTheDefault relies on the second
        // coming back in the confirmation.
        QMetaObject::invokeMethod(m_worker, "setProcessToDefaultEndpoint", Qt::BlockingQueuedConnection,
                                  Q_ARG(ulong, processId), Q_ARG(bool, true), Q_ARG(bool, true));
    }
    // One monitor pass with its list (the timer is set far away in these tests).
    void pass() { call("refreshSessionsList"); }
    // Counted from the log, so the number starts again at 0 with every g_log.clear(). This line
    // marks the beginning of a restart; a test that needs the finished one waits for restartsDone
    // or for "initialized".
    int restarts() { return g_log.count("Cold restart begin"); }
    // Monitor passes 100 ms apart until the worker has begun `count` restarts, for 3 s at most.
    void passUntilRestarts(int count)
    {
        QElapsedTimer timer;
        timer.start();
        // Gives up silently after 3 s, about 30 passes, so callers compare restarts() themselves.
        // The wait also handles events, which lets the worker's signals arrive between passes.
        while (restarts() < count && timer.elapsed() < 3000) {
            pass();
            QTest::qWait(100);
        }
    }
    int restartsDone() { return g_log.count("Cold restart done"); }
    void startInitialised(bool timer = false)
    {
        // 3600000 ms is one hour, so without the timer only the passes a test asks for take place
        // and they can be counted. The interval is set before the worker starts.
        AudioSessionWorkerIsolated::refreshIntervalMs = timer ? AudioSessionWorkerIsolated::kRefreshIntervalMs : 3600000;
        startWorker();
        watchConfirmations();
        call("initialize");
        QTRY_VERIFY(m_collector->order.contains("initialized"));
        // let the passes of the start-up go by
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        prepare();
        g_log.install();
    }
    // Runs before every test and every data row. A new platform and an empty log and confirmation
    // list keep counts from carrying over; the debounce is static and would otherwise keep a value
    // set by an earlier test.
    void init()
    {
        newPlatform();
        g_log.clear();
        m_confirmations.clear();
        AudioSessionWorkerIsolated::coldRestartDebounceMs = AudioSessionWorkerIsolated::kColdRestartDebounceMs;
    }
    void cleanup()
    {
        // The worker is stopped before the static interval is put back, so its thread no longer
        // runs when the value changes.
        stopWorker();
        AudioSessionWorkerIsolated::refreshIntervalMs = AudioSessionWorkerIsolated::kRefreshIntervalMs;
    }

    // A session already on the requested channel is confirmed at once as a success, and isShow is
    // handed back as given.
    void alreadyOnTheTarget()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startInitialised();
        // Drops the lists of the start-up, so that the single list counted below is the one from
        // the routing call.
        m_collector->clear();
        route(pid(player), "Playback 1/2", true);
        QTRY_COMPARE(confirmations(), 1);
        // the call's own list and no verification checks (each check emits a list)
        QCOMPARE(m_collector->lists.size(), 1);
        const Confirmation c = confirmation(0);
        QCOMPARE(c.processId, qulonglong(pid(player)));
        QCOMPARE(c.sessionName, "player");
        QCOMPARE(c.target, "Playback 1/2");
        QCOMPARE(c.current, "Playback 1/2");
        QVERIFY(c.success && c.hrOk && c.isShow && !c.toDefault);
    }

    void activeSessionFollows()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        // The fake moves the session 150 ms after the policy call, so the worker has to find the
        // move by checking again rather than see it at once.
        m_fake->setRoutingDelay(std::chrono::milliseconds(150));
        startInitialised();
        const int listsBefore = int(m_collector->lists.size());
        route(pid(player), "Playback 3/4");
        QTRY_COMPARE(confirmations(), 1);
        const Confirmation c = confirmation(0);
        QCOMPARE(c.current, "Playback 3/4");
        QVERIFY(c.success && c.hrOk);
        // a list after the call and one per check until the move showed, fewer than nine
        const int lists = int(m_collector->lists.size()) - listsBefore;
        QVERIFY2(lists >= 2 && lists < 9, qPrintable(QString::number(lists)));
        QCOMPARE(find(m_collector->lists.last(), "player").curDeviceName, "Playback 3/4");
        // Both flows' roles went through the policy for the endpoint.
        QCOMPARE(m_fake->policyCalls().front().endpointId, kPlayback34);
    }

    void activeSessionThatNeverFollows()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        // The fake leaves this session where it is although the policy call is not made to fail.
        // All eight checks therefore see Playback 1/2.
        m_fake->setIgnoresPolicy(pid(player), true);
        startInitialised();
        const int listsBefore = int(m_collector->lists.size());
        QElapsedTimer timer;
        timer.start();
        route(pid(player), "Playback 3/4");
        const qint64 elapsed = timer.elapsed();
        QTRY_COMPARE(confirmations(), 1);
        // The call returns only after its checks, so it lasts at least eight intervals. The upper
        // limit catches a worker that goes on checking.
        QVERIFY2(elapsed >= 8 * AudioSessionWorkerIsolated::kVerifyIntervalMs && elapsed < 2500,
                 qPrintable(QString::number(elapsed)));
        // One list from the call itself and one from each of the eight checks: 1 + 8 = 9.
        QCOMPARE(int(m_collector->lists.size()) - listsBefore, 9);
        const Confirmation c = confirmation(0);
        QCOMPARE(c.current, "Playback 1/2");
        QVERIFY(!c.success);
        // hrOk is false too, although no policy failure was set up: for an active session, not
        // following counts as a failed routing.
        QVERIFY(!c.hrOk);
    }

    // The same set-up as for the active session, but with the opposite result: after the full
    // eight checks an inactive session that has not moved is still confirmed as a success.
    void inactiveSessionIsCheckedThenConfirmed()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Inactive);
        m_fake->setIgnoresPolicy(pid(player), true);
        startInitialised();
        QElapsedTimer timer;
        timer.start();
        route(pid(player), "Playback 3/4");
        QVERIFY(timer.elapsed() >= 8 * AudioSessionWorkerIsolated::kVerifyIntervalMs);
        QTRY_COMPARE(confirmations(), 1);
        QVERIFY(confirmation(0).success);
        QVERIFY(confirmation(0).hrOk);
    }

    void unknownTargetRestartsOnce_data()
    {
        // None of these names a playback endpoint; the capture endpoint's name shows that being
        // some endpoint's name is not enough.
        QTest::addColumn<QString>("target");
        QTest::newRow("no such endpoint") << "Nowhere";
        QTest::newRow("empty name") << "";
        QTest::newRow("a capture endpoint's name") << "Microphone";
    }
    void unknownTargetRestartsOnce()
    {
        QFETCH(QString, target);
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startInitialised();
        // Forgets the "initialized" of the start-up, so the one counted below can only come from
        // the restart.
        m_collector->clear();
        route(pid(player), target);
        QTRY_COMPARE(restarts(), 1);
        QTRY_COMPARE(m_collector->order.count("initialized"), 1);
        route(pid(player), target); // within the debounce: nothing
        // Time for an unwanted second restart to show. The log is also checked for a second
        // scheduling, since the request within the debounce must not even leave one pending.
        QTest::qWait(300);
        QCOMPARE(restarts(), 1);
        QCOMPARE(confirmations(), 0);
        QCOMPARE(g_log.count("Scheduling cold restart"), 1);
    }

    void namesakesAreRoutedToo()
    {
        const auto first = m_fixture.start("game");
        // The same program name in another directory: two processes that share one name.
        const auto second = m_fixture.start("game", "other");
        m_fake->endpoint(kPlayback12)->addSession(pid(first), Active);
        m_fake->endpoint(kPlayback12)->addSession(pid(second), Inactive);
        startInitialised();
        route(pid(first), "Playback 1/2");
        QTRY_COMPARE(confirmations(), 1);
        // A set, because one process can appear in several policy calls. Both ids have to be there
        // although the request named only the first, which was already on the target; there is
        // still just one confirmation.
        std::set<uint32_t> routed;
        for (const auto &call : m_fake->policyCalls())
            routed.insert(call.processId);
        QCOMPARE(routed, std::set<uint32_t>({pid(first), pid(second)}));
    }

    // Mend: a failing policy call is confirmed as a failure, whatever the session's state.
    void failingPolicyCall_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("active") << int(Active);
        QTest::newRow("inactive") << int(Inactive);
    }
    void failingPolicyCall()
    {
        QFETCH(int, state);
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), state);
        m_fake->failCall(FakeAudioBackend::Call::SetPersistedEndpoint, kFail);
        startInitialised();
        QElapsedTimer timer;
        timer.start();
        route(pid(player), "Playback 3/4");
        // Less than one interval for the whole blocking call shows that not a single check was
        // waited for.
        QVERIFY(timer.elapsed() < AudioSessionWorkerIsolated::kVerifyIntervalMs); // nothing to verify
        QTRY_COMPARE(confirmations(), 1);
        QVERIFY(!confirmation(0).success);
        QVERIFY(!confirmation(0).hrOk);
        QCOMPARE(confirmation(0).sessionName, "player");
    }

    // Mend: a process that is not its name's record is confirmed under the name.
    void requestForAnotherProcessOfTheName()
    {
        const auto listed = m_fixture.start("game");
        const auto other = m_fixture.start("game", "other");
        // The inactive process is added first and the active one second, yet the list is expected
        // to carry the active one's id. The request below then names a process whose id is not in
        // the list.
        m_fake->endpoint(kPlayback12)->addSession(pid(other), Inactive);
        m_fake->endpoint(kPlayback12)->addSession(pid(listed), Active);
        startInitialised();
        QCOMPARE(find(m_collector->lists.last(), "game").sessionId, quint64(pid(listed)));
        route(pid(other), "Playback 1/2");
        QTRY_COMPARE(confirmations(), 1);
        QCOMPARE(confirmation(0).sessionName, "game");
        QCOMPARE(confirmation(0).current, "Playback 1/2");
        // The way back to the default has to find the name for such a process as well.
        routeToDefault(pid(other));
        QTRY_COMPARE(confirmations(), 2);
        QCOMPARE(confirmation(1).sessionName, "game");
    }

    void returnToTheDefault_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("succeeds") << false;
        QTest::newRow("policy fails") << true;
    }
    void returnToTheDefault()
    {
        QFETCH(bool, fails);
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        if (fails)
            m_fake->failCall(FakeAudioBackend::Call::SetPersistedEndpoint, kFail);
        startInitialised();
        routeToDefault(pid(player));
        QTRY_COMPARE(confirmations(), 1);
        const Confirmation c = confirmation(0);
        // There is no named target on the way back: the name is empty and toDefault tells the two
        // kinds of confirmation apart.
        QCOMPARE(c.target, QString());
        QVERIFY(c.toDefault);
        QCOMPARE(c.hrOk, !fails);
        QCOMPARE(c.success, !fails);
        QVERIFY(c.isShow);
        // On success the policy is given the id of the default endpoint itself, not an empty one.
        if (!fails)
            QCOMPARE(m_fake->policyCalls().front().endpointId, kSpeakers);
    }

    void uninitialisedWorkerInitialisesFirst()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        // Fails once only, so the first request meets a failing initialisation and the second a
        // working one. "initialize" is never called here; the routing call has to do it.
        m_fake->failCall(FakeAudioBackend::Call::ActiveRenderEndpoints, kFail, 1);
        AudioSessionWorkerIsolated::refreshIntervalMs = 3600000;
        startWorker();
        watchConfirmations();
        route(pid(player), "Playback 1/2"); // Init fails: no confirmation
        // Nothing can be waited for when no confirmation is due, so the test allows 200 ms for a
        // wrong one to arrive.
        QTest::qWait(200);
        QCOMPARE(confirmations(), 0);
        route(pid(player), "Playback 1/2"); // Init works now
        QTRY_COMPARE(confirmations(), 1);
        QVERIFY(m_collector->order.contains("initialized"));
    }

    // ---- the monitor, pass by pass

    void monitor_data()
    {
        // Steps, one per pass: "-p34" removes an endpoint, "+p34" adds it back, "f44100" sets
        // Playback 1/2's mix format, "unreadable" fails the next mix-format read, "-all"/"+all"
        // take the three channels away and back, "." changes nothing.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<QStringList>("warnings");
        // The count goes from 3 to 2 in the first pass and then holds: streak 1, no second warning
        // and no restart.
        QTest::newRow("one gone and staying away") << QStringList{"-p34", ".", "."} << 0
                                                   << QStringList{"Monitored device count changed, streak= 1"};
        // Two changes in consecutive passes, 3 to 2 and 2 to 3, bring the streak to 2, which
        // restarts.
        QTest::newRow("gone and back") << QStringList{"-p34", "+p34"} << 1
                                       << QStringList{"Monitored device count changed, streak= 1",
                                                      "Monitored device count changed, streak= 2"};
        // As with the count, it takes two changes in a row; the next row shows that a single one
        // is accepted as the new format.
        QTest::newRow("mix format changing twice") << QStringList{"f44100", "f96000"} << 1
                                                   << QStringList{"Mix format changed:", "Mix format changed:"};
        QTest::newRow("mix format changing once, then holding")
            << QStringList{"f44100", ".", "."} << 0 << QStringList{"Mix format changed:"};
        // A failed read is not taken for a change: the following pass reads the old format and
        // logs nothing more.
        QTest::newRow("unreadable mix format skips the pass")
            << QStringList{"unreadable", "."} << 0 << QStringList{"Monitor skipped: Get mix format failed"};
        // With no monitored endpoint left every pass warns, and the third one restarts.
        QTest::newRow("all missing") << QStringList{"-all", ".", "."} << 1
                                     << QStringList{"Monitored Kavro playback device not found",
                                                    "Monitored Kavro playback device not found",
                                                    "Monitored Kavro playback device not found"};
    }
    void monitor()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, restarts);
        QFETCH(QStringList, warnings);
        const std::wstring kPlayback56 = L"{0.0.0.00000000}.{p56}";
        m_fake->addEndpoint(kPlayback56, L"Playback 5/6 (Kavro Velmorix 2)", L"Kavro Velmorix 2");
        startInitialised();
        // The start-up has passes of its own, whose lines must not count among the warnings
        // compared below.
        g_log.clear();
        for (const QString &step : steps) {
            if (step == "-p34") {
                m_fake->removeEndpoint(kPlayback34);
            } else if (step == "+p34") {
                m_fake->addEndpoint(kPlayback34, L"Playback 3/4 (Kavro Velmorix 2)", L"Kavro Velmorix 2");
            } else if (step.startsWith('f')) {
                // "f44100" without its first letter gives 44100, set with the values 2 and 16 that
                // stay the same in every such step.
                m_fake->endpoint(kPlayback12)->setMixFormat({step.mid(1).toUInt(), 2, 16});
            } else if (step == "unreadable") {
                m_fake->failCall(FakeAudioBackend::Call::MixFormat, kFail, 1);
            } else if (step == "-all") {
                for (const auto &id : {kPlayback12, kPlayback34, kPlayback56})
                    m_fake->removeEndpoint(id);
            }
            // One pass per step, also for ".", which matches no branch above.
            pass();
        }
        // The test's column has the same name as the method, hence this->.
        QTRY_COMPARE(this->restarts(), restarts);
        // what the passes of the steps logged, up to a restart (whose own pass comes after)
        QStringList seen;
        for (const QString &line : g_log.lines("[AudioSessionProcess]")) {
            if (line.contains("Cold restart begin"))
                break;
            if (line.contains("streak=") || line.contains("Monitor skipped"))
                seen << line;
        }
        // Sizes are compared first, so that the loop below never reads past the end of seen.
        QCOMPARE(seen.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(seen[i].contains(warnings[i]), qPrintable(seen[i]));
    }

    void missingEndpointsWarnEveryHalfSecond()
    {
        startInitialised(true);
        g_log.clear();
        QElapsedTimer timer;
        timer.start();
        for (const auto &id : {kPlayback12, kPlayback34})
            m_fake->removeEndpoint(id);
        // The first pass comes up to half a second after the removal and two more follow half a
        // second apart, so the third, which restarts, falls between about 1000 and 1500 ms. The
        // limits below leave room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(restarts(), 1, 3000);
        const qint64 elapsed = timer.elapsed();
        // three warnings before the restart (its own pass is the first of the next three)
        const QStringList lines = g_log.lines("[AudioSessionProcess]");
        const auto restart = std::find_if(lines.begin(), lines.end(),
                                          [](const QString &line) { return line.contains("Cold restart begin"); });
        // Only lines before the restart are counted, as the rebuilt worker warns again while the
        // endpoints stay away.
        QCOMPARE(std::count_if(lines.begin(), restart,
                               [](const QString &line) { return line.contains("playback device not found"); }),
                 3);
        QVERIFY2(elapsed >= 1000 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    }

    // Mend: endpoints back while the DeviceManage was built without them.
    void returnWhileNotListed_data()
    {
        QTest::addColumn<bool>("allMissing"); // else one stays away and another reason restarts
        QTest::addColumn<bool>("withinDebounce");
        QTest::newRow("all missing, back after the debounce") << true << false;
        QTest::newRow("all missing, back within 800 ms of the last restart") << true << true;
        QTest::newRow("one away while rebuilt, back after the debounce") << false << false;
    }
    void returnWhileNotListed()
    {
        QFETCH(bool, allMissing);
        QFETCH(bool, withinDebounce);
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startInitialised();
        if (allMissing) {
            m_fake->removeEndpoint(kPlayback12);
            m_fake->removeEndpoint(kPlayback34);
            pass();
            pass();
            pass(); // third missing pass: a restart, whose DeviceManage lacks them
        } else {
            // Playback 1/2 away for good (one count warning, no restart); a restart for another
            // reason builds a DeviceManage that lists Playback 3/4 only
            m_fake->removeEndpoint(kPlayback12);
            pass();
            pass();
            route(pid(player), "Nowhere");
        }
        QTRY_COMPARE(restarts(), 1);
        // Two, because the order was not cleared: one "initialized" from the start-up and one from
        // the restart.
        QTRY_COMPARE(m_collector->order.count("initialized"), 2);
        // Without this wait the endpoints return while restarts are still held back. The worker
        // must then not forget the return but restart once the debounce is over, within the 3 s of
        // passUntilRestarts.
        if (!withinDebounce)
            QTest::qWait(AudioSessionWorkerIsolated::kColdRestartDebounceMs + 100);
        // The new endpoint needs the player's session added again, or there would be nothing to
        // list on it.
        m_fake->addEndpoint(kPlayback12, L"Playback 1/2 (Kavro Velmorix 2)", L"Kavro Velmorix 2")
            ->addSession(pid(player), Active);
        if (allMissing)
            m_fake->addEndpoint(kPlayback34, L"Playback 3/4 (Kavro Velmorix 2)", L"Kavro Velmorix 2");
        passUntilRestarts(2);
        QCOMPARE(restarts(), 2);
        // the player is listed on its channel again, and no further restart follows
        QTRY_COMPARE(find(m_collector->lists.last(), "player").curDeviceName, "Playback 1/2");
        // Three passes at once and one after the debounce: the first would show a restart that is
        // scheduled again, the last one that had only been held back.
        for (int i = 0; i < 3; ++i)
            pass();
        QTest::qWait(AudioSessionWorkerIsolated::kColdRestartDebounceMs);
        pass();
        QCOMPARE(restarts(), 2);
    }

    // A monitored endpoint that no DeviceManage lists (no interface name) costs one restart
    // when it appears, not one every second.
    void unlistableEndpointRestartsOnce()
    {
        startInitialised();
        const std::wstring kPlayback56 = L"{0.0.0.00000000}.{p56}";
        // The name makes it a monitored endpoint, while the missing interface name keeps it out of
        // every DeviceManage. Comparing the two alone would therefore find a difference in every
        // pass.
        m_fake->addEndpoint(kPlayback56, L"Playback 5/6 (Kavro Velmorix 2)", std::nullopt);
        passUntilRestarts(1);
        QCOMPARE(restarts(), 1);
        QTRY_COMPARE(m_collector->order.count("initialized"), 2);
        // Four waits of half the debounce make two full debounce times, enough for a repeated
        // restart to show.
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(AudioSessionWorkerIsolated::kColdRestartDebounceMs / 2);
            pass();
        }
        QCOMPARE(restarts(), 1);
    }

    // Decided: a DeviceManage whose server connection is lost counts as finding nothing.
    void lostConnectionRebuilds()
    {
        const auto player = m_fixture.start("player");
        m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startInitialised();
        // A second audio system with the same channel and player. The worker keeps the old one,
        // now disconnected, until a restart asks the factory for a new one.
        auto fresh = std::make_shared<FakeAudioBackend>();
        fresh->addEndpoint(kPlayback12, L"Playback 1/2 (Kavro Velmorix 2)", L"Kavro Velmorix 2")
            ->addSession(pid(player), Active);
        fresh->addEndpoint(kSpeakers, L"Speakers (Built-in Audio)", L"Built-in Audio");
        fresh->setDefaultEndpoint(Flow::Render, kSpeakers);
        m_fake->setConnected(false);
        AudioSystem::setFactory([fresh] { return fresh; });
        pass();
        pass();
        // Two passes that find nothing are not enough; the third restarts, just as when the
        // endpoints are missing.
        QCOMPARE(restarts(), 0);
        pass();
        QTRY_COMPARE(restarts(), 1);
        // rebuilt on the new connection: its endpoints are followed and the player listed again
        QTRY_COMPARE(m_collector->order.count("initialized"), 2);
        // Listeners on the new endpoint show that the worker registered with the new system and
        // does not merely read from it.
        QVERIFY(fresh->endpoint(kPlayback12)->sessionListeners() > 0);
        m_collector->lists.clear();
        call("forceRefreshSessionsList");
        QTRY_COMPARE(m_collector->lists.size(), 1);
        QCOMPARE(find(m_collector->lists.last(), "player").curDeviceName, "Playback 1/2");
    }

    // The hold-back of empty lists before the first non-empty one is the process start's: a
    // cold restart reports an application that ended as any other refresh does.
    void emptyListAfterAColdRestart()
    {
        const auto player = m_fixture.start("player");
        const auto session = m_fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startInitialised();
        // The worker has now sent a list with the player in it, which ends the hold-back. value(0)
        // gives an empty list while none has arrived, so the comparison can be repeated.
        QTRY_COMPARE(find(m_collector->lists.value(0), "player").sessionId, quint64(pid(player)));
        // The only session ends before the restart, so the rebuilt worker has nothing to list.
        session->setState(Expired);
        route(pid(player), "Nowhere");
        QTRY_COMPARE(restartsDone(), 1);
        QTRY_COMPARE(m_collector->order.count("initialized"), 2);
        // With three passes for a restart this allows two more after the restart's own, and stops
        // early once the last list is empty. Events are handled after each pass so that its list
        // has arrived before the condition looks at it.
        for (int i = 0; i < AudioSessionWorkerIsolated::kMissingPassesForRestart - 1
                        && !m_collector->lists.last().isEmpty();
             ++i) {
            pass();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(m_collector->lists.last().isEmpty());
        QVERIFY(!g_log.contains("Defer empty session list during startup"));
    }

    void normalizeEndpointId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("plain id") << "{0.0.0.00000000}.{abc}" << "{0.0.0.00000000}.{abc}";
        QTest::newRow("blanks trimmed") << "  velmorix_playback12 " << "velmorix_playback12";
        // The device prefix goes and so does the part from "#{" on, which leaves the id in the
        // middle.
        QTest::newRow("interface path") << "\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{abc}#{e6327cad-dcec}"
                                        << "{0.0.0.00000000}.{abc}";
        // The prefix is matched in any case: "x#{1}" remains after it, and the cut gives "x".
        QTest::newRow("interface path, other case") << "\\\\?\\swd#mmdevapi#x#{1}" << "x";
        // Cutting here would leave an empty id, so a suffix at position 0 is kept.
        QTest::newRow("suffix at the start stays") << "#{x}" << "#{x}";
        QTest::newRow("suffix without the prefix") << "abc#{def}" << "abc";
    }
    void normalizeEndpointId()
    {
        QFETCH(QString, id);
        QFETCH(QString, normalized);
        QCOMPARE(AudioSessionWorkerIsolated::normalizeEndpointId(id), normalized);
    }

    void isMonitoredPlaybackDevice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("monitored");
        // The name must have both a playback channel and "kavro", in any case and in either order.
        // A channel without the maker, or the maker with another kind of output, is not monitored.
        QTest::newRow("playback 1/2") << "Playback 1/2 (Kavro Velmorix 2)" << true;
        QTest::newRow("playback 5/6 lower case") << "playback 5/6 (kavro velmorix 2)" << true;
        QTest::newRow("fx is not") << "Fx 1/2 (Kavro Velmorix 2)" << false;
        QTest::newRow("headphones are not") << "HP Out 1/2 (Kavro Velmorix 2)" << false;
        QTest::newRow("another maker") << "Playback 1/2 (Other)" << false;
        QTest::newRow("cut name") << "Playback 3/4" << false;
        QTest::newRow("kavro anywhere") << "KAVRO Playback 3/4" << true;
    }
    void isMonitoredPlaybackDevice()
    {
        QFETCH(QString, name);
        QFETCH(bool, monitored);
        QCOMPARE(AudioSessionWorkerIsolated::isMonitoredPlaybackDevice(name), monitored);
    }

    // ---- the cold restart

    void coldRestart()
    {
        auto fake = std::make_shared<ClearWatchingFake>();
        fake->addEndpoint(kPlayback12, L"Playback 1/2 (Kavro Velmorix 2)", L"Kavro Velmorix 2");
        fake->addEndpoint(kSpeakers, L"Speakers (Built-in Audio)", L"Built-in Audio");
        fake->setDefaultEndpoint(Flow::Render, kSpeakers);
        // Replaces the fake made by init. m_fake and the factory have to hold the same object, and
        // before the worker starts, or the test would change one system while the worker uses
        // another.
        m_fake = fake;
        AudioSystem::setFactory([fake] { return fake; });
        const auto player = m_fixture.start("player");
        fake->endpoint(kPlayback12)->addSession(pid(player), Active);
        startInitialised();
        route(pid(player), "Playback 1/2");
        // The choices have to exist first; otherwise finding none after the restart would prove
        // nothing.
        QCOMPARE(fake->persistedChoices().size(), 2u);
        // two passes without the interface, then a restart for another reason
        fake->removeEndpoint(kPlayback12);
        // Two of the three missing passes are used up here, so the restart below comes from the
        // unknown target and the count has to be reset by it.
        pass();
        pass();
        QCoreApplication::processEvents(); // what those passes emitted
        m_collector->clear();
        route(pid(player), "Nowhere");
        // the log's lock orders the worker's writes before the reads below
        QTRY_COMPARE(restartsDone(), 1);
        QCOMPARE(restarts(), 1);
        // cleared before the old DeviceManage let go of its endpoints, and nothing kept
        QCOMPARE(fake->listenersAtClear, std::vector<size_t>({1}));
        QVERIFY(fake->persistedChoices().empty());
        // a fresh start's messages; a list among them only says that nothing plays any more
        QTRY_VERIFY(m_collector->order.contains("initialized"));
        QStringList order = m_collector->order;
        // Lists may come at any point between the other messages, so they are taken out before the
        // exact order is compared and checked separately for being empty.
        order.removeAll("list");
        QCOMPARE(order, QStringList({"defaults", "initialized"}));
        for (const QList<AudioSession> &list : std::as_const(m_collector->lists))
            QVERIFY(list.isEmpty());
        // The missing count began again: the restart's own pass was the first of three.
        pass();
        QCOMPARE(restarts(), 1);
        // Lets the debounce run out, so that the third missing pass can restart at once.
        QTest::qWait(AudioSessionWorkerIsolated::kColdRestartDebounceMs);
        pass();
        QTRY_COMPARE(restarts(), 2);
    }
};

} // namespace

// Runs with a QCoreApplication, so no display is needed. The class is defined in a source file,
// which is why its moc output is included below.
QTEST_GUILESS_MAIN(TstSessionRouting)
#include "tst_sessionrouting.moc"
