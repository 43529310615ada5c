// The real session service on a private audio server of this test's own (it changes the
// default output and reloads the interface's sinks), with test players and a test client.
#include "privateaudio.h"
#include "sessionclient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QTest>

using namespace AudioSessionProtocol;

namespace {

const QString kStandIn = QStringLiteral(AUDIO_STANDIN_DIR);
const QString kPlayerProgram = QStringLiteral(TEST_PLAYER);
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

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QString name = QStringLiteral("AudioSession_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(m_service.start(QCoreApplication::applicationDirPath() + "/Velmorix2_AudioSession",
                                {name, tmp() + "/log"}));
        QVERIFY(m_client.connectTo(name));
        // nothing plays yet: the start-up sends the default devices and Initialized only
        const IpcEnvelope defaults = next(DefaultAudioDevices);
        QCOMPARE(defaults.type, quint32(DefaultAudioDevices));
        const DefaultDevices devices = decodeDefaultAudioDevices(defaults.payload);
        QCOMPARE(devices.defaultOutputDevice, "Speakers");
        QCOMPARE(devices.defaultInputDevice, "Microphone");
        QCOMPARE(next(Initialized).type, quint32(Initialized));
    }
    void cleanupTestCase()
    {
        m_client.send(message(Shutdown));
        QVERIFY(m_service.waitForEnd(10000));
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
        const IpcEnvelope defaults = next(DefaultAudioDevices);
        QCOMPARE(defaults.type, quint32(DefaultAudioDevices));
        QCOMPARE(decodeDefaultAudioDevices(defaults.payload).defaultOutputDevice, "Fx 1/2");
        PrivateAudioServer::pactl({"set-default-sink", "builtin_speakers"});
        QCOMPARE(decodeDefaultAudioDevices(next(DefaultAudioDevices).payload).defaultOutputDevice, "Speakers");
    }
};

QTEST_GUILESS_MAIN(TstSessionServiceAudio)
#include "tst_sessionservice_audio.moc"
