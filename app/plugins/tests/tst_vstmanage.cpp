// The plug-in manager: its list built from the stored one, the crash marker, removals, the
// popups, the host pool and its keys, and the validation of chosen plug-ins by the real worker
// program with the test plug-ins.
#include "appdatafolder.h"
#include "childprocess.h"
#include "configmanager.h"
#include "crashvstfile.h"
#include "proxytestkit.h"
#include "testpaths.h"
#include "vsthostproxy.h"
#include "vstmanage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <semaphore>

namespace {

const QString kPlugins = TestPaths::binFile("vst-plugins");
QString plugin(const char *name) { return kPlugins + "/" + QLatin1String(name) + ".dll"; }

VstInfo record(const QString &path, int index, int state = 0)
{
    VstInfo info;
    info.vstId = 7;
    info.vstName = QFileInfo(path).completeBaseName();
    info.vstFilePath = path;
    info.vstIndex = index;
    info.vstState = state;
    info.vstView = true;
    return info;
}

void clearStore()
{
    ConfigManager *store = ConfigManager::instance();
    for (const VstInfo &info : store->vstList())
        store->removeVst(info.vstFilePath);
}

void writeMarker(const QJsonObject &marker)
{
    QDir().mkpath(AppDataFolder::path());
    QFile file(CrashVstFile::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(marker).toJson());
}

// The shares the manager handed to its workers, from its log, in order.
QList<int> shares(const LogCapture &log)
{
    static const QRegularExpression count(QStringLiteral("Starting validation worker for (\\d+) paths"));
    QList<int> sizes;
    for (const QString &line : log.lines()) {
        const QRegularExpressionMatch match = count.match(line);
        if (match.hasMatch())
            sizes.append(match.captured(1).toInt());
    }
    return sizes;
}

} // namespace

class TstVstManage : public QObject
{
    Q_OBJECT

    LogCapture m_log;
    QTemporaryDir m_dir;

    // Copies of a test plug-in under new names, so that each is a file of its own.
    QStringList copies(const char *name, int count, const QString &prefix)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = m_dir.filePath(QStringLiteral("%1%2.dll").arg(prefix).arg(i));
            QFile::remove(path);
            QFile::copy(plugin(name), path);
            paths.append(path);
        }
        return paths;
    }

    QString touch(const QString &name)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_log.install();
        qputenv("VELMORIX_SLOWLOAD_MS", "1500");
    }

    void init()
    {
        clearStore();
        QDir(AppDataFolder::path()).removeRecursively();
        m_log.clear();
        VstManage::listFilterGate = nullptr;
        VstManage::validationTiming = VstValidationTiming();
    }

    // The stored list less missing files, renumbered, with vstId 0 and vstView false; a crash
    // marker naming one of them in another letter case marks it failed and is consumed.
    void listFromTheStoredOne()
    {
        const QString a = touch("A.dll");
        const QString b = touch("B.dll");
        const QString gone = touch("Gone.dll");
        ConfigManager *store = ConfigManager::instance();
        store->setVst(a, record(a, 4));
        store->setVst(gone, record(gone, 5));
        store->setVst(b, record(b, 6, 1));
        QFile::remove(gone);
        writeMarker({{"currentVst", "  " + b.toUpper() + " "}, {"currentStage", "before_loadPlugin"}});

        VstManage manager;
        QSignalSpy inited(&manager, &VstManage::vstListInited);
        manager.initVstContainer();
        QTRY_COMPARE(inited.size(), 1);
        const QList<VstInfo> list = inited[0][0].value<QList<VstInfo>>();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].vstFilePath, a);
        QCOMPARE(list[1].vstFilePath, b);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(list[i].vstIndex, i);
            QCOMPARE(list[i].vstId, 0);
            QCOMPARE(list[i].vstView, false);
        }
        QCOMPARE(list[0].vstState, 0);
        QCOMPARE(list[1].vstState, -1);
        QCOMPARE(store->vst(b).vstState, -1); // stored
        QCOMPARE(store->vst(a).vstIndex, 4);  // others are not written back
        const QJsonObject marker = CrashVstFile::read();
        QCOMPARE(marker.value("currentVst").toString(), QString());
        QCOMPARE(marker.value("currentStage").toString(), QStringLiteral("before_loadPlugin"));
    }

    // A marker that cannot be read as an object counts as no crash and is left as it is.
    void damagedMarkerIsLeftAlone()
    {
        const QString a = touch("A.dll");
        ConfigManager::instance()->setVst(a, record(a, 0));
        QDir().mkpath(AppDataFolder::path());
        QFile file(CrashVstFile::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[\"" + a.toUtf8() + "\"]");
        file.close();
        VstManage manager;
        QSignalSpy inited(&manager, &VstManage::vstListInited);
        manager.initVstContainer();
        QTRY_COMPARE(inited.size(), 1);
        QCOMPARE(inited[0][0].value<QList<VstInfo>>().at(0).vstState, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "[\"" + a.toUtf8() + "\"]");
    }

    // Two initialisations whose filters finish in reverse order: the newer request's list stays.
    void newestInitialisationWins()
    {
        const QString a = touch("A.dll");
        const QString b = touch("B.dll");
        ConfigManager *store = ConfigManager::instance();
        store->setVst(a, record(a, 0));
        VstManage manager;
        QSignalSpy inited(&manager, &VstManage::vstListInited);
        VstManage::listFilterGate = [](quint64 request) {
            if (request == 1)
                QThread::msleep(400);
        };
        manager.initVstContainer(); // request 1: A, finishes last
        store->removeVst(a);
        store->setVst(b, record(b, 0));
        manager.initVstContainer(); // request 2: B
        QTRY_COMPARE(inited.size(), 1);
        QTest::qWait(600);
        QCOMPARE(inited.size(), 1);
        QCOMPARE(manager.vstList().size(), 1);
        QCOMPARE(manager.vstList().at(0).vstFilePath, b);
    }

    // Filter threads run while the store changes on the GUI thread, and outlive a manager
    // destroyed before they finish: each works on its own copies, only the newest result is
    // applied, and a result that arrives after the manager is gone is dropped.
    void filterThreadsWhileTheStoreChanges()
    {
        static std::counting_semaphore<> release(0);
        static std::atomic<int> passed{0};
        passed = 0;
        VstManage::listFilterGate = [](quint64) {
            release.acquire();
            ++passed;
        };
        auto reset = qScopeGuard([] { VstManage::listFilterGate = nullptr; });
        ConfigManager *store = ConfigManager::instance();
        constexpr int kRequests = 6;
        {
            VstManage manager;
            QSignalSpy inited(&manager, &VstManage::vstListInited);
            for (int i = 0; i < kRequests; ++i) {
                manager.initVstContainer();
                const QString added = touch(QStringLiteral("X%1.dll").arg(i));
                store->setVst(added, record(added, i));
            }
            release.release(kRequests);
            QTRY_COMPARE(passed.load(), kRequests);
            // the last request was made before the last plug-in was stored
            QTRY_COMPARE(inited.size(), 1);
            QCOMPARE(manager.vstList().size(), kRequests - 1);
            QCOMPARE(manager.vstList().last().vstFilePath, m_dir.filePath(QStringLiteral("X%1.dll").arg(kRequests - 2)));
        }
        {
            auto *manager = new VstManage;
            for (int i = 0; i < kRequests; ++i)
                manager->initVstContainer();
            delete manager;
        }
        release.release(kRequests);
        QTRY_COMPARE(passed.load(), 2 * kRequests);
        // the late results find no manager and are dropped; a new manager lists the whole store
        VstManage witness;
        QSignalSpy inited(&witness, &VstManage::vstListInited);
        VstManage::listFilterGate = nullptr;
        witness.initVstContainer();
        QTRY_COMPARE(inited.size(), 1);
        QCOMPARE(witness.vstList().size(), kRequests);
    }

    // The marker after a host restart: a listed plug-in is marked once; one already failed
    // emits nothing.
    void crashMarkerAfterARestart()
    {
        const QString a = touch("A.dll");
        const QString b = touch("B.dll");
        ConfigManager *store = ConfigManager::instance();
        store->setVst(a, record(a, 0));
        store->setVst(b, record(b, 1, -1));
        VstManage manager;
        QSignalSpy inited(&manager, &VstManage::vstListInited);
        manager.initVstContainer();
        QTRY_COMPARE(inited.size(), 1);

        writeMarker({{"currentVst", b}});
        manager.refreshCrashVstStateFromMarker();
        QCOMPARE(inited.size(), 1);
        QCOMPARE(CrashVstFile::read().value("currentVst").toString(), QString());

        writeMarker({{"currentVst", a}});
        manager.refreshCrashVstStateFromMarker();
        QCOMPARE(inited.size(), 2);
        QCOMPARE(manager.vstList().at(0).vstState, -1);
        QCOMPARE(store->vst(a).vstState, -1);
        QCOMPARE(CrashVstFile::read().value("currentStage").toString(), QString());
    }

    // Removing the first of three leaves positions 0 and 1 in the table.
    void removingTheFirstOfThree()
    {
        const QStringList paths{touch("A.dll"), touch("B.dll"), touch("C.dll")};
        for (int i = 0; i < 3; ++i)
            ConfigManager::instance()->setVst(paths[i], record(paths[i], i));
        VstManage manager;
        QSignalSpy inited(&manager, &VstManage::vstListInited);
        QSignalSpy removed(&manager, &VstManage::removeVst);
        manager.initVstContainer();
        QTRY_COMPARE(inited.size(), 1);
        manager.onRemoveVst(paths[0]);
        manager.onRemoveVst(QStringLiteral("/not/listed.dll"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][0].toString(), paths[0]);
        QCOMPARE(manager.vstList().size(), 2);
        QCOMPARE(ConfigManager::instance()->containsVst(paths[0]), false);
        // the table points at the new positions: removing the new first works, the other stays
        manager.onRemoveVst(paths[2]);
        QCOMPARE(manager.vstList().size(), 1);
        QCOMPARE(manager.vstList().at(0).vstFilePath, paths[1]);
    }

    void popupsAndEditors()
    {
        VstManage manager;
        QSignalSpy close(&manager, &VstManage::closeAllVstPopupsRequested);
        manager.closeAllVstPopups();
        manager.closeAllVstPopups("In 1/2");
        manager.onConnectDeviceChanged("N6");
        manager.onConnectDeviceChanged(QString());
        QCOMPARE(close.size(), 3);
        QCOMPARE(close[0][0].toString(), QString());
        QCOMPARE(close[1][0].toString(), QStringLiteral("In 1/2"));
        QCOMPARE(close[2][0].toString(), QString());
    }

    void hostKeys_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("key");
        QTest::newRow("OTG In") << QString("OTG In") << QString("otg");
        QTest::newRow("otg, small letters") << QString("otg") << QString("otg");
        QTest::newRow("In 1/2") << QString("In 1/2") << QString("in1");
        QTest::newRow("In 1") << QString("In 1") << QString("in1");
        QTest::newRow("In 2") << QString("In 2") << QString("in2");
        QTest::newRow("Input 2") << QString("Input 2") << QString("in2");
        QTest::newRow("in 2, small i") << QString("in 2") << QString("in1");
        QTest::newRow("surrounding blanks") << QString("  In 2 ") << QString("in2");
        QTest::newRow("empty") << QString("") << QString("in1");
    }

    void hostKeys()
    {
        QFETCH(QString, channel);
        QFETCH(QString, key);
        VstManage manager;
        QCOMPARE(manager.hostKeyForChannel(channel), key);
    }

    // The pool: three hosts from the application folder, the proxy of a channel, a second call
    // makes none and reports ready again; the destructor ends them.
    void hostPool()
    {
        auto *manager = new VstManage;
        QCOMPARE(manager->hostForChannel("In 2"), nullptr);
        QSignalSpy ready(manager, &VstManage::hostPoolReady);
        manager->createHostPool();
        QCOMPARE(ready.size(), 1);
        const QList<VstHostProxy *> proxies = manager->findChildren<VstHostProxy *>();
        QCOMPARE(proxies.size(), 3);
        VstHostProxy *in2 = manager->hostForChannel("In 2");
        QVERIFY(in2);
        QVERIFY(in2 != manager->hostForChannel("In 1/2"));
        QVERIFY(in2 != manager->hostForChannel("OTG In"));
        manager->createHostPool();
        QCOMPARE(ready.size(), 2);
        QCOMPARE(manager->findChildren<VstHostProxy *>().size(), 3);
        for (VstHostProxy *proxy : proxies)
            QTRY_VERIFY_WITH_TIMEOUT(proxy->isHostReady(), 10000);
        QList<qint64> pids;
        for (VstHostProxy *proxy : proxies)
            pids.append(proxy->hostProcessId());
        delete manager;
        for (qint64 pid : pids)
            QVERIFY(!processIsAlive(pid));
    }

    // The dialog: its caption, start folder and filter; the chosen folder is remembered and the
    // chosen plug-in validated by the real worker, listed, stored and announced.
    void chosenPluginIsValidated()
    {
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        QString caption, folder, filter;
        manager.setFileDialog([&](const QString &c, const QString &f, const QString &fl) {
            caption = c;
            folder = f;
            filter = fl;
            return QStringList{plugin("Gain")};
        });
        manager.openVstFileDialog();
        QCOMPARE(caption, QStringLiteral("选择 VST 插件"));
        QCOMPARE(folder, QDir::homePath());
        QCOMPARE(filter, QStringLiteral("VST Plugins (*.dll *.vst3 *.vst);;All Files (*.*)"));
        QCOMPARE(ConfigManager::instance()->lastVstDirectory(), kPlugins);
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, 10000);
        const VstInfo info = updated[0][0].value<VstInfo>();
        QCOMPARE(info.vstFilePath, plugin("Gain"));
        QCOMPARE(info.vstName, QStringLiteral("Gain"));
        QCOMPARE(info.vstIndex, 0);
        QCOMPARE(info.vstState, 0);
        QVERIFY(ConfigManager::instance()->containsVst(plugin("Gain")));

        // the next dialog starts in the remembered folder; a listed file queues nothing
        manager.openVstFileDialog();
        QCOMPARE(folder, kPlugins);
        QTest::qWait(300);
        QCOMPARE(shares(m_log).size(), 1);
        QCOMPARE(updated.size(), 1);

        // cancelling changes nothing
        manager.setFileDialog([](const QString &, const QString &, const QString &) { return QStringList(); });
        ConfigManager::instance()->setLastVstDirectory(QString());
        manager.openVstFileDialog();
        QCOMPARE(ConfigManager::instance()->lastVstDirectory(), QString());
    }

    // How the queue is spread over the free workers.
    void sharesOverFreeWorkers()
    {
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        manager.enqueueValidationRequests(copies("Gain", 9, "nine"));
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 9, 20000);
        QCOMPARE(shares(m_log), (QList<int>{3, 2, 2, 2}));

        QTRY_VERIFY(manager.findChildren<QProcess *>().isEmpty());
        m_log.clear();
        manager.enqueueValidationRequests(copies("Gain", 7, "seven"));
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 16, 20000);
        QCOMPARE(shares(m_log), (QList<int>{2, 2, 2, 1}));

        // three workers busy with slow plug-ins: ten paths go to the one free slot
        QTRY_VERIFY(manager.findChildren<QProcess *>().isEmpty());
        m_log.clear();
        const QStringList slow = copies("SlowLoad", 3, "slow");
        for (const QString &path : slow)
            manager.enqueueValidationRequests({path});
        QTRY_COMPARE(shares(m_log).size(), 3);
        manager.enqueueValidationRequests(copies("Gain", 10, "ten"));
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 29, 30000);
        QCOMPARE(shares(m_log), (QList<int>{1, 1, 1, 10}));
    }

    // The same file while its validation runs is queued once, and again once its worker ended;
    // an invalid file is logged, not listed.
    void sameFileWhileValidating()
    {
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        const QString notAPlugin = plugin("NotAPlugin");
        manager.enqueueValidationRequests({notAPlugin});
        manager.enqueueValidationRequests({notAPlugin, QStringLiteral(" ") + notAPlugin});
        QCOMPARE(m_log.count("enqueueValidationRequests count="), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_log.count("Invalid VST plugin:"), 1, 10000);
        QTRY_VERIFY(manager.findChildren<QProcess *>().isEmpty());
        QCOMPARE(shares(m_log), (QList<int>{1}));
        manager.enqueueValidationRequests({notAPlugin});
        QTRY_COMPARE_WITH_TIMEOUT(m_log.count("Invalid VST plugin:"), 2, 10000);
        QCOMPARE(updated.size(), 0);
        manager.enqueueValidationRequests({m_dir.filePath("missing.dll")});
        QCOMPARE(m_log.count("File does not exist:"), 1);
    }

    // A plug-in crashing while it loads ends its worker: the results before it stand, the
    // rest of the share is given up, and the paths can be chosen again.
    void crashOnLoadInAShare()
    {
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        // three slots busy with slow plug-ins, so that the three paths go to one worker
        for (const QString &path : copies("SlowLoad", 3, "busy"))
            manager.enqueueValidationRequests({path});
        QTRY_COMPARE(shares(m_log).size(), 3);
        const QStringList gains = copies("Gain", 2, "crashshare");
        manager.enqueueValidationRequests({gains[0], plugin("CrashOnLoad"), gains[1]});
        QTRY_COMPARE_WITH_TIMEOUT(m_log.count("Validation worker finished abnormally"), 1, 10000);
        QCOMPARE(shares(m_log), (QList<int>{1, 1, 1, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 4, 10000);
        QStringList listed;
        for (const QList<QVariant> &arguments : updated)
            listed.append(arguments.at(0).value<VstInfo>().vstFilePath);
        QVERIFY(listed.contains(gains[0]));
        QVERIFY(!listed.contains(gains[1]));
        manager.enqueueValidationRequests({gains[1]});
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 5, 10000);
    }

    // A worker beyond its (shortened) time limit is killed; its slot is used again.
    void slowWorkerIsKilled()
    {
        VstManage::validationTiming.baseLimitMs = 300;
        VstManage::validationTiming.perPathLimitMs = 100;
        VstManage manager;
        QSignalSpy updated(&manager, &VstManage::vstListUpdated);
        manager.enqueueValidationRequests(copies("SlowLoad", 1, "hang"));
        QTRY_COMPARE_WITH_TIMEOUT(m_log.count("Validation worker took too long"), 1, 5000);
        QTRY_COMPARE(m_log.count("Validation worker finished abnormally"), 1);
        QCOMPARE(updated.size(), 0);
        VstManage::validationTiming = VstValidationTiming();
        manager.enqueueValidationRequests(copies("Gain", 4, "after"));
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 4, 10000);
        QCOMPARE(shares(m_log), (QList<int>{1, 1, 1, 1, 1}));
    }

    // No worker is left after the manager.
    void destructorEndsWorkers()
    {
        auto *manager = new VstManage;
        manager->enqueueValidationRequests(copies("SlowLoad", 2, "end"));
        QTRY_COMPARE(manager->findChildren<QProcess *>().size(), 2);
        QList<qint64> pids;
        for (QProcess *worker : manager->findChildren<QProcess *>()) {
            QTRY_VERIFY(worker->processId() > 0);
            pids.append(worker->processId());
        }
        delete manager;
        for (qint64 pid : pids)
            QVERIFY(!processIsAlive(pid));
    }
};

QTEST_GUILESS_MAIN(TstVstManage)
#include "tst_vstmanage.moc"
