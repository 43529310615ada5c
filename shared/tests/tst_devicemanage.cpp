/*
 * Drives a DeviceManage object against a fake audio backend and checks its copies, callbacks,
 * trace text and routing calls. Each test sets up endpoints and sessions on the fake, calls Init,
 * raises a notification or a routing request, then compares what the recorder and the fake
 * collected. Child processes started once supply real process ids and names. The fake, its two
 * endpoints, the recorder and the trace are renewed before each test, but the creation delay is a
 * static value shared by the tests, so a test that changes it has to put it back.
 */
#include "devicemanagefixture.h"

#include <QElapsedTimer>
#include <QImage>

#include <thread>

using namespace AudioSystem;
using Event = CallbackEvent;
using Fake = FakeAudioBackend;

Q_DECLARE_METATYPE(CallbackEvent)

namespace {

// One endpoint of a copy, as (process id, state) pairs.
using Sessions = std::vector<std::pair<uint32_t, int>>;

// Collects the sessions of the endpoint with this id, in list order. An unknown id and an endpoint
// without sessions both give an empty result, so a test that needs to tell them apart has to look
// at the endpoint list itself.
Sessions sessionsOf(const DeviceManage::EndpointList &list, const std::wstring &id)
{
    Sessions sessions;
    for (const auto &endpoint : list) {
        if (endpoint->deviceId != id)
            continue;
        for (const auto &session : endpoint->sessions)
            sessions.emplace_back(session->processId, session->state);
    }
    return sessions;
}

// Takes a fresh copy on each call, which lets QTRY_COMPARE poll it until a delayed session shows
// up. Two calls in a row read two separate copies, not one consistent snapshot.
Sessions sessionsOf(DeviceManage &manage, const std::wstring &id)
{
    DeviceManage::EndpointList list;
    manage.GetDeviceinfoList(list);
    return sessionsOf(list, id);
}

} // namespace

// Expected event lists are compared whole, so a surplus callback or a changed order fails a test
// just as a missing one does. State changes and disconnects are compared right after the fake
// raises them, while created sessions need a wait because they are read later.
class TstDeviceManage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The fixture comes first because the child processes below are started through it. The
        // recorder and the trace output are installed once and serve each DeviceManage the tests
        // create.
        m_fixture = std::make_unique<DeviceManageFixture>();
        CallbackRecorder::install();
        // Shortens the wait before a created session is read, so that tests can pause for 50 + 150
        // = 200 ms. Tests that depend on the real delay set it themselves and return to 50.
        DeviceManage::sessionCreatedDelayMs = 50;
        DeviceManage::SetTraceOutput([this](const std::wstring &line) {
            // The handler locks this non-recursive mutex for each line. A test that still held it
            // while raising a notification that writes a trace line would block that line, which
            // is why tests take the lock in short scopes.
            std::lock_guard lock(m_traceMutex);
            m_trace.push_back(line);
        });
        // The order fixes the indexes used with pid(): 0 is alpha, 1 is beta and 2 is gamma. These
        // are also the display names expected in add events and trace lines.
        for (const char *name : {"alpha", "beta", "gamma"}) {
            m_players.push_back(m_fixture->start(name));
            QVERIFY(m_players.back());
        }
        m_system = m_fixture->start("service", "Windows");
        QVERIFY(m_system);
    }

    void init()
    {
        // Empty settings undo what an earlier test wrote, such as the system version set by the
        // routing test.
        m_fixture->writeSettings({});
        m_fake = m_fixture->newFake();
        m_a = m_fake->addEndpoint(L"a", L"Playback A", L"Iface");
        m_b = m_fake->addEndpoint(L"b", L"Playback B", L"Iface");
        // Drains events left from the previous test, since the recorder is a single instance and
        // expected lists must start empty.
        CallbackRecorder::instance().take();
        std::lock_guard lock(m_traceMutex);
        m_trace.clear();
    }

    void cleanup()
    {
        // Routing can move a session on the fake after a delay. Waiting first lets such moves end
        // before the references to the fake and its endpoints are dropped.
        m_fake->waitForMoves();
        m_fake.reset();
        m_a.reset();
        m_b.reset();
    }

    // Adds three endpoints that differ in one respect each. A missing interface name or the
    // capture direction keeps an endpoint out of the list, while a missing friendly name only
    // leaves that field empty.
    void initListsEndpointsByTheirNames()
    {
        m_fake->addEndpoint(L"no-interface-name", L"Hidden", std::nullopt);
        m_fake->addEndpoint(L"no-friendly-name", std::nullopt, L"Iface");
        m_fake->addEndpoint(L"capture", L"Mic", L"Iface", {48000, 1, 16}, Flow::Capture);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        DeviceManage::EndpointList list;
        manage.GetDeviceinfoList(list);
        std::vector<std::wstring> ids;
        for (const auto &endpoint : list) {
            ids.push_back(endpoint->deviceId);
            QCOMPARE(endpoint->type, 1);
            // Copies carry no device or notifier reference, so holding a list does not keep the
            // live audio objects in use.
            QVERIFY(!endpoint->device && !endpoint->sessionNotifier);
        }
        QCOMPARE(ids, (std::vector<std::wstring>{L"a", L"b", L"no-friendly-name"}));
        QCOMPARE(*list.front()->friendlyName, std::wstring(L"Playback A"));
        QVERIFY(!list.back()->friendlyName);
    }

    void initFailsAndWorksAgain_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("endpoint list") << int(Fake::Call::ActiveRenderEndpoints);
    }
    // The count of 1 makes just the first call fail. The second Init on the same object must then
    // start over, and the single listener on endpoint a shows that the failed attempt left no
    // extra registration behind.
    void initFailsAndWorksAgain()
    {
        QFETCH(int, call);
        m_a->addSession(pid(0), Active);
        m_fake->failCall(Fake::Call(call), kFail, 1);
        DeviceManage manage;
        QCOMPARE(manage.Init(), kFail);
        QCOMPARE(manage.Init(), 0);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        QCOMPARE(sessionsOf(manage, L"a"), (Sessions{{pid(0), Active}}));
        QCOMPARE(m_a->sessionListeners(), size_t(1));
    }

    // Endpoint a is added before b and the failure is used up by the first matching call, so it
    // hits a, or the first session on a. An unreadable id or interface name drops the endpoint, a
    // failed session list keeps it with 0 sessions, and a failure in one of its two sessions
    // leaves 1.
    void failuresInsideOneEndpointOrSessionSkipOnlyThat_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("sessionsOnA");
        QTest::newRow("endpoint id") << int(Fake::Call::EndpointId) << QStringList{"b"} << 0;
        QTest::newRow("interface name") << int(Fake::Call::InterfaceFriendlyName) << QStringList{"b"} << 0;
        QTest::newRow("session list: listed without sessions") << int(Fake::Call::Sessions) << QStringList{"a", "b"} << 0;
        QTest::newRow("process id of a session") << int(Fake::Call::SessionProcessId) << QStringList{"a", "b"} << 1;
        QTest::newRow("state of a session") << int(Fake::Call::SessionState) << QStringList{"a", "b"} << 1;
    }
    void failuresInsideOneEndpointOrSessionSkipOnlyThat()
    {
        QFETCH(int, call);
        QFETCH(QStringList, listed);
        QFETCH(int, sessionsOnA);
        m_a->addSession(pid(0), Active);
        m_a->addSession(pid(1), Active);
        m_fake->failCall(Fake::Call(call), kFail, 1);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        DeviceManage::EndpointList list;
        manage.GetDeviceinfoList(list);
        QStringList ids;
        for (const auto &endpoint : list)
            ids << QString::fromStdWString(endpoint->deviceId);
        QCOMPARE(ids, listed);
        QCOMPARE(int(sessionsOf(list, L"a").size()), sessionsOnA);
    }

    // Each row gives one process a session on both endpoints. An active session hides the inactive
    // one of the same process elsewhere, but equal states hide nothing: Active and Inactive show
    // one entry, Inactive and Inactive show two.
    void copiesShowEachProcessWhereItIsActive_data()
    {
        QTest::addColumn<int>("stateOnA");
        QTest::addColumn<int>("stateOnB");
        QTest::addColumn<bool>("onA");
        QTest::addColumn<bool>("onB");
        QTest::newRow("active on one, inactive on the other: once, where active") << int(Active) << int(Inactive) << true << false;
        QTest::newRow("inactive on one, active on the other") << int(Inactive) << int(Active) << false << true;
        QTest::newRow("inactive on both: on both") << int(Inactive) << int(Inactive) << true << true;
        QTest::newRow("active on both: on both") << int(Active) << int(Active) << true << true;
        QTest::newRow("expired is never copied") << int(Expired) << int(Inactive) << false << true;
    }
    void copiesShowEachProcessWhereItIsActive()
    {
        QFETCH(int, stateOnA);
        QFETCH(int, stateOnB);
        QFETCH(bool, onA);
        QFETCH(bool, onB);
        m_a->addSession(pid(0), stateOnA);
        m_b->addSession(pid(0), stateOnB);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        QCOMPARE(!sessionsOf(manage, L"a").empty(), onA);
        QCOMPARE(!sessionsOf(manage, L"b").empty(), onB);
    }

    // A system process is treated differently by the time its session appears. Found during Init
    // it is left out, but a session created later is reported and copied. Process 0 and an id that
    // belongs to no process are left out both times.
    void untrackableProcesses()
    {
        m_a->addSession(0, Active);
        m_a->addSession(uint32_t(unusedProcessId()), Active);
        m_a->addSession(uint32_t(m_system->pid()), Active);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        QVERIFY(sessionsOf(manage, L"a").empty());
        // Created later: process 0 and unreadable ones still not, a system process now is.
        m_b->createSession(0, Active);
        m_b->createSession(uint32_t(unusedProcessId()), Active);
        m_b->createSession(uint32_t(m_system->pid()), Active);
        // Waits for the one session that must appear on b. The event list checked afterwards then
        // shows that the two sessions created before it on the same endpoint were not reported.
        QTRY_COMPARE(sessionsOf(manage, L"b"), (Sessions{{uint32_t(m_system->pid()), Active}}));
        QCOMPARE(CallbackRecorder::instance().take(),
                 (std::vector<Event>{{Event::Add, L"b", uint32_t(m_system->pid()), L"service", Active}}));
    }

    // The argument column is the last field of the expected event: 1 for active, 0 for inactive
    // and -1 for a disconnect, which has no state. Leaving the expired state counts as an add
    // rather than a state change, because expired sessions are absent from the copies.
    void transitionTable_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("kind"); // -1: no callback
        QTest::addColumn<int>("argument");
        QTest::newRow("inactive to active") << int(Inactive) << int(Active) << int(Event::StateChange) << 1;
        QTest::newRow("active to inactive") << int(Active) << int(Inactive) << int(Event::StateChange) << 0;
        QTest::newRow("inactive to expired") << int(Inactive) << int(Expired) << int(Event::Disconnect) << -1;
        QTest::newRow("active to expired") << int(Active) << int(Expired) << int(Event::Disconnect) << -1;
        QTest::newRow("expired to inactive") << int(Expired) << int(Inactive) << int(Event::Add) << 0;
        QTest::newRow("expired to active") << int(Expired) << int(Active) << int(Event::Add) << 1;
        QTest::newRow("same state") << int(Active) << int(Active) << -1 << -1;
    }
    void transitionTable()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, kind);
        QFETCH(int, argument);
        auto session = m_a->addSession(pid(0), from);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        session->setState(to);
        std::vector<Event> expected;
        // Only an add event carries the display name. For example, expired to active expects Add,
        // a, the process id, "alpha" and 1, while active to inactive expects an empty name and 0.
        if (kind >= 0)
            expected.push_back({Event::Kind(kind), L"a", pid(0), kind == Event::Add ? L"alpha" : L"", argument});
        QCOMPARE(CallbackRecorder::instance().take(), expected);
        const Sessions copied = sessionsOf(manage, L"a");
        QCOMPARE(copied, (to == Expired ? Sessions{} : Sessions{{pid(0), to}}));
        std::lock_guard lock(m_traceMutex);
        // Each reported transition writes exactly one trace line, with the same opening word
        // whatever the kind of event. Any new state other than active gives the inactive mark, so
        // a session that expires is written as inactive too. Setting the same state again writes
        // nothing.
        if (kind >= 0) {
            QCOMPARE(m_trace.size(), size_t(1));
            QCOMPARE(m_trace.front(), std::wstring(L"audiosession-add:Playback A\uFF1Aalpha")
                                          + (to == Active ? L"\u3010Active\u3011\n" : L"\u3010Inactive\u3011\n"));
        } else {
            QVERIFY(m_trace.empty());
        }
    }

    // A process counts as active on one endpoint at a time after such a change. Turning b active
    // reports b with 1 first and then a with 0, although the fake has not changed the session on
    // a.
    void turningActiveDeactivatesTheOtherEndpoint()
    {
        auto onA = m_a->addSession(pid(0), Active);
        auto onB = m_b->addSession(pid(0), Inactive);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        onB->setState(Active);
        QCOMPARE(CallbackRecorder::instance().take(),
                 (std::vector<Event>{{Event::StateChange, L"b", pid(0), L"", 1}, {Event::StateChange, L"a", pid(0), L"", 0}}));
        // The record on a is now inactive and the one on b active, so the copy leaves a out by the
        // rule for one active and one inactive session.
        QCOMPARE(sessionsOf(manage, L"a"), Sessions{});
        QCOMPARE(sessionsOf(manage, L"b"), (Sessions{{pid(0), Active}}));
        {
            // The inner scope releases the mutex before the next notification is raised.
            std::lock_guard lock(m_traceMutex);
            QVERIFY(std::find(m_trace.begin(), m_trace.end(),
                              L"audiosession-modify:Playback A\uFF1Aalpha\u3010Inactive\u3011\n") != m_trace.end());
        }
        // The audio system reports the old session inactive later: nothing changes.
        onA->setState(Inactive);
        QCOMPARE(CallbackRecorder::instance().take(), std::vector<Event>{});
    }

    // An expired record disappears from the copies but its session stays registered. The later
    // change to active is therefore still received and comes out as an add with the name, not as a
    // state change.
    void expiredSessionComesBack()
    {
        auto session = m_a->addSession(pid(0), Active);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        session->setState(Expired);
        QVERIFY(sessionsOf(manage, L"a").empty());
        session->setState(Active);
        QCOMPARE(sessionsOf(manage, L"a"), (Sessions{{pid(0), Active}}));
        QCOMPARE(CallbackRecorder::instance().take(),
                 (std::vector<Event>{{Event::Disconnect, L"a", pid(0), L"", -1}, {Event::Add, L"a", pid(0), L"alpha", Active}}));
    }

    // Uses the real delay to show that the state is read at its end, not when the session is
    // created. The session starts inactive and turns active during the wait, so a single add with
    // the active state is expected and no separate state change.
    void createdSessionIsReadAfterTheWait()
    {
        DeviceManage::sessionCreatedDelayMs = DeviceManage::kSessionCreatedDelayMs;
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        QElapsedTimer timer;
        timer.start();
        auto session = m_a->createSession(pid(1), Inactive);
        // The event loop keeps running during the pause, so a callback that came too early would
        // already be in the recorder.
        QTest::qWait(500);
        QCOMPARE(CallbackRecorder::instance().count(), size_t(0));
        session->setState(Active); // before the handler reads it: no events registered yet
        QTRY_VERIFY_WITH_TIMEOUT(CallbackRecorder::instance().count() > 0, 3000);
        QVERIFY(timer.elapsed() >= DeviceManage::kSessionCreatedDelayMs);
        DeviceManage::sessionCreatedDelayMs = 50;
        QCOMPARE(CallbackRecorder::instance().take(), (std::vector<Event>{{Event::Add, L"a", pid(1), L"beta", Active}}));
        {
            std::lock_guard lock(m_traceMutex);
            QCOMPARE(m_trace, (std::vector<std::wstring>{L"audiosession-add:Playback A\uFF1Abeta\u3010Active\u3011\n"}));
        }
        // Tracked from now on.
        session->setState(Inactive);
        QCOMPARE(CallbackRecorder::instance().take(), (std::vector<Event>{{Event::StateChange, L"a", pid(1), L"", 0}}));
    }

    // Here the change on the other endpoint comes first: b is reported with 0, then the add on a.
    // This is the reverse of the order used when a known session turns active.
    void createdActiveSessionDeactivatesOthers()
    {
        m_b->addSession(pid(1), Active);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        m_a->createSession(pid(1), Active);
        // Both events belong to one creation, so the test waits for the count to reach 2 before it
        // empties the recorder.
        QTRY_COMPARE(CallbackRecorder::instance().count(), size_t(2));
        QCOMPARE(CallbackRecorder::instance().take(),
                 (std::vector<Event>{{Event::StateChange, L"b", pid(1), L"", 0}, {Event::Add, L"a", pid(1), L"beta", Active}}));
    }

    // An expired session gives no callback, yet its events must be registered or the later change
    // to active would be missed. With no callback to wait for, the registration count serves as
    // the sign that the creation has been handled.
    void createdExpiredSessionIsTrackedSilently()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        auto session = m_a->createSession(pid(1), Expired);
        QTRY_COMPARE(session->eventsRegistered(), size_t(1));
        QCOMPARE(CallbackRecorder::instance().take(), std::vector<Event>{});
        session->setState(Active);
        QCOMPARE(CallbackRecorder::instance().take(), (std::vector<Event>{{Event::Add, L"a", pid(1), L"beta", Active}}));
    }

    // One endpoint keeps one record for each process. A second session passes its state to that
    // record and is then let go, and a callback follows only when the record crosses between live
    // and expired. A recorded active and a created inactive session give no event, although the
    // copy changes to inactive.
    void secondSessionOfARecordedProcessMerges_data()
    {
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("created");
        QTest::addColumn<int>("kind");
        QTest::newRow("live record, live session: no callback") << int(Active) << int(Inactive) << -1;
        QTest::newRow("live record, expired session: disconnect") << int(Inactive) << int(Expired) << int(Event::Disconnect);
        QTest::newRow("expired record, live session: add") << int(Expired) << int(Active) << int(Event::Add);
        QTest::newRow("expired record, expired session: no callback") << int(Expired) << int(Expired) << -1;
    }
    void secondSessionOfARecordedProcessMerges()
    {
        QFETCH(int, recorded);
        QFETCH(int, created);
        QFETCH(int, kind);
        m_a->addSession(pid(2), recorded);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        auto second = m_a->createSession(pid(2), created);
        // A fixed pause is needed because two of the rows expect no callback, and polling for an
        // empty list would succeed at once.
        QTest::qWait(DeviceManage::sessionCreatedDelayMs + 150);
        std::vector<Event> expected;
        if (kind == Event::Disconnect)
            expected.push_back({Event::Disconnect, L"a", pid(2), L"", -1});
        if (kind == Event::Add)
            expected.push_back({Event::Add, L"a", pid(2), L"gamma", created});
        QCOMPARE(CallbackRecorder::instance().take(), expected);
        QCOMPARE(second->eventsRegistered(), size_t(0)); // not kept
        // The copy shows the state of the created session, not of the recorded one, which proves
        // that the record was updated even in the row without a callback.
        QCOMPARE(sessionsOf(manage, L"a"), (created == Expired ? Sessions{} : Sessions{{pid(2), created}}));
    }

    // A disconnect for the exclusive-mode reason must leave the record in place, while reason 0
    // removes it and reports it.
    void disconnection_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("removed");
        QTest::newRow("device removal") << 0 << true;
        QTest::newRow("exclusive-mode override is ignored") << kDisconnectExclusiveModeOverride << false;
    }
    void disconnection()
    {
        QFETCH(int, reason);
        QFETCH(bool, removed);
        auto session = m_a->addSession(pid(0), Active);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        session->disconnect(reason);
        QCOMPARE(sessionsOf(manage, L"a").empty(), removed);
        QCOMPARE(CallbackRecorder::instance().take(),
                 (removed ? std::vector<Event>{{Event::Disconnect, L"a", pid(0), L"", -1}} : std::vector<Event>{}));
        // A later notification of a removed record finds no endpoint.
        session->setState(Inactive);
        QCOMPARE(CallbackRecorder::instance().take().size(), removed ? size_t(0) : size_t(1));
    }

    void defaultDeviceChangesAreReported()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        m_fake->setDefaultEndpoint(Flow::Render, L"b");
        // one per notification: console and multimedia
        QCOMPARE(CallbackRecorder::instance().take().size(), size_t(2));
    }

    // Passing null to a setter leaves the recorder in place. The five events are one state change,
    // one disconnect, one add and two for the default device, so each of the four callbacks is
    // seen at least once.
    void nullSetterKeepsTheCallback()
    {
        DeviceManage::SetSessionDisconnectCallback(nullptr);
        DeviceManage::SetSessionAddCallback(nullptr);
        DeviceManage::SetStateChangeCallback(nullptr);
        DeviceManage::SetDefaultDeviceChangedCallback(nullptr);
        auto session = m_a->addSession(pid(0), Inactive);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        session->setState(Active);
        session->setState(Expired);
        session->setState(Active);
        m_fake->setDefaultEndpoint(Flow::Render, L"a");
        QCOMPARE(CallbackRecorder::instance().take().size(), size_t(5));
    }

    // Two copies are taken, then the object is closed and destroyed before they are read. Each
    // copy must own its strings and its icon, since two lists may be released at different times.
    void copiesCarryIconsOfTheirOwnAndOutliveTheObject()
    {
        QDir().mkpath(m_fixture->root() + "/icons");
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(m_fixture->root() + "/icons/alpha.png"));
        m_a->addSession(pid(0), Active);
        DeviceManage::EndpointList first, second;
        {
            DeviceManage manage;
            QCOMPARE(manage.Init(), 0);
            manage.GetDeviceinfoList(first);
            manage.GetDeviceinfoList(second);
            QCOMPARE(manage.Uninit(), 0);
        }
        // Removes the source image before the pixels are read, so the colour can come only from
        // memory held by the copies.
        QFile::remove(m_fixture->root() + "/icons/alpha.png");
        const auto &copyA = first.front()->sessions.front();
        const auto &copyB = second.front()->sessions.front();
        QVERIFY(copyA->icon && copyB->icon);
        QVERIFY(copyA->icon.get() != copyB->icon.get());
        // Rows of the icon are 32 pixels wide, so index 16 * 32 + 16 = 528 is row 16, column 16.
        // The source is only 16 by 16, which means the picture was enlarged to fill this place.
        QCOMPARE(QColor::fromRgba(copyA->icon->argb[16 * 32 + 16]), QColor(Qt::red));
        QCOMPARE(*first.front()->friendlyName, std::wstring(L"Playback A"));
        QCOMPARE(copyA->displayName, std::wstring(L"alpha"));
        QVERIFY(!copyA->control && !copyA->events);
    }

    // Counts registrations before and after, because a listener left on a session or endpoint
    // could be called once the object is gone. An object that is closed also gives an empty list
    // rather than stale copies.
    void uninitUnregistersEverything()
    {
        auto session = m_a->addSession(pid(0), Active);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        QCOMPARE(session->eventsRegistered(), size_t(1));
        QCOMPARE(m_a->sessionListeners(), size_t(1));
        QCOMPARE(manage.Uninit(), 0);
        QCOMPARE(session->eventsRegistered(), size_t(0));
        QCOMPARE(m_a->sessionListeners(), size_t(0));
        DeviceManage::EndpointList list;
        manage.GetDeviceinfoList(list);
        QVERIFY(list.empty());
    }

    // A creation is still waiting out the real delay when the object closes. Uninit and the
    // destructor together must take under 300 ms, and no callback may follow during the 200 ms
    // pause after them.
    void uninitDoesNotWaitForAPendingCreation()
    {
        DeviceManage::sessionCreatedDelayMs = DeviceManage::kSessionCreatedDelayMs;
        auto manage = std::make_unique<DeviceManage>();
        QCOMPARE(manage->Init(), 0);
        m_a->createSession(pid(1), Active);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(manage->Uninit(), 0);
        manage.reset();
        QVERIFY2(timer.elapsed() < 300, qPrintable(QString::number(timer.elapsed())));
        DeviceManage::sessionCreatedDelayMs = 50;
        QTest::qWait(200);
        QCOMPARE(CallbackRecorder::instance().take(), std::vector<Event>{});
    }

    // Losing the service after a good Init must show in each later request: the device lookup
    // gives nothing and the others return the service error. A new object fails in Init with the
    // same value.
    void lostConnection()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        m_fake->setConnected(false);
        QVERIFY(!manage.GetDefaultDevice(1));
        QCOMPARE(manage.SetProcessEndpoint(pid(0), L"a"), kServiceNotRunning);
        QCOMPARE(DeviceManage::ClearAllPersistedEndpoints(), kServiceNotRunning);
        DeviceManage again;
        QCOMPARE(again.Init(), kServiceNotRunning);
    }

    // ---- policy ----

    void unknownEndpointIsNotRouted()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        // The result 1 is a positive value, unlike the negative errors from failed calls. The
        // backend must not be asked at all.
        QCOMPARE(manage.SetProcessEndpoint(pid(0), L"A"), 1); // ids compare with letter case
        QVERIFY(m_fake->policyCalls().empty());
    }

    // The build number picks the policy interface: 21999 takes the earlier one and 22000 is the
    // first to take the other. One request makes two calls, in a fixed order of roles.
    void routingSetsMultimediaThenConsole_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("windows11");
        QTest::newRow("10.0.21999: the earlier interface") << "10.0.21999" << false;
        QTest::newRow("10.0.22000: the Windows 11 interface") << "10.0.22000" << true;
    }
    void routingSetsMultimediaThenConsole()
    {
        QFETCH(QString, version);
        QFETCH(bool, windows11);
        m_fixture->writeSettings({{"windowsVersion", version}});
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        QCOMPARE(manage.SetProcessEndpoint(pid(0), L"b"), 0);
        const auto variant = windows11 ? PolicyVariant::Windows11 : PolicyVariant::BeforeWindows11;
        QCOMPARE(m_fake->policyCalls(), (std::vector<Fake::PolicyCall>{{variant, pid(0), Flow::Render, Role::Multimedia, L"b"},
                                                                         {variant, pid(0), Flow::Render, Role::Console, L"b"}}));
    }

    // The failed call is itself recorded, so a size of 1 means that the console role was never
    // attempted.
    void failingMultimediaStopsBeforeConsole()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        m_fake->failCall(Fake::Call::SetPersistedEndpoint, kFail, 1);
        QCOMPARE(manage.SetProcessEndpoint(pid(0), L"b"), kFail);
        QCOMPARE(m_fake->policyCalls().size(), size_t(1));
        QCOMPARE(m_fake->policyCalls().front().role, Role::Multimedia);
    }

    // Nothing is remembered from the first request. Two requests with two roles each give four
    // calls, a, a, b, b, following the default at the time of each request.
    void defaultTakenAtTheTimeOfTheCall()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        m_fake->setDefaultEndpoint(Flow::Render, L"a");
        QCOMPARE(manage.SetProcessDefaultEndpoint(pid(0), 1), 0);
        m_fake->setDefaultEndpoint(Flow::Render, L"b");
        QCOMPARE(manage.SetProcessDefaultEndpoint(pid(0), 1), 0);
        std::vector<std::wstring> targets;
        for (const auto &call : m_fake->policyCalls())
            targets.push_back(call.endpointId);
        QCOMPARE(targets, (std::vector<std::wstring>{L"a", L"a", L"b", L"b"}));
    }

    // A value of -1 in the call column means that no call is made to fail. A missing default and a
    // failed lookup share one error code, while later failures return the backend's own code. Each
    // must be negative, which the last check confirms.
    void failedReturnToTheDefaultIsReported_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<int>("expected");
        QTest::newRow("no default endpoint") << -1 << false << int(DeviceManage::kNoDefaultEndpoint);
        QTest::newRow("default lookup fails") << int(Fake::Call::DefaultEndpoint) << true << int(DeviceManage::kNoDefaultEndpoint);
        QTest::newRow("its id cannot be read") << int(Fake::Call::EndpointId) << true << int(kFail);
        QTest::newRow("the policy call fails") << int(Fake::Call::SetPersistedEndpoint) << true << int(kFail);
    }
    void failedReturnToTheDefaultIsReported()
    {
        QFETCH(int, call);
        QFETCH(bool, withDefault);
        QFETCH(int, expected);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        if (withDefault)
            m_fake->setDefaultEndpoint(Flow::Render, L"a");
        if (call >= 0)
            m_fake->failCall(Fake::Call(call), kFail);
        QCOMPARE(manage.SetProcessDefaultEndpoint(pid(0), 1), expected);
        QVERIFY(expected < 0);
    }

    // Starts with one choice for process 4242 that was not made through DeviceManage, then adds
    // two by routing, one for each role. Clearing takes 3 down to 1, and the one left must be that
    // of 4242.
    void clearingRemovesOnlyOurChoices()
    {
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        m_fake->addUserChoice(4242, Flow::Render, Role::Console, L"a");
        QCOMPARE(manage.SetProcessEndpoint(pid(0), L"b"), 0);
        QCOMPARE(m_fake->persistedChoices().size(), size_t(3));
        QCOMPARE(DeviceManage::ClearAllPersistedEndpoints(), 0);
        const auto left = m_fake->persistedChoices();
        QCOMPARE(left.size(), size_t(1));
        QCOMPARE(left.begin()->first.processId, 4242u);
    }

    // A successful return from routing only says that the choice was stored. Whether the session
    // moves depends on the process, so a process that ignores it must stay on a with no event.
    void routedProcessMovesItsSession_data()
    {
        QTest::addColumn<bool>("ignores");
        QTest::newRow("a process that follows the choice") << false;
        QTest::newRow("a process that ignores it") << true;
    }
    void routedProcessMovesItsSession()
    {
        QFETCH(bool, ignores);
        m_a->addSession(pid(0), Active);
        m_fake->setRoutingDelay(std::chrono::milliseconds(30));
        m_fake->setIgnoresPolicy(pid(0), ignores);
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        QCOMPARE(manage.SetProcessEndpoint(pid(0), L"b"), 0);
        m_fake->waitForMoves();
        // After the move the new session on b still has to pass the creation delay, so waiting for
        // the fake alone would check too early.
        QTest::qWait(DeviceManage::sessionCreatedDelayMs + 150);
        if (ignores) {
            QCOMPARE(CallbackRecorder::instance().take(), std::vector<Event>{});
            QCOMPARE(sessionsOf(manage, L"a"), (Sessions{{pid(0), Active}}));
            return;
        }
        // A move is seen as two independent events, a disconnect on the old endpoint and then an
        // add on the new one.
        QCOMPARE(CallbackRecorder::instance().take(),
                 (std::vector<Event>{{Event::Disconnect, L"a", pid(0), L"", -1}, {Event::Add, L"b", pid(0), L"alpha", Active}}));
        QCOMPARE(sessionsOf(manage, L"a"), Sessions{});
        QCOMPARE(sessionsOf(manage, L"b"), (Sessions{{pid(0), Active}}));
    }

private:
    uint32_t pid(int index) const { return uint32_t(m_players[size_t(index)]->pid()); }

    std::unique_ptr<DeviceManageFixture> m_fixture;
    std::vector<std::unique_ptr<ChildProcess>> m_players;
    std::unique_ptr<ChildProcess> m_system;
    std::shared_ptr<FakeAudioBackend> m_fake;
    std::shared_ptr<FakeAudioBackend::FakeEndpoint> m_a;
    std::shared_ptr<FakeAudioBackend::FakeEndpoint> m_b;
    std::mutex m_traceMutex;
    std::vector<std::wstring> m_trace;
};

// Runs with a core application only. That is enough for the event loop behind the waits and for
// QImage, so no display is needed.
QTEST_GUILESS_MAIN(TstDeviceManage)
#include "tst_devicemanage.moc"
