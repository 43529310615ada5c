// The harness itself: whatever happens to a test (it hangs past its time limit, aborts, or
// the wrapper is stopped), no process it started and no part of its folder is left behind.
#include "childprocess.h"

#include <QDir>
#include <QFile>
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

        QTest::newRow("hanging test is ended at its time limit") << "hang" << 2 << false << 124;
        QTest::newRow("aborting test") << "abort" << 60 << false << 128 + SIGABRT;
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
        const QString pidFile = dir.filePath(QStringLiteral("pids"));

        QProcess wrapper;
        wrapper.setProcessChannelMode(QProcess::ForwardedChannels);
        wrapper.start(QStringLiteral("bash"), {QStringLiteral(VELMORIX_TEST_ENV), QStringLiteral("--time-limit"),
                                               QString::number(timeLimit), QStringLiteral(HARNESS_PROBE), mode, pidFile});
        QVERIFY(wrapper.waitForStarted());

        QStringList lines;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(pidFile);
                lines = f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                                    : QStringList();
                return lines.size() >= 5;
            }(),
            20000);
        const QString folder = lines.takeFirst();
        QVERIFY(folder.contains(QLatin1String("velmorix-test.")));
        QVERIFY(QDir(folder).exists());
        if (terminate)
            wrapper.terminate();

        QVERIFY(wrapper.waitForFinished(30000));
        QCOMPARE(wrapper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(wrapper.exitCode(), exitCode);
        for (const QString &line : lines)
            QTRY_VERIFY2_WITH_TIMEOUT(!processIsAlive(line.toLongLong()), qPrintable(line + " still runs"), 2000);
        QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
    }
};

QTEST_GUILESS_MAIN(TstTestEnv)
#include "tst_testenv.moc"
