/*
 * Runs process control against real child processes: exit codes, waits for an end, termination,
 * socket peers and starts that need an elevation answer. Children come from two sources.
 * ChildProcess starts some itself, while startOwnProbe goes through startElevated, which makes
 * ProcessControl responsible for reaping them and remembering how they ended. Queued answers and
 * the VELMORIX_ELEVATION variable belong to the whole test process, so an answer left unused or a
 * variable left set would change the starts of later tests.
 */
#include "processcontrol.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QThread>

#include <csignal>
#include <fstream>

using namespace ProcessControl;

// Lets the enum travel through QVariant, which the kind column of elevationAnswerLines relies on.
Q_DECLARE_METATYPE(ProcessControl::ElevationAnswer::Kind)

namespace {

QString probe()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velmorix-process-probe");
}

std::string probePath()
{
    return probe().toStdString();
}

bool procEntryExists(int64_t pid)
{
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

int64_t parentOf(int64_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The program name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one. For "12 (a) b) S 1" the remainder is " S 1", which gives state S
    // and parent 1.
    const size_t close = line.rfind(')');
    // A process that is gone leaves the line empty; -1 then matches no real parent.
    if (close == std::string::npos)
        return -1;
    char state = 0;
    long long parent = -1;
    std::sscanf(line.c_str() + close + 1, " %c %lld", &state, &parent);
    return parent;
}

// Starts a probe the elevation stand-in owns; the answer queue is set to accept.
uint32_t startOwnProbe(const std::vector<std::string> &arguments)
{
    // The start below uses up this one answer, so the queue is empty again for the next test.
    queueElevationAnswers({ElevationAnswer{}});
    const ElevatedStart result = startElevated(probePath(), arguments);
    // 0 stands for a failed start, which is why callers check for an id above 0 before they use
    // it.
    return result.success ? result.processId : 0;
}

} // namespace

class TstProcessControl : public QObject
{
    Q_OBJECT
private slots:
    void runningProcessIsStillActive()
    {
        ChildProcess child;
        QVERIFY(child.start(probe(), {"sleep"}));
        const ExitCode state = exitCode(child.pid());
        QCOMPARE(state.error, 0u);
        // The error field is compared as well, because the exit code alone does not tell a running
        // process from a failed query.
        QCOMPARE(state.exitCode, kStillActive);
        QVERIFY(isProcessAlive(child.pid()));
    }

    void exitCodesOfOwnProcesses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("signalToSend");
        QTest::addColumn<uint>("expected");
        QTest::newRow("exit code 0") << QStringList{"exit", "0"} << 0 << 0u;
        QTest::newRow("exit code 3") << QStringList{"exit", "3"} << 0 << 3u;
        // An end by signal is reported as 128 plus the signal number: 143 for SIGTERM (15) and 139
        // for SIGSEGV (11).
        QTest::newRow("ended by SIGTERM") << QStringList{"sleep"} << int(SIGTERM) << 128u + SIGTERM;
        QTest::newRow("ended by SIGSEGV") << QStringList{"sleep"} << int(SIGSEGV) << 128u + SIGSEGV;
    }
    void exitCodesOfOwnProcesses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, signalToSend);
        QFETCH(uint, expected);
        std::vector<std::string> list;
        for (const QString &argument : arguments)
            list.push_back(argument.toStdString());
        const uint32_t pid = startOwnProbe(list);
        QVERIFY(pid > 0);
        if (signalToSend) {
            // Proves the probe was still running, so the code seen afterwards comes from the
            // signal and not from an earlier end.
            QCOMPARE(exitCode(pid).exitCode, kStillActive);
            ::kill(pid_t(pid), signalToSend);
        }
        // The end arrives asynchronously, hence the polling. The code has to stay available after
        // the process was reaped, since the next line asks for the state again.
        QTRY_COMPARE(exitCode(pid).exitCode, expected);
        QCOMPARE(exitCode(pid).error, 0u);
        QVERIFY(!isProcessAlive(pid));
    }

    void zombieHasEnded()
    {
        ChildProcess parent;
        const QString file = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/zombie.pid");
        QVERIFY(parent.start(probe(), {"zombie", "7", file}));
        // Waits for content and not for mere existence, because an empty file would be parsed as
        // id 0.
        QTRY_VERIFY(QFile(file).size() > 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const int64_t zombie = f.readAll().trimmed().toLongLong();
        // A zombie keeps its /proc entry until its parent reaps it, so the liveness check cannot
        // rest on that entry existing.
        QTRY_VERIFY(!isProcessAlive(zombie));
        QVERIFY(procEntryExists(zombie)); // still there, unreaped
        const ExitCode state = exitCode(zombie);
        QCOMPARE(state.error, 0u);
        // The zombie is the probe's child and not ours, so waitpid here could not deliver this
        // code.
        QCOMPARE(state.exitCode, 7u);

        ProcessEndWait wait;
        QCOMPARE(wait.open(zombie), 0u);
        // A limit of 0 only asks for the present state; an end that came before open() has to
        // count.
        QCOMPARE(wait.wait(0), ProcessEndWait::Result::Ended);
    }

    void unknownProcess_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::newRow("id 0") << qint64(0);
        // For kill(), id 0 means the caller's own process group and a negative id means another
        // group, so such ids must be refused before a signal is sent.
        QTest::newRow("negative id") << qint64(-5);
        QTest::newRow("id of no process") << qint64(unusedProcessId());
    }
    void unknownProcess()
    {
        QFETCH(qint64, pid);
        QCOMPARE(exitCode(pid).error, kErrorInvalidParameter);
        QVERIFY(!isProcessAlive(pid));
        QCOMPARE(terminateProcess(pid), kErrorInvalidParameter);
        ProcessEndWait wait;
        QCOMPARE(wait.open(pid), kErrorInvalidParameter);
        // After a failed open() the object can still be asked and reports Failed at once instead
        // of blocking.
        QCOMPARE(wait.wait(0), ProcessEndWait::Result::Failed);
    }

    void terminateEndsAProcess()
    {
        const uint32_t own = startOwnProbe({"sleep"});
        QVERIFY(own > 0);
        QCOMPARE(terminateProcess(own), 0u);
        // SIGKILL is 9, so the expected code is 137.
        QTRY_COMPARE(exitCode(own).exitCode, 128u + SIGKILL);

        ChildProcess child;
        QVERIFY(child.start(probe(), {"sleep"}));
        QCOMPARE(terminateProcess(child.pid()), 0u);
        QVERIFY(child.waitForEnd(5000));
        // QProcess reports an end by signal as CrashExit, which confirms the child was killed and
        // did not leave by itself.
        QCOMPARE(child.process().exitStatus(), QProcess::CrashExit);
    }

    void waitReturnsWhenTheProcessEnds()
    {
        ChildProcess child;
        QVERIFY(child.start(probe(), {"sleep"}));
        ProcessEndWait wait;
        QCOMPARE(wait.open(child.pid()), 0u);
        // Running into the limit leaves the wait usable; the same object is waited on again below.
        QCOMPARE(wait.wait(50), ProcessEndWait::Result::TimedOut);
        QElapsedTimer timer;
        timer.start();
        // The thread refers to the local child, so it has to be joined before the test leaves this
        // scope.
        std::unique_ptr<QThread> killer(QThread::create([&] {
            QThread::msleep(100);
            ::kill(pid_t(child.pid()), SIGTERM);
        }));
        killer->start();
        // Called without a limit, so the SIGTERM from the other thread is what lets it return.
        QCOMPARE(wait.wait(), ProcessEndWait::Result::Ended);
        // The timer started before the thread's 100 ms sleep; 90 leaves some slack for timer
        // resolution while still proving that the call blocked.
        QVERIFY(timer.elapsed() >= 90);
        killer->wait();
    }

    void waitOnOwnProcessAndAfterItWasReaped()
    {
        const uint32_t pid = startOwnProbe({"sleep"});
        QVERIFY(pid > 0);
        ProcessEndWait wait;
        QCOMPARE(wait.open(pid), 0u);
        QCOMPARE(wait.wait(20), ProcessEndWait::Result::TimedOut);
        QCOMPARE(terminateProcess(pid), 0u);
        QCOMPARE(wait.wait(5000), ProcessEndWait::Result::Ended);
        // The /proc entry disappears once the process is reaped, so from here on the kernel can no
        // longer tell how it ended.
        QTRY_VERIFY(!procEntryExists(pid));
        // Reaped: a new wait still knows it ended, whoever has the id now.
        ProcessEndWait later;
        // An id that never belonged to a child of ours gives kErrorInvalidParameter in
        // unknownProcess; this one opens because its end is remembered.
        QCOMPARE(later.open(pid), 0u);
        QCOMPARE(later.wait(0), ProcessEndWait::Result::Ended);
    }

    void waitIsCancelledFromAnotherThread()
    {
        ChildProcess child;
        QVERIFY(child.start(probe(), {"sleep"}));
        ProcessEndWait wait;
        QCOMPARE(wait.open(child.pid()), 0u);
        std::unique_ptr<QThread> canceller(QThread::create([&] {
            QThread::msleep(50);
            // Called while the main thread is blocked in wait() on the same object, so the two
            // methods must work from different threads at once.
            wait.cancel();
        }));
        canceller->start();
        QCOMPARE(wait.wait(), ProcessEndWait::Result::Cancelled);
        canceller->wait();
        // Cancelling gives up the wait and leaves the process alone.
        QVERIFY(child.isRunning());
    }

    void peerOfALocalSocket()
    {
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(QStringLiteral("%1/peer.sock").arg(qEnvironmentVariable("VELMORIX_TEST_TMP"))));
        ChildProcess child;
        QVERIFY(child.start(probe(), {"connect", server.fullServerName()}));
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *socket = server.nextPendingConnection();
        QVERIFY(socket);
        // The id has to be that of the process at the other end, not of this test, which owns the
        // listening socket.
        QCOMPARE(localSocketPeerProcessId(socket->socketDescriptor()), child.pid());
        // An invalid descriptor yields 0, which is no usable process id.
        QCOMPARE(localSocketPeerProcessId(-1), int64_t(0));
    }

    void elevationAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("hasProcessId");
        QTest::addColumn<uint>("errorCode");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("minimumMs");
        QTest::newRow("accepted") << "accept" << true << true << 0u << true << 0;
        QTest::newRow("refused by the user") << "refuse" << false << false << kErrorCancelled << false << 0;
        QTest::newRow("failed with another code") << "fail 1155" << false << false << 1155u << false << 0;
        // Success and a process id are independent: the program does run here, yet the caller gets
        // id 0 and cannot follow it.
        QTest::newRow("succeeded without a process id") << "accept-without-pid" << true << false << 0u << true << 0;
        QTest::newRow("accepted after the prompt's delay") << "after 300 accept" << true << true << 0u << true << 300;
        QTest::newRow("refused after the prompt's delay") << "after 200 refuse" << false << false << kErrorCancelled << false << 200;
    }
    void elevationAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(bool, hasProcessId);
        QFETCH(uint, errorCode);
        QFETCH(bool, started);
        QFETCH(int, minimumMs);
        ElevationAnswer parsed;
        QVERIFY(parseElevationAnswer(answer.toStdString(), &parsed));

        const QString marker = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/started");
        // The rows share one marker path, so a marker from an accepted row would make a refused
        // one look started.
        QFile::remove(marker);
        queueElevationAnswers({parsed});
        QElapsedTimer timer;
        timer.start();
        // With sh -c, the first argument after the script becomes $0, so the path reaches touch
        // without being pasted into the script text.
        const ElevatedStart result = startElevated("/bin/sh", {"-c", "touch \"$0\"", marker.toStdString()});
        // startElevated itself blocks for the answer's delay, so the time is taken right after it
        // returns; only the lower bound is checked.
        QVERIFY(timer.elapsed() >= minimumMs);
        QCOMPARE(result.success, success);
        QCOMPARE(result.processId != 0, hasProcessId);
        QCOMPARE(result.errorCode, errorCode);
        if (started) {
            QTRY_VERIFY(QFile::exists(marker));
        } else {
            // Nothing signals that a program was not started, so a wrongly started shell gets 100
            // ms to create the marker.
            QTest::qWait(100);
            QVERIFY(!QFile::exists(marker));
        }
    }

    void elevationControlFile()
    {
        const QString control = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/elevation");
        {
            QFile file(control);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Successive starts take successive lines and the blank one is skipped.
            file.write("refuse\n\nfail 5\naccept-without-pid\n");
        }
        qputenv("VELMORIX_ELEVATION", control.toLocal8Bit());
        // Four starts meet three answers: the fourth repeats the last line. Had it fallen back to
        // a plain accept, the process id would not be 0.
        const uint32_t expected[][3] = {{0, 0, kErrorCancelled}, {0, 0, 5}, {1, 0, 0}, {1, 0, 0}};
        for (const auto &row : expected) {
            const ElevatedStart result = startElevated("/bin/true", {});
            QCOMPARE(result.success, row[0] != 0);
            QCOMPARE(result.processId, row[1]);
            QCOMPARE(result.errorCode, row[2]);
        }
        // Queued answers come first.
        queueElevationAnswers({ElevationAnswer{ElevationAnswer::Refuse, kErrorCancelled, {}}});
        // The control file is still in force and its last answer is an accept, so kErrorCancelled
        // can only come from the queue.
        QCOMPARE(startElevated("/bin/true", {}).errorCode, kErrorCancelled);
        // A line that is no answer fails the start.
        QFile file(control);
        // Opening for writing truncates the file, so the bad line is its whole content; the next
        // start has to notice the change.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("maybe\n");
        file.close();
        QVERIFY(!startElevated("/bin/true", {}).success);
        // Must be undone before the other tests run. The start that follows shows that with
        // neither queue nor control file the answer is an accept.
        qunsetenv("VELMORIX_ELEVATION");
        QVERIFY(startElevated("/bin/true", {}).success);
    }

    void elevationAnswerLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<ProcessControl::ElevationAnswer::Kind>("kind");
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("accept") << "accept" << true << ElevationAnswer::Accept << 0u << 0;
        // Spaces around the answer are ignored, and a refusal brings its own error code without
        // one being written.
        QTest::newRow("refuse") << " refuse " << true << ElevationAnswer::Refuse << kErrorCancelled << 0;
        QTest::newRow("fail with code") << "fail 2" << true << ElevationAnswer::Fail << 2u << 0;
        QTest::newRow("delayed") << "after 1500 accept-without-pid" << true << ElevationAnswer::AcceptWithoutProcessId << 0u << 1500;
        QTest::newRow("fail without code") << "fail" << false << ElevationAnswer::Accept << 0u << 0;
        // Code 0 is what a successful start reports, so a failure carrying it would contradict
        // itself.
        QTest::newRow("fail with code 0") << "fail 0" << false << ElevationAnswer::Accept << 0u << 0;
        QTest::newRow("negative delay") << "after -1 accept" << false << ElevationAnswer::Accept << 0u << 0;
        QTest::newRow("delay without answer") << "after 10" << false << ElevationAnswer::Accept << 0u << 0;
        QTest::newRow("trailing words") << "accept now" << false << ElevationAnswer::Accept << 0u << 0;
        QTest::newRow("unknown word") << "yes" << false << ElevationAnswer::Accept << 0u << 0;
        QTest::newRow("empty") << "" << false << ElevationAnswer::Accept << 0u << 0;
    }
    void elevationAnswerLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(ProcessControl::ElevationAnswer::Kind, kind);
        QFETCH(uint, code);
        QFETCH(int, delayMs);
        // Values that no row expects: a parser that leaves a field unset on success, or writes the
        // error code on failure, is caught by them.
        ElevationAnswer answer{ElevationAnswer::Fail, 99, std::chrono::milliseconds(7)};
        QCOMPARE(parseElevationAnswer(line.toStdString(), &answer), valid);
        if (!valid) {
            QCOMPARE(answer.errorCode, 99u); // untouched
            // The remaining columns of an invalid row are only filler and must not be compared.
            return;
        }
        QCOMPARE(answer.kind, kind);
        QCOMPARE(answer.errorCode, code);
        QCOMPARE(int(answer.delay.count()), delayMs);
    }

    void missingProgramFailsTheStart()
    {
        queueElevationAnswers({ElevationAnswer{}});
        // The prompt was accepted, so the failure comes from launching the program and has to
        // reach the caller through this result, not later as an exit code.
        const ElevatedStart result = startElevated("/nonexistent/program", {});
        QVERIFY(!result.success);
        QCOMPARE(result.errorCode, kErrorFileNotFound);
    }

    void elevatedProcessIsOursAndReaped()
    {
        const uint32_t pid = startOwnProbe({"sleep"});
        QVERIFY(pid > 0);
        // Our child, yet no QProcess's.
        QCOMPARE(parentOf(pid), int64_t(QCoreApplication::applicationPid()));
        ::kill(pid_t(pid), SIGTERM);
        // Reaped without anyone asking for its state.
        QTRY_VERIFY(!procEntryExists(pid));
        // The first request for the state comes after the reaping, so the code must have been
        // stored by then.
        QCOMPARE(exitCode(pid).exitCode, 128u + SIGTERM);
    }

    void reusedIdIsNotTakenForAnEndedProcess()
    {
        const uint32_t pid = startOwnProbe({"exit", "3"});
        QVERIFY(pid > 0);
        QTRY_VERIFY(!procEntryExists(pid));
        // Ask the kernel for the same id again for the next process.
        ChildProcess later;
        // Another process may grab the wanted id in between, so up to 20 tries are made, each
        // ending the previous attempt's child first.
        for (int attempt = 0; attempt < 20 && later.pid() != pid; ++attempt) {
            later.stop(500);
            QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
            // The kernel gives out the number after the one written here: for pid 500, writing 499
            // makes 500 the next candidate. Writing needs privileges, so without them the test is
            // skipped and not failed.
            if (!lastPid.open(QIODevice::WriteOnly) || lastPid.write(QByteArray::number(pid - 1)) < 0)
                QSKIP("the next process id cannot be chosen here");
            // Flushes QFile's buffer; without it the number could reach the kernel after the child
            // has been started.
            lastPid.close();
            QVERIFY(later.start(probe(), {"sleep"}));
        }
        if (later.pid() != pid)
            QSKIP("the id was taken by another process first");
        // The two questions now have different answers for one number: a live process holds the
        // id, while exitCode still reports the 3 of the probe that had it before.
        QVERIFY(isProcessAlive(pid));
        const ExitCode state = exitCode(pid);
        QCOMPARE(state.error, 0u);
        QCOMPARE(state.exitCode, 3u);
        // Terminating the ended process must not end the new one.
        QVERIFY(terminateProcess(pid) != 0);
        QVERIFY(later.isRunning());
    }
};

QTEST_GUILESS_MAIN(TstProcessControl)
#include "tst_processcontrol.moc"
