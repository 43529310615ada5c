// The session service as a real process (with the scripted worker, or the real program where
// the worker does not matter), the test process being its parent.
#include "audiosessionprotocol.h"
#include "ipcframe.h"

#include "childprocess.h"
#include "sessionclient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace AudioSessionProtocol;

namespace {

QString bin(const QString &program)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + program; // every program is in build/bin
}

} // namespace

// Qt Test calls init() before every test function and every data row, so a run has its own folder
// and server name. The service is judged from outside in three ways: the messages it sends back
// over the local socket, its log file (logText()), and the calls the scripted worker writes to
// worker.txt (workerLog()). Both files are written by another process, so a test polls them with
// QTRY_VERIFY until the awaited line is there, and then checks the rest.
class TstSessionService : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Static, so that it counts on from run to run: the first gets /run1, the next /run2. The
        // tests that count log lines need a folder without an earlier run's files.
        static int run = 0;
        m_folder = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/run%1").arg(++run);
        QDir().mkpath(m_folder);
        // The second field is this process's id, by which the service knows its parent; a client
        // from another process is refused. The milliseconds keep the names of successive runs
        // apart.
        m_name = QStringLiteral("AudioSession_%1_%2").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentMSecsSinceEpoch());
    }

    void oneArgumentIsAnError()
    {
        ChildProcess service;
        // The log folder, the second argument, is left out.
        QVERIFY(service.start(bin("Velmorix2_AudioSession"), {m_name}));
        QVERIFY(service.waitForEnd(5000));
        QCOMPARE(service.process().exitCode(), 1);
        QVERIFY(QDir(m_folder).isEmpty());
    }

    void answersAndUnknownTypes()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        client.send(message(Ping, 42));
        client.send(message(HeartbeatAck, 5));
        // A type that the service itself sends is an unknown command when it comes from a client.
        // HeartbeatAck above is the exception: it is passed over without a log line.
        client.send(message(SessionsList, 6, encodeSessionsList({})));
        // The log prints the type as a signed number, so 0xFFFFFFFF appears there as -1.
        client.send(message(MessageType(0xFFFFFFFFu), 8));
        client.send(message(Heartbeat, 7));
        // Five messages go out and two are answered: the Ping with its id 42 and the Heartbeat
        // with its id 7, in the order they were sent.
        QVERIFY(client.waitFor(2));
        QCOMPARE(client.received[0].type, quint32(Pong));
        QCOMPARE(client.received[0].requestId, quint64(42));
        QVERIFY(client.received[0].payload.isNull());
        QCOMPARE(client.received[1].type, quint32(HeartbeatAck));
        QCOMPARE(client.received[1].requestId, quint64(7));
        QVERIFY(!client.waitFor(3, 300)); // nothing for the HeartbeatAck
        const QString log = logText();
        QVERIFY(log.contains("Unknown command type: 7\r\n"));
        QVERIFY(log.contains("Unknown command type: -1\r\n"));
        QCOMPARE(log.count("Unknown command type"), 2);
    }

    void commandsReachTheWorkerOnItsThread()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        client.send(message(Initialize, 1));
        client.send(message(RefreshSessions, 2));
        client.send(message(SetProcessEndpoint, 3, encodeSetProcessEndpoint({4321, "Playback 3/4", true})));
        client.send(message(SetProcessToDefaultEndpoint, 4, encodeSetProcessToDefaultEndpoint({77, false, true})));
        // Five lines: one for each of the four messages, and one for the initialize that the
        // thread's start adds.
        QTRY_VERIFY(workerLog().size() >= 5);
        // the thread's start also invokes initialize, queued before or after these
        QStringList calls = workerLog();
        QCOMPARE(calls.count("initialize thread=worker"), 2);
        // Holds wherever the start's own initialize lands, because the client's was sent ahead of
        // the refresh and the calls keep their order.
        QVERIFY(calls.indexOf("initialize thread=worker") < calls.indexOf("forceRefreshSessionsList thread=worker"));
        calls.removeAll("initialize thread=worker");
        // The flags are logged as 1 and 0, so {77, false, true} becomes "77 0 1". With both
        // initialize lines taken out, the order of the rest is fixed and can be compared exactly.
        QCOMPARE(calls, (QStringList{"forceRefreshSessionsList thread=worker",
                                     "setProcessEndpoint 4321 Playback 3/4 1 thread=worker",
                                     "setProcessToDefaultEndpoint 77 0 1 thread=worker"}));
    }

    // A process id has 32 bits: a larger one names no process and is refused with a log line,
    // never passed on as its low 32 bits.
    void processIdsOfMoreThan32BitsAreRefused_data()
    {
        QTest::addColumn<bool>("toDefault");
        QTest::addColumn<quint64>("processId");
        QTest::addColumn<bool>("passed");
        // Both request types are run with the same five ids, which makes ten rows.
        for (const bool toDefault : {false, true}) {
            const char *kind = toDefault ? "to default" : "to an endpoint";
            QTest::addRow("%s: 4321", kind) << toDefault << quint64(4321) << true;
            // The largest id that still fits in 32 bits.
            QTest::addRow("%s: 2^32 - 1", kind) << toDefault << quint64(0xFFFFFFFFu) << true;
            QTest::addRow("%s: 2^32", kind) << toDefault << quint64(0x100000000ull) << false;
            // Its low 32 bits are 1, so cutting it down would route process 1 instead.
            QTest::addRow("%s: 2^32 + 1", kind) << toDefault << quint64(0x100000001ull) << false;
            // All 64 bits set. Its low 32 bits equal the accepted 2^32 - 1 above, so a check made
            // after narrowing could not tell the two apart.
            QTest::addRow("%s: -1", kind) << toDefault << ~quint64(0) << false;
        }
    }

    void processIdsOfMoreThan32BitsAreRefused()
    {
        QFETCH(bool, toDefault);
        QFETCH(quint64, processId);
        QFETCH(bool, passed);
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        if (toDefault)
            client.send(message(SetProcessToDefaultEndpoint, 1, encodeSetProcessToDefaultEndpoint({processId, true, false})));
        else
            client.send(message(SetProcessEndpoint, 1, encodeSetProcessEndpoint({processId, "Playback 3/4", false})));
        // The worker handles its queue in order. Once this refresh is in its log, a request passed
        // on before it would be there too, so a missing line means that it was refused.
        client.send(message(RefreshSessions, 2)); // after the request on the worker's queue
        QTRY_VERIFY(workerLog().contains("forceRefreshSessionsList thread=worker"));
        const QString call = toDefault ? QStringLiteral("setProcessToDefaultEndpoint %1 1 0 thread=worker").arg(processId)
                                       : QStringLiteral("setProcessEndpoint %1 Playback 3/4 0 thread=worker").arg(processId);
        QStringList calls = workerLog();
        calls.removeAll("initialize thread=worker");
        const QStringList expected = passed ? QStringList{call, "forceRefreshSessionsList thread=worker"}
                                            : QStringList{"forceRefreshSessionsList thread=worker"};
        QCOMPARE(calls, expected);
        // The log shows the id as a signed 64-bit number: 2^32 reads 4294967296, and the row with
        // all bits set reads -1.
        const QString refusal = QStringLiteral("process id out of range: %1").arg(qint64(processId));
        QCOMPARE(logText().count(refusal), passed ? 0 : 1);
    }

    void workerSignalsBecomeMessages()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        QTRY_VERIFY(logText().contains("Client connected")); // messages before that are dropped
        // Five commands give six messages, because "sessions" yields the list and then the icons
        // of the active sessions.
        for (const char *command : {"sessions\n", "defaults\n", "state\n", "initialized\n", "confirm\n"})
            service.process().write(command);
        QVERIFY(service.process().waitForBytesWritten(2000));
        QVERIFY(client.waitFor(6));
        QList<quint32> types;
        for (const IpcEnvelope &e : client.received) {
            types << e.type;
            // These messages answer no request, so they carry the id 0.
            QCOMPARE(e.requestId, quint64(0));
        }
        QCOMPARE(types, (QList<quint32>{SessionsList, ActiveSessionIcons, DefaultAudioDevices, SessionStateChanged,
                                        Initialized, ProcessEndpointConfirmed}));
        QCOMPARE(decodeSessionsList(client.received[0].payload).size(), 2);
        QCOMPARE(decodeActiveSessionIcons(client.received[1].payload).size(), 1);
        QCOMPARE(decodeDefaultAudioDevices(client.received[2].payload), (DefaultDevices{"In 1/2", "Speakers"}));
        QVERIFY(client.received[3].payload.isNull());
        const ProcessEndpointConfirmation confirmation = decodeProcessEndpointConfirmed(client.received[5].payload);
        QCOMPARE(confirmation, (ProcessEndpointConfirmation{11, "Player", "Playback 3/4", "Playback 1/2", true, false, true, true}));
    }

    void splitAndCombinedFrames()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        // One frame sent byte by byte, with pauses so that the bytes tend to arrive in separate
        // reads. The service has to keep the partial frame until its last byte is there.
        const QByteArray first = IpcFrame::frame(message(Ping, 1));
        for (char byte : first) {
            client.sendBytes(QByteArray(1, byte));
            QTest::qWait(2);
        }
        // The opposite case: three frames in one write, which may arrive in a single read. If the
        // service stopped after the first, ids 3 and 4 would be missing below.
        client.sendBytes(IpcFrame::frame(message(Ping, 2)) + IpcFrame::frame(message(Heartbeat, 3))
                         + IpcFrame::frame(message(Ping, 4)));
        QVERIFY(client.waitFor(4));
        QList<quint64> ids;
        for (const IpcEnvelope &e : client.received)
            ids << e.requestId;
        QCOMPARE(ids, (QList<quint64>{1, 2, 3, 4}));
    }

    void secondClientAndOtherProcessesAreRefused()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        // The server must be listening before the probe starts, as the test waits for the log line
        // of its refusal.
        QTRY_VERIFY(logText().contains("Ready and waiting"));
        // another process connects first: refused, and the service keeps waiting for its parent
        ChildProcess stranger;
        // The probe gets the socket's full path: on Unix, Qt puts a local server with a plain name
        // into the temporary folder.
        QVERIFY(stranger.start(bin("velmorix-process-probe"), {"connect", QDir::tempPath() + "/" + m_name}));
        QTRY_VERIFY(logText().contains("which is not the parent"));
        Client client;
        QVERIFY(client.connectTo(m_name));
        client.send(message(Ping, 1));
        QVERIFY(client.waitFor(1));
        Client second;
        // This client belongs to the parent process, so it is the rule of one client at a time
        // that turns it away. The connection succeeds first and is then closed by the service.
        QVERIFY(second.connectTo(m_name));
        QVERIFY(second.waitForClose());
        QVERIFY(logText().contains("Rejecting new connection, already have a client"));
        // The refusal must leave the first client's connection working.
        client.send(message(Ping, 2));
        QVERIFY(client.waitFor(2));
        QVERIFY(service.isRunning());
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        // "close" has no branch of its own in the test: the abort() that all rows share is what
        // ends the service here.
        QTest::newRow("the client closes without a word") << "close" << "Client disconnected,";
        QTest::newRow("a Shutdown message, then the client closes") << "shutdown" << "Shutdown requested,";
        QTest::newRow("SIGTERM") << "term" << "Shutdown requested,";
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        if (how == "shutdown") {
            client.send(message(Shutdown, 1));
            QVERIFY(client.waitForClose());
        } else if (how == "term") {
            // Before the service handles SIGTERM, the signal's default action would kill it, and
            // the exit status below would not be NormalExit.
            QTRY_VERIFY(logText().contains("Ready and waiting"));
            ::kill(pid_t(service.pid()), SIGTERM);
            QVERIFY(client.waitForClose());
        }
        // In the other two rows the service has already closed the connection by now.
        client.socket.abort();
        QVERIFY(service.waitForEnd(10000));
        QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.process().exitCode(), 0);
        // The worker is cleaned up once and on its own thread, also when a Shutdown is followed by
        // the loss of the client.
        QCOMPARE(workerLog().count("cleanup thread=worker"), 1);
        QCOMPARE(workerLog().count("onShutdown thread=worker"), 1);
        const QString log = logText();
        // The reason is logged in quotes with its comma inside, as in "Client disconnected,"
        // cleaning up...
        QVERIFY2(log.contains(QStringLiteral("[AudioSessionProcess] \"%1\" cleaning up...").arg(reason)), qPrintable(log));
        QCOMPARE(log.count("cleaning up..."), 1);
        QVERIFY(!log.contains("Already shutting down"));
    }

    void parentThatExitsEndsTheService()
    {
        // An intermediate shell is the parent named in the server name; it exits once the
        // service watches it (a parent gone before that is never watched).
        ChildProcess shell;
        // Inside the shell, $$ is its own process id, so the server name makes the shell the
        // parent. $0 and $1 are the program and the log folder, given after the script. The
        // service runs in the background while the loop keeps the shell alive until the log shows
        // that it is watched.
        const QString script = QStringLiteral("\"$0\" AudioSession_$$_1 \"$1\" & "
                                              "until grep -qs 'Monitoring parent process' \"$1/AudioSessionProcessLog.txt\"; "
                                              "do sleep 0.05; done");
        QVERIFY(shell.start("/bin/sh", {"-c", script, bin("scriptedsessionservice"), m_folder}, environment()));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Monitoring parent process"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Parent process exited, initiating shutdown..."), 5000);
        // The test's own child is the shell, not the service, so the service's end is read from
        // the two logs instead of an exit code.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("\"Parent monitor requested,\" cleaning up..."), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(workerLog().count("onShutdown thread=worker"), 1, 5000);
    }

    void nameWithoutParent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no underscore") << "AudioSessionPlain";
        QTest::newRow("a second field that is no number") << "AudioSession_x_1";
    }
    void nameWithoutParent()
    {
        QFETCH(QString, name);
        // Replaces the name from init(). The digits appended add no underscore, and in the second
        // row they lengthen the third field, so "x" stays the second.
        m_name = name + QString::number(QDateTime::currentMSecsSinceEpoch());
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        client.send(message(Ping, 9));
        QVERIFY(client.waitFor(1));
        // Neither the "Monitoring parent process" line nor a refusal may appear: without a parent
        // in the name, the client is served unchecked.
        QVERIFY(!logText().contains("parent process"));
    }

    void nameInUseByALiveServer()
    {
        // The test itself holds the name. The service must give up with exit code 1 and not remove
        // the socket to take its place.
        QLocalServer live;
        QVERIFY(live.listen(m_name));
        ChildProcess service;
        QVERIFY(service.start(bin("Velmorix2_AudioSession"), {m_name, m_folder}));
        QVERIFY(service.waitForEnd(5000));
        QCOMPARE(service.process().exitCode(), 1);
        QVERIFY(logText().contains("[AudioSessionProcess] Failed to start server"));
        QLocalSocket probe;
        probe.connectToServer(m_name);
        QVERIFY(probe.waitForConnected(1000)); // still the live server's
    }

    void logLines()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        QTRY_VERIFY(logText().contains("Ready and waiting for connections..."));
        const QStringList lines = logText().split("\r\n", Qt::SkipEmptyParts);
        static const QRegularExpression format(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Debug: \\[AudioSessionProcess\\] "));
        // Without this, an almost empty log would pass the loop below with little or nothing
        // checked.
        QVERIFY(lines.size() >= 3);
        for (const QString &line : lines)
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        // The first 19 characters are the time stamp, as in "2000-01-01 00:00:00". It is taken
        // from the log because the test cannot know the second in which the service started.
        QVERIFY(lines.contains(QStringLiteral("%1 Debug: [AudioSessionProcess] Starting with server: \"%2\"")
                                   .arg(lines.first().left(19), m_name)));
    }

    void largeLogIsEmptiedAndLinksAreNotFollowed()
    {
        // a log beyond the limit is emptied before the next line
        QFile big(m_folder + "/AudioSessionProcessLog.txt");
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 5 MiB and one byte.
        big.write(QByteArray(0x500001, 'x'));
        big.close();
        {
            // The block destroys this service's object before its log is replaced by a link below.
            ChildProcess service;
            QVERIFY(startScripted(service));
            QTRY_VERIFY(logText().contains("Ready and waiting"));
            QVERIFY(QFile(big.fileName()).size() < 0x1000);
            QVERIFY(!logText().contains("xxx"));
        }
        // a link planted at the log's name leaves its target untouched
        const QString target = m_folder + "/elsewhere.txt";
        QFile other(target);
        // The target is over the limit as well, so following the link would show either way:
        // emptying it or appending to it changes its size.
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(0x500001, 'y'));
        other.close();
        QVERIFY(QFile::remove(big.fileName()));
        QVERIFY(QFile::link(target, big.fileName()));
        ChildProcess service;
        QVERIFY(startScripted(service));
        Client client;
        QVERIFY(client.connectTo(m_name));
        // logText() would read through the link, so the answer to a Ping serves as the sign that
        // the service is up and works on without its log.
        client.send(message(Ping, 1));
        QVERIFY(client.waitFor(1));
        QCOMPARE(QFile(target).size(), qint64(0x500001));
    }

    void removedLogFolderIsMadeAgain()
    {
        ChildProcess service;
        QVERIFY(startScripted(service));
        QTRY_VERIFY(logText().contains("Ready and waiting"));
        // the service may be writing its log while the folder goes (a busy machine): again then
        QTRY_VERIFY(QDir(m_folder).removeRecursively());
        Client client;
        QVERIFY(client.connectTo(m_name));
        // An unknown command is a simple way to make the service write a new line, which can be
        // read back only if the folder exists again.
        client.send(message(SessionsList, 1));
        QTRY_VERIFY(logText().contains("Unknown command type: 7"));
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells the scripted worker where to record its calls. The rest of the environment is
        // passed on unchanged.
        env.insert("VELMORIX_SCRIPTED_WORKER_LOG", m_folder + "/worker.txt");
        return env;
    }
    bool startScripted(ChildProcess &service)
    {
        return service.start(bin("scriptedsessionservice"), {m_name, m_folder}, environment());
    }
    // A log that does not exist yet reads as empty text, so a polling test simply tries again.
    QString logText() const
    {
        QFile file(m_folder + "/AudioSessionProcessLog.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // One entry for each recorded call, in the order written; the list is empty until the worker
    // has made its file.
    QStringList workerLog() const
    {
        QFile file(m_folder + "/worker.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Holds the service's log and worker.txt.
    QString m_folder;
    // A test that needs another server name sets it before startScripted().
    QString m_name;
};

// Runs the tests under a QCoreApplication, which needs no display; the local sockets and child
// processes depend on its event handling.
QTEST_GUILESS_MAIN(TstSessionService)
#include "tst_sessionservice.moc"
