// A channel's active plug-ins read from the configuration of a device model.
#include "activevstlist.h"
#include "appdatafolder.h"
#include "unreadablefile.h"
#include "vsthostserver.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using VstList = QHash<QString, int>;

namespace {

const QString kModel = QStringLiteral("N6");

QString pluginDir() { return QDir::homePath() + "/plugins"; }
QString plugin(const QString &name) { return pluginDir() + "/" + name; }

// Replaces the device model's configuration. An "@" in the text stands for the plug-in folder, so
// it cannot be used for anything else in a row.
void writeConfig(const QByteArray &json)
{
    QDir().mkpath(AppDataFolder::path() + "/" + kModel);
    QFile file(ActiveVstList::configFilePath(kModel));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(json).replace("@", pluginDir().toUtf8()));
}

} // namespace

class TstActiveVstList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QDir().mkpath(pluginDir());
        // Empty files will do: the rows depend on whether a listed path exists, not on what it
        // holds.
        for (const char *name : {"A.so", "B.so", "C.so", "D.so"}) {
            QFile file(plugin(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // The expected map goes from a plug-in's path to its place among the "vsts" entries sorted by
    // vstIndex, where entries the channel does not list count too. An empty warning means that no
    // message is awaited.
    void load_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<VstList>("expected");
        QTest::addColumn<QString>("warning");

        // A null array, unlike an empty text, tells load() to write no file at all.
        QTest::newRow("missing file") << QByteArray() << "In 1" << false << VstList() << "Config file not found:";
        QTest::newRow("not JSON") << QByteArray("{\"channels\":") << "In 1" << false << VstList()
                                  << "Failed to parse config json:";
        QTest::newRow("JSON that is not an object") << QByteArray("[1]") << "In 1" << false << VstList()
                                                    << "Failed to parse config json:";
        QTest::newRow("no channels object") << QByteArray("{\"channels\":[]}") << "In 1" << false << VstList()
                                            << "Invalid config: missing channels object:";
        QTest::newRow("unknown channel") << QByteArray("{\"channels\":{\"In 2\":{}}}") << "In 1" << false << VstList()
                                         << "No config matched channelName:";
        // The indexes 7, 1 and 3 sort to B, C, A, so C is 1 and A is 2, although B at 0 is not in
        // the channel's list. The blanks around a path and around the channel name are trimmed.
        QTest::newRow("array form, positions by sorted index")
            << QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/A.so\",\" @/C.so \"]}},"
                          "\"vsts\":[{\"vstFilePath\":\"@/A.so\",\"vstIndex\":7},{\"vstFilePath\":\"@/B.so\",\"vstIndex\":1},"
                          "{\"vstFilePath\":\"@/C.so\",\"vstIndex\":3}]}")
            << " In 1 " << true << VstList{{plugin("A.so"), 2}, {plugin("C.so"), 1}} << QString();
        // A has no vstFilePath, so its key is the path. The entry for C is a bare number and takes
        // no place: B with 2 comes to 0 and A with 5 to 1.
        QTest::newRow("object form, key as path when vstFilePath is empty")
            << QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/A.so\",\"@/B.so\"]}},"
                          "\"vsts\":{\"@/A.so\":{\"vstIndex\":5},\"other\":{\"vstFilePath\":\"@/B.so\",\"vstIndex\":2},"
                          "\"@/C.so\":3}}")
            << "In 1" << true << VstList{{plugin("A.so"), 1}, {plugin("B.so"), 0}} << QString();
        // The missing file is dropped before places are counted, so B with index 1 gets place 0.
        QTest::newRow("a listed file that no longer exists has no position")
            << QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/Gone.so\",\"@/B.so\"]}},"
                          "\"vsts\":[{\"vstFilePath\":\"@/Gone.so\",\"vstIndex\":0},{\"vstFilePath\":\"@/B.so\",\"vstIndex\":1}]}")
            << "In 1" << true << VstList{{plugin("B.so"), 0}} << QString();
        // The sorted places are A 0, B 1, A 2; both entries of A use up a place, and the second
        // overwrites the first in the map.
        QTest::newRow("a repeated path takes the later place")
            << QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/A.so\"]}},"
                          "\"vsts\":[{\"vstFilePath\":\"@/A.so\",\"vstIndex\":0},{\"vstFilePath\":\"@/B.so\",\"vstIndex\":1},"
                          "{\"vstFilePath\":\"@/A.so\",\"vstIndex\":2}]}")
            << "In 1" << true << VstList{{plugin("A.so"), 2}} << QString();
        // D without an index sorts before the 4s and gets 0; C, A and B share index 4 and follow
        // as 1, 2, 3. This needs a stable sort.
        QTest::newRow("equal indexes keep the file's order, missing index first")
            << QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/A.so\",\"@/B.so\",\"@/C.so\",\"@/D.so\"]}},"
                          "\"vsts\":[{\"vstFilePath\":\"@/C.so\",\"vstIndex\":4},{\"vstFilePath\":\"@/A.so\",\"vstIndex\":4},"
                          "{\"vstFilePath\":\"@/B.so\",\"vstIndex\":4},{\"vstFilePath\":\"@/D.so\"}]}")
            << "In 1" << true << VstList{{plugin("C.so"), 1}, {plugin("A.so"), 2}, {plugin("B.so"), 3}, {plugin("D.so"), 0}}
            << QString();
        // A path with a NUL is left out even though list and entry agree on it, and B is listed
        // but has no entry. The result is an empty list, yet a successful load.
        QTest::newRow("empty, NUL and unknown entries left out")
            << QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"\",\"@/A.so\\u0000\",\"@/B.so\",7]}},"
                          "\"vsts\":[{\"vstFilePath\":\"@/A.so\\u0000\",\"vstIndex\":0},{\"vstFilePath\":\"  \"},5]}")
            << "In 1" << true << VstList() << QString();
    }

    void load()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, channel);
        QFETCH(QString, warning);
        // Removes what an earlier row wrote, or the row for a missing file would find one.
        QFile::remove(ActiveVstList::configFilePath(kModel));
        if (!config.isNull())
            writeConfig(config);
        // Has to be announced before the load. The text is matched as a part of the message, so
        // what follows it, such as a path, is left open.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        ActiveVstList reader;
        // The stale entry shows that load() replaces the caller's list, and empties it when it
        // fails.
        VstList list{{"stale", 1}};
        QTEST(reader.load(kModel, channel, list), "ok");
        QTEST(list, "expected");
    }

    void emptyNamesReadNothing()
    {
        ActiveVstList reader;
        VstList list;
        // A name of blanks only counts as empty.
        QVERIFY(!reader.load("  ", "In 1", list));
        QVERIFY(!reader.load(kModel, "", list));
    }

    // The same model and channel again is answered from memory; another channel reads the file.
    void rememberedPair()
    {
        writeConfig("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/A.so\"]},\"In 2\":{}},"
                    "\"vsts\":[{\"vstFilePath\":\"@/A.so\",\"vstIndex\":0}]}");
        ActiveVstList reader;
        VstList list;
        QVERIFY(reader.load(kModel, "In 1", list));
        QCOMPARE(list, (VstList{{plugin("A.so"), 0}}));

        // The file now lists nothing, but the old answer must come back; " In 1" is trimmed first
        // and so is the same pair.
        writeConfig("{\"channels\":{\"In 1\":{\"vstPlugsList\":[]},\"In 2\":{}},\"vsts\":[]}");
        QVERIFY(reader.load(kModel, " In 1", list));
        QCOMPARE(list, (VstList{{plugin("A.so"), 0}}));

        // Just one pair is remembered: reading "In 2" pushes out "In 1", whose next load sees the
        // new file. A channel without a vstPlugsList still loads.
        QVERIFY(reader.load(kModel, "In 2", list));
        QVERIFY(reader.load(kModel, "In 1", list));
        QCOMPARE(list, VstList());
    }

    // A configuration that must not be read is one that cannot be opened, at once.
    void refusedFile_data() { UnreadableFile::addRows(); }
    void refusedFile()
    {
        QFETCH(int, unreadable);
        QDir().mkpath(AppDataFolder::path() + "/" + kModel);
        // The content is a valid configuration, so a reader that did read it would return true and
        // fail the test.
        UnreadableFile file(unreadable, ActiveVstList::configFilePath(kModel), ActiveVstList::kMaxConfigBytes,
                            QByteArray("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/A.so\"]}},\"vsts\":[{\"vstFilePath\":\"@/A.so\"}]}")
                                .replace("@", pluginDir().toUtf8()));
        QVERIFY(file.ok());
        ActiveVstList reader;
        VstList list{{"stale", 1}};
        // The refusal gives the same warning as a missing file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Config file not found"));
        QVERIFY(!reader.load(kModel, "In 1", list));
        QCOMPARE(list, VstList());
        QVERIFY(file.intact());
    }

    // A failed read is not remembered as a list: the file is read again.
    void failureIsNotRemembered()
    {
        QFile::remove(ActiveVstList::configFilePath(kModel));
        ActiveVstList reader;
        VstList list;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Config file not found"));
        QVERIFY(!reader.load(kModel, "In 1", list));
        // The same reader is asked again for the same pair, so only a fresh read can find B.
        // Without a vstIndex the only entry still gets place 0.
        writeConfig("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"@/B.so\"]}},\"vsts\":[{\"vstFilePath\":\"@/B.so\"}]}");
        QVERIFY(reader.load(kModel, "In 1", list));
        QCOMPARE(list, (VstList{{plugin("B.so"), 0}}));
    }
};

// Needs no display: the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TstActiveVstList)
#include "tst_activevstlist.moc"
