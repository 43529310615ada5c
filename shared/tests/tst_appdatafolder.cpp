// Where the application-data folder lies, and the one move of the earlier folder's files into it.
#include "appdatafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// path (relative to root) -> content
using Files = QMap<QString, QByteArray>;

// The QVERIFY and QCOMPARE checks here return from this helper only, so the calling test goes on
// after a failure, though it is still recorded. An empty map creates nothing, not even root.
void writeFiles(const QString &root, const Files &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), it.value().size());
    }
}

// every file below root, by its path relative to root
Files readFiles(const QString &root)
{
    Files files;
    const QDir base(root);
    // A queue of folders still to list, so nested files are found without recursion. A root that
    // does not exist lists as empty and gives the same empty map as an empty folder, which is why
    // the tests check existence separately.
    QStringList folders{root};
    while (!folders.isEmpty()) {
        const QDir folder(folders.takeFirst());
        // Hidden entries are asked for so that a file such as ".hidden" is counted, and "." and
        // ".." are left out because they would queue the same folders without end.
        for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.isDir()) {
                folders.append(entry.filePath());
                continue;
            }
            QFile file(entry.filePath());
            // A file that cannot be opened is left out of the map, so a comparison shows it as
            // missing.
            if (file.open(QIODevice::ReadOnly))
                files.insert(base.relativeFilePath(entry.filePath()), file.readAll());
        }
    }
    return files;
}

} // namespace

// Runs with HOME pointing into a temporary folder, so the folders under test are resolved there
// and not in the user's real home. The setting is process-wide, hence the saved values put back at
// the end.
class TstAppDataFolder : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    QByteArray m_savedDataHome;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", m_home.path().toUtf8());
    }

    void cleanupTestCase()
    {
        qputenv("HOME", m_savedHome);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    void init()
    {
        // Runs before each data row too, so no row sees files of the one before. Clearing
        // XDG_DATA_HOME undoes what a path() row set and brings the data folder back under HOME.
        QDir home(m_home.path());
        for (const QString &entry : home.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY(QDir(home.filePath(entry)).removeRecursively());
        qunsetenv("XDG_DATA_HOME");
    }

    void path_data()
    {
        QTest::addColumn<QString>("dataHome"); // "<unset>" leaves it unset; "~" stands for HOME
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << "<unset>" << "~/.local/share/KavroVelmorix2x2";
        QTest::newRow("empty") << "" << "~/.local/share/KavroVelmorix2x2";
        QTest::newRow("relative, ignored") << "data" << "~/.local/share/KavroVelmorix2x2";
        QTest::newRow("absolute") << "/srv/data" << "/srv/data/KavroVelmorix2x2";
    }

    void path()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, expected);
        if (dataHome != QLatin1String("<unset>"))
            qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        // The temporary home has a new name in each run, so "~/.local/share/KavroVelmorix2x2" gets
        // its real prefix only here. The "/srv/data" row has no tilde and stays as it is.
        expected.replace(QLatin1Char('~'), m_home.path());
        QCOMPARE(AppDataFolder::path(), expected);
        QCOMPARE(AppDataFolder::logFolder(), expected + "/Log");
        // The earlier folder depends on HOME alone: it is expected at the same place even in the
        // row that sets an absolute XDG_DATA_HOME.
        QCOMPARE(AppDataFolder::earlierPath(), m_home.path() + "/AppData/Roaming/KavroVelmorix2x2");
    }

    void moveEarlierFolder_data()
    {
        QTest::addColumn<Files>("earlier");
        QTest::addColumn<Files>("current");
        QTest::addColumn<Files>("expectedCurrent");
        QTest::addColumn<Files>("expectedLeft"); // still in the earlier folder

        // Covers a file at the top, files one and two folders deep, a name with a space and a
        // hidden file.
        const Files earlier{{"config.ini", "mode=1"},
                            {"Log/KavroVelmorixLog.txt", "old log"},
                            {"RecordingFile/In 1.wav", "RIFF"},
                            {"sounds/config/preset.json", "{}"},
                            {".hidden", "h"}};
        QTest::newRow("new folder absent") << earlier << Files() << earlier << Files();
        QTest::newRow("nothing earlier") << Files() << Files{{"config.ini", "mode=2"}}
                                         << Files{{"config.ini", "mode=2"}} << Files();

        Files merged = earlier;
        // Two names exist on both sides, config.ini and Log/KavroVelmorixLog.txt, and keep the new
        // folder's content. The other three earlier files are added, which makes six in all, and
        // the two that lost are expected to remain in the earlier folder.
        merged["config.ini"] = "mode=2";
        merged["Log/KavroVelmorixLog.txt"] = "new log";
        merged["Log/AudioSessionProcessLog.txt"] = "session";
        QTest::newRow("new folder present: its own files win, the earlier ones stay")
            << earlier
            << Files{{"config.ini", "mode=2"},
                     {"Log/KavroVelmorixLog.txt", "new log"},
                     {"Log/AudioSessionProcessLog.txt", "session"}}
            << merged << Files{{"config.ini", "mode=1"}, {"Log/KavroVelmorixLog.txt", "old log"}};
        // Same data as the first row. The test recognises this row by its name and creates the
        // folder beforehand, so the name must match the one compared there.
        QTest::newRow("new folder present and empty") << earlier << Files() << earlier << Files();
    }

    void moveEarlierFolder()
    {
        QFETCH(Files, earlier);
        QFETCH(Files, current);
        QFETCH(Files, expectedCurrent);
        QFETCH(Files, expectedLeft);
        if (!earlier.isEmpty())
            writeFiles(AppDataFolder::earlierPath(), earlier);
        // writeFiles() makes no folder for an empty map, so the empty destination has to be
        // created here.
        if (!current.isEmpty() || QTest::currentDataTag() == QLatin1String("new folder present and empty"))
            QVERIFY(QDir().mkpath(AppDataFolder::path()));
        writeFiles(AppDataFolder::path(), current);

        // The result is true when nothing is left behind, which includes the row where there was
        // nothing to move, and false when a name clash kept a file in the earlier folder.
        QCOMPARE(AppDataFolder::moveEarlierFolder(), expectedLeft.isEmpty());
        QCOMPARE(readFiles(AppDataFolder::path()), expectedCurrent);
        QCOMPARE(readFiles(AppDataFolder::earlierPath()), expectedLeft);
        // the earlier folder and the ones made for it go once nothing is left in them
        QCOMPARE(QFileInfo::exists(AppDataFolder::earlierPath()), !expectedLeft.isEmpty());
        QCOMPARE(QFileInfo::exists(m_home.path() + "/AppData"), !expectedLeft.isEmpty());

        // a second start changes nothing
        QCOMPARE(AppDataFolder::moveEarlierFolder(), expectedLeft.isEmpty());
        QCOMPARE(readFiles(AppDataFolder::path()), expectedCurrent);
        QCOMPARE(readFiles(AppDataFolder::earlierPath()), expectedLeft);
    }

    void otherFilesBesideTheEarlierFolderStay()
    {
        // A foreign file beside the earlier folder: Roaming is then not empty after the move, so
        // it and AppData must survive with that file in place.
        writeFiles(m_home.path() + "/AppData/Roaming", {{"Other/settings.txt", "other"}});
        writeFiles(AppDataFolder::earlierPath(), {{"config.ini", "mode=1"}});
        QVERIFY(AppDataFolder::moveEarlierFolder());
        QCOMPARE(readFiles(AppDataFolder::path()), (Files{{"config.ini", "mode=1"}}));
        QCOMPARE(readFiles(m_home.path() + "/AppData"), (Files{{"Roaming/Other/settings.txt", "other"}}));
    }
};

QTEST_GUILESS_MAIN(TstAppDataFolder)
#include "tst_appdatafolder.moc"
