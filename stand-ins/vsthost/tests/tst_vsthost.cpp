/*
 * Calls the plug-in host's functions with the test plug-ins and checks results, output, reports
 * and the call log. Plug-ins run in this process, except in the fault test, where a child process
 * loads them so that the signal ends only the child. Exceptions pass through recordReport into a
 * shared list, which tests empty with takeReports. The environment for the call log has to be set
 * before the first library call, so initTestCase does it. One log serves the whole run, so
 * callsAreLogged searches it by handle and path, not by position.
 */
#include "childprocess.h"
#include "testpaths.h"
#include "vsthosttestsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Long enough that the 100 ms head start and the Gain calls in noLockIsHeldWhilePluginCodeRuns fit
// well inside one slow load.
constexpr int kSlowLoadMs = 1000;

// What the exception callback saw.
std::mutex reportsMutex;
// The path and the id of the thread the callback ran on. Guarded by reportsMutex, since a plug-in
// can throw on a thread other than the one that reads the list.
QList<QPair<QByteArray, pid_t>> reports;

void recordReport(const char *path)
{
    std::lock_guard<std::mutex> locker(reportsMutex);
    // A null path is kept as visible text, so that a failed comparison tells it from an empty one.
    reports.append({QByteArray(path ? path : "(null)"), ::gettid()});
}

QList<QPair<QByteArray, pid_t>> takeReports()
{
    std::lock_guard<std::mutex> locker(reportsMutex);
    // Hands over the list and empties it under one lock, so no report is lost or returned twice.
    return std::exchange(reports, {});
}

QString callLogPath()
{
    return qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/vsthost-calls.log");
}

} // namespace

class TstVstHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // read by the library once, at its first call
        qputenv(VSTHOST_CALL_LOG_ENV, callLogPath().toUtf8());
        // SlowLoad reads this each time an instance is made, so its row in
        // everyPluginThroughTheFunctions takes this second as well.
        qputenv("VELMORIX_SLOWLOAD_MS", QByteArray::number(kSlowLoadMs));
        // If the plug-ins were looked for in the wrong place, the rows that expect a refusal would
        // pass for the wrong reason; a failure here stops the run first.
        QVERIFY(QFile::exists(testPluginPath("Gain")));
    }

    void init()
    {
        // Set before each test because exceptionsReachTheCallbackOnTheCallingThread leaves no
        // callback behind. Reports left by an earlier test are then dropped, so counts start from
        // zero.
        catchException(recordReport);
        takeReports();
    }

    void everyPluginThroughTheFunctions_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("parameters");
        QTest::addColumn<float>("firstDefault");
        QTest::addColumn<int>("processResult"); // 1 true, 0 false, -1 not processed here
        // What each sample of a block filled with 0.25 has to come out as; looked at only where
        // processResult is 1.
        QTest::addColumn<float>("outputOfQuarter");
        QTest::addColumn<QSize>("editorSize");

        QTest::newRow("Gain: unity by default") << "Gain" << true << 2 << 1.0f << 1 << 0.25f << QSize(400, 300);
        QTest::newRow("Offset: adds nothing by default") << "Offset" << true << 2 << 0.0f << 1 << 0.25f << QSize(320, 200);
        QTest::newRow("Failing: processing fails") << "Failing" << true << 1 << 0.0f << 0 << 0.0f << QSize(0, 0);
        QTest::newRow("Faulting loads; its processing is tried elsewhere")
            << "Faulting" << true << 1 << 0.0f << -1 << 0.0f << QSize(0, 0);
        QTest::newRow("SlowLoad passes through") << "SlowLoad" << true << 1 << 0.0f << 1 << 0.25f << QSize(0, 0);
        // The refused openEditor call must not get as far as the plug-in's editorOpening, which
        // would block for its default 60 seconds.
        QTest::newRow("HangingEditor has an editor") << "HangingEditor" << true << 1 << 0.0f << 1 << 0.25f << QSize(240, 160);
        // The plug-in throws without writing any output, so the 0.25 expected here has to come
        // from the host.
        QTest::newRow("Throwing: input copied, call succeeds") << "Throwing" << true << 1 << 0.0f << 1 << 0.25f << QSize(0, 0);
        QTest::newRow("NoParams: no parameters, no editor") << "NoParams" << true << 0 << 0.0f << 1 << 0.25f << QSize(0, 0);
        QTest::newRow("NotAPlugin.dll is refused") << "NotAPlugin" << false << 0 << 0.0f << -1 << 0.0f << QSize(0, 0);
        QTest::newRow("another ABI version is refused") << "OtherVersion" << false << 0 << 0.0f << -1 << 0.0f << QSize(0, 0);
        QTest::newRow("a library without the entry is refused") << "NoEntry" << false << 0 << 0.0f << -1 << 0.0f << QSize(0, 0);
        QTest::newRow("a missing file is refused") << "Missing" << false << 0 << 0.0f << -1 << 0.0f << QSize(0, 0);
    }

    void everyPluginThroughTheFunctions()
    {
        QFETCH(QString, plugin);
        QFETCH(bool, loads);
        QFETCH(int, parameters);
        QFETCH(float, firstDefault);
        QFETCH(int, processResult);
        QFETCH(float, outputOfQuarter);
        QFETCH(QSize, editorSize);

        const VstHandle handle = loadPlugin(testPluginPath8(plugin).constData());
        if (!loads) {
            QCOMPARE(handle, 0);
            return;
        }
        QVERIFY(handle > 0);
        QCOMPARE(getParameterSize(handle), parameters);
        // With a single parameter, index 0 is the read-only block counter, so only plug-ins with
        // two have one to set. The default is put back because the output checked below depends on
        // it: Gain left at 0.75 would give 0.1875, not 0.25.
        if (parameters > 1) {
            QCOMPARE(getParameter(handle, 0), firstDefault);
            QVERIFY(setParameter(handle, 0, 0.75f));
            QCOMPARE(getParameter(handle, 0), 0.75f);
            QVERIFY(setParameter(handle, 0, firstDefault));
        }
        QVERIFY(!setParameter(handle, parameters, 1.0f)); // past the last parameter
        QCOMPARE(getParameter(handle, parameters), 0.0f);
        QCOMPARE(getParameter(handle, -1), 0.0f);

        // Starting from -1 shows that the call writes both values, also for a plug-in without an
        // editor, which has to give 0 by 0.
        int width = -1;
        int height = -1;
        getEditorSize(handle, 0, &width, &height);
        QCOMPARE(QSize(width, height), editorSize);
        // no native windows under this platform
        QVERIFY(!openEditor(handle, 1, 0, 0));

        if (processResult >= 0) {
            // Mono, then stereo, on the same handle: these two calls are the 2 that the block
            // counter shows below. Blocks that fail or throw are counted too.
            for (int channels : {1, 2}) {
                TestBlock block(channels);
                QCOMPARE(block.process(handle), processResult == 1);
                if (processResult == 1)
                    QVERIFY(block.outputIsAll(outputOfQuarter));
                QVERIFY(block.input == std::vector<float>(block.input.size(), 0.25f)); // input untouched
            }
            if (parameters > 0) { // the last parameter counts the blocks and is read-only
                QCOMPARE(getParameter(handle, parameters - 1), 2.0f);
                // The result is not looked at: setStateParameter ignores the counter without a way
                // to say so, and what matters is that the 2 stays.
                setParameter(handle, parameters - 1, 100.0f);
                QCOMPARE(getParameter(handle, parameters - 1), 2.0f);
            }
        }

        QVERIFY(unloadPlugin(handle));
        // From here on the handle is stale, and each function has to refuse it instead of reaching
        // the destroyed instance.
        QVERIFY(!unloadPlugin(handle));
        TestBlock block(2);
        QVERIFY(!block.process(handle));
        QCOMPARE(getParameterSize(handle), 0);
        QVERIFY(!setParameter(handle, 0, 1.0f));
        QVERIFY(!resizeEditor(handle, 10, 10));
        QVERIFY(!closeEditor(handle));
    }

    void parametersShapeTheOutput_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("expected");
        // The expected values follow from the block's input of 0.25, and all of them are exact in
        // binary floating point, so no rounding enters.
        QTest::newRow("Gain x2") << "Gain" << 2.0f << 0.5f;
        QTest::newRow("Gain x0") << "Gain" << 0.0f << 0.0f;
        // The plug-in clamps 5 to 2, so 0.25 * 2 = 0.5, as in the first row.
        QTest::newRow("Gain above its range stays at x2") << "Gain" << 5.0f << 0.5f;
        QTest::newRow("Offset -0.5") << "Offset" << -0.5f << -0.25f;
        // Clamped to -1: 0.25 - 1 = -0.75, where the raw -3 would give -2.75.
        QTest::newRow("Offset below its range stays at -1") << "Offset" << -3.0f << -0.75f;
    }

    void parametersShapeTheOutput()
    {
        QFETCH(QString, plugin);
        QFETCH(float, value);
        QFETCH(float, expected);
        const VstHandle handle = loadPlugin(testPluginPath8(plugin).constData());
        QVERIFY(handle > 0);
        QVERIFY(setParameter(handle, 0, value));
        TestBlock block(2);
        QVERIFY(block.process(handle));
        QVERIFY(block.outputIsAll(expected));
        QVERIFY(unloadPlugin(handle));
    }

    void handlesAreNewAndUnknownOnesRefused()
    {
        const VstHandle first = loadPlugin(testPluginPath8("Gain").constData());
        const VstHandle second = loadPlugin(testPluginPath8("Gain").constData());
        QVERIFY(first > 0);
        QVERIFY(second > first);
        QVERIFY(unloadPlugin(first));
        const VstHandle third = loadPlugin(testPluginPath8("Gain").constData());
        QVERIFY(third > second); // a freed handle is not given out again

        // instances of one file are apart, and the file stays open for the second
        QVERIFY(setParameter(second, 0, 2.0f));
        // The new instance still has Gain's default of 1 although the second was just set to 2;
        // the second then gives 0.25 * 2 = 0.5.
        QCOMPARE(getParameter(third, 0), 1.0f);
        TestBlock block(1);
        QVERIFY(block.process(second));
        QVERIFY(block.outputIsAll(0.5f));

        // In turn: the value a failed load returns, a negative number, a handle already unloaded,
        // and one far above those given out so far.
        for (VstHandle unknown : {VstHandle(0), VstHandle(-1), first, third + 1000}) {
            QVERIFY(!unloadPlugin(unknown));
            QVERIFY(!block.process(unknown));
            QCOMPARE(getParameterSize(unknown), 0);
            // The 7s show that a refused call still writes zeros and does not leave the caller's
            // values standing.
            int width = 7, height = 7;
            QVERIFY(!getEditorSize(unknown, 0, &width, &height));
            QCOMPARE(QSize(width, height), QSize(0, 0));
        }
        QCOMPARE(loadPlugin(nullptr), 0);
        QCOMPARE(loadPlugin(""), 0);
        QVERIFY(unloadPlugin(second));
        QVERIFY(unloadPlugin(third));
    }

    void exceptionsReachTheCallbackOnTheCallingThread()
    {
        const QByteArray path = testPluginPath8("Throwing");
        const VstHandle handle = loadPlugin(path.constData());
        QVERIFY(handle > 0);

        // Plain variables will do: the thread has ended at the join before they are read.
        pid_t caller = 0;
        bool processed = false;
        TestBlock block(2, 0.125f);
        std::thread thread([&] {
            caller = ::gettid();
            processed = block.process(handle);
        });
        thread.join();
        // The call counts as a success although the plug-in threw; the exception shows only in the
        // report, and the output equals the input.
        QVERIFY(processed);
        QVERIFY(block.outputIsAll(0.125f));
        const auto seen = takeReports();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().first, path);
        QCOMPARE(seen.first().second, caller);

        // a throw while the instance is made: reported, and no handle
        qputenv("VELMORIX_THROWING_ON_LOAD", "1");
        // The plug-in reads the variable whenever an instance is made, so the handle already open
        // is not affected.
        QCOMPARE(loadPlugin(path.constData()), 0);
        qunsetenv("VELMORIX_THROWING_ON_LOAD");
        QCOMPARE(takeReports().size(), 1);

        // Without a callback the exception still has to be caught on the way out: the call
        // succeeds as before, and nothing is added to the list.
        catchException(nullptr);
        QVERIFY(block.process(handle));
        QVERIFY(takeReports().isEmpty());
        QVERIFY(unloadPlugin(handle));
    }

    void noLockIsHeldWhilePluginCodeRuns()
    {
        // -1 stands for a load that has not returned; a finished one stores its handle, or 0 on
        // failure.
        std::atomic<VstHandle> slow{-1};
        QElapsedTimer timer;
        timer.start();
        std::thread loader([&] { slow = loadPlugin(testPluginPath8("SlowLoad").constData()); });
        QTest::qWait(100); // the loader is inside SlowLoad's creation by now

        // while SlowLoad's instance is being made, the other functions go on
        const VstHandle gain = loadPlugin(testPluginPath8("Gain").constData());
        QVERIFY(gain > 0);
        TestBlock block(2);
        for (int i = 0; i < 10; ++i)
            QVERIFY(block.process(gain));
        QVERIFY(unloadPlugin(gain));
        // Sampled before the join, since after it the load has ended in any case.
        const bool slowStillLoading = slow.load() == -1;
        loader.join();
        QVERIFY2(slowStillLoading, "other calls waited for the slow load");
        QVERIFY(slow.load() > 0);
        // Confirms that the delay was in force; with a quick load the check before would say
        // little.
        QVERIFY(timer.elapsed() >= kSlowLoadMs);
        QVERIFY(unloadPlugin(slow.load()));
    }

    void pluginsThatFaultEndTheirProcess_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QByteArray>("faultAfterBlocks");
        QTest::addColumn<int>("processCalls"); // calls logged before the fault
        QTest::newRow("CrashOnLoad while its instance is made") << "CrashOnLoad" << QByteArray() << 0;
        QTest::newRow("Faulting in its first block") << "Faulting" << QByteArray() << 1;
        // A call is logged before the plug-in runs, so the faulting one counts as well: 3 good
        // blocks and the fourth that faults.
        QTest::newRow("Faulting after 3 good blocks") << "Faulting" << QByteArray("3") << 4;
    }

    void pluginsThatFaultEndTheirProcess()
    {
        QFETCH(QString, plugin);
        QFETCH(QByteArray, faultAfterBlocks);
        QFETCH(int, processCalls);

        // Static, so it goes on counting across the rows and each probe writes a log of its own.
        static int round = 0;
        const QString log = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/probe-%1.log").arg(++round);
        // the fault ends the probe by its signal, also where AddressSanitizer would report it
        QProcessEnvironment environment =
            withAddressSanitizerOptions(QProcessEnvironment::systemEnvironment(), QStringLiteral("handle_segv=0"));
        // Replaces the path that initTestCase put into this process's environment, which the probe
        // would otherwise inherit and write to.
        environment.insert(VSTHOST_CALL_LOG_ENV, log);
        if (!faultAfterBlocks.isEmpty())
            environment.insert("VELMORIX_FAULTING_AFTER_BLOCKS", faultAfterBlocks);
        ChildProcess probe;
        QVERIFY(probe.start(TestPaths::binFile("vsthostprobe"), {testPluginPath(plugin), "10"}, environment));
        QVERIFY(probe.waitForEnd(30000));
        QCOMPARE(probe.process().exitStatus(), QProcess::CrashExit);
        // After a crash QProcess gives the number of the ending signal as the exit code on this
        // platform.
        QCOMPARE(probe.process().exitCode(), SIGSEGV);

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The fields are function, handle, path and thread id, separated by tabs. The load has its
        // line even for CrashOnLoad, whose loadPlugin call never returns.
        QCOMPARE(lines.first().split('\t').value(0), QByteArray("loadPlugin"));
        QCOMPARE(lines.first().split('\t').value(2), testPluginPath8(plugin));
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return line.startsWith("processAudio\t"); }),
                 processCalls);
    }

    void callsAreLogged()
    {
        const QByteArray path = testPluginPath8("Offset");
        const VstHandle handle = loadPlugin(path.constData());
        QVERIFY(handle > 0);
        TestBlock block(2);
        // Joined at once, so the calls stay in order; the thread is there only to give this block
        // a different thread id in the log.
        std::thread([&] { block.process(handle); }).join();
        setParameter(handle, 0, 0.5f);
        QVERIFY(unloadPlugin(handle));

        QFile file(callLogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray self = QByteArray::number(::gettid());
        const QByteArray h = QByteArray::number(handle);
        const QByteArray log = file.readAll();
        // The load is logged with handle 0, as it has no handle yet at that point.
        QVERIFY(log.contains("loadPlugin\t0\t" + path + "\t" + self + "\n"));
        QVERIFY(log.contains("setParameter\t" + h + "\t" + path + "\t" + self + "\n"));
        QVERIFY(log.contains("unloadPlugin\t" + h + "\t" + path + "\t" + self + "\n"));
        // Handles are not given out twice in a run, so this cannot match a block that an earlier
        // test processed.
        const int process = log.indexOf("processAudio\t" + h + "\t" + path + "\t");
        QVERIFY(process >= 0);
        const QByteArray processThread = log.mid(process).split('\n').first().split('\t').value(3);
        QVERIFY(!processThread.isEmpty());
        QVERIFY(processThread != self);
    }
};

QTEST_MAIN(TstVstHost)
#include "tst_vsthost.moc"
