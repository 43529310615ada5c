// The real session service on a private audio server of this test's own (it changes the
// default output and reloads the interface's sinks), with test players and a test client.
#include "privateaudio.h"
#include "sessionclient.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace AudioSessionProtocol;

namespace {

const QString kStandIn = TestPaths::sourceFile("stand-ins/audio");
const QString kPlayerProgram = TestPaths::binFile("velmorix-test-player");
const QString kPlayerName = QStringLiteral("velmorix-test-player");

QString tmp()
{
    return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath());
}

AudioSession find(const QList<AudioSession> &sessions, const QString &name)
{
    for (const AudioSession &session : sessions) {
        if (session.sessionName == name)
            return session;
    }
    return {};
}

} // namespace

class TstSessionServiceAudio : public QObject
{
    Q_OBJECT

private:
    PrivateAudioServer m_server{kStandIn, tmp() + "/pulse-service"};
    ChildProcess m_service;
    Client m_client;
    int m_seen = 0; // messages already looked at

    // The next message of a type after those already looked at; null type 0xFFFFFFFF when none.
    IpcEnvelope next(quint32 type, int timeoutMs = 8000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            for (; m_seen < m_client.received.size(); ++m_seen) {
                if (m_client.received[m_seen].type == type)
                    return m_client.received[m_seen++];
            }
            m_client.waitFor(m_client.received.size() + 1, 100);
        }
        IpcEnvelope none;
        none.type = 0xFFFFFFFFu;
        return none;
    }
    // The next list in which the player's record satisfies the check.
    AudioSession waitForPlayer(const std::function<bool(const AudioSession &)> &check, int timeoutMs = 8000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const IpcEnvelope list = next(SessionsList, int(timeoutMs - timer.elapsed()));
            if (list.type != SessionsList)
                break;
            const AudioSession record = find(decodeSessionsList(list.payload), kPlayerName);
            if (check(record))
                return record;
        }
        return {};
    }

    // Whether a SessionsList without the player arrives among the messages from index `from`.
    bool listWithoutPlayer(int from, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (int i = from; i < m_client.received.size(); ++i) {
                const IpcEnvelope &envelope = m_client.received[i];
                if (envelope.type == SessionsList
                    && find(decodeSessionsList(envelope.payload), kPlayerName).sessionName.isEmpty())
                    return true;
            }
            from = int(m_client.received.size());
            if (timer.elapsed() >= timeoutMs)
                return false;
            m_client.waitFor(m_client.received.size() + 1, 100);
        }
    }

    void startService()
    {
        const QString name = QStringLiteral("AudioSession_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentMSecsSinceEpoch());
        m_client.received.clear();
        m_seen = 0;
        QVERIFY(m_service.start(QCoreApplication::applicationDirPath() + "/Velmorix2_AudioSession",
                                {name, tmp() + "/log"}));
        QVERIFY(m_client.connectTo(name));
    }
    void stopService()
    {
        m_client.send(message(Shutdown));
        QVERIFY(m_service.waitForEnd(10000));
        m_client.socket.abort();
    }
    QString logText() const
    {
        QFile file(tmp() + "/log/AudioSessionProcessLog.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The interface's playback sinks away, and back.
    const QStringList m_interfaceSinks{"velmorix_playback12", "velmorix_playback34", "velmorix_playback56"};
    void removeInterface()
    {
        for (const QString &sink : m_interfaceSinks)
            PrivateAudioServer::pactl({"unload-module", PrivateAudioServer::moduleOf("sink_name=" + sink + " ")});
    }
    void restoreInterface()
    {
        const QStringList descriptions = {"Playback 1/2", "Playback 3/4", "Playback 5/6"};
        for (int i = 0; i < m_interfaceSinks.size(); ++i) {
            PrivateAudioServer::pactl({"load-module", "module-null-sink", "sink_name=" + m_interfaceSinks[i],
                                       "rate=48000",
                                       "sink_properties=\"device.description='" + descriptions[i]
                                           + " (Kavro Velmorix 2)' device.product.name='Kavro Velmorix 2'\""});
        }
    }
    qsizetype missingRestarts() const
    {
        return logText().count("Cold restart begin: \"Monitored playback devices missing continuously\"");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        startService();
        // The worker's start-up messages (the default devices, then Initialized) reach this
        // client only when it connected before they were sent: the service drops what it sends
        // with no client. Which came first depends on the machine's load; the cold restart
        // below sends them again in any case.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("AudioSessionWorkerIsolated initialized"), 8000);
        const IpcEnvelope defaults = next(DefaultAudioDevices, 2000);
        if (defaults.type == DefaultAudioDevices) {
            const DefaultDevices devices = decodeDefaultAudioDevices(defaults.payload);
            QCOMPARE(devices.defaultOutputDevice, "Speakers");
            QCOMPARE(devices.defaultInputDevice, "Microphone");
            QCOMPARE(next(Initialized).type, quint32(Initialized));
        }
    }
    void cleanup()
    {
        // the service's last lines tell a slow restart from a list that never came
        if (!QTest::currentTestFailed())
            return;
        const QStringList lines = logText().split('\n');
        for (const QString &line : lines.mid(qMax<qsizetype>(0, lines.size() - 60)))
            fprintf(stderr, "  log: %s\n", qPrintable(line));
    }
    void cleanupTestCase()
    {
        stopService();
        m_server.stop();
    }

    void playerIsListedAndCorkedIsInactive()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a", "sink=velmorix_playback12").isEmpty());
        const AudioSession record =
            waitForPlayer([](const AudioSession &session) { return session.audioSessionState == 1; });
        QCOMPARE(record.sessionName, kPlayerName);
        QCOMPARE(record.curDeviceName, "Playback 1/2");
        QCOMPARE(record.sessionId, quint64(player.pid()));
        const QString prefix = "data:image/png;base64,";
        QVERIFY(record.appIcon.startsWith(prefix));
        QVERIFY(!QImage::fromData(QByteArray::fromBase64(record.appIcon.mid(prefix.size()).toLatin1()), "PNG").isNull());
        const IpcEnvelope icons = next(ActiveSessionIcons);
        QCOMPARE(decodeActiveSessionIcons(icons.payload).size(), 1);

        QVERIFY(!player.send("cork a", "corked").isEmpty());
        const AudioSession corked =
            waitForPlayer([](const AudioSession &session) { return session.audioSessionState == 0; });
        QCOMPARE(corked.sessionName, kPlayerName);
        QCOMPARE(decodeActiveSessionIcons(next(ActiveSessionIcons).payload).size(), 0);

        // On request the list comes at once: 7, then 14.
        m_client.send(message(RefreshSessions));
        const int from = m_client.received.size();
        QVERIFY(m_client.waitFor(from + 2));
        QCOMPARE(m_client.received[from].type, quint32(SessionsList));
        QCOMPARE(m_client.received[from + 1].type, quint32(ActiveSessionIcons));
        m_seen = m_client.received.size();
    }

    void defaultOutputChange()
    {
        PrivateAudioServer::pactl({"set-default-sink", "velmorix_fx12"});
        // a late start-up message (Speakers) may come first
        IpcEnvelope defaults = next(DefaultAudioDevices);
        if (decodeDefaultAudioDevices(defaults.payload).defaultOutputDevice == "Speakers")
            defaults = next(DefaultAudioDevices);
        QCOMPARE(defaults.type, quint32(DefaultAudioDevices));
        QCOMPARE(decodeDefaultAudioDevices(defaults.payload).defaultOutputDevice, "Fx 1/2");
        PrivateAudioServer::pactl({"set-default-sink", "builtin_speakers"});
        QCOMPARE(decodeDefaultAudioDevices(next(DefaultAudioDevices).payload).defaultOutputDevice, "Speakers");
    }

    void routingMovesThePlayer()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a", "sink=velmorix_playback12").isEmpty());
        QVERIFY(!waitForPlayer([](const AudioSession &s) { return s.audioSessionState == 1; }).sessionName.isEmpty());
        m_client.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({player.pid(), "Playback 3/4", true})));
        const IpcEnvelope confirmed = next(ProcessEndpointConfirmed);
        QCOMPARE(confirmed.type, quint32(ProcessEndpointConfirmed));
        const ProcessEndpointConfirmation c = decodeProcessEndpointConfirmed(confirmed.payload);
        QCOMPARE(c.processId, quint64(player.pid()));
        QCOMPARE(c.sessionName, kPlayerName);
        QCOMPARE(c.targetDeviceName, "Playback 3/4");
        QVERIFY(c.isShow);
        QCOMPARE(player.where("a"), "velmorix_playback34");
        // the stream's first move: confirmed where it plays now, not by its old record
        QCOMPARE(c.curDeviceName, "Playback 3/4");
        QVERIFY(c.success);
        QVERIFY(c.hrOk);
        QVERIFY(!player.open("later").isEmpty());
        QTRY_COMPARE(player.where("later"), "velmorix_playback34");
        // the record follows to the new channel (asked for: the lists of the verification are gone by)
        AudioSession moved;
        for (int attempt = 0; attempt < 8 && moved.sessionName.isEmpty(); ++attempt) {
            m_client.send(message(RefreshSessions));
            moved = waitForPlayer([](const AudioSession &s) { return s.curDeviceName == "Playback 3/4"; }, 1000);
        }
        QCOMPARE(moved.sessionName, kPlayerName);

        m_client.send(message(SetProcessToDefaultEndpoint, 0,
                              encodeSetProcessToDefaultEndpoint({player.pid(), true, false})));
        const ProcessEndpointConfirmation back = decodeProcessEndpointConfirmed(next(ProcessEndpointConfirmed).payload);
        QVERIFY(back.toDefault);
        QCOMPARE(player.where("a"), "builtin_speakers");
        QCOMPARE(player.where("later"), "builtin_speakers");
        // confirmed where the stream plays now, not by its record on the interface
        QCOMPARE(back.curDeviceName, "Speakers");
        QVERIFY(back.success);
        QVERIFY(back.hrOk);
    }

    // The interface goes away while a playing stream's first move is checked: the stream plays
    // on the default output, and the move is reported as failed, naming where it plays.
    void moveWhileTheInterfaceGoesAway()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a", "sink=velmorix_playback12").isEmpty());
        QVERIFY(!waitForPlayer([](const AudioSession &s) { return s.audioSessionState == 1; }).sessionName.isEmpty());
        const qsizetype restartsBefore = missingRestarts();
        m_client.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({player.pid(), "Playback 3/4", true})));
        QTest::qWait(300);
        removeInterface();
        // the tests that follow need the interface, also after a failure here
        auto restore = qScopeGuard([this] { restoreInterface(); });
        const IpcEnvelope confirmed = next(ProcessEndpointConfirmed);
        QCOMPARE(confirmed.type, quint32(ProcessEndpointConfirmed));
        const ProcessEndpointConfirmation c = decodeProcessEndpointConfirmed(confirmed.payload);
        QCOMPARE(c.targetDeviceName, "Playback 3/4");
        QCOMPARE(player.where("a"), "builtin_speakers");
        QCOMPARE(c.curDeviceName, "Speakers");
        QVERIFY(!c.success);
        QVERIFY(!c.hrOk);

        // back as it was for the tests that follow: the service rebuilt, the interface listed
        QVERIFY(!player.send("close a", "closed").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(missingRestarts() > restartsBefore, 8000);
        restore.dismiss();
        restoreInterface();
        QVERIFY(!player.open("b", "sink=velmorix_playback12").isEmpty());
        QVERIFY(!waitForPlayer([](const AudioSession &s) { return s.curDeviceName == "Playback 1/2"; }, 10000)
                     .sessionName.isEmpty());
    }

    // An application that ended is reported after a cold restart as before it, and a request
    // for the list is answered.
    void endedPlayerAfterAColdRestart()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a", "sink=velmorix_playback12").isEmpty());
        QVERIFY(!waitForPlayer([](const AudioSession &s) { return s.audioSessionState == 1; }).sessionName.isEmpty());
        const uint32_t pid = player.pid();
        const auto startupDeferrals = [this] { return logText().count("Defer empty session list during startup"); };
        const qsizetype deferralsBefore = startupDeferrals();
        const int from = int(m_client.received.size());
        player.child().signal(SIGKILL);
        QVERIFY(player.child().waitForEnd(5000));
        m_client.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({pid, "Nowhere", false})));
        QCOMPARE(next(DefaultAudioDevices).type, quint32(DefaultAudioDevices));
        QCOMPARE(next(Initialized).type, quint32(Initialized));
        QVERIFY(listWithoutPlayer(from, 5000));

        m_seen = int(m_client.received.size());
        m_client.send(message(RefreshSessions));
        const IpcEnvelope answer = next(SessionsList, 3000);
        QCOMPARE(answer.type, quint32(SessionsList));
        QVERIFY(find(decodeSessionsList(answer.payload), kPlayerName).sessionName.isEmpty());
        QCOMPARE(startupDeferrals(), deferralsBefore);
    }

    void coldRestartAndShutdownUndoTheRouting()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        QVERIFY(!player.open("a").isEmpty());
        QVERIFY(!waitForPlayer([](const AudioSession &s) { return s.audioSessionState == 1; }).sessionName.isEmpty());
        m_client.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({player.pid(), "Playback 5/6", false})));
        QCOMPARE(next(ProcessEndpointConfirmed).type, quint32(ProcessEndpointConfirmed));
        QCOMPARE(player.where("a"), "velmorix_playback56");
        // an unknown target makes a cold restart: the routing is undone, the client stays
        m_client.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({player.pid(), "Nowhere", false})));
        // the new start's default devices, then Initialized
        const IpcEnvelope defaults = next(DefaultAudioDevices);
        QCOMPARE(defaults.type, quint32(DefaultAudioDevices));
        QCOMPARE(decodeDefaultAudioDevices(defaults.payload), (DefaultDevices{"Microphone", "Speakers"}));
        QCOMPARE(next(Initialized).type, quint32(Initialized));
        QTRY_COMPARE(player.where("a"), "builtin_speakers");
        QCOMPARE(m_client.socket.state(), QLocalSocket::ConnectedState);

        m_client.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({player.pid(), "Playback 5/6", false})));
        QCOMPARE(next(ProcessEndpointConfirmed).type, quint32(ProcessEndpointConfirmed));
        QCOMPARE(player.where("a"), "velmorix_playback56");
        stopService();
        QTRY_COMPARE(player.where("a"), "builtin_speakers");
        startService();
    }

    void interfaceAwayAndBack()
    {
        AudioTestPlayer player(kPlayerProgram);
        QVERIFY(player.start());
        const qsizetype restartsBefore = missingRestarts();
        removeInterface();
        // three passes without them: a cold restart
        QTRY_VERIFY_WITH_TIMEOUT(missingRestarts() > restartsBefore, 8000);
        restoreInterface();
        QVERIFY(!player.open("a", "sink=velmorix_playback12").isEmpty());
        const AudioSession back = waitForPlayer(
            [](const AudioSession &s) { return s.curDeviceName == "Playback 1/2" && s.audioSessionState == 1; }, 10000);
        QCOMPARE(back.sessionName, kPlayerName);
    }
};

QTEST_GUILESS_MAIN(TstSessionServiceAudio)
#include "tst_sessionservice_audio.moc"
