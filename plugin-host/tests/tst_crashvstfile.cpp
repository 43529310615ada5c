// "CrashVst.json" as the hosts write it: members kept, damaged files replaced, processes and
// threads writing at once, and stage writes that change nothing skipped.
#include "appdatafolder.h"
#include "childprocess.h"
#include "crashcontext.h"
#include "crashvstfile.h"
#include "testpaths.h"
#include "unreadablefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

void writeText(const QByteArray &text)
{
    QDir().mkpath(AppDataFolder::path());
    QFile file(CrashVstFile::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QJsonObject fileObject()
{
    QFile file(CrashVstFile::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TstCrashVstFile : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QDir(AppDataFolder::path()).removeRecursively();
    }

    void stageKeepsOtherMembers()
    {
        writeText(R"({"currentVst": "/p/A.dll", "other": [1, 2]})");
        writeCrashStage("before_loadPlugin");
        waitForCrashFileWrites();
        const QJsonObject object = fileObject();
        QCOMPARE(object.value("currentStage").toString(), QStringLiteral("before_loadPlugin"));
        QCOMPARE(object.value("currentVst").toString(), QStringLiteral("/p/A.dll"));
        QCOMPARE(object.value("other").toArray().size(), 2);
        writeCrashStage(nullptr);
        waitForCrashFileWrites();
        QCOMPARE(fileObject().value("currentStage").toString(), QString());
        QVERIFY(fileObject().contains("currentStage"));
    }

    void unusableFileIsReplaced_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("missing") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray();
        QTest::newRow("damaged") << true << QByteArray("{\"currentVst\": \"/p/");
        QTest::newRow("an array") << true << QByteArray("[1]");
    }

    void unusableFileIsReplaced()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, text);
        if (exists)
            writeText(text);
        writeCrashPlugin("/p/B.dll");
        waitForCrashFileWrites();
        const QJsonObject object = fileObject();
        QCOMPARE(object.keys(), QStringList({"currentStage", "currentVst"}));
        QCOMPARE(object.value("currentVst").toString(), QStringLiteral("/p/B.dll"));
        QCOMPARE(object.value("currentStage").toString(), QString());
        // Qt's indented form
        QFile file(CrashVstFile::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QJsonDocument(object).toJson(QJsonDocument::Indented));
    }

    // A file that must not be read reads at once as empty, and a change that needs its object
    // is refused; a change that replaces the file replaces only a regular one (one above the
    // size limit counts as damaged), never a FIFO or what a link names.
    void refusedFile_data() { UnreadableFile::addRows(); }
    void refusedFile()
    {
        QFETCH(int, unreadable);
        QDir().mkpath(AppDataFolder::path());
        UnreadableFile file(unreadable, CrashVstFile::filePath(), CrashVstFile::kMaxFileBytes,
                            R"({"currentVst": "/p/A.dll"})");
        QVERIFY(file.ok());
        QVERIFY(CrashVstFile::read().isEmpty());
        QVERIFY(!CrashVstFile::updateExisting([](QJsonObject &object) { object.insert("x", 1); }));
        QVERIFY(file.intact());

        writeCrashPlugin("/p/B.dll");
        waitForCrashFileWrites();
        const bool regular = unreadable == UnreadableFile::AboveTheLimit;
        QCOMPARE(file.intact(), !regular);
        if (regular)
            QCOMPARE(fileObject().value("currentVst").toString(), QStringLiteral("/p/B.dll"));
    }

    void pluginKeepsAStageThatExists()
    {
        writeText(R"({"currentStage": "before_safeProcessAudio"})");
        writeCrashPlugin("/p/C.dll");
        waitForCrashFileWrites();
        QCOMPARE(fileObject().value("currentStage").toString(), QStringLiteral("before_safeProcessAudio"));
        QCOMPARE(fileObject().value("currentVst").toString(), QStringLiteral("/p/C.dll"));
    }

    // The stage is written when it changes for this process, and only then: another process
    // changing the file (another host's stage, the application clearing a plug-in) makes no
    // write here; a plug-in report is written with the stage kept.
    void unchangedStageIsWrittenOnce()
    {
        writeCrashStage("before_loadPlugin"); // a stage other than the one the loop writes
        writeCrashStage("before_safeProcessAudio");
        waitForCrashFileWrites();
        const CrashVstFile::Identity first = CrashVstFile::identity();
        QVERIFY(first.size > 0);
        for (int i = 0; i < 9999; ++i)
            writeCrashStage("before_safeProcessAudio");
        waitForCrashFileWrites();
        QCOMPARE(CrashVstFile::identity(), first); // every rewrite makes a new file

        ChildProcess other;
        QVERIFY(other.start(TestPaths::binFile("crashprobe"), {"write-plugin", "-", "/other/D.dll"}));
        QVERIFY(other.waitForEnd(30000));
        QCOMPARE(other.process().exitCode(), 0);
        const CrashVstFile::Identity changed = CrashVstFile::identity();
        QVERIFY(!(changed == first));
        for (int i = 0; i < 100; ++i)
            writeCrashStage("before_safeProcessAudio");
        waitForCrashFileWrites();
        QCOMPARE(CrashVstFile::identity(), changed);
        QCOMPARE(fileObject().value("currentVst").toString(), QStringLiteral("/other/D.dll"));

        writeCrashPlugin("/p/E.dll");
        writeCrashStage("before_safeProcessAudio");
        waitForCrashFileWrites();
        QCOMPARE(fileObject().value("currentVst").toString(), QStringLiteral("/p/E.dll"));
        QCOMPARE(fileObject().value("currentStage").toString(), QStringLiteral("before_safeProcessAudio"));
        writeCrashStage("before_loadPlugin");
        waitForCrashFileWrites();
        QCOMPARE(fileObject().value("currentStage").toString(), QStringLiteral("before_loadPlugin"));
    }

    // A loading thread crashes after the processing thread entered its stage: the file names
    // the crashed thread's stage, and keeps its other members.
    void crashRecordsTheCrashedThreadsStage()
    {
        writeText(R"({"currentVst": "", "other": 1})");
        ChildProcess probe;
        QVERIFY(probe.start(TestPaths::binFile("crashprobe"), {"load-fault", QDir::temp().filePath("load-fault.txt")}));
        QVERIFY(probe.waitForEnd(30000));
        QCOMPARE(probe.process().exitStatus(), QProcess::CrashExit);
        const QJsonObject object = fileObject();
        QCOMPARE(object.value("currentStage").toString(), QStringLiteral("before_loadPlugin"));
        QCOMPARE(object.value("currentVst").toString(), QString());
        QCOMPARE(object.value("other").toInt(), 1);
    }

    // The same while the processing thread keeps the file's writer busy: a write of the
    // processing's stage that was under way when the crash came never lands over the crash's.
    void crashAmidStageWritesKeepsTheCrashedThreadsStage()
    {
        for (int run = 0; run < 20; ++run) {
            ChildProcess probe;
            QVERIFY(probe.start(TestPaths::binFile("crashprobe"),
                                {"load-fault-amid-writes", QDir::temp().filePath("load-fault.txt")}));
            QVERIFY(probe.waitForEnd(30000));
            QCOMPARE(probe.process().exitStatus(), QProcess::CrashExit);
            QVERIFY2(fileObject().value("currentStage").toString() == QLatin1String("before_loadPlugin"),
                     qPrintable(QStringLiteral("run %1: %2").arg(run).arg(fileObject().value("currentStage").toString())));
        }
    }

    void processesAndThreadsWritingAtOnce()
    {
        ChildProcess plugins;
        ChildProcess stages;
        QVERIFY(stages.start(TestPaths::binFile("crashprobe"), {"write-stages", "-", "300"}));
        QVERIFY(plugins.start(TestPaths::binFile("crashprobe"), {"write-plugins", "-", "150"}));
        int reads = 0;
        while (plugins.isRunning() || stages.isRunning()) {
            QFile file(CrashVstFile::filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError); // never half a file
            QVERIFY(document.isObject());
            ++reads;
        }
        QVERIFY(plugins.waitForEnd(30000) && stages.waitForEnd(30000));
        QCOMPARE(plugins.process().exitCode(), 0);
        QCOMPARE(stages.process().exitCode(), 0);
        QVERIFY(reads > 0);
        QCOMPARE(fileObject().value("currentVst").toString(), QStringLiteral("final"));
        QVERIFY(fileObject().contains("currentStage"));
    }
};

QTEST_GUILESS_MAIN(TstCrashVstFile)
#include "tst_crashvstfile.moc"
