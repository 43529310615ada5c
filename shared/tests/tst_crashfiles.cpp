// The crash files a service process leaves, as the main application picks them up: the newest
// report read as text, the last-plug-in note read and removed; a file that must not be read is
// nothing, at once, and stays as it is.
#include "crashfiles.h"
#include "unreadablefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void write(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class TstCrashFiles : public QObject
{
    Q_OBJECT

private slots:
    void newestReportAndTheNote()
    {
        QTemporaryDir folder;
        const QDateTime now = QDateTime::currentDateTime();
        write(folder.filePath("crash_20260101_000000.log"), "older\r\n", now.addSecs(-60));
        write(folder.filePath("crash_20250101_000000.log"), "=== Report ===\r\nError: x\r\n", now);
        write(folder.filePath(CrashFiles::kLastCrashPluginFile), " /p/A.dll\n", now);

        QCOMPARE(CrashFiles::latestCrashLog(folder.path(), "[test]"), QStringLiteral("=== Report ===\nError: x\n"));
        QCOMPARE(CrashFiles::takeLastCrashPlugin(folder.path(), "[test]"), QStringLiteral("/p/A.dll"));
        QVERIFY(!QFile::exists(folder.filePath(CrashFiles::kLastCrashPluginFile)));
        QCOMPARE(CrashFiles::takeLastCrashPlugin(folder.path(), "[test]"), QString());
    }

    void refusedFilesAreNothing_data() { UnreadableFile::addRows(); }
    void refusedFilesAreNothing()
    {
        QFETCH(int, unreadable);
        QTemporaryDir folder;
        UnreadableFile report(unreadable, folder.filePath("crash_20260101_000000.log"), CrashFiles::kMaxCrashLogBytes,
                              "=== Report ===\r\n");
        UnreadableFile note(unreadable, folder.filePath(CrashFiles::kLastCrashPluginFile),
                            CrashFiles::kMaxLastCrashPluginBytes, "/p/A.dll");
        QVERIFY(report.ok() && note.ok());
        QCOMPARE(CrashFiles::latestCrashLog(folder.path(), "[test]"), QString());
        QCOMPARE(CrashFiles::takeLastCrashPlugin(folder.path(), "[test]"), QString());
        QVERIFY(report.intact());
        QVERIFY(note.intact());
    }
};

QTEST_GUILESS_MAIN(TstCrashFiles)
#include "tst_crashfiles.moc"
