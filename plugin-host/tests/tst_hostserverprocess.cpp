// The host server of the real host program, started by the test with the test as its parent and
// driven over the protocol test client: Ping before Ready, Ready's delay, one client at a time and
// only the parent process, the settling of state lists, results without a client, unknown types,
// and broken frames. Times come from the host's own log lines where the host decides them.
#include "appdatafolder.h"
#include "childprocess.h"
#include "hostlog.h"
#include "ipcframe.h"
#include "protocoltestclient.h"
#include "testpaths.h"
#include "vsthostprotocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace VstHostProtocol;

namespace {

// The earliest flush after the 300 ms settle time: a coarse timer may fire 5 % early, and the
// timer's clock and the log's count whole milliseconds.
constexpr int kEarliestFlushMs = 284;

struct LogLine
{
    int ms; // of the day, from the line's "hh:mm:ss:zzz"
    QString text;
};

QList<LogLine> hostLog()
{
    QFile file(HostLog::logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<LogLine> lines;
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d)\\t(.*)$"));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch m = stamp.match(line);
        if (m.hasMatch())
            lines.append({((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000
                              + m.captured(4).toInt(),
                          m.captured(5)});
    }
    return lines;
}

QList<LogLine> logged(const QString &text)
{
    QList<LogLine> found;
    for (const LogLine &line : hostLog())
        if (line.text.contains(text))
            found.append(line);
    return found;
}

QString plugin(const QString &name)
{
    return TestPaths::binFile("vst-plugins/%1.dll").arg(name);
}

QByteArray statesOf(quint64 seq, const QHash<QString, int> &list)
{
    return VstStateListPayload{seq, list}.encode();
}

// The plug-in paths the host reported as loaded (PluginState with state 1), in order.
QStringList loadedPlugins(const TestClient &client)
{
    QStringList paths;
    for (const IpcEnvelope &envelope : client.ofType(PluginState)) {
        const VstInfoPayload info = VstInfoPayload::decode(envelope.payload);
        if (info.vstState == 1)
            paths.append(info.vstFilePath);
    }
    return paths;
}

// Another process than the host's parent: this program again, as a client for a while.
constexpr char kStrangerArgument[] = "--connect-as-stranger";

int runStranger(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestClient client;
    const bool connected = client.connectTo(QString::fromLocal8Bit(argv[2]));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500 && client.connected())
        QTest::qWait(20);
    std::printf("connected=%d messages=%d still=%d\n", int(connected), int(client.received.size()), int(client.connected()));
    return 0;
}

} // namespace

class TstHostServerProcess : public QObject
{
    Q_OBJECT

    ChildProcess m_host;
    QString m_name;

    QString runStranger()
    {
        QProcess stranger;
        stranger.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStrangerArgument), m_name});
        if (!stranger.waitForFinished(10000))
            return {};
        return QString::fromUtf8(stranger.readAllStandardOutput()).trimmed();
    }

private slots:
    void init()
    {
        QDir(AppDataFolder::path()).removeRecursively();
        static int round = 0;
        m_name = QStringLiteral("VstHostSrv_%1_%2").arg(QCoreApplication::applicationPid()).arg(++round);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORIX_SLOWLOAD_MS"), QStringLiteral("600"));
        QVERIFY(m_host.start(TestPaths::binFile("PluginHostProcess"), {m_name, QString::number(QCoreApplication::applicationPid())}, environment));
        QTRY_VERIFY_WITH_TIMEOUT(!logged("Ready and waiting for connections").isEmpty(), 10000);
    }

    void cleanup() { QVERIFY(m_host.stop()); }

    // Ping before Ready is answered with its own id and uses up none; Ready follows the
    // connection by 500 ms (the recorder is ready at once) with id 1.
    void pingBeforeReady()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        client.send(Ping, 77);
        QTRY_VERIFY(client.indexOf(Pong) >= 0);
        QCOMPARE(client.received[client.indexOf(Pong)].first.requestId, quint64(77));
        QCOMPARE(client.indexOf(Ready), -1);
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(Ready) >= 0, 3000);
        QCOMPARE(client.received[client.indexOf(Ready)].first.requestId, quint64(1));
        const qint64 at = client.received[client.indexOf(Ready)].second;
        QVERIFY2(at >= 450 && at < 900, qPrintable(QString::number(at)));
        QVERIFY(logged("AudioRecorderWorker not ready").isEmpty());
    }

    // While a client is connected, a second one of the same process and one of another process
    // are refused; the first keeps its heartbeat and its answers.
    void secondClientsAreRefused()
    {
        TestClient first;
        QVERIFY(first.connectTo(m_name));
        QTRY_VERIFY_WITH_TIMEOUT(first.indexOf(Ready) >= 0, 3000);
        TestClient second;
        second.connectTo(m_name);
        QTRY_VERIFY(!second.connected());
        QCOMPARE(logged("[VstHostServer] Rejecting new connection, already have a client").size(), 1);
        QCOMPARE(runStranger(), QStringLiteral("connected=1 messages=0 still=0"));
        QCOMPARE(logged("[VstHostServer] Rejecting new connection, already have a client").size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(first.indexOf(Heartbeat) >= 0, 3000 + 2000);
        first.send(Ping, 5);
        QTRY_VERIFY(first.indexOf(Pong) >= 0);
        QVERIFY(first.connected());
        QCOMPARE(second.received.size(), 0);
    }

    // Without a client, a process other than the parent is still refused (by its process id);
    // the parent then connects as usual.
    void onlyTheParentProcessMayConnect()
    {
        QCOMPARE(runStranger(), QStringLiteral("connected=1 messages=0 still=0"));
        const QList<LogLine> refused = logged("[VstHostServer] Rejecting connection of process");
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.at(0).text.contains(QStringLiteral("only the parent %1 may connect").arg(QCoreApplication::applicationPid())));
        TestClient parent;
        QVERIFY(parent.connectTo(m_name));
        QTRY_VERIFY_WITH_TIMEOUT(parent.indexOf(Ready) >= 0, 3000);
    }

    // The host's socket is not accessible to other users.
    void socketIsTheOwnersOnly()
    {
        const QFileInfo socket(QDir::tempPath() + QLatin1Char('/') + m_name);
        QVERIFY2(socket.exists(), qPrintable(socket.filePath()));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
    }

    // A client that leaves within 500 ms gets no Ready; the next one starts afresh.
    void clientLeavingEarly()
    {
        auto early = std::make_unique<TestClient>();
        QVERIFY(early->connectTo(m_name));
        QTest::qWait(200);
        early->leave();
        QTRY_COMPARE(logged("[PluginHostProcess] Client disconnected").size(), 1);
        TestClient next;
        QVERIFY(next.connectTo(m_name));
        QTRY_VERIFY_WITH_TIMEOUT(next.indexOf(Ready) >= 0, 3000);
        const qint64 at = next.received[next.indexOf(Ready)].second;
        QVERIFY2(at >= 450, qPrintable(QString::number(at)));
        QCOMPARE(next.received[next.indexOf(Ready)].first.requestId, quint64(1));
        QCOMPARE(early->received.size(), 0);
        QCOMPARE(logged("[VstHostServer] Ready signal sent to client").size(), 1);
    }

    // Lists with seq 1, 2, 3 100 ms apart reach the worker as one, the list of 3, 300 ms after
    // the third arrived: only its plug-in is loaded.
    void burstOfListsSettles()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        const QStringList names{"Gain", "Offset", "NoParams"};
        for (quint64 seq = 1; seq <= 3; ++seq) {
            client.send(VstStateList, 10 + seq, statesOf(seq, {{plugin(names.at(int(seq - 1))), 0}}));
            if (seq < 3)
                QTest::qWait(100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!loadedPlugins(client).isEmpty(), 5000);
        const QList<LogLine> flushes = logged("[VstHostServer] flushPendingVstStateList");
        QCOMPARE(flushes.size(), 1);
        QVERIFY(flushes.at(0).text.contains("dispatchSeq= 1 clientSeq= 3"));
        const QList<LogLine> third = logged("[VstHostServer] VstState1List seq= 3");
        QCOMPARE(third.size(), 1);
        const int settled = flushes.at(0).ms - third.at(0).ms;
        QVERIFY2(settled >= kEarliestFlushMs && settled < 600, qPrintable(QString::number(settled)));
        QTest::qWait(400);
        QCOMPARE(loadedPlugins(client), QStringList{plugin("NoParams")});
    }

    // seq 5 then 4 keeps 5 (and the stale list does not restart the wait), 5 then 5 keeps the
    // second.
    void sequenceRule_data()
    {
        QTest::addColumn<quint64>("secondSeq");
        QTest::addColumn<QString>("kept");
        QTest::newRow("5 then 4 keeps 5") << quint64(4) << "Gain";
        QTest::newRow("5 then 5 keeps the second") << quint64(5) << "Offset";
    }

    void sequenceRule()
    {
        QFETCH(quint64, secondSeq);
        QFETCH(QString, kept);
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        client.send(VstStateList, 1, statesOf(5, {{plugin("Gain"), 0}}));
        QTest::qWait(150);
        client.send(VstStateList, 2, statesOf(secondSeq, {{plugin("Offset"), 0}}));
        QTRY_VERIFY_WITH_TIMEOUT(!loadedPlugins(client).isEmpty(), 5000);
        QTest::qWait(400);
        QCOMPARE(loadedPlugins(client), QStringList{plugin(kept)});
        const QList<LogLine> flushes = logged("[VstHostServer] flushPendingVstStateList");
        QCOMPARE(flushes.size(), 1);
        const QList<LogLine> lists = logged("[VstHostServer] VstState1List seq=");
        QCOMPARE(lists.size(), 2);
        const int fromFirst = flushes.at(0).ms - lists.at(0).ms;
        if (secondSeq < 5) {
            QCOMPARE(logged("[VstHostServer] Discarding stale state list seq= 4 current= 5").size(), 1);
            QVERIFY2(fromFirst >= kEarliestFlushMs && fromFirst < 420, qPrintable(QString::number(fromFirst)));
        } else {
            const int fromSecond = flushes.at(0).ms - lists.at(1).ms;
            QVERIFY2(fromSecond >= kEarliestFlushMs, qPrintable(QString::number(fromSecond)));
        }
    }

    // A list pending when the client leaves is never applied; seq 1 is accepted after reconnecting.
    void pendingListDroppedAtADisconnect()
    {
        {
            TestClient client;
            QVERIFY(client.connectTo(m_name));
            client.send(VstStateList, 1, statesOf(9, {{plugin("Gain"), 0}}));
            QTRY_COMPARE(logged("[VstHostServer] VstState1List seq= 9").size(), 1);
            client.leave();
        }
        QTRY_COMPARE(logged("[PluginHostProcess] Client disconnected").size(), 1);
        QTest::qWait(300 + 200);
        QVERIFY(logged("[VstHostServer] flushPendingVstStateList").isEmpty());
        TestClient again;
        QVERIFY(again.connectTo(m_name));
        again.send(VstStateList, 1, statesOf(1, {{plugin("Offset"), 0}}));
        QTRY_VERIFY_WITH_TIMEOUT(!loadedPlugins(again).isEmpty(), 5000);
        QCOMPARE(loadedPlugins(again), QStringList{plugin("Offset")});
        QVERIFY(logged("Plugin loaded: \"" + plugin("Gain")).isEmpty());
    }

    // SetAudioDevices with 44100 does what it does with 48000.
    void sampleRateChangesNothing()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        for (int rate : {44100, 48000}) {
            client.send(SetAudioDevices, 1, AudioDevicesPayload{"In 1", "Fx 1/2", 2, rate, 480, "In 1/2", "N6"}.encode());
            QTRY_COMPARE_WITH_TIMEOUT(logged("[PluginHostProcess:VstWorkerIsolated] setIODevicesByDeviceWithName - Input:").size(),
                                      rate == 44100 ? 1 : 2, 5000);
        }
        const QList<LogLine> applied = logged("[PluginHostProcess:VstWorkerIsolated] setIODevicesByDeviceWithName - Input:");
        QCOMPARE(applied.at(0).text, applied.at(1).text);
        QVERIFY(applied.at(0).text.contains("In 1/2"));
        const QList<LogLine> formats = logged("[PluginHostProcess:VstWorkerIsolated] Input format - SampleRate:");
        QCOMPARE(formats.size(), 2);
        QCOMPARE(formats.at(0).text, formats.at(1).text);
    }

    // Types the host does not take are logged and the connection stays.
    void unknownTypesAreLogged()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        for (quint32 type : {1u, 4u, 16u, 20u, 29u, 99u})
            client.send(type, 1);
        client.send(Ping, 8);
        QTRY_VERIFY(client.indexOf(Pong) >= 0);
        for (quint32 type : {1u, 4u, 16u, 20u, 29u, 99u}) {
            const QString line = QStringLiteral("[VstHostServer] Unknown command: %1").arg(type);
            const QList<LogLine> found = logged(line);
            QCOMPARE(std::count_if(found.begin(), found.end(), [&](const LogLine &l) { return l.text == line; }), 1);
        }
        QVERIFY(client.connected());
    }

    // A result that arrives while no client is connected uses up its id: a load that ends after
    // the client left (SlowLoad takes 600 ms), then the next client's Ready is the third message.
    void resultsWithoutAClientUseUpIds()
    {
        {
            TestClient client;
            QVERIFY(client.connectTo(m_name));
            QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(Ready) >= 0, 3000);
            VstInfoPayload info;
            info.vstFilePath = plugin("SlowLoad");
            info.vstIndex = 0;
            client.send(LoadPlugin, 2, info.encode());
            QTRY_COMPARE(logged("[VstHostServer] LoadPlugin:").size(), 1);
            client.leave();
        }
        QTRY_COMPARE(logged("[PluginHostProcess] Client disconnected").size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(logged("[PluginHostProcess:VstWorkerIsolated] Plugin opened:").size(), 1, 5000);
        TestClient next;
        QVERIFY(next.connectTo(m_name));
        QTRY_VERIFY_WITH_TIMEOUT(next.indexOf(Ready) >= 0, 3000);
        QCOMPARE(next.received[next.indexOf(Ready)].first.requestId, quint64(3)); // Ready 1, PluginState 2
        QCOMPARE(next.count(PluginState), 0);
    }

    // Frames: one cut into pieces across writes is read whole; lengths of 2^31 and above the
    // 64 MiB cap drop the client, and the next client is served.
    void splitFrameIsReadWhole()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        const QByteArray frame = IpcFrame::frame(IpcEnvelope{Ping, 31, {}});
        for (qsizetype at = 0; at < frame.size(); at += 3) {
            client.writeRaw(frame.mid(at, 3));
            QTest::qWait(20);
        }
        QTRY_VERIFY(client.indexOf(Pong) >= 0);
        QCOMPARE(client.received[client.indexOf(Pong)].first.requestId, quint64(31));
        QCOMPARE(client.count(Pong), 1);
    }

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
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        QByteArray prefix(4, '\0');
        for (int i = 0; i < 4; ++i)
            prefix[i] = char(length >> (24 - 8 * i));
        client.writeRaw(prefix + QByteArray(16, 'x'));
        QTRY_VERIFY(!client.connected());
        // the host drops the connection, then logs why: the line may come after the client saw
        // the drop
        const QString line = QStringLiteral("[VstHostServer] Frame longer than allowed, client dropped");
        QTRY_COMPARE(logged(line).size(), 1);

        TestClient next;
        QVERIFY(next.connectTo(m_name));
        next.send(Ping, 3);
        QTRY_VERIFY(next.indexOf(Pong) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(next.indexOf(Ready) >= 0, 3000);
        // once per dropped client
        QCOMPARE(logged(line).size(), 1);
    }

    // A 50 MB plug-in path (25 million characters) is logged cut, so the log keeps the lines
    // before it rather than passing its size limit and being emptied.
    void hugePathKeepsTheLog()
    {
        TestClient client;
        QVERIFY(client.connectTo(m_name));
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(Ready) >= 0, 3000);
        VstInfoPayload info;
        info.vstFilePath = QStringLiteral("/plugins/") + QString(25 * 1000 * 1000, QLatin1Char('p')) + QStringLiteral(".dll");
        info.vstIndex = 0;
        client.send(LoadPlugin, 9, info.encode());
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(PluginState) >= 0, 60000); // no such file: its state, -1
        client.send(Ping, 10);
        QTRY_VERIFY(client.indexOf(Pong) >= 0);

        QCOMPARE(logged("Ready and waiting for connections").size(), 1);
        const QList<LogLine> load = logged("[VstHostServer] LoadPlugin:");
        QCOMPARE(load.size(), 1);
        QVERIFY2(load.at(0).text.size() < 100 * 1000, qPrintable(QString::number(load.at(0).text.size())));
        QVERIFY(load.at(0).text.endsWith(QStringLiteral(" more characters)")));
        QVERIFY(QFileInfo(HostLog::logFilePath()).size() < HostLog::kMaxLogBytes);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kStrangerArgument) == 0)
        return runStranger(argc, argv);
    QCoreApplication app(argc, argv);
    TstHostServerProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostserverprocess.moc"
