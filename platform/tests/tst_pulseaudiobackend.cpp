// The audio system on a private PulseAudio server of this test's own (it reloads sinks, changes
// defaults and kills the server): endpoints, default changes, sessions followed through
// notifications, the policy with its table, and a lost server.
#include "privateaudio.h"
#include "endpointpolicytable.h"
#include "pulseaudiobackend.h"
#include "testpaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <mutex>
#include <set>

using namespace AudioSystem;

namespace {

// Initialised before main runs, so no application object exists yet when these paths are worked
// out.
const QString kStandIn = TestPaths::sourceFile("stand-ins/audio");
const QString kPlayerProgram = TestPaths::binFile("velmorix-test-player");

QString stateDir()
{
    // A subdirectory of its own keeps the server's files apart from what other tests put into the
    // shared temporary directory.
    return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-backend";
}

QString pactl(const QStringList &arguments)
{
    // The output is returned because load-module prints the new module's number, which a later
    // unload-module needs.
    return PrivateAudioServer::pactl(arguments);
}

// Records every notification it hears, from whatever thread.
class Recorder : public SessionCreatedListener, public DeviceListener, public std::enable_shared_from_this<Recorder>
{
public:
    // One notification flattened to plain values, so that the tests can compare it as text.
    struct Heard
    {
        QString what; // created, state, disconnected, default
        QString endpoint;
        // Stays 0 for default changes and is also 0 for streams without a process, so a query for
        // id 0 should name the kind it wants.
        uint32_t processId = 0;
        // The meaning depends on the kind. For created and state it is the session state, where
        // the tests see 1 while playing, 0 when corked or moved away and 2 when closed. For
        // disconnected it is the reason, 0 for a removed sink and 1 for a lost server. For default
        // it is the flow, 0 for output and 1 for input.
        int value = 0;
    };

    // Carries endpoint and process id itself, because the callbacks bring only a number and could
    // not be matched to a session otherwise.
    class Events : public SessionEvents
    {
    public:
        // weak: the backend may still call a session's events after a test dropped its recorder
        Events(std::weak_ptr<Recorder> recorder, QString endpoint, uint32_t processId)
            : m_recorder(std::move(recorder)), m_endpoint(std::move(endpoint)), m_processId(processId)
        {
        }
        void onStateChanged(int state) override { heard({"state", m_endpoint, m_processId, state}); }
        void onDisconnected(int reason) override { heard({"disconnected", m_endpoint, m_processId, reason}); }

    private:
        void heard(const Heard &heard)
        {
            // The lock keeps the recorder alive during add(); if it is already gone, the
            // notification is dropped.
            if (const auto recorder = m_recorder.lock())
                recorder->add(heard);
        }
        // A shared pointer here would also form a cycle, since the recorder holds these events and
        // the session they are registered with.
        std::weak_ptr<Recorder> m_recorder;
        QString m_endpoint;
        uint32_t m_processId;
    };

    // Listens to one endpoint's new sessions (the endpoint tells which one it was).
    std::shared_ptr<SessionCreatedListener> on(const QString &endpoint)
    {
        // weak_from_this() yields an empty pointer unless a shared_ptr owns the recorder, and the
        // listener would then drop everything; hence make_shared in the tests.
        auto listener = std::make_shared<Named>(weak_from_this(), endpoint);
        std::lock_guard lock(m_mutex);
        // Keeps the listener alive as long as the recorder, whatever kind of reference the
        // endpoint holds.
        m_named.push_back(listener);
        return listener;
    }

    // Empty because this callback does not say which endpoint the session belongs to; sessions
    // arrive through the listeners made by on().
    void onSessionCreated(const SessionPtr &) override {}
    void onDefaultDeviceChanged(Flow flow, Role, const std::wstring &id) override
    {
        add({"default", QString::fromStdWString(id), 0, int(flow)});
    }

    // Turns a new session into a "created" line and subscribes to its later changes. It runs on
    // whatever thread the notification came from.
    void watch(const QString &endpoint, const SessionPtr &session)
    {
        uint32_t processId = 0;
        int state = -1;
        session->processId(&processId);
        session->state(&state);
        auto events = std::make_shared<Events>(weak_from_this(), endpoint, processId);
        // Done before the mutex is taken: a callback fired from within this call ends in add(),
        // which locks the same non-recursive mutex and would deadlock.
        session->registerEvents(events);
        std::lock_guard lock(m_mutex);
        m_events.push_back(events);
        // Holding the session and its events keeps later state changes coming after the
        // notification has returned.
        m_sessions.push_back(session);
        m_heard.push_back({"created", endpoint, processId, state});
    }

    void add(const Heard &heard)
    {
        std::lock_guard lock(m_mutex);
        m_heard.push_back(heard);
    }
    // What was heard about one process (or every default change) as "what endpoint value".
    QStringList of(uint32_t processId, const QString &what = {}) const
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        for (const Heard &heard : m_heard) {
            // An empty kind matches everything heard about the process. Lines keep their order of
            // arrival, which the tests compare directly, for example "created velmorix_fx34 1".
            if (heard.processId == processId && (what.isEmpty() || heard.what == what))
                lines << QStringLiteral("%1 %2 %3").arg(heard.what, heard.endpoint).arg(heard.value);
        }
        return lines;
    }
    void clear()
    {
        // Forgets the lines only; listeners, events and sessions stay registered and go on
        // recording.
        std::lock_guard lock(m_mutex);
        m_heard.clear();
    }

private:
    class Named : public SessionCreatedListener
    {
    public:
        Named(std::weak_ptr<Recorder> recorder, QString endpoint)
            : m_recorder(std::move(recorder)), m_endpoint(std::move(endpoint))
        {
        }
        void onSessionCreated(const SessionPtr &session) override
        {
            // Hands the session on with the endpoint's name attached, or ignores it once the
            // recorder is gone.
            if (const auto recorder = m_recorder.lock())
                recorder->watch(m_endpoint, session);
        }

    private:
        std::weak_ptr<Recorder> m_recorder;
        QString m_endpoint;
    };

    // Guards the four vectors below, which the test thread and the notifying threads share. It is
    // mutable so that the const of() can lock it.
    mutable std::mutex m_mutex;
    std::vector<Heard> m_heard;
    std::vector<std::shared_ptr<Named>> m_named;
    std::vector<std::shared_ptr<Events>> m_events;
    std::vector<SessionPtr> m_sessions;
};

// Asks the backend anew on each call, so tests can compare the list before and after a change.
std::map<QString, EndpointPtr> endpointsById(Backend &backend)
{
    std::vector<EndpointPtr> endpoints;
    std::map<QString, EndpointPtr> byId;
    // A failed query looks like an empty list, so a count of 0 alone does not prove that an
    // endpoint is missing.
    if (failed(backend.activeRenderEndpoints(&endpoints)))
        return byId;
    for (const EndpointPtr &endpoint : endpoints) {
        std::wstring id;
        endpoint->id(&id);
        byId[QString::fromStdWString(id)] = endpoint;
    }
    return byId;
}

// Listens to the new sessions of the named endpoints through `backend`.
void listen(Backend &backend, const std::shared_ptr<Recorder> &recorder, const QStringList &ids)
{
    // This map and its endpoint pointers go away on return, so a registration has to last without
    // the caller keeping the endpoint.
    const auto endpoints = endpointsById(backend);
    for (const QString &id : ids) {
        const auto found = endpoints.find(id);
        // As in any helper, a failed check leaves only this function; the test goes on without the
        // listener and fails later when no lines arrive.
        QVERIFY2(found != endpoints.end(), qPrintable(id));
        QCOMPARE(found->second->registerSessionListener(recorder->on(id)), kOk);
    }
}

} // namespace

class TestPulseAudioBackend : public QObject
{
    Q_OBJECT

private:
    // One server serves all the tests, so a test that changes a default or removes a sink has to
    // put it back for those that follow.
    PrivateAudioServer m_server{kStandIn, stateDir()};

private slots:
    void initTestCase()
    {
        // Shortens the limit for unanswered requests to one second, which lostServer then measures
        // against. It is static, so it is set here before any test connects.
        PulseAudioBackend::serverWaitMs = 1000;
        QVERIFY(m_server.start());
    }
    void cleanupTestCase() { m_server.stop(); }
    // Runs after every test and every data row. A choice left in the table would otherwise route
    // streams, or change the number of entries, in the next one.
    void cleanup() { QFile::remove(QString::fromStdString(EndpointPolicyTable::path())); }

    void endpoints_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("friendlyName");
        QTest::addColumn<QString>("interfaceName");
        QTest::newRow("interface playback") << "velmorix_playback12" << true << "Playback 1/2 (Kavro Velmorix 2)"
                                            << "Kavro Velmorix 2";
        QTest::newRow("interface fx") << "velmorix_fx56" << true << "Fx 5/6 (Kavro Velmorix 2)" << "Kavro Velmorix 2";
        QTest::newRow("default output") << "builtin_speakers" << true << "Speakers (Built-in Audio)"
                                        << "Built-in Audio";
        // The sink exists on the server but must not be offered; its name columns stay empty
        // because the test returns before it reads them.
        QTest::newRow("feed without product name") << "feed_in12" << false << "" << "";
    }
    void endpoints()
    {
        QFETCH(QString, id);
        QFETCH(bool, listed);
        QFETCH(QString, friendlyName);
        QFETCH(QString, interfaceName);
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto byId = endpointsById(*backend);
        // Compares presence in both directions, so a listed endpoint that is missing and a hidden
        // one that shows up both fail.
        QCOMPARE(byId.count(id) == 1, listed);
        if (!listed)
            return;
        const EndpointPtr endpoint = byId.at(id);
        std::wstring text;
        QCOMPARE(endpoint->friendlyName(&text), kOk);
        QCOMPARE(QString::fromStdWString(text), friendlyName);
        QCOMPARE(endpoint->interfaceFriendlyName(&text), kOk);
        QCOMPARE(QString::fromStdWString(text), interfaceName);
        MixFormat format;
        QCOMPARE(endpoint->mixFormat(&format), kOk);
        // Joined into one string, so a mismatch shows rate, channels and sample size together.
        QCOMPARE(QStringLiteral("%1_%2_%3").arg(format.sampleRate).arg(format.channels).arg(format.bitsPerSample),
                 "48000_2_16");
    }

    void defaults()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        EndpointPtr output, input;
        QCOMPARE(backend->defaultEndpoint(Flow::Render, Role::Console, &output), kOk);
        QCOMPARE(backend->defaultEndpoint(Flow::Capture, Role::Console, &input), kOk);
        std::wstring id, name;
        output->id(&id);
        QCOMPARE(QString::fromStdWString(id), "builtin_speakers");
        input->id(&id);
        input->friendlyName(&name);
        QCOMPARE(QString::fromStdWString(id), "builtin_microphone");
        QCOMPARE(QString::fromStdWString(name), "Microphone (Built-in Audio)");
        MixFormat format;
        QCOMPARE(output->mixFormat(&format), kOk);
        QCOMPARE(format.sampleRate, 48000u);
        QCOMPARE(format.channels, 2);
        QCOMPARE(format.bitsPerSample, 16);

        // A monitor made the default input is no input of ours.
        pactl({"set-default-source", "velmorix_playback12.monitor"});
        EndpointPtr monitor;
        // Besides the error code, the pointer has to stay null, so a caller that tests only the
        // pointer is not misled.
        QCOMPARE(backend->defaultEndpoint(Flow::Capture, Role::Console, &monitor), kNotFound);
        QVERIFY(!monitor);
        // The later tests expect the microphone as the default input again.
        pactl({"set-default-source", "builtin_microphone"});
    }

    void defaultChangesNotifiedOnce()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto recorder = std::make_shared<Recorder>();
        QCOMPARE(backend->registerDeviceListener(recorder), kOk);
        pactl({"set-default-sink", "velmorix_fx12"});
        pactl({"set-default-source", "velmorix_in12"});
        pactl({"set-default-sink", "velmorix_fx12"}); // no change
        // The trailing number is the flow, so the sink change ends in 0 and the source change in
        // 1. The repeated request for the same sink must add no third line.
        QTRY_COMPARE(recorder->of(0, "default"),
                     QStringList({"default velmorix_fx12 0", "default velmorix_in12 1"}));
        // The polling above stops at the first match, so a duplicate that arrives later would go
        // unseen without this pause and second count.
        QTest::qWait(200);
        QCOMPARE(recorder->of(0, "default").size(), 2);
        // The two changes that follow restore the defaults and at the same time prove that an
        // unregistered listener hears nothing more.
        backend->unregisterDeviceListener(recorder);
        pactl({"set-default-sink", "builtin_speakers"});
        pactl({"set-default-source", "builtin_microphone"});
        QTest::qWait(100);
        QCOMPARE(recorder->of(0, "default").size(), 2);
    }

    void reloadedSinkKeepsItsId()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        // Sinks are unloaded by module number, which is looked up through the argument the module
        // was loaded with.
        const QString module = PrivateAudioServer::moduleOf("sink_name=velmorix_hpout12");
        QVERIFY(!module.isEmpty());
        pactl({"unload-module", module});
        // Compared without polling, so the list has to reflect the server at the moment of the
        // call and not lag behind its events.
        QCOMPARE(endpointsById(*backend).count("velmorix_hpout12"), 0u);
        pactl({"load-module", "module-null-sink", "sink_name=velmorix_hpout12", "rate=44100",
               "sink_properties=\"device.description='HP Out 1/2 (Kavro Velmorix 2)' "
               "device.product.name='Kavro Velmorix 2'\""});
        const auto byId = endpointsById(*backend);
        QCOMPARE(byId.count("velmorix_hpout12"), 1u);
        MixFormat format;
        QCOMPARE(byId.at("velmorix_hpout12")->mixFormat(&format), kOk);
        // The rate passed to the reload above, so the format has to describe the new sink and not
        // one remembered under the same name.
        QCOMPARE(format.sampleRate, 44100u);
        QCOMPARE(format.bitsPerSample, 16);
    }

    void sessionLife()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto recorder = std::make_shared<Recorder>();
        // The second endpoint gets no stream in this test; a session reported for the wrong sink
        // would appear as an extra line.
        listen(*backend, recorder, {"velmorix_playback12", "velmorix_playback34"});
        // Sessions are kept per process, so two separate player programs are needed to get two
        // sessions on one sink.
        AudioTestPlayer first(kPlayerProgram), second(kPlayerProgram);
        QVERIFY(first.start());
        QVERIFY(second.start());
        QVERIFY(!first.open("a", "sink=velmorix_playback12").isEmpty());
        QTRY_COMPARE(recorder->of(first.pid()), QStringList({"created velmorix_playback12 1"}));
        QVERIFY(!first.send("cork a", "corked").isEmpty());
        // value() returns an empty string while the list is still too short, so polling can start
        // before the line exists; an index operator would run past the end.
        QTRY_COMPARE(recorder->of(first.pid()).value(1), "state velmorix_playback12 0");
        QVERIFY(!first.send("close a", "closed").isEmpty());
        // Closing the last stream moves the session to state 2. The player process lives on, which
        // is what lets the same session come back below.
        QTRY_COMPARE(recorder->of(first.pid()).value(2), "state velmorix_playback12 2");
        // Back again: a change of the same session, not a new one.
        QVERIFY(!first.open("b", "sink=velmorix_playback12").isEmpty());
        QTRY_COMPARE(recorder->of(first.pid()).value(3), "state velmorix_playback12 1");
        QVERIFY(!second.open("a", "sink=velmorix_playback12").isEmpty());
        // The second process gets its own "created" line although the sink already has a session.
        QTRY_COMPARE(recorder->of(second.pid()), QStringList({"created velmorix_playback12 1"}));

        // The sessions the endpoint holds now: one per process.
        std::vector<SessionPtr> sessions;
        // Read through a newly fetched endpoint, so the sessions belong to the sink and not to the
        // object the listener was registered on.
        QCOMPARE(endpointsById(*backend).at("velmorix_playback12")->sessions(&sessions), kOk);
        std::set<uint32_t> processes;
        for (const SessionPtr &session : sessions) {
            uint32_t pid = 0;
            session->processId(&pid);
            processes.insert(pid);
        }
        QVERIFY(processes.count(first.pid()) && processes.count(second.pid()));

        QVERIFY(processes.count(first.pid()) && processes.count(second.pid()));
    }

    void movedAndClosed()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto recorder = std::make_shared<Recorder>();
        listen(*backend, recorder, {"velmorix_playback56", "velmorix_fx34"});
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        // The returned text is the stream's number on the server, which pactl needs to move it.
        const QString opened = player.open("a", "sink=velmorix_playback56");
        QVERIFY(!opened.isEmpty());
        QTRY_COMPARE(recorder->of(player.pid()), QStringList({"created velmorix_playback56 1"}));
        pactl({"move-sink-input", opened, "velmorix_fx34"});
        // The count is polled first, so that the comparison after it sees both lines of the move.
        QTRY_COMPARE(recorder->of(player.pid()).size(), 3);
        // A move is not an end: a session appears on the new sink first, then the old one turns
        // inactive (0) and not expired (2).
        QCOMPARE(recorder->of(player.pid()).mid(1),
                 QStringList({"created velmorix_fx34 1", "state velmorix_playback56 0"}));
        QVERIFY(!player.send("close a", "closed").isEmpty());
        QTRY_COMPARE(recorder->of(player.pid()).size(), 5);
        QStringList ended = recorder->of(player.pid()).mid(3);
        // Closing the stream expires the process's sessions on both sinks, in no fixed order, so
        // the two lines are sorted before the comparison.
        ended.sort();
        QCOMPARE(ended, QStringList({"state velmorix_fx34 2", "state velmorix_playback56 2"}));
    }

    void removedSinkDisconnects()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto recorder = std::make_shared<Recorder>();
        listen(*backend, recorder, {"velmorix_fx56"});
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a", "sink=velmorix_fx56").isEmpty());
        QTRY_COMPARE(recorder->of(player.pid()), QStringList({"created velmorix_fx56 1"}));
        const QString module = PrivateAudioServer::moduleOf("sink_name=velmorix_fx56");
        pactl({"unload-module", module});
        // Looks for the line among the disconnections only, because unloading the sink may bring
        // other notifications with it. Reason 0 tells a removed sink from a lost server.
        QTRY_VERIFY(recorder->of(player.pid(), "disconnected").contains("disconnected velmorix_fx56 0"));
        // Brings the sink back with the name, description and product name that endpoints()
        // expects.
        pactl({"load-module", "module-null-sink", "sink_name=velmorix_fx56", "rate=48000",
               "sink_properties=\"device.description='Fx 5/6 (Kavro Velmorix 2)' "
               "device.product.name='Kavro Velmorix 2'\""});
        // Without this, the "created" line from before the removal would satisfy the last check at
        // once.
        recorder->clear();
        QVERIFY(!player.send("close a", "closed").isEmpty());
        QVERIFY(!player.open("b", "sink=velmorix_fx56").isEmpty());
        // The listener was registered on the sink that is gone; it has to hear of sessions on its
        // successor of the same name.
        QTRY_VERIFY(recorder->of(player.pid(), "created").contains("created velmorix_fx56 1"));
    }

    void streamWithoutProcessIsProcessZero()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto recorder = std::make_shared<Recorder>();
        listen(*backend, recorder, {"velmorix_fx12"});
        // A module's stream has no client and so no process.
        const QString module = pactl({"load-module", "module-sine", "sink=velmorix_fx12", "frequency=440"});
        QVERIFY(!module.isEmpty());
        // Asks for one kind only, since process id 0 is shared with default changes.
        QTRY_COMPARE(recorder->of(0, "created"), QStringList({"created velmorix_fx12 1"}));
        pactl({"unload-module", module});
        // Unloading the module ends its stream, so the session expires like that of a player that
        // closes.
        QTRY_COMPARE(recorder->of(0, "state"), QStringList({"state velmorix_fx12 2"}));
    }

    void policyRoutesAndClears()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        AudioTestPlayer routed(kPlayerProgram), other(kPlayerProgram);
        QVERIFY(routed.start());
        QVERIFY(other.start());
        // Opened without naming a sink, so these streams start on the default output and can be
        // moved by the policy.
        QVERIFY(!routed.open("a").isEmpty());
        QVERIFY(!routed.open("fixed", "fixed").isEmpty());
        QVERIFY(!other.open("a").isEmpty());
        QCOMPARE(routed.where("a"), "builtin_speakers");

        // Both roles are set to the same sink, and each call has to succeed by itself.
        for (const Role role : {Role::Multimedia, Role::Console}) {
            QCOMPARE(backend->setPersistedEndpoint(PolicyVariant::Windows11, routed.pid(), Flow::Render, role,
                                                   L"velmorix_playback34"),
                     kOk);
        }
        // Streams that are already playing are moved too, a little after the call returns, hence
        // the polling.
        QTRY_COMPARE(routed.where("a"), "velmorix_playback34");
        QCOMPARE(routed.where("fixed"), "builtin_speakers"); // refuses to move
        // The other player runs the same program, so this shows that the choice belongs to a
        // process and not to a program.
        QCOMPARE(other.where("a"), "builtin_speakers");
        // A stream opened afterwards follows the choice.
        QVERIFY(!routed.open("later").isEmpty());
        QTRY_COMPARE(routed.where("later"), "velmorix_playback34");
        // Someone else moves one of them: clearing leaves it where it is.
        const QString userStream = routed.open("user");
        QVERIFY(!userStream.isEmpty());
        QTRY_COMPARE(routed.where("user"), "velmorix_playback34");
        // Moved through pactl and so behind the backend's back. The backend has to notice that the
        // stream is no longer where it put it.
        pactl({"move-sink-input", userStream, "velmorix_fx12"});
        QTRY_COMPARE(routed.where("user"), "velmorix_fx12");

        QCOMPARE(backend->clearPersistedEndpoints(PolicyVariant::Windows11), kOk);
        // the streams move back one by one
        QTRY_COMPARE(routed.where("a"), "builtin_speakers");
        QTRY_COMPARE(routed.where("later"), "builtin_speakers");
        // Checked after the other two have moved back, so a wrong move of this one would have had
        // time to happen.
        QCOMPARE(routed.where("user"), "velmorix_fx12");
        // Clearing has to empty the file as well, or the next service would apply the old choices
        // again.
        QVERIFY(EndpointPolicyTable::read().empty());
        // Cleared: new streams stay on the default.
        QVERIFY(!routed.open("afterClear").isEmpty());
        // Staying put gives no event to wait for, so a fixed pause leaves time for a wrong move.
        QTest::qWait(200);
        QCOMPARE(routed.where("afterClear"), "builtin_speakers");
    }

    void returnToDefault()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a").isEmpty());
        QCOMPARE(backend->setPersistedEndpoint(PolicyVariant::Windows11, player.pid(), Flow::Render,
                                               Role::Console, L"velmorix_fx34"),
                 kOk);
        QTRY_COMPARE(player.where("a"), "velmorix_fx34");
        EndpointPtr output;
        // The sink is asked for at run time, and its id is then passed as an ordinary choice; a
        // stream routed elsewhere earlier has to follow it back.
        QCOMPARE(backend->defaultEndpoint(Flow::Render, Role::Console, &output), kOk);
        std::wstring id;
        output->id(&id);
        QCOMPARE(backend->setPersistedEndpoint(PolicyVariant::Windows11, player.pid(), Flow::Render,
                                               Role::Console, id),
                 kOk);
        QTRY_COMPARE(player.where("a"), "builtin_speakers");
    }

    void policyRefusals_data()
    {
        QTest::addColumn<bool>("livePid");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("result");
        // The constant does not fit a positive int, so the cast makes it negative, in the type of
        // the result column.
        QTest::newRow("no such process") << false << 0 << "velmorix_playback34" << int(0x80070057);
        QTest::newRow("no such sink") << true << 0 << "velmorix_nothing" << int(kNotFound);
        QTest::newRow("empty endpoint") << true << 0 << "" << int(kNotFound);
        // Flow 1 is input. A monitor is refused here as it is in defaults(), even though the
        // server lists it as a source.
        QTest::newRow("monitor as input") << true << 1 << "velmorix_fx12.monitor" << int(kNotFound);
        QTest::newRow("input") << true << 1 << "velmorix_in12" << int(kOk);
    }
    void policyRefusals()
    {
        QFETCH(bool, livePid);
        QFETCH(int, flow);
        QFETCH(QString, endpoint);
        QFETCH(int, result);
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        // This test's own process serves as the live one: it plays nothing, so the call's effect
        // shows in the table alone.
        const uint32_t pid = livePid ? uint32_t(QCoreApplication::applicationPid()) : uint32_t(unusedProcessId());
        QCOMPARE(backend->setPersistedEndpoint(PolicyVariant::BeforeWindows11, pid, Flow(flow), Role::Console,
                                               endpoint.toStdWString()),
                 result);
        // A refused choice must leave no entry behind. The count can be absolute because cleanup()
        // removes the file after each row.
        QCOMPARE(EndpointPolicyTable::read().size(), size_t(result == kOk ? 1 : 0));
    }

    // The choices of a service that ended without clearing are applied by the next one, which
    // clears them; an entry of an ended process never reaches a new one with its id.
    void tableOutlivesItsService()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a").isEmpty());
        {
            // Lives only in this block: it is destroyed without clearing, which leaves its entry
            // in the file and the stream on the chosen sink.
            const auto crashed = PulseAudioBackend::connect();
            QVERIFY(crashed);
            QCOMPARE(crashed->setPersistedEndpoint(PolicyVariant::Windows11, player.pid(), Flow::Render,
                                                   Role::Console, L"velmorix_playback56"),
                     kOk);
            QTRY_COMPARE(player.where("a"), "velmorix_playback56");
        }
        QCOMPARE(EndpointPolicyTable::read().size(), 1u);
        const auto next = PulseAudioBackend::connect();
        QVERIFY(next);
        QVERIFY(!player.open("b").isEmpty());
        // The new backend was never told of this choice; it can only have it from the table.
        QTRY_COMPARE(player.where("b"), "velmorix_playback56");
        // Stream "a" was moved by the previous backend, so clearing has to bring back streams this
        // one did not move itself.
        QCOMPARE(next->clearPersistedEndpoints(PolicyVariant::Windows11), kOk);
        // each stream is moved back on its own
        QTRY_COMPARE(player.where("a"), "builtin_speakers");
        QTRY_COMPARE(player.where("b"), "builtin_speakers");
    }

    void entryOfEndedProcessIsDropped()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        // The start time, together with the id, names one particular process; the id alone may be
        // given out again later.
        const auto start = EndpointPolicyTable::processStartTime(player.pid());
        QVERIFY(start);
        // The table names the player's id with another start time: an earlier process.
        QVERIFY(EndpointPolicyTable::update([&](std::vector<EndpointPolicyTable::Entry> &entries) {
            // One less than the real start time is enough to make the entry belong to a different
            // process.
            entries.push_back({player.pid(), *start - 1, Flow::Render, "velmorix_fx34"});
        }));
        QVERIFY(!player.open("a").isEmpty());
        // The expected outcome is that nothing moves, so a fixed pause gives a wrong move the
        // chance to show.
        QTest::qWait(300);
        QCOMPARE(player.where("a"), "builtin_speakers");
        // A new choice for the live process drops the stale entry.
        QCOMPARE(backend->setPersistedEndpoint(PolicyVariant::Windows11, player.pid(), Flow::Render, Role::Console,
                                               L"velmorix_fx12"),
                 kOk);
        const auto entries = EndpointPolicyTable::read();
        // One entry and not two: the new choice replaced the entry whose start time did not match.
        QCOMPARE(entries.size(), 1u);
        QCOMPARE(entries.front().startTime, *start);
        QCOMPARE(backend->clearPersistedEndpoints(PolicyVariant::Windows11), kOk);
    }

    void tableFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("entries");
        // The fields are process id, start time, flow and sink name, separated by single spaces,
        // one entry to a line.
        QTest::newRow("two entries") << "12 345 0 velmorix_fx12\n13 346 1 velmorix_in12\n" << 2;
        QTest::newRow("bad flow") << "12 345 2 velmorix_fx12\n" << 0;
        QTest::newRow("missing field") << "12 345 0\n" << 0;
        QTest::newRow("extra field") << "12 345 0 a b\n" << 0;
        // Both lines are bad in their own way, a sign in the id and a letter in the start time,
        // and neither may be read in part.
        QTest::newRow("signs and letters") << "-12 345 0 a\n12 3x5 0 a\n" << 0;
        // 99999999999 is above 4294967295, the largest 32-bit id; cutting it down would name some
        // other process.
        QTest::newRow("pid too large") << "99999999999 1 0 a\n" << 0;
        QTest::newRow("no final line feed") << "1 2 0 a" << 1;
    }
    void tableFile()
    {
        QFETCH(QString, text);
        QFETCH(int, entries);
        const auto parsed = EndpointPolicyTable::parse(text.toStdString());
        QCOMPARE(int(parsed.size()), entries);
        // Entries have to survive being written and read again. Rows without entries check that
        // the empty table does so too.
        QCOMPARE(EndpointPolicyTable::parse(EndpointPolicyTable::format(parsed)), parsed);
    }

    // Runs last: it kills the server and starts it again.
    void lostServer()
    {
        const auto backend = PulseAudioBackend::connect();
        QVERIFY(backend);
        const auto recorder = std::make_shared<Recorder>();
        listen(*backend, recorder, {"velmorix_playback12"});
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a", "sink=velmorix_playback12").isEmpty());
        QTRY_COMPARE(recorder->of(player.pid(), "created").size(), 1);
        // Fetched while the server still answers, because the calls below need an endpoint from
        // before the loss.
        const auto endpoint = endpointsById(*backend).at("velmorix_playback12");

        // A server that hangs: every call that asks it ends after the limit; a sink's mix
        // format is what the server's events last said, and answers at once.
        ::kill(pid_t(m_server.pid()), SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        EndpointPtr output;
        QVERIFY(failed(backend->defaultEndpoint(Flow::Render, Role::Console, &output)));
        // The limit is 1000 ms, so the call has to give up within two seconds although the stopped
        // server never replies.
        QVERIFY(timer.elapsed() < PulseAudioBackend::serverWaitMs + 1000);
        timer.restart();
        MixFormat format;
        QCOMPARE(endpoint->mixFormat(&format), kOk);
        QCOMPARE(format.sampleRate, 48000u);
        // Staying below the 1000 ms limit proves that the answer came without asking the stopped
        // server.
        QVERIFY(timer.elapsed() < PulseAudioBackend::serverWaitMs); // not waited out
        ::kill(pid_t(m_server.pid()), SIGCONT);

        ::kill(pid_t(m_server.pid()), SIGKILL);
        // The loss is noticed asynchronously; the immediate refusals further down need the backend
        // to know of it first.
        QTRY_VERIFY(!backend->isConnected());
        // The same notification as for a removed sink, but with reason 1.
        QTRY_COMPARE(recorder->of(player.pid(), "disconnected"), QStringList({"disconnected velmorix_playback12 1"}));
        timer.restart();
        std::vector<EndpointPtr> endpoints;
        QCOMPARE(backend->activeRenderEndpoints(&endpoints), kServiceNotRunning);
        QCOMPARE(backend->defaultEndpoint(Flow::Render, Role::Console, &output), kServiceNotRunning);
        // The format was still answered while the server hung; once the connection is lost, the
        // remembered value must not be passed off as current.
        QCOMPARE(endpoint->mixFormat(&format), kServiceNotRunning);
        QCOMPARE(backend->setPersistedEndpoint(PolicyVariant::Windows11, player.pid(), Flow::Render, Role::Console,
                                               L"velmorix_playback34"),
                 kServiceNotRunning);
        QCOMPARE(backend->clearPersistedEndpoints(PolicyVariant::Windows11), kServiceNotRunning);
        // Five calls together take less than half the limit for a single one, so none of them may
        // wait for a server known to be gone.
        QVERIFY(timer.elapsed() < 500);
        // Without a server, connect() returns null and no backend that would fail later.
        QVERIFY(!PulseAudioBackend::connect());

        // The server was killed without going through m_server, so stop() comes first to bring the
        // object back to a state it can start from.
        m_server.stop();
        QVERIFY(m_server.start());
        // The lost backend is not reused; a new connection has to find the restarted server's
        // sinks.
        const auto fresh = PulseAudioBackend::connect();
        QVERIFY(fresh);
        QVERIFY(endpointsById(*fresh).count("velmorix_playback12"));
        // Has to come before sharedConnection(), whose result is then expected to be connected to
        // the restarted server.
        PulseAudioBackend::installAsDefault();
        const auto shared = AudioSystem::sharedConnection();
        QVERIFY(shared && shared->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioBackend)
#include "tst_pulseaudiobackend.moc"
