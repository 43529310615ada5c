// The session service's client against real processes: the session service with its scripted
// worker, and a stand-in service scripted per start (fakesessionservice) for crashes, exit
// codes, a server that is never found and chosen bytes on the wire. The elevation prompt's
// answers are queued in this process, where the elevated start runs.
#include "audiosessionproxy.h"

#include "audiosessionprotocol.h"
#include "ipcframe.h"
#include "logcapture.h"
#include "processcontrol.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace AudioSessionProtocol;
using Answer = ProcessControl::ElevationAnswer;
using Answers = std::vector<Answer>;

namespace {

// the process's messages (the elevation thread logs too); none reaches the output
LogCapture g_log(LogCapture::PassOn::Nothing);

// The service that a superseded or orphaned elevation started and ended; 0 before that.
qint64 lateServicePid()
{
    // Compiled once, since callers poll this function. The log line is the only trace of such a
    // service: the proxy reports no signal for it.
    static const QRegularExpression pattern(QStringLiteral("Ending the service of an elevation no longer wanted, PID: (\\d+)"));
    for (const QString &line : g_log.lines())
        if (const auto match = pattern.match(line); match.hasMatch())
            return match.captured(1).toLongLong();
    // Zero is no process id, so callers can retry until the result is greater than 0.
    return 0;
}

// The helper programs are expected in the folder of the test program, whatever the current
// directory is.
QString bin(const QString &program)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + program;
}

// One answer of the elevation prompt. The delay is how long the prompt stays open, which lets a
// case act in the meantime; the code matters for the kind Fail, where it turns up in the log.
Answer answer(Answer::Kind kind, int delayMs = 0, uint32_t code = 0)
{
    Answer a;
    a.kind = kind;
    a.errorCode = code;
    a.delay = std::chrono::milliseconds(delayMs);
    return a;
}

// Joins the frames without a gap, so that a service sending the result as one block makes the
// proxy cut several messages out of a single read.
QByteArray frames(const QList<IpcEnvelope> &envelopes)
{
    QByteArray bytes;
    for (const IpcEnvelope &envelope : envelopes)
        bytes += IpcFrame::frame(envelope);
    return bytes;
}

} // namespace

class TstAudioSessionProxy : public QObject
{
    Q_OBJECT

private:
    // Created by init() and deleted by cleanup(), so every case has its own folder and no log or
    // script survives into the next one.
    QTemporaryDir *m_dir = nullptr;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Replaces the whole file. QFile creates no folders, so a name with a subfolder needs that
    // folder to exist. A failed QVERIFY leaves only this helper: the case is marked as failed, yet
    // its code goes on.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void script(const QStringList &lines) { writeFile(QStringLiteral("script"), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()); }
    QStringList serviceLog(const QString &prefix = QString()) const
    {
        QFile file(path(QStringLiteral("service.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(prefix))
                lines.append(line);
        return lines;
    }
    QList<qint64> startedPids() const
    {
        QList<qint64> pids;
        for (const QString &line : serviceLog(QStringLiteral("start ")))
            pids.append(line.section(QLatin1Char(' '), 1, 1).toLongLong());
        return pids;
    }
    QStringList workerLog() const
    {
        QFile file(path(QStringLiteral("worker.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::unique_ptr<AudioSessionProxy> fakeProxy()
    {
        auto proxy = std::make_unique<AudioSessionProxy>();
        proxy->setHostPath(bin(QStringLiteral("fakesessionservice")));
        proxy->setLogDir(path(QStringLiteral("logs")));
        return proxy;
    }
    // The same for the session service with the scripted worker, for the cases that look at what
    // the worker is told.
    std::unique_ptr<AudioSessionProxy> scriptedServiceProxy()
    {
        auto proxy = std::make_unique<AudioSessionProxy>();
        proxy->setHostPath(bin(QStringLiteral("scriptedsessionservice")));
        proxy->setLogDir(path(QStringLiteral("logs")));
        return proxy;
    }

private slots:
    // The capture stays installed for the whole run; init() empties it, so counts in a case cover
    // that case alone.
    void initTestCase()
    {
        g_log.install();
    }

    // Gives each case a fresh folder and default settings. The environment variables must be set
    // before a proxy starts, as the service processes inherit them at that moment.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        qputenv("VELMORIX_FAKE_SERVICE_SCRIPT", path(QStringLiteral("script")).toUtf8());
        qputenv("VELMORIX_FAKE_SERVICE_LOG", path(QStringLiteral("service.log")).toUtf8());
        qputenv("VELMORIX_SCRIPTED_WORKER_LOG", path(QStringLiteral("worker.log")).toUtf8());
        // A value from the surrounding shell must not decide how the starts in these cases turn
        // out.
        qunsetenv("VELMORIX_ELEVATION");
        // Drops answers that an earlier case queued and never used. With an empty queue a start is
        // elevated and accepted, which is why many cases queue nothing.
        ProcessControl::queueElevationAnswers({});
        // The timing is static and several cases shorten it; without this reset their values would
        // change the delays that later cases measure.
        AudioSessionProxy::timing = AudioSessionProxyTiming();
        // the waits that no case here is about
        AudioSessionProxy::timing.connectDelayMs = 50;
        AudioSessionProxy::timing.refreshAfterConnectMs = 50;
        AudioSessionProxy::timing.restartWithAdminDelayMs = 50;
        g_log.clear();
    }

    // Also runs after a failed case. The logs are printed before the folder is deleted, since both
    // service files lie in it.
    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            g_log.print();
            for (const QString &line : serviceLog() + workerLog())
                fprintf(stderr, "  service: %s\n", qPrintable(line));
        }
        delete m_dir;
        m_dir = nullptr;
    }

    // The only case that sets no program path. A connection and the path in the log show that the
    // proxy finds the service next to the application by itself.
    void defaultProgramIsTheServiceBesideTheApplication()
    {
        AudioSessionProxy proxy;
        QSignalSpy started(&proxy, &AudioSessionProxy::processStateChanged);
        QSignalSpy connected(&proxy, &AudioSessionProxy::connectionStateChanged);
        proxy.setLogDir(path(QStringLiteral("logs")));
        proxy.start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        QCOMPARE(started.first().first().toBool(), true);
        QVERIFY(g_log.count(bin(QStringLiteral("Velmorix2_AudioSession"))) > 0);
    }

    // The first start is elevated; commands given before the connection follow it in order.
    void elevatedStartConnectsAndSendsHeldCommands()
    {
        auto proxy = scriptedServiceProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy denied(proxy.get(), &AudioSessionProxy::adminPermissionDenied);
        // Both commands are given before start(), when there is neither a process nor a
        // connection, so the proxy has to hold them.
        proxy->setProcessEndpoint(4321, QStringLiteral("Playback 1/2"), true);
        proxy->setProcessToDefaultEndpoint(4322, true, false);
        QVERIFY(proxy->start());
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        QVERIFY(connected.first().first().toBool());
        QVERIFY(proxy->isUsingAdminPrivileges());
        QCOMPARE(denied.size(), 0);
        // the worker's own start-up may come before or after them
        QTRY_COMPARE_WITH_TIMEOUT(workerLog().size(), 4, 5000);
        // Four lines are expected: the initialization, the two held commands and the refresh that
        // the proxy asks for after connecting.
        QStringList log = workerLog();
        // removeAll() returns the number of lines it took out. This checks that the worker was
        // initialized exactly once and makes its position irrelevant, so the rest can be compared
        // in order.
        QCOMPARE(log.removeAll(QStringLiteral("initialize thread=worker")), 1);
        QCOMPARE(log, (QStringList{QStringLiteral("setProcessEndpoint 4321 Playback 1/2 1 thread=worker"),
                                           QStringLiteral("setProcessToDefaultEndpoint 4322 1 0 thread=worker"),
                                           QStringLiteral("forceRefreshSessionsList thread=worker")}));
    }

    // A refused prompt is a decision of the user and leads to a service with normal rights. A
    // technical failure or a missing process id ends the attempt. Only the refusal is announced
    // through adminPermissionDenied.
    void elevationOutcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<int>("deniedSignals");
        QTest::addColumn<QString>("logText");
        QTest::newRow("refused prompt falls back to a normal service")
            << int(Answer::Refuse) << 0 << true << 1
            << QStringLiteral("User cancelled UAC elevation, falling back to normal privileges");
        QTest::newRow("another failure gives up")
            << int(Answer::Fail) << 5 << false << 0
            << QStringLiteral("Failed to start process with admin privileges, error: 5");
        QTest::newRow("success without a process id gives up")
            << int(Answer::AcceptWithoutProcessId) << 0 << false << 0
            << QStringLiteral("Failed to get process ID");
    }

    // Runs both outcomes through the same steps. Every row queues one answer; where the proxy
    // gives up, it must report one processStateChanged(false) and then stay quiet.
    void elevationOutcomes()
    {
        QFETCH(int, kind);
        QFETCH(int, errorCode);
        QFETCH(bool, connects);
        QFETCH(int, deniedSignals);
        QFETCH(QString, logText);
        ProcessControl::queueElevationAnswers({answer(Answer::Kind(kind), 0, uint32_t(errorCode))});
        script({QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy state(proxy.get(), &AudioSessionProxy::processStateChanged);
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy denied(proxy.get(), &AudioSessionProxy::adminPermissionDenied);
        proxy->start();
        if (connects) {
            QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
            QCOMPARE(proxy->isUsingAdminPrivileges(), false);
            // A single true: the refused prompt itself is not reported as a stopped process before
            // the normal service runs.
            QCOMPARE(state.size(), 1);
            QCOMPARE(state.first().first().toBool(), true);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 5000);
            QCOMPARE(state.first().first().toBool(), false);
            // no retry
            QTest::qWait(1500);
            // The wait before is longer than the 1000 ms after which the back-off would make its
            // first restart, so a retry would have shown.
            QCOMPARE(state.size(), 1);
            QCOMPARE(connected.size(), 0);
        }
        QCOMPARE(denied.size(), deniedSignals);
        QCOMPARE(g_log.count(logText), 1);
        // Here the elevated program really runs, and its own start line proves it, but without a
        // process id the proxy cannot look after it. A failed elevation leaves no start line at
        // all.
        if (kind == Answer::AcceptWithoutProcessId)
            QCOMPARE(startedPids().size(), 1); // started, but unknown to the proxy
        else if (!connects)
            QCOMPARE(startedPids().size(), 0);
    }

    // start() returns true even with a path that does not exist; the failure is known later and
    // appears in the log only. Unlike a failed elevation it sends no state change.
    void missingProgramOnlyLogs()
    {
        auto proxy = fakeProxy();
        proxy->setHostPath(path(QStringLiteral("no-such-service")));
        QSignalSpy state(proxy.get(), &AudioSessionProxy::processStateChanged);
        QSignalSpy denied(proxy.get(), &AudioSessionProxy::adminPermissionDenied);
        QVERIFY(proxy->start());
        QTest::qWait(300);
        QCOMPARE(state.size(), 0);
        QCOMPARE(denied.size(), 0);
        QCOMPARE(g_log.count(QStringLiteral("[AudioSessionProxy] Host process not found:")), 1);
    }

    // Request ids as the service sees them: one per command, never reset, across restarts;
    // a Heartbeat is answered with its own id and takes none.
    void requestIdsAndHeartbeat()
    {
        AudioSessionProxy::timing.restartBaseMs = 100;
        writeFile(QStringLiteral("heartbeat"), frames({message(Heartbeat, 77)}));
        // The first service sends the heartbeat with id 77 and drops the connection after 600 ms;
        // the second only serves. Both append to the same log, which makes the ids comparable
        // across the restart.
        script({QStringLiteral("serve send %1 drop 600").arg(path(QStringLiteral("heartbeat"))),
                QStringLiteral("serve")});
        // Refused, so that a normal service runs and its loss goes through the back-off, shortened
        // to 100 ms above.
        ProcessControl::queueElevationAnswers({answer(Answer::Refuse)});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        proxy->setProcessEndpoint(1, QStringLiteral("Playback 1/2"));
        proxy->setProcessEndpoint(2, QStringLiteral("Playback 3/4"));
        proxy->start();
        QTRY_VERIFY_WITH_TIMEOUT(serviceLog(QStringLiteral("recv")).size() >= 4, 10000);
        // a held command took an id when it was given and takes the next one when it is sent;
        // the heartbeat's answer and the refresh after the connection may come in either order
        QStringList received = serviceLog(QStringLiteral("recv"));
        // Each line holds the message type and the id. The two commands took 1 and 2 when they
        // were given and 3 and 4 when they were sent.
        QCOMPARE(received.mid(0, 2), (QStringList{QStringLiteral("recv 5 3"), QStringLiteral("recv 5 4")}));
        received = received.mid(2);
        // Sorted as text, "recv 11 77" comes before "recv 4 5". The heartbeat's answer repeats 77,
        // so the refresh still gets 5, the next free id.
        received.sort();
        QCOMPARE(received, (QStringList{QStringLiteral("recv 11 77"), QStringLiteral("recv 4 5")}));
        // the service drops the connection and ends; held commands wait for the next one
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 5000);
        QCOMPARE(connected.last().first().toBool(), false);
        // Given while no connection exists, so it takes 6 now and 7 when it is sent.
        proxy->setProcessToDefaultEndpoint(3);
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(serviceLog(QStringLiteral("recv")).size(), 6, 5000);
        // Skips the four lines of the first service. The new connection continues with 7 for the
        // held command and 8 for the refresh; a counter starting afresh would show small numbers
        // again.
        QCOMPARE(serviceLog(QStringLiteral("recv")).mid(4),
                 (QStringList{QStringLiteral("recv 6 7"), QStringLiteral("recv 4 8")}));
    }

    // Each row holds raw bytes for the wire and the text that receiving() builds from the
    // resulting signals. The rows cover the borders between frames, a shortened message, and types
    // the proxy does not handle.
    void receiving_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("expected");

        // The fields are the process id, the name, the target, the current device, then success,
        // toDefault, hrOk and isShow. The last two are false and true, the reverse of what a
        // message without them yields.
        const ProcessEndpointConfirmation confirmation{7, QStringLiteral("Player"), QStringLiteral("Playback 3/4"),
                                                        QStringLiteral("Playback 1/2"), true, false, false, true};
        QByteArray full = encodeProcessEndpointConfirmed(confirmation);
        // cut before hrOk: the two booleans at the end are one byte each
        QByteArray shortConfirmation = full.left(full.size() - 2);
        AudioSession session;
        session.sessionId = 9;
        session.sessionName = QStringLiteral("Player");
        session.isPending = true; // never travels

        // Both messages must come out of one block of bytes, in the order in which they were sent.
        QTest::newRow("two frames in one read")
            << frames({message(SessionStateChanged), message(Initialized)}) << false
            << QStringLiteral("state;initialized");
        QTest::newRow("one frame split over reads")
            << frames({message(DefaultAudioDevices, 0, encodeDefaultAudioDevices({QStringLiteral("In 1/2"), QStringLiteral("Speakers")}))})
            << true << QStringLiteral("defaults In 1/2,Speakers");
        QTest::newRow("confirmation with every field")
            << frames({message(ProcessEndpointConfirmed, 0, full)}) << false
            << QStringLiteral("confirmed 7 Player Playback 3/4 Playback 1/2 1 0 0 1");
        // Missing fields are read as hrOk true and isShow false, so the expected text ends in "1
        // 0" where the full message gives "0 1".
        QTest::newRow("confirmation without hrOk and isShow")
            << frames({message(ProcessEndpointConfirmed, 0, shortConfirmation)}) << false
            << QStringLiteral("confirmed 7 Player Playback 3/4 Playback 1/2 1 0 1 0");
        QTest::newRow("session list and icons")
            << frames({message(SessionsList, 0, encodeSessionsList({session})),
                       message(ActiveSessionIcons, 0, encodeActiveSessionIcons({{QStringLiteral("Playback 1/2"), QStringLiteral("icon")}}))})
            << false << QStringLiteral("sessions 9 Player pending=0;icons Playback 1/2 icon");
        // Four zero bytes are a complete frame: a length of 0 and no body. It is reported as type
        // 0 and does not break the connection.
        QTest::newRow("a frame of length 0 is unknown type 0")
            << QByteArray(4, '\0') << false << QStringLiteral("unknown 0");
        // Nine messages but seven numbers: Pong and HeartbeatAck are accepted without a log line,
        // while the others are logged as unknown.
        QTest::newRow("the client's own messages are unknown")
            << frames({message(Ping), message(Shutdown), message(Initialize), message(RefreshSessions),
                       message(SetProcessEndpoint), message(SetProcessToDefaultEndpoint), message(Pong),
                       message(HeartbeatAck), message(MessageType(15))})
            << false << QStringLiteral("unknown 0,2,3,4,5,6,15");
    }

    // Lets the service send the prepared bytes and writes every signal down as text, in order of
    // arrival. One comparison then covers the number of signals, their order and all their
    // arguments.
    void receiving()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, split);
        QFETCH(QString, expected);
        writeFile(QStringLiteral("frames"), bytes);
        script({QStringLiteral("serve send %1%2").arg(path(QStringLiteral("frames")), split ? QStringLiteral(" split") : QString())});
        auto proxy = fakeProxy();
        QStringList seen;
        connect(proxy.get(), &AudioSessionProxy::sessionStateChanged, this, [&] { seen << QStringLiteral("state"); });
        connect(proxy.get(), &AudioSessionProxy::initialized, this, [&] { seen << QStringLiteral("initialized"); });
        connect(proxy.get(), &AudioSessionProxy::defaultAudioDevicesUpdated, this, [&](QString in, QString out) {
            seen << QStringLiteral("defaults %1,%2").arg(in, out);
        });
        connect(proxy.get(), &AudioSessionProxy::processEndpointConfirmed, this,
                [&](quint64 id, QString name, QString target, QString current, bool success, bool toDefault, bool hrOk, bool isShow) {
                    seen << QStringLiteral("confirmed %1 %2 %3 %4 %5 %6 %7 %8")
                                .arg(id).arg(name, target, current).arg(success).arg(toDefault).arg(hrOk).arg(isShow);
                });
        connect(proxy.get(), &AudioSessionProxy::sessionsListUpdated, this, [&](QList<AudioSession> sessions) {
            for (const AudioSession &s : sessions)
                seen << QStringLiteral("sessions %1 %2 pending=%3").arg(s.sessionId).arg(s.sessionName).arg(s.isPending);
        });
        connect(proxy.get(), &AudioSessionProxy::activeSessionIconListUpdated, this,
                [&](QList<ActiveSessionIconInfo> icons) {
                    for (const ActiveSessionIconInfo &i : icons)
                        seen << QStringLiteral("icons %1 %2").arg(i.curDeviceName, i.appIcon);
                });
        proxy->start();
        QStringList unknown;
        // Ends at the first sign of a message: a signal, or a log line for the rows with unknown
        // types, which cause no signal.
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() || g_log.count(QStringLiteral("Unknown message type")) > 0, 10000);
        QTest::qWait(400); // what else arrives (the split's second half comes 300 ms later)
        // Unknown types are visible in the log only. Their numbers are gathered into one entry,
        // placed behind the signals.
        for (const QString &line : g_log.lines())
            if (line.startsWith(QLatin1String("[AudioSessionProxy] Unknown message type:")))
                unknown << line.section(QLatin1Char(' '), -1);
        if (!unknown.isEmpty())
            seen << QStringLiteral("unknown ") + unknown.join(QLatin1Char(','));
        QCOMPARE(seen.join(QLatin1Char(';')), expected);
    }

    // The proxy must refuse a frame by its announced length, without waiting for the body: a
    // stream with a wrong length has no place where reading could resume.
    void overlongFrameDropsTheConnection()
    {
        QByteArray bytes;
        // Only the length goes out, one byte more than the limit allows, and no body follows.
        QDataStream(&bytes, QIODevice::WriteOnly) << quint32(IpcFrame::kMaxBodyBytes + 1);
        writeFile(QStringLiteral("frames"), bytes);
        script({QStringLiteral("serve send %1").arg(path(QStringLiteral("frames"))), QStringLiteral("serve")});
        ProcessControl::queueElevationAnswers({answer(Answer::Accept)});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
        // First the connection, then its end, although the service has not dropped it.
        QCOMPARE(connected.at(1).first().toBool(), false);
        // lost connection in elevated mode: a new elevated service
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 3, 10000);
        QVERIFY(proxy->isUsingAdminPrivileges());
    }

    // The delay doubles from 1000 ms with each attempt and stops at 10000 ms: the fourth gives
    // 8000, the fifth would give 16000 and is capped. Attempt 40 shows that the doubling does not
    // overflow on the way to the limit.
    void restartDelays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("first") << 1 << 1000;
        QTest::newRow("second") << 2 << 2000;
        QTest::newRow("third") << 3 << 4000;
        QTest::newRow("fourth") << 4 << 8000;
        QTest::newRow("fifth is capped") << 5 << 10000;
        QTest::newRow("far beyond stays capped") << 40 << 10000;
    }

    // Calls the calculation directly, without a process. The expected numbers rely on the default
    // timing, which init() has put back.
    void restartDelays()
    {
        QFETCH(int, attempt);
        QFETCH(int, delayMs);
        QCOMPARE(AudioSessionProxy::restartDelayMs(attempt), delayMs);
    }

    // Services that end before a connection: five restarts with growing waits, then none.
    void restartBackOffStopsAfterFive()
    {
        AudioSessionProxy::timing.restartBaseMs = 100;
        AudioSessionProxy::timing.restartMaxMs = 1000;
        AudioSessionProxy::timing.exitPollMs = 20;
        // This one line holds for every start: each service runs 300 ms and ends with code 3,
        // which is before any server to connect to exists.
        script({QStringLiteral("exit 3 after 300")});
        auto proxy = fakeProxy();
        QSignalSpy crashed(proxy.get(), &AudioSessionProxy::hostCrashed);
        // The moment of each start as the proxy reports it; the differences are compared with the
        // planned delays below.
        QList<qint64> startTimes;
        QElapsedTimer clock;
        clock.start();
        connect(proxy.get(), &AudioSessionProxy::processStateChanged, this, [&](bool running) {
            if (running)
                startTimes.append(clock.elapsed());
        });
        writeFile(QStringLiteral("logs/crash_1.log"), "older");
        QTest::qWait(20);
        // Written 20 ms after the other file so that the two differ in age. hostCrashed must carry
        // the text of the newer one.
        writeFile(QStringLiteral("logs/crash_2.log"), "newest crash");
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count(QStringLiteral("[AudioSessionProxy] Max restart attempts reached")), 1, 15000);
        // Longer than the largest delay of 1000 ms, so a sixth restart would fall into this wait.
        QTest::qWait(1500);
        // The first start and five restarts. Each of the six ended without a connection, so there
        // are as many crash reports.
        QCOMPARE(startTimes.size(), 6);
        QCOMPARE(crashed.size(), 6);
        QCOMPARE(crashed.first().first().toString(), QStringLiteral("newest crash"));
        // Doubled from 100 ms; the fifth would be 1600 and is held at restartMaxMs, here 1000.
        const QList<int> delays{100, 200, 400, 800, 1000};
        for (int n = 1; n <= 5; ++n) {
            QCOMPARE(g_log.count(QStringLiteral("Scheduling restart in %1 ms (attempt %2 )").arg(delays.at(n - 1)).arg(n)), 1);
            // Only a lower limit is checked: the life of the service and the exit poll come on top
            // of the delay, and a slow machine may stretch both.
            QVERIFY2(startTimes.at(n) - startTimes.at(n - 1) >= delays.at(n - 1),
                     qPrintable(QStringLiteral("restart %1 after %2 ms").arg(n).arg(startTimes.at(n) - startTimes.at(n - 1))));
        }
        // every restart of an elevated service is elevated
        QVERIFY(proxy->isUsingAdminPrivileges());
        QCOMPARE(g_log.count(QStringLiteral("Starting host process with normal privileges")), 0);
    }

    // Two services fail, the third connects, the fourth fails again. If the connection did not
    // reset the count, the fourth would lead to attempt 3; instead attempt 1 appears a second
    // time.
    void connectResetsTheRestartCount()
    {
        AudioSessionProxy::timing.restartBaseMs = 100;
        AudioSessionProxy::timing.exitPollMs = 20;
        script({QStringLiteral("exit 3 after 300"), QStringLiteral("exit 3 after 300"), QStringLiteral("serve drop 100"), QStringLiteral("exit 3 after 300"),
                QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        proxy->start();
        // Connected, lost, connected again: the third signal shows that the last service of the
        // script has been reached.
        QTRY_VERIFY_WITH_TIMEOUT(connected.size() >= 3, 15000);
        QVERIFY(g_log.count(QStringLiteral("(attempt 1 )")) >= 2);
        QCOMPARE(g_log.count(QStringLiteral("(attempt 3 )")), 0);
    }

    void killedElevatedServiceIsNoticedByThePoll()
    {
        // "hold" keeps the socket from closing with the process, so the proxy cannot learn of the
        // death from the connection.
        script({QStringLiteral("serve hold"), QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy state(proxy.get(), &AudioSessionProxy::processStateChanged);
        QSignalSpy crashed(proxy.get(), &AudioSessionProxy::hostCrashed);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        // Waits for the service's own word that the holding is in place; a kill before that could
        // close the socket and let the disconnect be noticed first.
        QTRY_COMPARE_WITH_TIMEOUT(serviceLog(QStringLiteral("holding")).size(), 1, 5000);
        QCOMPARE(startedPids().size(), 1);
        ::kill(pid_t(startedPids().first()), SIGKILL);
        QElapsedTimer noticed;
        noticed.start();
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, 3000);
        // Measured from the kill with the default poll interval. An elevated service is no child
        // of the proxy, so asking for its process id is what finds the end.
        QVERIFY2(noticed.elapsed() < 2500, qPrintable(QString::number(noticed.elapsed())));
        QCOMPARE(state.last().first().toBool(), false);
        QCOMPARE(connected.size(), 2); // the proxy's own teardown, the socket being silent
        QCOMPARE(crashed.size(), 1);
        // 137 is 128 plus 9, the number of SIGKILL.
        QCOMPARE(g_log.count(QStringLiteral("Host process finished, exitCode: 137")), 1);
    }

    // When an elevated service drops the connection, the proxy starts another elevated one after
    // its own short delay instead of going through the back-off.
    void elevatedDisconnectStartsAnElevatedService()
    {
        script({QStringLiteral("serve drop 200"), QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
        QElapsedTimer sinceLoss;
        sinceLoss.start();
        // The second such log line marks the new start. init() has set this delay to 50 ms, while
        // the back-off keeps its 1000 ms, so the time tells the two ways apart.
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count(QStringLiteral("Starting host process with admin privileges")), 2, 5000);
        QVERIFY(sinceLoss.elapsed() < 900); // not the back-off's 1000 ms
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 3, 10000);
        QVERIFY(proxy->isUsingAdminPrivileges());
    }

    // An elevated service whose socket refuses the connection is ended and replaced by one
    // normal service through the back-off; its deliberate end is not taken for a service end.
    void accessDeniedFallsBackToOneNormalService()
    {
        script({QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy state(proxy.get(), &AudioSessionProxy::processStateChanged);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        QVERIFY(proxy->isUsingAdminPrivileges());
        // Remembered before the error, as a second service will join the list.
        const qint64 refusing = startedPids().value(0);
        // The error is handed to the slot by name. Proxy and test share a thread, so the call is
        // direct and its effects can be checked in the next lines without waiting.
        QMetaObject::invokeMethod(proxy.get(), "onSocketError", Q_ARG(QLocalSocket::LocalSocketError, QLocalSocket::SocketAccessError));
        QElapsedTimer sinceDenied;
        sinceDenied.start();
        QCOMPARE(g_log.count(QStringLiteral("Socket access denied in admin mode")), 1);
        // The second signal is the loss: the proxy gives up the connection at once and does not
        // wait for the socket.
        QCOMPARE(connected.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessControl::isProcessAlive(refusing), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 3, 10000);
        // The fallback does use the back-off, whose first delay is 1000 ms; the 50 ms allow for a
        // coarse timer that fires early.
        QVERIFY(sinceDenied.elapsed() >= 1000 - 50);
        QCOMPARE(proxy->isUsingAdminPrivileges(), false);
        QCOMPARE(g_log.count(QStringLiteral("Scheduling restart in 1000 ms (attempt 1 )")), 1);
        // Two log lines belong to a single normal start: the service's own log below counts two
        // starts in all, the elevated one and this one.
        QCOMPARE(g_log.count(QStringLiteral("Starting host process with normal privileges")), 2);
        // two exit polls' time: no end of the ended service, no further start
        QTest::qWait(2200);
        QCOMPARE(startedPids().size(), 2);
        QCOMPARE(g_log.count(QStringLiteral("Host process finished")), 0);
        // Two starts and no false between them: the end that the proxy caused itself is not
        // reported.
        QCOMPARE(state.size(), 2);
        QCOMPARE(state.at(0).first().toBool(), true);
        QCOMPARE(state.at(1).first().toBool(), true);
        QCOMPARE(connected.size(), 3);
    }

    // Every attempt restarts the connect timer, so a server that is never found is tried every
    // 200 ms for as long as it lasts, and the timeout never comes.
    void serverNeverFoundIsRetried()
    {
        // Longer than the 200 ms between attempts, so the timer is always restarted before it can
        // run out.
        AudioSessionProxy::timing.connectTimeoutMs = 500;
        script({QStringLiteral("silent")});
        auto proxy = fakeProxy();
        proxy->start();
        QTRY_VERIFY_WITH_TIMEOUT(g_log.count(QStringLiteral("ServerNotFoundError")) > 0, 10000);
        QTest::qWait(1500);
        const int attempts = g_log.count(QStringLiteral("ServerNotFoundError"));
        // In 1500 ms at one attempt per 200 ms about seven fit, besides those before the wait. The
        // range leaves room for slow timers but excludes both a single attempt and a busy loop.
        QVERIFY2(attempts >= 5 && attempts <= 9, qPrintable(QString::number(attempts)));
        QCOMPARE(g_log.count(QStringLiteral("[AudioSessionProxy] Connect timeout")), 0);
        // The same service is tried again and again; not finding it is no reason to start another.
        QCOMPARE(startedPids().size(), 1);
    }

    // A process that took the service's name first is refused: nothing is sent to it, and the
    // next start (with a new name) is the one spoken to.
    void serverOfAnotherProcessIsRefused()
    {
        AudioSessionProxy::timing.restartBaseMs = 100;
        // In the first start another process holds the server's name, the second is an honest
        // service. Each start uses a new name, so the first process cannot get in the way again.
        script({QStringLiteral("impostor"), QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        // Held until a server is accepted. It is the proof of where the proxy speaks: the command
        // must arrive at the second service only.
        proxy->setProcessEndpoint(4321, QStringLiteral("Playback 1/2"), true);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(serviceLog(QStringLiteral("recv 5")).size(), 1, 10000);
        // Reaching the wrong server is not announced as a connection, so the single signal belongs
        // to the second service.
        QCOMPARE(connected.size(), 1);
        QVERIFY(connected.first().first().toBool());
        QCOMPARE(serviceLog(QStringLiteral("impostor recv")), QStringList());
        // Shows that the other process did run; without it the empty list above would prove
        // nothing.
        QVERIFY(!serviceLog(QStringLiteral("impostor ")).isEmpty());
        QVERIFY(g_log.count(QStringLiteral("Refusing a server that is not our service")) > 0);
        // the refused first service was started elevated: ended by its process id, and with it
        // the process on its name
        const QList<qint64> pids = startedPids();
        QCOMPARE(pids.size(), 2);
        // A failed check leaves the function at once, so the guard makes sure that the first
        // service does not stay behind. It is declared after pids, which it uses, and so runs
        // before that list is destroyed.
        const auto leftOver = qScopeGuard([&] { ProcessControl::terminateProcess(pids.first()); });
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessControl::isProcessAlive(pids.first()), 5000);
        const qint64 impostor = serviceLog(QStringLiteral("impostor ")).first().section(QLatin1Char(' '), 1, 1).toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessControl::isProcessAlive(impostor), 5000);
        // Refusing a server and ending the service is the proxy's own decision and must not count
        // as a crash.
        QCOMPARE(g_log.count(QStringLiteral("Host crashed!")), 0);
    }

    // A service that ends because another process has its name is started again under a new
    // name: no crash, and no step of the back-off.
    void serviceWhoseNameIsTakenIsNoCrash_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::newRow("elevated service") << true;
        QTest::newRow("child service") << false;
    }
    void serviceWhoseNameIsTakenIsNoCrash()
    {
        QFETCH(bool, elevated);
        AudioSessionProxy::timing.restartBaseMs = 100;
        AudioSessionProxy::timing.exitPollMs = 50;
        // its end is seen before any connection to the name
        AudioSessionProxy::timing.connectDelayMs = 1500;
        // Accept gives an elevated service, whose end is found by the poll; Refuse gives a child
        // process, whose end QProcess reports. Both ways must recognize the taken name.
        ProcessControl::queueElevationAnswers({answer(elevated ? Answer::Accept : Answer::Refuse)});
        script({QStringLiteral("taken"), QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy crashed(proxy.get(), &AudioSessionProxy::hostCrashed);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        QVERIFY(connected.first().first().toBool());
        const QStringList impostors = serviceLog(QStringLiteral("impostor "));
        QCOMPARE(impostors.size(), 1);
        // The process holding the name is ended by the case itself, also when a later check fails.
        const auto endImpostor = qScopeGuard(
            [&] { ProcessControl::terminateProcess(impostors.first().section(QLatin1Char(' '), 1, 1).toLongLong()); });
        QCOMPARE(startedPids().size(), 2);
        QCOMPARE(crashed.size(), 0);
        QCOMPARE(g_log.count(QStringLiteral("Host crashed!")), 0);
        // No attempt is counted, so a taken name does not use up any of the five restarts.
        QCOMPARE(g_log.count(QStringLiteral("(attempt")), 0);
        QCOMPARE(serviceLog(QStringLiteral("impostor recv")), QStringList());
    }

    // stop() must be final. A restart is already planned when it is called, and afterwards every
    // slot that could bring the proxy back to life is called once more.
    void lateEventsAfterStopChangeNothing()
    {
        AudioSessionProxy::timing.restartBaseMs = 300;
        script({QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy state(proxy.get(), &AudioSessionProxy::processStateChanged);
        QSignalSpy crashed(proxy.get(), &AudioSessionProxy::hostCrashed);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        // a restart on its way when the proxy stops
        QMetaObject::invokeMethod(proxy.get(), "onConnectTimeout");
        // Confirms that a restart is really waiting; otherwise stop() would have nothing to cancel
        // and the case would show nothing.
        QCOMPARE(g_log.count(QStringLiteral("(attempt 1 )")), 1);
        proxy->stop();
        QCOMPARE(connected.size(), 2);
        // Taken after stop(), so that only what the late events add is counted.
        const int states = state.size();
        QMetaObject::invokeMethod(proxy.get(), "onSocketConnected");
        QMetaObject::invokeMethod(proxy.get(), "onSocketDisconnected");
        QMetaObject::invokeMethod(proxy.get(), "onConnectTimeout");
        QMetaObject::invokeMethod(proxy.get(), "onSocketError", Q_ARG(QLocalSocket::LocalSocketError, QLocalSocket::SocketAccessError));
        QMetaObject::invokeMethod(proxy.get(), "onProcessFinished", Q_ARG(int, 3), Q_ARG(QProcess::ExitStatus, QProcess::CrashExit));
        // Well beyond the 300 ms of the planned restart, so a timer that survived stop() would
        // have started a second service.
        QTest::qWait(800);
        QCOMPARE(connected.size(), 2);
        // The five late events add one change together, a false. The reported exit code is logged
        // but neither counted as a crash nor followed by a restart.
        QCOMPARE(state.size(), states + 1);
        QCOMPARE(state.last().first().toBool(), false);
        QCOMPARE(crashed.size(), 0);
        QCOMPARE(startedPids().size(), 1);
        QCOMPARE(g_log.count(QStringLiteral("Scheduling restart")), 1);
        QCOMPARE(g_log.count(QStringLiteral("Host process finished, exitCode: 3")), 1);
    }

    // A child service gets its time to clear the routing before the process object goes.
    void stopLetsANormalServiceCleanUp()
    {
        // A refused prompt is the way to a child service, the kind that stop() has to wait for.
        ProcessControl::queueElevationAnswers({answer(Answer::Refuse)});
        auto proxy = scriptedServiceProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        QVERIFY(!proxy->isUsingAdminPrivileges());
        // The worker must be fully at work first, or there would be no clean-up to see.
        QTRY_VERIFY_WITH_TIMEOUT(workerLog().contains(QStringLiteral("forceRefreshSessionsList thread=worker")), 5000);
        proxy->stop();
        // Read once and without a retry: when stop() returns, the worker must already have written
        // its last lines. A stop() that merely asked the service to end would fail here.
        const QStringList log = workerLog();
        QVERIFY2(log.contains(QStringLiteral("cleanup thread=worker")), qPrintable(log.join(QLatin1Char('|'))));
        QVERIFY(log.contains(QStringLiteral("onShutdown thread=worker")));
    }

    void restartWithAdminReportsTheNextConnect()
    {
        // Used up in order: the first start falls back to normal rights, the restart is accepted.
        ProcessControl::queueElevationAnswers({answer(Answer::Refuse), answer(Answer::Accept)});
        script({QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy restarted(proxy.get(), &AudioSessionProxy::hostRestarted);
        proxy->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        // An ordinary first connection is no restart and must not be announced as one.
        QCOMPARE(restarted.size(), 0);
        proxy->restartWithAdmin();
        // Connected, lost through the restart, connected again. hostRestarted belongs to the last
        // of these and comes once.
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 3, 10000);
        QCOMPARE(restarted.size(), 1);
        QVERIFY(proxy->isUsingAdminPrivileges());
    }

    void supersededElevationIsDropped()
    {
        // The first prompt is answered after 1200 ms, the second at once, so the later request
        // finishes before the earlier one.
        ProcessControl::queueElevationAnswers({answer(Answer::Accept, 1200), answer(Answer::Accept)});
        script({QStringLiteral("serve")});
        auto proxy = fakeProxy();
        QSignalSpy connected(proxy.get(), &AudioSessionProxy::connectionStateChanged);
        QSignalSpy state(proxy.get(), &AudioSessionProxy::processStateChanged);
        proxy->start();
        // Lets the first elevation take its answer from the queue before the second asks; the
        // order of the answers depends on it.
        QTest::qWait(100);
        proxy->start(); // the first prompt is still open
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        // the first prompt's service starts late and is ended, and nothing else happens
        QTRY_VERIFY_WITH_TIMEOUT(lateServicePid() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessControl::isProcessAlive(lateServicePid()), 3000);
        QCOMPARE(startedPids().size(), 1);
        // The only start line comes from the second prompt's service, which still runs. The late
        // one is gone without having written any.
        QVERIFY(ProcessControl::isProcessAlive(startedPids().at(0)));
        QTest::qWait(300);
        QCOMPARE(state.size(), 1);
        QCOMPARE(connected.size(), 1);
    }

    // Destroying the proxy must not wait for the user to answer. The prompt stays open for 2500
    // ms, the destructor has to be done in less than 1500.
    void destroyingDuringAPromptReturnsSoon()
    {
        ProcessControl::queueElevationAnswers({answer(Answer::Accept, 2500)});
        script({QStringLiteral("serve")});
        auto proxy = fakeProxy();
        proxy->start();
        QTest::qWait(100);
        QElapsedTimer timer;
        timer.start();
        proxy.reset();
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        // the prompt's late service is ended
        QTRY_VERIFY_WITH_TIMEOUT(lateServicePid() > 0, 5000);
        // The elevation outlives the proxy and clears up after itself: the service it starts has
        // no owner any more and would otherwise keep running.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessControl::isProcessAlive(lateServicePid()), 3000);
    }
};

QTEST_GUILESS_MAIN(TstAudioSessionProxy)
#include "tst_audiosessionproxy.moc"
