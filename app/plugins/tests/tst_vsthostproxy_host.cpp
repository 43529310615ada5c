// The plug-in host proxy against the real PluginHostProcess (start, connection, crash pickup,
// end of the host with the proxy) and the heartbeat watchdog with its own figures.
#include "appdatafolder.h"
#include "childprocess.h"
#include "proxytestkit.h"
#include "testpaths.h"
#include "vsthostprotocol.h"
#include "vsthostproxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

const QString kPlugins = TestPaths::binFile("vst-plugins");
QString plugin(const char *name) { return kPlugins + "/" + QLatin1String(name) + ".dll"; }

QStringList commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    for (const QByteArray &word : file.readAll().split('\0'))
        if (!word.isEmpty())
            words.append(QString::fromLocal8Bit(word));
    return words;
}

// The "elapsed=" figure of the heartbeat watchdog's warning.
qint64 heartbeatElapsed(const LogCapture &log)
{
    static const QRegularExpression figure(QStringLiteral("elapsed= (\\d+)"));
    for (const QString &line : log.lines()) {
        if (line.contains("Heartbeat timeout"))
            return figure.match(line).captured(1).toLongLong();
    }
    return -1;
}

} // namespace

class TstVstHostProxyHost : public QObject
{
    Q_OBJECT

    LogCapture m_log;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_log.install();
        VstHostProxy::timing.connectAfterStartMs = 100;
    }

    void init()
    {
        QDir(AppDataFolder::path()).removeRecursively();
        m_log.clear();
    }

    // The real host from the application's folder, under its name, with our process id as its
    // parent: it connects and gets ready; stop ends it.
    void realHostStartsAndConnects()
    {
        VstHostProxy proxy;
        QSignalSpy process(&proxy, &VstHostProxy::processStateChanged);
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isHostReady(), 5000);
        const qint64 pid = proxy.hostProcessId();
        const QStringList commandLine = commandLineOf(pid);
        QCOMPARE(commandLine.size(), 3);
        QVERIFY(commandLine.at(0).endsWith("/PluginHostProcess"));
        QVERIFY(commandLine.at(1).startsWith(QStringLiteral("VstHost_%1_").arg(QCoreApplication::applicationPid())));
        QCOMPARE(commandLine.at(2), QString::number(QCoreApplication::applicationPid()));
        proxy.stop();
        QVERIFY(!processIsAlive(pid));
        QCOMPARE(process.size(), 1);
        QVERIFY(!proxy.isConnected());
    }

    // Hosts started together (as the pool starts its three) get names of their own, and each
    // proxy is served by its own host.
    void hostsStartedTogether()
    {
        // more than the pool's three, so that starts within one millisecond are all but certain
        std::vector<std::unique_ptr<VstHostProxy>> proxies;
        for (int i = 0; i < 8; ++i)
            proxies.push_back(std::make_unique<VstHostProxy>());
        for (const auto &proxy : proxies)
            proxy->start();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(proxies.begin(), proxies.end(),
                                             [](const auto &proxy) { return proxy->hostProcessId() > 0; }),
                                 10000);
        QSet<QString> names;
        for (const auto &proxy : proxies)
            names.insert(commandLineOf(proxy->hostProcessId()).value(1));
        QCOMPARE(names.size(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(proxies.begin(), proxies.end(),
                                             [](const auto &proxy) { return proxy->isHostReady(); }),
                                 20000);
        QVERIFY(!m_log.lines().join('\n').contains(QStringLiteral("Refusing a server that is not our host")));
        for (const auto &proxy : proxies)
            proxy->stop();
    }

    // Offset and Gain opened through the proxy and acknowledged, then the host crashes. A crash
    // inside a plug-in's call (CrashOnLoad while it loads) names that plug-in, which the restore
    // after the restart leaves out; a crash in the host's own code (SIGSEGV sent to it) names
    // none, and the restore opens both again. hostCrashed carries the report's text.
    void crashPickupWithTheRealHost_data()
    {
        QTest::addColumn<bool>("crashOnLoad");
        QTest::addColumn<QString>("named");
        QTest::newRow("CrashOnLoad crashes the host while it loads") << true << plugin("CrashOnLoad");
        QTest::newRow("SIGSEGV in the host's own code") << false << QString();
    }

    void crashPickupWithTheRealHost()
    {
        QFETCH(bool, crashOnLoad);
        QFETCH(QString, named);
        VstHostProxy proxy;
        QSignalSpy acks(&proxy, &VstHostProxy::vstStateAck);
        QSignalSpy crashed(&proxy, &VstHostProxy::hostCrashed);
        QSignalSpy restarted(&proxy, &VstHostProxy::hostRestarted);
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isHostReady(), 5000);
        proxy.openVstPlugin(plugin("Offset"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(acks.size(), 1, 5000);
        proxy.openVstPlugin(plugin("Gain"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(acks.size(), 2, 5000);
        QCOMPARE(acks[0], (QVariantList{plugin("Offset"), 1}));
        QCOMPARE(acks[1], (QVariantList{plugin("Gain"), 1}));

        const qint64 firstPid = proxy.hostProcessId();
        const QString firstSocketFile = QDir::temp().filePath(commandLineOf(firstPid).value(1));
        if (crashOnLoad)
            proxy.openVstPlugin(plugin("CrashOnLoad"), 2);
        else
            ::kill(pid_t(firstPid), SIGSEGV);
        QTRY_COMPARE_WITH_TIMEOUT(crashed.size(), 1, 5000);
        QCOMPARE(crashed[0].at(0).toString(), named);
        const QStringList reports = QDir(AppDataFolder::logFolder()).entryList({"crash_*.log"});
        QCOMPARE(reports.size(), 1);
        QFile report(AppDataFolder::logFolder() + "/" + reports.at(0));
        QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(report.readAll());
        QVERIFY(text.contains("\nCurrent Plugin: " + named + "\n"));
        QCOMPARE(crashed[0].at(1).toString(), text);
        QVERIFY(!QFile::exists(AppDataFolder::logFolder() + "/last_crash_plugin.txt"));

        QTRY_COMPARE_WITH_TIMEOUT(restarted.size(), 1, 5000);
        QVERIFY(proxy.hostProcessId() != firstPid);
        // the crashed host's socket file went with it
        QVERIFY2(!QFile::exists(firstSocketFile), qPrintable(firstSocketFile));
        QTRY_COMPARE_WITH_TIMEOUT(acks.size(), 4, 5000);
        const QList<QVariantList> restored{acks[2], acks[3]};
        QVERIFY(restored.contains(QVariantList{plugin("Offset"), 1}));
        QVERIFY(restored.contains(QVariantList{plugin("Gain"), 1}));
        QCOMPARE(proxy.activeVsts(), (QHash<QString, int>{{plugin("Offset"), 0}, {plugin("Gain"), 1}}));
        QTest::qWait(500);
        QCOMPARE(acks.size(), 4);
    }

    // stop() gives the host its time to quit after Shutdown, and kills one that does not quit in
    // that time; either way no socket file of the host is left in the temporary folder.
    void stopLeavesNoSocketFile_data()
    {
        QTest::addColumn<bool>("hostStopped");
        QTest::addColumn<int>("quitWaitMs");
        QTest::newRow("the host quits on Shutdown") << false << 5000;
        QTest::newRow("a stopped host is killed after the wait") << true << 300;
    }

    void stopLeavesNoSocketFile()
    {
        QFETCH(bool, hostStopped);
        QFETCH(int, quitWaitMs);
        const int quitWait = VstHostProxy::timing.shutdownQuitWaitMs;
        const auto restore = qScopeGuard([quitWait] { VstHostProxy::timing.shutdownQuitWaitMs = quitWait; });
        VstHostProxy::timing.shutdownQuitWaitMs = quitWaitMs;
        VstHostProxy proxy;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isHostReady(), 5000);
        const qint64 pid = proxy.hostProcessId();
        const QString socketFile = QDir::temp().filePath(commandLineOf(pid).value(1));
        QVERIFY2(QFile::exists(socketFile), qPrintable(socketFile));
        if (hostStopped)
            ::kill(pid_t(pid), SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        proxy.stop();
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!processIsAlive(pid));
        QVERIFY2(!QFile::exists(socketFile), qPrintable(socketFile));
        // a host that quits does so well within the wait; a stopped one is waited for in full
        if (hostStopped)
            QVERIFY2(elapsed >= quitWaitMs, qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < quitWaitMs, qPrintable(QString::number(elapsed)));
    }

    // No host process outlives the proxy.
    void destructorEndsTheRealHost()
    {
        auto *proxy = new VstHostProxy;
        proxy->start();
        QTRY_VERIFY_WITH_TIMEOUT(proxy->isConnected(), 5000);
        const qint64 pid = proxy->hostProcessId();
        QVERIFY(processIsAlive(pid));
        delete proxy;
        QVERIFY(!processIsAlive(pid));
    }

    // A real host stopped right after a heartbeat is ended and started again at the first
    // check 12000 ms or more after that heartbeat (checks every 2000 ms).
    void stoppedHostIsRestarted()
    {
        VstHostProxy proxy;
        QSignalSpy process(&proxy, &VstHostProxy::processStateChanged);
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isHostReady(), 5000);
        const qint64 ready = proxy.lastHeartbeatMs();
        QTRY_VERIFY_WITH_TIMEOUT(proxy.lastHeartbeatMs() > ready, 5000);
        const qint64 pid = proxy.hostProcessId();
        ::kill(pid_t(pid), SIGSTOP);
        QTRY_COMPARE_WITH_TIMEOUT(process.size(), 2, 20000);
        QCOMPARE(process.at(1).at(0).toBool(), false);
        const qint64 elapsed = heartbeatElapsed(m_log);
        QVERIFY2(elapsed >= 12000 && elapsed < 12000 + 2000 + 500, qPrintable(QString::number(elapsed)));
        QVERIFY(!processIsAlive(pid));
        QTRY_COMPARE_WITH_TIMEOUT(process.size(), 3, 5000);
        QVERIFY(process.at(2).at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isHostReady(), 5000);
        QVERIFY(proxy.hostProcessId() != pid);
    }

    // A host that never sends a heartbeat and gets ready late: no check acts within the heartbeat
    // timeout of the Ready. The rule at a quarter of the watchdog's figures (the stopped host's
    // case above keeps them).
    void noCheckActsSoonAfterReady()
    {
        const VstHostProxyTiming partTiming = VstHostProxy::timing;
        VstHostProxy::timing.heartbeatTimeoutMs = partTiming.heartbeatTimeoutMs / 4;
        VstHostProxy::timing.heartbeatCheckMs = partTiming.heartbeatCheckMs / 4;
        const auto restore = qScopeGuard([partTiming] { VstHostProxy::timing = partTiming; });
        const int timeoutMs = VstHostProxy::timing.heartbeatTimeoutMs;
        const int checkMs = VstHostProxy::timing.heartbeatCheckMs;
        const QString record = m_dir.filePath("record.txt");
        qputenv("VELMORIX_FAKEHOST_RECORD", record.toUtf8());
        qputenv("VELMORIX_FAKEHOST_MODE", "noready noheartbeat");
        VstHostProxy proxy;
        proxy.setHostExecutablePath(TestPaths::binFile("fakevsthost"));
        QSignalSpy process(&proxy, &VstHostProxy::processStateChanged);
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isConnected(), 5000);
        QTest::qWait(timeoutMs / 4);
        QVERIFY(tellHost(proxy, "ready"));
        QTRY_VERIFY(proxy.isHostReady());
        QElapsedTimer sinceReady;
        sinceReady.start();
        QTRY_COMPARE_WITH_TIMEOUT(process.size(), 2, 20000);
        QVERIFY2(sinceReady.elapsed() >= timeoutMs - 100, qPrintable(QString::number(sinceReady.elapsed())));
        const qint64 elapsed = heartbeatElapsed(m_log);
        QVERIFY2(elapsed >= timeoutMs && elapsed < timeoutMs + checkMs + 500, qPrintable(QString::number(elapsed)));
        qunsetenv("VELMORIX_FAKEHOST_MODE");
    }
};

QTEST_GUILESS_MAIN(TstVstHostProxyHost)
#include "tst_vsthostproxy_host.moc"
