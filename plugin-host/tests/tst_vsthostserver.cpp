// The host server against test clients over real local sockets, in one process.
#include "crashcontext.h"
#include "ipcchannel.h"
#include "protocoltestclient.h"
#include "vsthostprotocol.h"
#include "vsthostserver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VstHostProtocol;

namespace {

// The server asks isReady() each time it is about to send Ready; a test flips the plain field
// between two of those checks to play a recorder that starts late.
class Recorder : public VstHostServer::RecorderReadiness
{
public:
    bool isReady() const override { return ready; }
    bool ready = false;
};

using PluginList = QHash<QString, int>;

// Argument 0 of requestVstStateList is the server's own number and argument 1 the list, so the
// list is taken from at(1).
PluginList listAt(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(1).value<PluginList>();
}

// The seq travels inside the payload and is what the server orders lists by; the request id given
// to send() is separate from it.
QByteArray statesOf(quint64 seq, const QHash<QString, int> &list)
{
    return VstStateListPayload{seq, list}.encode();
}

// Client and server share this process and its one event loop, so the tests wait with QTRY_ macros
// and qWait, which keep both sides running. A blocking wait would stall the server too.
class TstVstHostServer : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and before each data row, so every row meets a server with
    // fresh ids, sequence numbers and timers.
    void init()
    {
        // Static, so that it counts on across rows: the names run VstHost_test_1, VstHost_test_2
        // and so on, and no row shares a socket name with an earlier one.
        static int round = 0;
        m_server = std::make_unique<VstHostServer>(QStringLiteral("VstHost_test_%1").arg(++round));
        // The clients connect from this very process, so its own pid is the one to admit.
        m_server->setAllowedClientProcess(QCoreApplication::applicationPid());
        QVERIFY(m_server->startServer());
    }

    void cleanup()
    {
        // Also runs after a failed check, so a server never lives on into the next row.
        m_server.reset();
    }

    // A Pong echoes the id of its Ping (77), while messages the server starts itself draw ids from
    // its own counter. Ready still getting 1 shows that the two do not mix.
    void pingBeforeReadyIsAnsweredWithItsOwnId()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        client.send(Ping, 77);
        QTRY_VERIFY(client.indexOf(Pong) >= 0);
        QCOMPARE(client.received[client.indexOf(Pong)].first.requestId, quint64(77));
        // Holds because the Ping goes out right after connecting and its answer comes well before
        // the Ready delay of about 500 ms is over.
        QCOMPARE(client.indexOf(Ready), -1);
        QTRY_VERIFY(client.indexOf(Ready) >= 0);
        QCOMPARE(client.received[client.indexOf(Ready)].first.requestId, quint64(1)); // the Pong used up no id
    }

    // The server first checks the recorder 500 ms after the connection, then every 300 ms, at most
    // twice more. A recorder ready at 600 ms misses the check at 500 (one warning) and is found at
    // 800. One that is never ready costs two warnings, and Ready goes out anyway at 500 + 2 * 300
    // = 1100 ms.
    void readyFollowsTheConnection_data()
    {
        QTest::addColumn<int>("recorderReadyAfterMs"); // -1: never; 0: from the start
        QTest::addColumn<int>("readyAtMs");
        QTest::addColumn<int>("retryWarnings");
        QTest::newRow("recorder ready: 500 ms") << 0 << 500 << 0;
        QTest::newRow("recorder ready after the first retry: 800 ms") << 600 << 800 << 1;
        QTest::newRow("recorder never ready: 1100 ms after two warnings") << -1 << 1100 << 2;
    }

    void readyFollowsTheConnection()
    {
        QFETCH(int, recorderReadyAfterMs);
        QFETCH(int, readyAtMs);
        QFETCH(int, retryWarnings);
        Recorder recorder;
        recorder.ready = recorderReadyAfterMs == 0;
        m_server->setRecorderWorker(&recorder);
        // The expected warnings are registered before the client connects. An ignored message that
        // never comes fails the test, so this also checks that there are no fewer retries than the
        // row says.
        for (int i = 1; i <= retryWarnings; ++i)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[VstHostServer] AudioRecorderWorker not ready, retry %1 /2 in 300ms").arg(i)));
        if (recorderReadyAfterMs < 0)
            QTest::ignoreMessage(QtWarningMsg, "[VstHostServer] AudioRecorderWorker still not ready, sending Ready anyway");
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        // Counted from the connection, so 600 ms falls between the checks at 500 and 800.
        if (recorderReadyAfterMs > 0)
            QTimer::singleShot(recorderReadyAfterMs, [&recorder] { recorder.ready = true; });
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(Ready) >= 0, 3000);
        const qint64 at = client.received[client.indexOf(Ready)].second;
        // The window is 300 ms wide, no more than one retry step, so a retry too many or too few
        // falls outside it: for 800 it runs from 750 to 1049, which leaves out both 500 and 1100.
        QVERIFY2(at >= readyAtMs - 50 && at < readyAtMs + 250, qPrintable(QString::number(at)));
        // Longer than the 300 ms retry step, so a retry still running after Ready would show up as
        // a second one.
        QTest::qWait(400);
        QCOMPARE(client.count(Ready), 1);
    }

    void secondClientIsRefusedWhileTheFirstKeepsItsHeartbeat()
    {
        TestClient first;
        QVERIFY(first.connectTo(m_server->fullServerName()));
        QTRY_VERIFY(first.indexOf(Ready) >= 0);
        QTest::ignoreMessage(QtWarningMsg, "[VstHostServer] Rejecting new connection, already have a client");
        TestClient second;
        // The result is not checked: the socket may connect for a moment before the server turns
        // it away. What counts is that it ends up disconnected.
        second.connectTo(m_server->fullServerName());
        QTRY_VERIFY(!second.connected());
        // Waits past one whole heartbeat interval, to show that the refusal did not stop the first
        // client's heartbeat.
        QTRY_VERIFY_WITH_TIMEOUT(first.indexOf(Heartbeat) >= 0, VstHostServer::kHeartbeatIntervalMs + 1500);
        QVERIFY(first.connected());
        first.send(Ping, 5);
        QTRY_VERIFY(first.indexOf(Pong) >= 0);
        QCOMPARE(second.received.size(), 0);
    }

    void clientLeavingEarlyGetsNoReadyAndTheNextStartsAfresh()
    {
        QSignalSpy disconnected(m_server.get(), &VstHostServer::clientDisconnected);
        auto early = std::make_unique<TestClient>();
        QVERIFY(early->connectTo(m_server->fullServerName()));
        // Well inside the 500 ms before Ready, so the client leaves while its Ready is still
        // pending.
        QTest::qWait(200);
        early->leave();
        // The server must have noticed the disconnect before the next client comes, or it would
        // refuse that one as a second client.
        QTRY_COMPARE(disconnected.size(), 1);
        QCOMPARE(early->received.size(), 0);

        TestClient next;
        QVERIFY(next.connectTo(m_server->fullServerName()));
        QTRY_VERIFY(next.indexOf(Ready) >= 0);
        const qint64 at = next.received[next.indexOf(Ready)].second;
        // A Ready timer left over from the first client would fire some 300 ms after this
        // connection; at least 450 ms means the delay began anew.
        QVERIFY2(at >= 450, qPrintable(QString::number(at)));
        QTest::qWait(350);
        QCOMPARE(early->received.size(), 0);
    }

    // Each accepted list restarts the settle timer, so three lists sent 100 ms apart raise one
    // signal, which carries the last.
    void burstOfListsSettlesIntoTheNewest()
    {
        QSignalSpy lists(m_server.get(), &VstHostServer::requestVstStateList);
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        QElapsedTimer sinceLast;
        for (quint64 seq = 1; seq <= 3; ++seq) {
            client.send(VstStateList, 10 + seq, statesOf(seq, {{QStringLiteral("/p/%1.dll").arg(seq), int(seq)}}));
            // Restarted at every send, so that in the end it measures from the third list only.
            sinceLast.start();
            if (seq < 3)
                QTest::qWait(100);
        }
        QTRY_COMPARE(lists.size(), 1);
        QVERIFY2(sinceLast.elapsed() >= VstHostServer::kStateListSettleMs - 30, qPrintable(QString::number(sinceLast.elapsed())));
        // The number in the signal is the server's own count of lists handed on, here 1, not the
        // client's seq 3.
        QCOMPARE(lists[0][0].toULongLong(), 1ull);
        QCOMPARE(listAt(lists, 0), (PluginList{{"/p/3.dll", 3}}));
        QTest::qWait(400);
        QCOMPARE(lists.size(), 1);

        // numbers grow across both sources
        m_server->emitVstStateListUpdate({{"/p/config.dll", 0}});
        // A list from inside the host skips the settle timer: the signal is there as soon as the
        // call returns.
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists[1][0].toULongLong(), 2ull);
    }

    // A list replaces the pending one if its seq is equal or higher. The last row sends 2^64 - 1
    // and then 1, which is taken as older and not as a counter that wrapped round.
    void sequenceRule_data()
    {
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<int>("applied"); // index of the list that is applied
        QTest::newRow("5 then 4 keeps 5") << QList<quint64>{5, 4} << 0;
        QTest::newRow("5 then 5 keeps the second") << QList<quint64>{5, 5} << 1;
        QTest::newRow("4 then 5 takes 5") << QList<quint64>{4, 5} << 1;
        QTest::newRow("a huge seq, then a small one") << QList<quint64>{~quint64(0), 1} << 0;
    }

    void sequenceRule()
    {
        QFETCH(QList<quint64>, seqs);
        QFETCH(int, applied);
        QSignalSpy lists(m_server.get(), &VstHostServer::requestVstStateList);
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < seqs.size(); ++i) {
            // Path and value both carry the index, so the one signal tells which list won:
            // /p/list1.dll with 1 is the second.
            client.send(VstStateList, 1, statesOf(seqs[i], {{QStringLiteral("/p/list%1.dll").arg(i), i}}));
            QTest::qWait(150);
        }
        QTRY_COMPARE(lists.size(), 1);
        QCOMPARE(listAt(lists, 0), (PluginList{{QStringLiteral("/p/list%1.dll").arg(applied), applied}}));
        if (applied == 0) // the stale list did not restart the timer
            QVERIFY2(clock.elapsed() < 150 + VstHostServer::kStateListSettleMs + 200, qPrintable(QString::number(clock.elapsed())));
    }

    // An empty list is a state of its own and raises the signal like any other; it is not taken
    // for a missing list.
    void emptyListIsAccepted()
    {
        QSignalSpy lists(m_server.get(), &VstHostServer::requestVstStateList);
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        client.send(VstStateList, 1, statesOf(1, {}));
        QTRY_COMPARE(lists.size(), 1);
        QVERIFY(listAt(lists, 0).isEmpty());
    }

    void pendingListIsDroppedAtADisconnect()
    {
        QSignalSpy lists(m_server.get(), &VstHostServer::requestVstStateList);
        QSignalSpy disconnected(m_server.get(), &VstHostServer::clientDisconnected);
        {
            TestClient client;
            QVERIFY(client.connectTo(m_server->fullServerName()));
            client.send(VstStateList, 1, statesOf(9, {{"/p/lost.dll", 0}}));
            // Long enough for the list to reach the server, short enough that it is still waiting
            // to settle when the client leaves.
            QTest::qWait(50);
            client.leave();
            QTRY_COMPARE(disconnected.size(), 1);
        }
        // Past the time at which the dropped list would have been handed on.
        QTest::qWait(VstHostServer::kStateListSettleMs + 200);
        QCOMPARE(lists.size(), 0);

        TestClient again;
        QVERIFY(again.connectTo(m_server->fullServerName()));
        // Seq 1 is below the 9 of the client before. It is accepted because the highest seq seen
        // is forgotten at the disconnect.
        again.send(VstStateList, 1, statesOf(1, {{"/p/new.dll", 0}}));
        QTRY_COMPARE(lists.size(), 1);
        QCOMPARE(listAt(lists, 0), (PluginList{{"/p/new.dll", 0}}));
    }

    // Frames of one connection are handled in the order sent. Shutdown goes last, so once its
    // signal is there, the signals of all earlier commands have been recorded and can be read
    // without waiting.
    void commandsBecomeSignals()
    {
        QSignalSpy load(m_server.get(), &VstHostServer::requestLoadPlugin);
        QSignalSpy unload(m_server.get(), &VstHostServer::requestUnloadPlugin);
        QSignalSpy open(m_server.get(), &VstHostServer::requestOpenEditor);
        QSignalSpy close(m_server.get(), &VstHostServer::requestCloseEditor);
        QSignalSpy parent(m_server.get(), &VstHostServer::requestSetParentWindow);
        QSignalSpy devices(m_server.get(), &VstHostServer::requestSetAudioDevices);
        QSignalSpy reset(m_server.get(), &VstHostServer::requestResetToCleanState);
        QSignalSpy startRecording(m_server.get(), &VstHostServer::requestStartRecording);
        QSignalSpy stopPlayback(m_server.get(), &VstHostServer::requestStopPlayback);
        QSignalSpy shutdown(m_server.get(), &VstHostServer::shutdownRequested);
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));

        VstInfoPayload info;
        info.vstName = QStringLiteral("Gain");
        info.vstFilePath = QStringLiteral("/p/Load.dll");
        info.vstIndex = 3;
        client.send(LoadPlugin, 41, info.encode());
        QTRY_COMPARE(load.size(), 1);
        QCOMPARE(load[0], (QList<QVariant>{41ull, QStringLiteral("/p/Load.dll"), 3}));
        // The crash context is one object for the whole process; it takes the path when a load is
        // requested and, further down, when an editor is opened.
        QCOMPARE(CrashContext::instance()->currentPluginPath(), QStringLiteral("/p/Load.dll"));
        info.vstFilePath = QStringLiteral("/p/Editor.dll");
        client.send(OpenEditor, 42, info.encode());
        client.send(UnloadPlugin, 43, info.encode());
        // Closing needs no plug-in: the signal carries only the request id, so an empty info will
        // do.
        client.send(CloseEditor, 44, VstInfoPayload().encode());
        client.send(SetParentWindow, 45, ParentWindowPayload{0x4400001, "/p/Editor.dll"}.encode());
        client.send(SetAudioDevices, 46, AudioDevicesPayload{"In 1", "Fx 1/2", 1, 44100, 480, "In 1", "N6"}.encode());
        // Differs from the request before only in the sample rate, 48000 instead of 44100.
        client.send(SetAudioDevices, 47, AudioDevicesPayload{"In 1", "Fx 1/2", 1, 48000, 480, "In 1", "N6"}.encode());
        client.send(ResetToCleanState, 48);
        client.send(StartRecording, 49);
        client.send(StopPlayback, 50);
        client.send(Shutdown, 51);
        QTRY_COMPARE(shutdown.size(), 1);
        QCOMPARE(open[0], (QList<QVariant>{QStringLiteral("/p/Editor.dll"), QStringLiteral("Gain")}));
        QCOMPARE(CrashContext::instance()->currentPluginPath(), QStringLiteral("/p/Editor.dll"));
        QCOMPARE(unload[0], (QList<QVariant>{43ull, QStringLiteral("/p/Editor.dll"), 3}));
        QCOMPARE(close[0], QList<QVariant>{44ull});
        QCOMPARE(parent[0], (QList<QVariant>{45ull, QStringLiteral("/p/Editor.dll"), qint64(0x4400001)}));
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[0], devices[1]); // the sample rate changes nothing
        // The signal has an order of its own: the 1 that stands third in the payload comes second
        // here, ahead of the output device.
        QCOMPARE(devices[0], (QList<QVariant>{"In 1", 1, "Fx 1/2", "In 1", "N6"}));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(startRecording.size(), 1);
        QCOMPARE(stopPlayback.size(), 1);
        // The server answers Shutdown with a message of the same type and id.
        QTRY_VERIFY(client.indexOf(Shutdown) >= 0);
        QCOMPARE(client.received[client.indexOf(Shutdown)].first.requestId, quint64(51));
    }

    void unknownTypesAreLoggedAndTheConnectionKept()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        for (quint32 type : {1u, 4u, 16u, 20u, 29u, 99u})
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[VstHostServer] Unknown command: %1").arg(type)));
        // 21 and 22 are sent as well, though no warning is expected for them above.
        for (quint32 type : {1u, 4u, 16u, 20u, 29u, 99u, 21u, 22u})
            client.send(type, 1);
        // The Pong shows that the server has read past all the frames before it and still serves
        // the connection.
        client.send(Ping, 8);
        QTRY_VERIFY(client.indexOf(Pong) >= 0);
        QVERIFY(client.connected());
    }

    // Each result takes the next id even when nobody is connected: the three calls use up 1 to 3,
    // Ready gets 4 and the error after it 5. A client can therefore see gaps, but no id twice.
    void resultsBecomeMessagesAndUseUpIdsWithoutAClient()
    {
        m_server->onPluginStateChanged("/p/A.dll", 1);
        m_server->onRecordDurationChanged(5);
        m_server->onPlayProgressChanged(0.5);
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        QTRY_VERIFY(client.indexOf(Ready) >= 0);
        QCOMPARE(client.received[client.indexOf(Ready)].first.requestId, quint64(4));

        m_server->onPluginError("/p/B.dll", "Audio processing failed");
        // The same plug-in and state as before the client came; it is sent again and not held back
        // as a repeat.
        m_server->onPluginStateChanged("/p/A.dll", 1);
        m_server->onEditorSizeChanged(400, 300);
        m_server->onRecordingStateChanged(true);
        m_server->onWaveformDataChanged({0.25, 0.5});
        // Waits for the last two messages; those sent before them on the same connection have then
        // arrived too.
        QTRY_VERIFY(client.indexOf(RecordingState) >= 0 && client.indexOf(WaveformData) >= 0);
        const PluginErrorPayload error = PluginErrorPayload::decode(client.received[client.indexOf(PluginError)].first.payload);
        QCOMPARE(error.info.vstFilePath, QStringLiteral("/p/B.dll"));
        // An error carries the state -1 along with the path.
        QCOMPARE(error.info.vstState, -1);
        QCOMPARE(error.message, QStringLiteral("Audio processing failed"));
        QCOMPARE(client.received[client.indexOf(PluginError)].first.requestId, quint64(5));
        const VstInfoPayload state = VstInfoPayload::decode(client.received[client.indexOf(PluginState)].first.payload);
        QCOMPARE(state.vstFilePath, QStringLiteral("/p/A.dll"));
        QCOMPARE(state.vstState, 1);
        const VstInfoPayload size = VstInfoPayload::decode(client.received[client.indexOf(EditorSizeChanged)].first.payload);
        QCOMPARE(QSize(size.width, size.height), QSize(400, 300));
        QCOMPARE(decodeBool(client.received[client.indexOf(RecordingState)].first.payload), true);
        QCOMPARE(decodeDoubleList(client.received[client.indexOf(WaveformData)].first.payload), QList<double>({0.25, 0.5}));
    }

    // Lengths at the edges of 32-bit arithmetic: 2^31 is negative when read as signed, and 2^31 -
    // 4 passes the signed range once the 4 bytes of the prefix are added. The last is 67108865,
    // one byte over the cap.
    void overLongFrameDropsTheClient_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::newRow("2^31") << 0x80000000u;
        QTest::newRow("2^31 - 4") << 0x7FFFFFFCu;
        QTest::newRow("one above the 64 MiB cap") << 64u * 1024 * 1024 + 1;
    }

    void overLongFrameDropsTheClient()
    {
        QFETCH(quint32, length);
        QTest::ignoreMessage(QtWarningMsg, "[VstHostServer] Frame longer than allowed, client dropped");
        TestClient client;
        QVERIFY(client.connectTo(m_server->fullServerName()));
        QByteArray prefix(4, '\0');
        // The prefix is big-endian, highest byte first: 64 MiB + 1 is 0x04000001 and goes out as
        // 04 00 00 01.
        for (int i = 0; i < 4; ++i)
            prefix[i] = char(length >> (24 - 8 * i));
        // Only 16 bytes follow, so the server has to decide by the prefix alone; waiting for the
        // whole frame would keep the client connected.
        client.writeRaw(prefix + QByteArray(16, 'x'));
        QTRY_VERIFY(!client.connected());

        // Dropping one client must leave the server able to take the next.
        TestClient next;
        QVERIFY(next.connectTo(m_server->fullServerName()));
        next.send(Ping, 3);
        QTRY_VERIFY(next.indexOf(Pong) >= 0);
    }

    void onlyTheParentProcessMayConnect()
    {
        // Any pid but this process's own will do, as the client connects from here.
        m_server->setAllowedClientProcess(QCoreApplication::applicationPid() + 100000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Rejecting connection of process"));
        TestClient stranger;
        stranger.connectTo(m_server->fullServerName());
        QTRY_VERIFY(!stranger.connected());
        // Outlasts the Ready delay, so a Ready scheduled for the refused client would be caught.
        QTest::qWait(VstHostServer::kReadyDelayMs + 100);
        QCOMPARE(stranger.received.size(), 0);

        // The allowed process can be changed while the server listens; it applies to the next
        // connection.
        m_server->setAllowedClientProcess(QCoreApplication::applicationPid());
        TestClient parent;
        QVERIFY(parent.connectTo(m_server->fullServerName()));
        QTRY_VERIFY(parent.indexOf(Ready) >= 0);
    }

    void socketIsTheOwnersOnly()
    {
        const QFileInfo socket(m_server->fullServerName());
        QVERIFY(socket.exists());
        // Every right of group and others; the check passes only if none of these bits is set on
        // the socket file.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
    }

private:
    // Made anew by init() and destroyed by cleanup(), so it is set only while a test function
    // runs.
    std::unique_ptr<VstHostServer> m_server;
};

} // namespace

// Sets up a QCoreApplication without a GUI, which is enough for the event loop that the sockets
// and timers need.
QTEST_GUILESS_MAIN(TstVstHostServer)
#include "tst_vsthostserver.moc"
