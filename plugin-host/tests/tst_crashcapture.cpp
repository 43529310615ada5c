// Crashes in child processes: the report, the dump, the last plug-in file and how the child ended.
#include "appdatafolder.h"
#include "childprocess.h"
#include "crashcapture.h"
#include "crashvstfile.h"
#include "testpaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

// The same path goes to the probe as its argument and is expected back in the report, so both have
// to use this one spelling.
QString faultingPlugin()
{
    return TestPaths::binFile("vst-plugins/Faulting.dll");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies byte by byte, so the offset needs no alignment; T has to be trivially copyable. A value
// that would reach past the end reads as zero: a quint64 at offset 32 needs at least 40 bytes.
template<typename T>
T readValue(const QByteArray &data, int offset)
{
    T value{};
    if (offset + int(sizeof(T)) <= data.size())
        memcpy(&value, data.constData() + offset, sizeof(T));
    return value;
}

// Filled by runCrash, and complete only if none of its checks failed.
struct Crash
{
    QStringList report;     // lines without their CR LF
    QStringList frames;     // the stack text's lines
    QByteArray dump;
    QByteArray lastPlugin;
    QByteArray info;        // what the probe noted before crashing
};

} // namespace

class TstCrashCapture : public QObject
{
    Q_OBJECT
private slots:
    // runCrash expects exactly one report and one dump, so files of an earlier crash have to go.
    // This deletes the whole folder, not only the logs.
    void init()
    {
        QDir(AppDataFolder::path()).removeRecursively();
    }

    void crashFiles_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("error");
        // Serves as the probe's argument and as the name expected in the report. Where it is
        // empty, the report's line has to end after "Current Plugin: ".
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("stage");
        QTest::newRow("null write in Faulting's processing on a processing thread")
            << "plugin-fault" << int(SIGSEGV) << "Access Violation" << faultingPlugin() << "before_safeProcessAudio";
        QTest::newRow("trap") << "trap" << int(SIGTRAP) << "Exception Code: 0x80000003" << "" << "";
        QTest::newRow("integer division by zero") << "divide" << int(SIGFPE) << "Integer Divide By Zero" << "" << "";
        QTest::newRow("illegal instruction") << "illegal" << int(SIGILL) << "Illegal Instruction" << "" << "";
        QTest::newRow("unbounded recursion") << "recursion" << int(SIGSEGV) << "Stack Overflow" << "" << "";
        QTest::newRow("crash before any plug-in") << "no-plugin" << int(SIGSEGV) << "Access Violation" << "" << "";
        QTest::newRow("host code faults after a plug-in call, beside one on another thread")
            << "host-fault" << int(SIGSEGV) << "Access Violation" << "" << "";
    }

    void crashFiles()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, error);
        QFETCH(QString, plugin);
        QFETCH(QString, stage);

        // One second of slack on either side of the child's run.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Crash crash;
        runCrash(mode, plugin, signal, &crash);
        // A failed check inside runCrash returns only from runCrash. Without this test the code
        // would go on with a half-filled Crash.
        if (QTest::currentTestFailed())
            return;
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        QCOMPARE(crash.report.value(0), QStringLiteral("=== VST Host Crash Report ==="));
        QVERIFY(crash.report.value(1).startsWith("Time: "));
        const QDateTime time = QDateTime::fromString(crash.report.value(1).mid(6), Qt::TextDate);
        // The report's time has whole seconds, so the milliseconds of the lower bound are removed:
        // a bound of 04.400 becomes 04.000, and a report stamped 04 still passes.
        QVERIFY2(time.isValid() && time >= before.addMSecs(-before.time().msec()) && time <= after,
                 qPrintable(crash.report.value(1)));
        QCOMPARE(crash.report.value(2), "Current Plugin: " + plugin);
        QCOMPARE(crash.report.value(3), "Error: " + error);
        // The first digit must not be 0, which rules out a null address as well as leading zeros.
        QVERIFY(QRegularExpression("^Address: 0x[1-9a-f][0-9a-f]*$").match(crash.report.value(4)).hasMatch());
        QVERIFY(!crash.frames.isEmpty());
        // A frame is either a symbol with an offset or, without a symbol, a bare address of 16
        // digits.
        for (const QString &frame : crash.frames)
            QVERIFY2(QRegularExpression(R"(^\[\d+\] (\S+ \+ 0x[0-9a-f]+|0x[0-9a-f]{16})$)").match(frame).hasMatch(),
                     qPrintable(frame));
        // Compared byte for byte, so the file holds the path alone without a line break, and is
        // empty when no plug-in was running.
        QCOMPARE(crash.lastPlugin, plugin.toUtf8());

        // the dump: signal, code, the faulting instruction as in the report, the crashing thread
        QCOMPARE(crash.dump.left(8), QByteArray("VMXDUMP1"));
        QCOMPARE(readValue<quint32>(crash.dump, 8), quint32(signal));
        QCOMPARE(CrashCapture::errorText(readValue<quint32>(crash.dump, 12)), error);
        // Formatted without padding, as in the report, so that the two texts can be compared
        // directly.
        QCOMPARE("Address: 0x" + QString::number(readValue<quint64>(crash.dump, 24), 16), crash.report.value(4));
        // The probe noted its thread's number on the first line before crashing, so the dump has
        // to name that thread even when it is not the main one.
        QCOMPARE(readValue<quint64>(crash.dump, 32), crash.info.split('\n').first().toULongLong());
        QVERIFY(crash.dump.contains("[stack]")); // the memory map

        // Only the row that crashes inside a plug-in sets a stage. It is read here after the child
        // has died, so it has to outlast the crash.
        if (!stage.isEmpty())
            QCOMPARE(CrashVstFile::read().value("currentStage").toString(), stage);
    }

    void stackTextIsCutAfterFrame49()
    {
        Crash crash;
        runCrash("deep", {}, SIGSEGV, &crash);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(crash.frames.size(), CrashCapture::kMaxStackFrames);
        // The innermost frame comes first: the faulting function, then the recursion that led to
        // it. The cut therefore loses the outermost callers.
        QVERIFY2(crash.frames.first().startsWith("[0] crashprobeFaultHere + 0x"), qPrintable(crash.frames.first()));
        QVERIFY2(crash.frames.last().startsWith("[49] crashprobeDescend + 0x"), qPrintable(crash.frames.last()));
        QCOMPARE(crash.report.value(2), QStringLiteral("Current Plugin: /deep/Plugin.dll"));
    }

    void guardedFaultsFailTheCallAndTheThreadGoesOn()
    {
        Crash crash;
        // AddressSanitizer keeps freed memory and the fake frames a fault skips: its growth is no leak
        runCrash("guarded", faultingPlugin(), SIGSEGV, &crash,
                 QStringLiteral("quarantine_size_mb=0:detect_stack_use_after_return=0"));
        if (QTest::currentTestFailed())
            return;
        const QList<QByteArray> lines = crash.info.trimmed().split('\n');
        // The second line holds two numbers: the faults survived and the memory grown meanwhile.
        const QList<QByteArray> counts = lines.value(1).split(' ');
        QCOMPARE(counts.value(0).toInt(), 10000);
        QVERIFY2(counts.value(1).toLong() < 1024, counts.value(1).constData()); // kB grown over 10000 faults
        // After the guarded faults the probe still ends in a real crash. runCrash accepts one
        // report and one dump only, so the guarded ones must not leave files of their own.
        QCOMPARE(crash.report.value(3), QStringLiteral("Error: Access Violation"));
    }

private:
    // Runs the probe until it crashes, then reads the files it left into crash. Its checks return
    // from here only, so each caller has to look at currentTestFailed before using the result.
    void runCrash(const QString &mode, const QString &argument, int signal, Crash *crash,
                  const QString &sanitizerOptions = {})
    {
        const QString info = qEnvironmentVariable("VELMORIX_TEST_TMP") + "/crash-info-" + mode;
        // This file lies outside the folder that init clears, so a note from an earlier run could
        // otherwise be taken for this one's.
        QFile::remove(info);
        ChildProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!sanitizerOptions.isEmpty())
            environment = withAddressSanitizerOptions(environment, sanitizerOptions);
        QVERIFY(probe.start(TestPaths::binFile("crashprobe"), {mode, info, argument}, environment));
        QVERIFY(probe.waitForEnd(60000));
        QCOMPARE(probe.process().exitStatus(), QProcess::CrashExit);
        // After a crash QProcess gives the signal number as the exit code on Unix. The child thus
        // has to die of the original signal, even though a report was written first.
        QCOMPARE(probe.process().exitCode(), signal);

        const QDir logs(AppDataFolder::logFolder());
        const QStringList reports = logs.entryList({"crash_*.log"});
        QCOMPARE(reports.size(), 1);
        // The captured time, down to the second, has to open the dump's name too; the dump adds
        // three more digits.
        const QRegularExpressionMatch name = QRegularExpression(R"(^crash_(\d{8}_\d{6})\.log$)").match(reports.first());
        QVERIFY(name.hasMatch());
        const QStringList dumps = logs.entryList({"crash_*.dmp"});
        QCOMPARE(dumps.size(), 1);
        QVERIFY2(QRegularExpression("^crash_" + name.captured(1) + R"(_\d{3}\.dmp$)").match(dumps.first()).hasMatch(),
                 qPrintable(dumps.first()));

        const QByteArray report = readAll(logs.filePath(reports.first()));
        QVERIFY(report.endsWith("\r\n"));
        QVERIFY(!QString::fromUtf8(report).remove("\r\n").contains('\n')); // every line ends with CR LF
        crash->report = QString::fromUtf8(report).split("\r\n");
        const int trace = int(crash->report.indexOf("Stack Trace:"));
        // The title, time, plug-in, error, address and an empty line take indexes 0 to 5.
        QCOMPARE(trace, 6);
        QCOMPARE(crash->report.value(5), QString());
        // Matches a whole line of 30 equals signs, so the title with its few signs is not mistaken
        // for the end.
        const int end = int(crash->report.indexOf(QString(30, '=')));
        // Also catches a missing end line, where the index is -1. Without at least one line
        // between, mid below would get a negative length and take the whole rest.
        QVERIFY(end > trace + 1);
        QCOMPARE(crash->report.value(end - 1), QString()); // the empty line after the frames
        crash->frames = crash->report.mid(trace + 1, end - trace - 2);
        crash->dump = readAll(logs.filePath(dumps.first()));
        // readAll gives the same empty result for a missing file as for an empty one, so the
        // existence is checked separately.
        QVERIFY(QFile::exists(logs.filePath("last_crash_plugin.txt")));
        crash->lastPlugin = readAll(logs.filePath("last_crash_plugin.txt"));
        crash->info = readAll(info);
    }
};

QTEST_GUILESS_MAIN(TstCrashCapture)
#include "tst_crashcapture.moc"
