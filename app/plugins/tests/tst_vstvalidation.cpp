// Validation against a scripted worker installed under the worker's name (its output and exit
// code chosen per case), and with the worker program missing.
#include "configmanager.h"
#include "processmemory.h"
#include "proxytestkit.h"
#include "vstmanage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// the peak memory a worker's output may add to this process (the sanitizer build keeps freed
// memory for a while: its quarantine is kept small for this test)
constexpr qint64 kMemoryBound = 32 * 1024 * 1024;

class TstVstValidation : public QObject
{
    Q_OBJECT

    LogCapture m_log;
    QTemporaryDir m_dir;

    QStringList files(const QString &prefix, int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QFile file(m_dir.filePath(QStringLiteral("%1%2.dll").arg(prefix).arg(i, 2, 10, QLatin1Char('0'))));
            file.open(QIODevice::WriteOnly);
            paths.append(file.fileName());
        }
        return paths;
    }

    void script(const QByteArray &output, int exitCode = 0)
    {
        qputenv("VELMORIX_FAKEWORKER_OUTPUT", output);
        qputenv("VELMORIX_FAKEWORKER_EXIT", QByteArray::number(exitCode));
    }

    // The shares the workers got, from the scripted worker's record.
    QList<int> shareSizes()
    {
        QList<int> sizes;
        QFile record(m_dir.filePath("record.txt"));
        if (record.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : record.readAll().split('\n'))
                if (line.startsWith("share "))
                    sizes.append(int(line.count(' ')));
        }
        record.remove();
        return sizes;
    }

    QList<VstInfo> listed(const QSignalSpy &spy)
    {
        QList<VstInfo> infos;
        for (const QList<QVariant> &arguments : spy)
            infos.append(arguments.at(0).value<VstInfo>());
        return infos;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_log.install();
        qputenv("VELMORIX_FAKEWORKER_RECORD", m_dir.filePath("record.txt").toUtf8());
    }

    void init()
    {
        ConfigManager *store = ConfigManager::instance();
        for (const VstInfo &info : store->vstList())
            store->removeVst(info.vstFilePath);
        m_log.clear();
        QFile::remove(m_dir.filePath("record.txt"));
    }

    // Two lines in one read and a last line without a line feed are both handled (8 paths:
    // four workers with two each).
    void linesInOneReadAndALastLineWithoutFeed()
    {
        if (!QFile::exists(QCoreApplication::applicationDirPath() + "/VstValidationWorker"))
            QSKIP("runs where the scripted worker is installed");
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        script("{\"valid\": true, \"path\": \"{0}\"}\n not json\n{\"valid\": true, \"path\": \"{1}\"}");
        const QStringList paths = files("lines", 8);
        manager.enqueueValidationRequests(paths);
        QTRY_COMPARE(updated.size(), 8);
        QCOMPARE(shareSizes(), (QList<int>{2, 2, 2, 2}));
        QStringList got;
        for (const VstInfo &info : listed(updated))
            got.append(info.vstFilePath);
        got.sort();
        QCOMPARE(got, paths);
        QCOMPARE(listed(updated).at(7).vstIndex, 7);
        QCOMPARE(m_log.count("Validation worker returned invalid json:"), 4);
        QCOMPARE(m_log.count("finished abnormally"), 0);
    }

    // Exit code 1 after one valid result of three (12 paths: four workers with three each):
    // that one is listed, the end logged, the other two given up and can be chosen again.
    void abnormalEndAfterOneResult()
    {
        if (!QFile::exists(QCoreApplication::applicationDirPath() + "/VstValidationWorker"))
            QSKIP("runs where the scripted worker is installed");
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        script("{\"valid\": true, \"path\": \"{1}\"}\n", 1);
        const QStringList paths = files("abnormal", 12);
        manager.enqueueValidationRequests(paths);
        QTRY_COMPARE(m_log.count("Validation worker finished abnormally, exitCode= 1"), 4);
        QCOMPARE(shareSizes(), (QList<int>{3, 3, 3, 3}));
        QCOMPARE(updated.size(), 4);
        for (const VstInfo &info : listed(updated))
            QCOMPARE(paths.indexOf(info.vstFilePath) % 3, 1);
        QTRY_VERIFY(manager.findChildren<QProcess *>().isEmpty());
        script("{\"valid\": true, \"path\": \"{0}\"}\n");
        manager.enqueueValidationRequests({paths[0]});
        QTRY_COMPARE(updated.size(), 5);
    }

    // Results a worker should not give: another letter case (listed as reported, the queued
    // key released), a second result for a listed path (nothing appended), a path outside its
    // share (dropped), "valid" missing (not valid).
    void resultsTheWorkerReports()
    {
        if (!QFile::exists(QCoreApplication::applicationDirPath() + "/VstValidationWorker"))
            QSKIP("runs where the scripted worker is installed");
        const QStringList others = files("other", 1);
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        script(QStringLiteral("{\"valid\": true, \"path\": \"{L0}\"}\n"
                              "{\"valid\": true, \"path\": \"{L0}\"}\n"
                              "{\"valid\": true, \"path\": \"%1\"}\n"
                              "{\"path\": \"{0}\"}\n").arg(others[0]).toUtf8());
        const QStringList paths = files("CASE", 2);
        manager.enqueueValidationRequests(paths);
        QTRY_COMPARE(m_log.count("Invalid VST plugin:"), 2);
        QTRY_VERIFY(manager.findChildren<QProcess *>().isEmpty());
        QCOMPARE(updated.size(), 2);
        QStringList got;
        for (const VstInfo &info : listed(updated))
            got.append(info.vstFilePath);
        got.sort();
        QCOMPARE(got, (QStringList{paths[0].toLower(), paths[1].toLower()}));
        QCOMPARE(m_log.count("Validation worker reported a path it was not given"), 2);
        QVERIFY(!ConfigManager::instance()->containsVst(others[0]));
        // listed under the reported form: the queued forms can be chosen again
        script("");
        m_log.clear();
        manager.enqueueValidationRequests(paths);
        QCOMPARE(m_log.count("enqueueValidationRequests count= 2"), 1);
    }

    // A worker whose output has no line feed for a long time, or ever: the application holds no
    // more of it than a line's limit, drops the over-long line with one warning and handles what
    // follows it.
    void outputWithoutLineFeeds_data()
    {
        QTest::addColumn<int>("flood"); // bytes before the result's line; -1: no end
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("listed");
        QTest::newRow("128 MiB, then a result") << 128 * 1024 * 1024 << 60000 << true;
        QTest::newRow("no end, until the time limit") << -1 << 2000 << false;
    }

    void outputWithoutLineFeeds()
    {
        if (!QFile::exists(QCoreApplication::applicationDirPath() + "/VstValidationWorker"))
            QSKIP("runs where the scripted worker is installed");
        QFETCH(int, flood);
        QFETCH(int, limitMs);
        QFETCH(bool, listed);
        const VstValidationTiming timing = VstManage::validationTiming;
        VstManage::validationTiming = {limitMs, 0};
        qputenv("VELMORIX_FAKEWORKER_FLOOD", QByteArray::number(flood));
        const auto restore = qScopeGuard([timing] {
            VstManage::validationTiming = timing;
            qunsetenv("VELMORIX_FAKEWORKER_FLOOD");
        });
        script("\n{\"valid\": true, \"path\": \"{0}\"}\n", 0);
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);

        StretchWatch watch;
        manager.enqueueValidationRequests(files("flood", 1));
        QTRY_COMPARE(m_log.count("Starting validation worker"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(manager.findChildren<QProcess *>().isEmpty(), limitMs + 30000);
        qInfo("%s", qPrintable(watch.summary()));
        QCOMPARE(updated.size(), listed ? 1 : 0);
        QCOMPARE(m_log.count("Validation worker output line longer than"), 1);
        QCOMPARE(m_log.count("Validation worker returned invalid json:"), 0);
        QCOMPARE(m_log.count("Validation worker took too long"), listed ? 0 : 1);
        QVERIFY(watch.threadKeptRunning());
        QVERIFY2(watch.peakGrowthBytes() < kMemoryBound, qPrintable(watch.summary()));
    }

    // Without the worker program nothing is listed or left queued; choosing again tries again.
    void workerProgramMissing()
    {
        if (QFile::exists(QCoreApplication::applicationDirPath() + "/VstValidationWorker"))
            QSKIP("runs where no worker is installed");
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        const QStringList paths = files("missing", 2);
        manager.enqueueValidationRequests(paths);
        QTRY_COMPARE(m_log.count("Validation worker not found:"), 2);
        manager.enqueueValidationRequests(paths);
        QTRY_COMPARE(m_log.count("Validation worker not found:"), 4);
        QCOMPARE(updated.size(), 0);
        QVERIFY(manager.findChildren<QProcess *>().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstVstValidation)
#include "tst_vstvalidation.moc"
