// The plug-in host proxy against the scripted fake host: coalescing, holding commands until
// Ready, framing, the editor watchdog, restarts, crash pickup, connect retries, failed writes
// and listeners that are not the host.
#include "appdatafolder.h"
#include "childprocess.h"
#include "crashvstfile.h"
#include "ipcframe.h"
#include "proxytestkit.h"
#include "testpaths.h"
#include "vsthostprotocol.h"
#include "vsthostproxy.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace VstHostProtocol;

namespace {

VstStateListPayload stateListOf(const HostEvent &event)
{
    return VstStateListPayload::decode(event.payload);
}

QByteArray pluginStateFrame(const QString &path, int state)
{
    VstInfoPayload info;
    info.vstFilePath = path;
    info.vstState = state;
    return IpcFrame::frame(IpcEnvelope{PluginState, 1, info.encode()});
}

// A proxy whose writes fail while failWrites is above 0, one write each.
class FailingWriteProxy : public VstHostProxy
{
public:
    int failWrites = 0;

protected:
    qint64 writeFrame(QLocalSocket *socket, const QByteArray &frame) override
    {
        if (failWrites > 0) {
            --failWrites;
            return -1;
        }
        return VstHostProxy::writeFrame(socket, frame);
    }
};

} // namespace

class TstVstHostProxy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_record;
    LogCapture m_log;

    void useMode(const QByteArray &mode) { qputenv("VELMORIX_FAKEHOST_MODE", mode); }

    // A proxy on the fake host, started and ready.
    bool startReady(VstHostProxy &proxy)
    {
        proxy.setHostExecutablePath(TestPaths::binFile("fakevsthost"));
        proxy.start();
        return QTest::qWaitFor([&] { return proxy.isHostReady(); }, 5000);
    }

    qint64 currentPid() { return ofKind(hostEvents(m_record), "start").value(0).pid; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_log.install();
        VstHostProxy::timing.connectAfterStartMs = 50;
        VstHostProxy::timing.connectTimeoutMs = 1000;
        VstHostProxy::timing.connectRetryBaseMs = 50;
        VstHostProxy::timing.connectRetryMaxMs = 200;
        VstHostProxy::timing.restartBaseMs = 50;
        VstHostProxy::timing.restartMaxMs = 400;
        VstHostProxy::timing.editorWatchdogMs = 300;
    }

    void init()
    {
        static int round = 0;
        m_record = m_dir.filePath(QStringLiteral("record%1.txt").arg(++round));
        qputenv("VELMORIX_FAKEHOST_RECORD", m_record.toUtf8());
        useMode("");
        m_log.clear();
        QDir(AppDataFolder::path()).removeRecursively();
    }

    // Three opens within 100 ms: one list 170 ms after the third, the sequence one higher,
    // all three entries.
    void threeOpensGiveOneList()
    {
        VstHostProxy proxy;
        QVERIFY(startReady(proxy));
        const quint64 seqBefore = proxy.stateSeq();
        proxy.openVstPlugin("/p/A.dll", 0);
        QTest::qWait(40);
        proxy.openVstPlugin("/p/B.dll", 1);
        QTest::qWait(40);
        proxy.openVstPlugin("/p/C.dll", 2);
        const qint64 third = QDateTime::currentMSecsSinceEpoch();
        QTRY_COMPARE(received(m_record, VstStateList).size(), 1);
        QTest::qWait(300);
        const QList<HostEvent> lists = received(m_record, VstStateList);
        QCOMPARE(lists.size(), 1);
        QVERIFY2(lists[0].ms - third >= 170, qPrintable(QString::number(lists[0].ms - third)));
        const VstStateListPayload list = stateListOf(lists[0]);
        QCOMPARE(list.seq, seqBefore + 1);
        QCOMPARE(list.list, (QHash<QString, int>{{"/p/A.dll", 0}, {"/p/B.dll", 1}, {"/p/C.dll", 2}}));
    }

    // Sets handed over by the chain model: only the last of a burst goes out, 170 ms after it;
    // an empty set is an empty list without the devices before it.
    void chainModelSets()
    {
        VstHostProxy proxy;
        QVERIFY(startReady(proxy));
        proxy.setAudioDevices("In 1", 2, "Fx 3/4", "In 1", "N6");
        proxy.setActiveVstList({{"/p/A.dll", 0}});
        QTest::qWait(100);
        proxy.setActiveVstList({{"/p/B.dll", 0}, {"/p/C.dll", 1}});
        const qint64 second = QDateTime::currentMSecsSinceEpoch();
        QTRY_COMPARE(received(m_record, VstStateList).size(), 1);
        const HostEvent sent = received(m_record, VstStateList).at(0);
        QVERIFY(sent.ms - second >= 170);
        QCOMPARE(stateListOf(sent).list, (QHash<QString, int>{{"/p/B.dll", 0}, {"/p/C.dll", 1}}));
        QVERIFY(proxy.activeVsts().isEmpty());
        // the devices go before a non-empty list, not before an empty one
        QCOMPARE(receivedTypes(m_record), (QList<quint32>{SetAudioDevices, SetAudioDevices, VstStateList}));
        proxy.setActiveVstList({});
        QTRY_COMPARE(received(m_record, VstStateList).size(), 2);
        QCOMPARE(receivedTypes(m_record).mid(3), (QList<quint32>{VstStateList}));
        QVERIFY(stateListOf(received(m_record, VstStateList).at(1)).list.isEmpty());
    }

    // Connected but not ready: devices go out at once, recording waits for Ready and goes out
    // after the devices sent again, with a newer request id.
    void heldUntilReady()
    {
        useMode("noready");
        VstHostProxy proxy;
        proxy.setHostExecutablePath(TestPaths::binFile("fakevsthost"));
        proxy.start();
        QTRY_VERIFY(proxy.isConnected());
        proxy.setAudioDevices("In 1", 2, "Fx 3/4", "In 1", "N6");
        QTRY_COMPARE(received(m_record, SetAudioDevices).size(), 1);
        const quint64 firstDevicesId = received(m_record, SetAudioDevices).at(0).requestId;
        proxy.startRecording();
        QTest::qWait(200);
        QCOMPARE(received(m_record, StartRecording).size(), 0);
        QCOMPARE(m_log.count("startRecording: Not connected or host not ready, queuing command"), 1);
        QVERIFY(tellHost(proxy, "ready"));
        QTRY_COMPARE(received(m_record, StartRecording).size(), 1);
        QCOMPARE(receivedTypes(m_record), (QList<quint32>{SetAudioDevices, SetAudioDevices, StartRecording}));
        const QList<HostEvent> devices = received(m_record, SetAudioDevices);
        QVERIFY(received(m_record, StartRecording).at(0).requestId > devices.at(1).requestId);
        QVERIFY(devices.at(1).requestId > firstDevicesId + 1);
        QCOMPARE(AudioDevicesPayload::decode(devices.at(1).payload).deviceType, QStringLiteral("N6"));
    }

    // Commands given while no host runs go out after the next Ready, in order.
    void commandsWhileDownGoOutInOrder()
    {
        VstHostProxy proxy;
        proxy.startRecording();
        proxy.setAudioDevices("In 1", 2, "Fx 3/4", "In 1");
        proxy.stopRecording();
        proxy.startPlayback();
        proxy.stopPlayback();
        QVERIFY(startReady(proxy));
        QTRY_COMPARE(receivedTypes(m_record).size(), 6);
        QCOMPARE(receivedTypes(m_record), (QList<quint32>{SetAudioDevices, StartRecording, SetAudioDevices,
                                                           StopRecording, StartPlayback, StopPlayback}));
        // request ids grow in the order sent
        const QList<HostEvent> events = ofKind(hostEvents(m_record), "recv");
        for (int i = 1; i < events.size(); ++i)
            QVERIFY(events[i].requestId > events[i - 1].requestId);
    }

    // Two frames in one read and one frame over three reads are all handled, in order.
    void framesJoinedAndSplit()
    {
        VstHostProxy proxy;
        QSignalSpy acks(&proxy, &VstHostProxy::vstStateAck);
        QVERIFY(startReady(proxy));
        const QByteArray two = pluginStateFrame("/p/A.dll", 1) + pluginStateFrame("/p/B.dll", 0);
        const QByteArray third = pluginStateFrame("/p/C.dll", -1);
        QVERIFY(tellHost(proxy, "raw " + two.toBase64() + ' ' + third.left(2).toBase64() + ' '
                                    + third.mid(2, 9).toBase64() + ' ' + third.mid(11).toBase64()));
        QTRY_COMPARE(acks.size(), 3);
        QCOMPARE(acks[0], (QVariantList{"/p/A.dll", 1}));
        QCOMPARE(acks[1], (QVariantList{"/p/B.dll", 0}));
        QCOMPARE(acks[2], (QVariantList{"/p/C.dll", -1}));
        QVERIFY(proxy.isConnected());
    }

    // A frame announcing more than the cap drops the connection, and the loss is handled:
    // the proxy connects again to the host that still runs.
    void overLongFrameDropsTheConnection()
    {
        VstHostProxy proxy;
        QSignalSpy connection(&proxy, &VstHostProxy::connectionStateChanged);
        QVERIFY(startReady(proxy));
        QByteArray length(4, '\0');
        qToBigEndian<quint32>(IpcFrame::kMaxBodyBytes + 1, length.data());
        QVERIFY(tellHost(proxy, "raw " + length.toBase64()));
        QTRY_COMPARE(ofKind(hostEvents(m_record), "connect").size(), 2);
        QTRY_VERIFY(proxy.isHostReady());
        QCOMPARE(connection.size(), 3); // true, false, true
        QCOMPARE(connection.at(1).at(0).toBool(), false);
        QCOMPARE(ofKind(hostEvents(m_record), "start").size(), 1);
    }

    // Editor requests: another channel style is ignored even when ready; unanswered requests
    // are sent three times in all; a size message after the first resend stops the watchdog.
    void editorWatchdog()
    {
        VstHostProxy proxy;
        QVERIFY(startReady(proxy));
        proxy.setAudioDevices("In 1", 2, "Fx 3/4");
        proxy.openVstEditor(1, "/p/A.dll", 77);
        QTest::qWait(100);
        QCOMPARE(received(m_record, SetParentWindow).size(), 0);

        proxy.openVstEditor(2, "/p/A.dll", 77);
        QTRY_COMPARE(received(m_record, SetParentWindow).size(), 3);
        QTest::qWait(3 * VstHostProxy::timing.editorWatchdogMs);
        QCOMPARE(received(m_record, SetParentWindow).size(), 3);
        QCOMPARE(m_log.count("openVstEditor watchdog exhausted"), 1);
        const ParentWindowPayload sent = ParentWindowPayload::decode(received(m_record, SetParentWindow).at(2).payload);
        QCOMPARE(sent.windowId, 77);
        QCOMPARE(sent.vstFilePath, QStringLiteral("/p/A.dll"));

        proxy.openVstEditor(2, "/p/B.dll", 78);
        QTRY_COMPARE(received(m_record, SetParentWindow).size(), 5); // the request and its first resend
        VstInfoPayload size;
        size.width = 640;
        size.height = 480;
        QSignalSpy sizes(&proxy, &VstHostProxy::updateEditorSizeChanged);
        QVERIFY(tellHost(proxy, hostSend(EditorSizeChanged, size.encode())));
        QTRY_COMPARE(sizes.size(), 1);
        QCOMPARE(sizes[0], (QVariantList{640, 480}));
        QTest::qWait(3 * VstHostProxy::timing.editorWatchdogMs);
        QCOMPARE(received(m_record, SetParentWindow).size(), 5);
    }

    // A host that ends with 0 is started again 100 ms later without a crash report; stop()
    // also cancels a start already pending.
    void cleanExitRestarts()
    {
        VstHostProxy proxy;
        QSignalSpy crashed(&proxy, &VstHostProxy::hostCrashed);
        QSignalSpy process(&proxy, &VstHostProxy::processStateChanged);
        QVERIFY(startReady(proxy));
        // the end's time taken when it is announced, not when a QTRY poll next looks
        qint64 ended = 0;
        connect(&proxy, &VstHostProxy::processStateChanged, &proxy, [&] {
            if (process.size() == 2 && ended == 0)
                ended = QDateTime::currentMSecsSinceEpoch();
        });
        QVERIFY(tellHost(proxy, "exit 0"));
        QTRY_COMPARE(process.size(), 2);
        QTRY_COMPARE(ofKind(hostEvents(m_record), "start").size(), 2);
        QVERIFY(ofKind(hostEvents(m_record), "start").at(1).ms - ended >= 90);
        QTRY_VERIFY(proxy.isHostReady());
        QCOMPARE(crashed.size(), 0);

        // the end handler's start is pending when stop() comes
        connect(&proxy, &VstHostProxy::processStateChanged, &proxy, [&](bool running) {
            if (!running)
                QTimer::singleShot(0, &proxy, [&] { proxy.stop(); });
        });
        QVERIFY(tellHost(proxy, "exit 0"));
        QTRY_COMPARE(process.size(), 4);
        QTest::qWait(500);
        QCOMPARE(ofKind(hostEvents(m_record), "start").size(), 2);
        QVERIFY(!proxy.isProcessRunning());
    }

    // A host program that ends at once is started again 100 ms after every end, without end.
    void hostExitingAtOnceIsStartedAgain()
    {
        useMode("exit 0");
        VstHostProxy proxy;
        proxy.setHostExecutablePath(TestPaths::binFile("fakevsthost"));
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(ofKind(hostEvents(m_record), "start").size() >= 6, 10000);
        proxy.stop();
        const QList<HostEvent> starts = ofKind(hostEvents(m_record), "start");
        for (int i = 1; i < starts.size(); ++i)
            QVERIFY2(starts[i].ms - starts[i - 1].ms >= 100, qPrintable(QString::number(starts[i].ms - starts[i - 1].ms)));
        QCOMPARE(m_log.count("Host process not found"), 0);
    }

    // A crash whose note names an active plug-in: hostCrashed with the note and the report,
    // the note gone, the marker's keys there, and the restore re-opens the others only.
    void crashRestoresTheOthers()
    {
        VstHostProxy proxy;
        QSignalSpy crashed(&proxy, &VstHostProxy::hostCrashed);
        QSignalSpy restarted(&proxy, &VstHostProxy::hostRestarted);
        QVERIFY(startReady(proxy));
        proxy.openVstPlugin("/p/A.dll", 0);
        proxy.openVstPlugin("/p/B.dll", 1);
        proxy.openVstPlugin("/p/C.dll", 2);
        QTRY_COMPARE(received(m_record, VstStateList).size(), 1);
        const qint64 firstPid = currentPid();
        QVERIFY(tellHost(proxy, "crash " + QByteArray("/p/B.dll").toBase64() + ' '
                                    + QByteArray("Exception code: 0xC0000005\r\n").toBase64()));
        QTRY_COMPARE(crashed.size(), 1);
        // the report is read as text
        QCOMPARE(crashed[0], (QVariantList{"/p/B.dll", "Exception code: 0xC0000005\n"}));
        QVERIFY(!QFileInfo::exists(AppDataFolder::logFolder() + "/last_crash_plugin.txt"));
        const QJsonObject marker = CrashVstFile::read();
        QVERIFY(marker.contains("currentVst") && marker.contains("currentStage"));

        QTRY_COMPARE(restarted.size(), 1);
        QTRY_COMPARE(received(m_record, VstStateList).size(), 2);
        const HostEvent restored = received(m_record, VstStateList).at(1);
        QVERIFY(restored.pid != firstPid);
        QCOMPARE(stateListOf(restored).list, (QHash<QString, int>{{"/p/A.dll", 0}, {"/p/C.dll", 2}}));
    }

    // A host that runs but never answers a connect: six connect timeouts, then no further attempt until
    // the process ends; its end starts a new one.
    void hostThatNeverAnswers()
    {
        useMode("noaccept");
        VstHostProxy::timing.connectTimeoutMs = 300;
        VstHostProxy proxy;
        proxy.setHostExecutablePath(TestPaths::binFile("fakevsthost"));
        proxy.start();
        QTRY_COMPARE_WITH_TIMEOUT(m_log.count("Max connect retries reached, waiting for host to recover"), 1, 10000);
        QTest::qWait(1500);
        QCOMPARE(m_log.count("Connect timeout (attempt"), 6);
        QCOMPARE(m_log.count("retrying connect in"), 5);
        QCOMPARE(ofKind(hostEvents(m_record), "start").size(), 1);
        QVERIFY(tellHost(proxy, "exit 0"));
        QTRY_COMPARE(ofKind(hostEvents(m_record), "start").size(), 2);
        VstHostProxy::timing.connectTimeoutMs = 1000;
    }

    // A plug-in error leaves the proxy's own set, not a set handed over by the chain model.
    void pluginErrorLeavesTheOwnSet()
    {
        VstHostProxy proxy;
        QSignalSpy errors(&proxy, &VstHostProxy::pluginError);
        QSignalSpy acks(&proxy, &VstHostProxy::vstStateAck);
        QVERIFY(startReady(proxy));
        proxy.openVstPlugin("/p/A.dll", 0);
        proxy.openVstPlugin("/p/B.dll", 1);
        QTRY_COMPARE(received(m_record, VstStateList).size(), 1);
        PluginErrorPayload error;
        error.info.vstFilePath = "/p/A.dll";
        error.info.vstState = -1;
        error.message = "Failed to load plugin";
        QVERIFY(tellHost(proxy, hostSend(PluginError, error.encode())));
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors[0], (QVariantList{"/p/A.dll", "Failed to load plugin"}));
        QCOMPARE(acks.last(), (QVariantList{"/p/A.dll", -1}));
        QCOMPARE(proxy.activeVsts(), (QHash<QString, int>{{"/p/B.dll", 1}}));
        // the removal itself is not sent
        QTest::qWait(300);
        QCOMPARE(received(m_record, VstStateList).size(), 1);
        proxy.openVstPlugin("/p/C.dll", 2);
        QTRY_COMPARE(received(m_record, VstStateList).size(), 2);
        QCOMPARE(stateListOf(received(m_record, VstStateList).at(1)).list,
                 (QHash<QString, int>{{"/p/B.dll", 1}, {"/p/C.dll", 2}}));
        proxy.setActiveVstList({{"/p/A.dll", 0}, {"/p/B.dll", 1}});
        QTRY_COMPARE(received(m_record, VstStateList).size(), 3);
        QCOMPARE(stateListOf(received(m_record, VstStateList).at(2)).list,
                 (QHash<QString, int>{{"/p/A.dll", 0}, {"/p/B.dll", 1}}));
    }

    // Programs that cannot run: a missing one gives one critical line and nothing else; one
    // that fails to start reports it and is not tried again.
    void hostProgramThatCannotRun_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing program") << false;
        QTest::newRow("file that is no program") << true;
    }

    void hostProgramThatCannotRun()
    {
        QFETCH(bool, exists);
        const QString path = m_dir.filePath(exists ? "not-a-program" : "missing");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("text");
        }
        VstHostProxy proxy;
        proxy.setAutoRestart(true);
        QSignalSpy process(&proxy, &VstHostProxy::processStateChanged);
        proxy.setHostExecutablePath(path);
        proxy.start();
        QTest::qWait(1000);
        QVERIFY(!proxy.isProcessRunning());
        if (exists) {
            QCOMPARE(process.size(), 1);
            QCOMPARE(process[0].at(0).toBool(), false);
            QCOMPARE(m_log.count("Process error:"), 1);
            QCOMPARE(m_log.count("Starting host process:"), 1);
        } else {
            QCOMPARE(process.size(), 0);
            QCOMPARE(m_log.count("Host process not found:"), 1);
            QVERIFY(proxy.findChildren<QProcess *>().isEmpty());
        }
    }

    // A write that fails keeps its message; the proxy connects again to the host that still
    // runs, and the message goes out after the next Ready.
    void failedWriteKeepsTheMessage()
    {
        FailingWriteProxy proxy;
        QVERIFY(startReady(proxy));
        proxy.failWrites = 1;
        proxy.startRecording();
        QVERIFY(!proxy.isConnected());
        QTRY_COMPARE(ofKind(hostEvents(m_record), "connect").size(), 2);
        QTRY_COMPARE(received(m_record, StartRecording).size(), 1);
        QCOMPARE(ofKind(hostEvents(m_record), "start").size(), 1);
        QCOMPARE(m_log.count("socket write failed"), 1);
        QTRY_VERIFY(proxy.isHostReady());

        // a failed write while a list waits for its quiet time: the teardown flushes the list,
        // which waits for the next Ready too instead of meeting the socket being dropped
        proxy.failWrites = 2;
        proxy.openVstPlugin("/p/A.dll", 0);
        proxy.stopRecording();
        QCOMPARE(proxy.failWrites, 1);
        proxy.failWrites = 0;
        QTRY_COMPARE(ofKind(hostEvents(m_record), "connect").size(), 3);
        QTRY_COMPARE(received(m_record, VstStateList).size(), 1);
        QCOMPARE(receivedTypes(m_record).mid(1), (QList<quint32>{StopRecording, VstStateList}));
    }

    // A listener under the host's name that is not the host the proxy started is never taken.
    void listenerThatIsNotTheHost()
    {
        useMode("nolisten");
        VstHostProxy proxy;
        QSignalSpy connection(&proxy, &VstHostProxy::connectionStateChanged);
        proxy.setHostExecutablePath(TestPaths::binFile("fakevsthost"));
        proxy.start();
        QTRY_COMPARE(ofKind(hostEvents(m_record), "start").size(), 1);
        QLocalServer impostor;
        QVERIFY(impostor.listen(ofKind(hostEvents(m_record), "start").at(0).serverName));
        int accepted = 0;
        connect(&impostor, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket *socket = impostor.nextPendingConnection()) {
                ++accepted;
                socket->write(IpcFrame::frame(IpcEnvelope{Ready, 1, {}}));
            }
        });
        QTRY_VERIFY(accepted >= 2);
        QTest::qWait(200);
        QVERIFY(!proxy.isConnected());
        QCOMPARE(connection.size(), 0);
        QVERIFY(m_log.count("Refusing a server that is not our host") >= 2);
    }

    // After the destructor no host process is left.
    void destructorEndsTheHost()
    {
        auto *proxy = new VstHostProxy;
        QVERIFY(startReady(*proxy));
        const qint64 pid = proxy->hostProcessId();
        QVERIFY(pid > 0);
        delete proxy;
        QVERIFY(!processIsAlive(pid));
    }
};

QTEST_GUILESS_MAIN(TstVstHostProxy)
#include "tst_vsthostproxy.moc"
