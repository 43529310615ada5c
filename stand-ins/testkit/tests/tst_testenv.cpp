// The harness itself: whatever happens to a test (it hangs past its time limit, aborts, or
// the wrapper is stopped), no process it started and no part of its folder is left behind; and
// the folders a test finds the build's programs and the tree's files in.
#include "childprocess.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TstTestEnv : public QObject
{
    Q_OBJECT
private slots:
    void nothingOutlivesATest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("timeLimit");
        QTest::addColumn<bool>("terminate");
        QTest::addColumn<int>("exitCode");

        // 124 is the exit code timeout(1) uses for a command that ran out of time. The other rows
        // have a limit of 60, so that something else ends the run first.
        QTest::newRow("hanging test is ended at its time limit") << "hang" << 2 << false << 124;
        QTest::newRow("aborting test") << "abort" << 60 << false << 128 + SIGABRT;
        // 143 is 128 + 15, the shell's way of reporting SIGTERM, which QProcess::terminate sends.
        QTest::newRow("wrapper stopped while the test hangs") << "hang" << 60 << true << 143;
    }

    void nothingOutlivesATest()
    {
        QFETCH(QString, mode);
        QFETCH(int, timeLimit);
        QFETCH(bool, terminate);
        QFETCH(int, exitCode);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file lies in this test's own folder, not in the one the wrapper makes for the run,
        // so the pids can still be read after that one is removed.
        const QString pidFile = dir.filePath(QStringLiteral("pids"));

        QProcess wrapper;
        wrapper.setProcessChannelMode(QProcess::ForwardedChannels);
        wrapper.start(QStringLiteral("bash"), {TestPaths::sourceFile("scripts/test-env.sh"), QStringLiteral("--time-limit"),
                                               QString::number(timeLimit), TestPaths::binFile("harnessprobe"), mode, pidFile});
        QVERIFY(wrapper.waitForStarted());

        QStringList lines;
        // The probe writes its folder and its own pid, then its shell adds two sleeps and itself:
        // 1 + 4 = 5 lines. The file is read afresh on each try, and one that does not exist yet
        // counts as no lines. An empty folder name would be skipped, leaving four lines and a
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(pidFile);
                lines = f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                                    : QStringList();
                return lines.size() >= 5;
            }(),
            20000);
        // Taking the folder off leaves only the four pids for the loop below.
        const QString folder = lines.takeFirst();
        QVERIFY(folder.contains(QLatin1String("velmorix-test.")));
        QVERIFY(QDir(folder).exists());
        // Sent only now that all four processes are known to have started, so the wrapper has the
        // full set to clean up.
        if (terminate)
            wrapper.terminate();

        QVERIFY(wrapper.waitForFinished(30000));
        // The wrapper has to exit by itself even when terminated; dying of the signal would show
        // as CrashExit.
        QCOMPARE(wrapper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(wrapper.exitCode(), exitCode);
        // One sleep runs in a session of its own, so signalling the probe's process group would
        // not reach it. The short wait allows for processes that are killed but not yet reaped.
        for (const QString &line : lines)
            QTRY_VERIFY2_WITH_TIMEOUT(!processIsAlive(line.toLongLong()), qPrintable(line + " still runs"), 2000);
        // Not polled: the folder has to be gone by the time the wrapper has ended.
        QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
    }

    void pathsAreThisBuildsAndThisCheckouts()
    {
        // Canonical paths are compared, so a symbolic link on the way to either folder makes no
        // difference. This test's own program lies directly in the bin folder.
        QCOMPARE(QFileInfo(TestPaths::binDir()).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
        QVERIFY(QFileInfo(TestPaths::binFile(QStringLiteral("harnessprobe"))).isExecutable());
        QVERIFY(QFileInfo(TestPaths::sourceFile(QStringLiteral("stand-ins/testkit/testpaths.h"))).isFile());
    }

    void missingFolderEndsTheProgram_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");

        // Unset and empty both reach folderOf's check for an empty value. The nonexistent folder
        // and this file, which exists but is no folder, reach its isDir check.
        const QString file = TestPaths::sourceFile(QStringLiteral("scripts/test-env.sh"));
        QTest::newRow("bin folder unset") << "VELMORIX_BIN_DIR" << false << QString();
        QTest::newRow("bin folder empty") << "VELMORIX_BIN_DIR" << true << QString();
        QTest::newRow("bin folder that does not exist") << "VELMORIX_BIN_DIR" << true << "/nonexistent/velmorix/bin";
        QTest::newRow("checkout unset") << "VELMORIX_SOURCE_DIR" << false << QString();
        QTest::newRow("checkout that is a file") << "VELMORIX_SOURCE_DIR" << true << file;
    }

    void missingFolderEndsTheProgram()
    {
        QFETCH(QString, variable);
        QFETCH(bool, set);
        QFETCH(QString, value);

        // Starting from the full environment leaves the other variable valid, so only the one
        // under test can end the probe.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (set)
            environment.insert(variable, value);
        else
            environment.remove(variable);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(TestPaths::binFile(QStringLiteral("harnessprobe")), {QStringLiteral("paths")});
        QVERIFY(probe.waitForFinished(20000));
        // qFatal aborts the program, which QProcess reports as a crash and not as an exit code.
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        // The probe builds both paths before it prints, so even a bad checkout variable leaves no
        // half output with only the bin path.
        QCOMPARE(probe.readAllStandardOutput(), QByteArray());
        const QByteArray error = probe.readAllStandardError();
        // The message has to name the variable at fault, or the reader could not tell which of the
        // two to set.
        QVERIFY2(error.contains(variable.toLatin1()), error.constData());
    }

    // Run by hand through test-env.sh (no CTest), a program is given this checkout and the bin
    // folder it lies in or below.
    void handRunGetsTheFolders_data()
    {
        QTest::addColumn<QString>("below");
        // The value is appended straight to the bin path, so it is either empty or begins with a
        // slash.
        QTest::newRow("program in the bin folder") << QString();
        QTest::newRow("program in a folder below it") << "/vst/hosts";
    }

    void handRunGetsTheFolders()
    {
        QFETCH(QString, below);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bin = dir.filePath(QStringLiteral("build/bin"));
        QVERIFY(QDir().mkpath(bin + below));
        const QString program = bin + below + QStringLiteral("/harnessprobe");
        // QFile::copy keeps the permissions, so the copy can be executed. Its place in a made-up
        // build/bin shows that the folder is worked out from the program's path.
        QVERIFY(QFile::copy(TestPaths::binFile(QStringLiteral("harnessprobe")), program));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With the inherited values left in, the probe could print the real build's folders and
        // the wrapper's own choice would go untested.
        environment.remove(QStringLiteral("VELMORIX_BIN_DIR"));
        environment.remove(QStringLiteral("VELMORIX_SOURCE_DIR"));

        const QString script = TestPaths::sourceFile(QStringLiteral("scripts/test-env.sh"));
        QProcess wrapper;
        wrapper.setProcessEnvironment(environment);
        wrapper.start(QStringLiteral("bash"), {script, program, QStringLiteral("paths")});
        QVERIFY(wrapper.waitForFinished(30000));
        QCOMPARE(wrapper.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(wrapper.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Both rows expect the bin folder itself: a program in build/bin/vst/hosts still prints
        // build/bin/harnessprobe. The probe only prints that path, so no file needs to be there.
        QCOMPARE(lines, QStringList({bin + QStringLiteral("/harnessprobe"), script}));
    }
};

QTEST_GUILESS_MAIN(TstTestEnv)
#include "tst_testenv.moc"
