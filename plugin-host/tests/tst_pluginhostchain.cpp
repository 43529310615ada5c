// The host program's plug-in chain driven over the protocol: acknowledgements and errors on
// the wire, a plug-in crashing while it loads, and a shutdown while a load blocks the worker.
#include "appdatafolder.h"
#include "childprocess.h"
#include "hostlog.h"
#include "protocoltestclient.h"
#include "testpaths.h"
#include "vsthostprotocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace VstHostProtocol;

namespace {

const QString kPlugins = TestPaths::binFile("vst-plugins");
QString plugin(const char *name) { return kPlugins + "/" + QLatin1String(name) + ".dll"; }

QByteArray hostLog()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString uniqueServerName()
{
    static int round = 0;
    return QStringLiteral("VstHost_%1_c%2").arg(QCoreApplication::applicationPid()).arg(++round);
}

QByteArray stateList(quint64 seq, const QHash<QString, int> &list)
{
    VstStateListPayload payload;
    payload.seq = seq;
    payload.list = list;
    return payload.encode();
}

QByteArray pluginRecord(const QString &path, int index)
{
    VstInfoPayload info;
    info.vstFilePath = path;
    info.vstIndex = index;
    return info.encode();
}

// Starts a host with this process as its parent and connects to it.
bool startHost(ChildProcess &host, TestClient &client, const QProcessEnvironment &environment =
                                                            QProcessEnvironment::systemEnvironment())
{
    const QString name = uniqueServerName();
    if (!host.start(TestPaths::binFile("PluginHostProcess"), {name, QString::number(QCoreApplication::applicationPid())}, environment))
        return false;
    for (int i = 0; i < 100 && !hostLog().contains("Ready and waiting for connections"); ++i)
        QTest::qWait(50);
    return client.connectTo(name);
}

} // namespace

class TstPluginHostChain : public QObject
{
    Q_OBJECT
private slots:
    void init() { QDir(AppDataFolder::path()).removeRecursively(); }

    // Acknowledgements and errors of a list reach the client as messages.
    void listAnsweredOnTheWire()
    {
        ChildProcess host;
        TestClient client;
        QVERIFY(startHost(host, client));
        client.send(VstStateList, 1, stateList(1, {{plugin("Gain"), 0}, {plugin("Missing"), 1}, {plugin("NotAPlugin"), 2}}));
        QTRY_COMPARE_WITH_TIMEOUT(client.count(PluginState) + client.count(PluginError), 3, 5000);
        const QList<IpcEnvelope> states = client.ofType(PluginState);
        QCOMPARE(states.size(), 1);
        const VstInfoPayload state = VstInfoPayload::decode(states[0].payload);
        QCOMPARE(state.vstFilePath, plugin("Gain"));
        QCOMPARE(state.vstState, 1);
        QMap<QString, QString> errors;
        for (const IpcEnvelope &envelope : client.ofType(PluginError)) {
            const PluginErrorPayload error = PluginErrorPayload::decode(envelope.payload);
            QCOMPARE(error.info.vstState, -1);
            errors.insert(error.info.vstFilePath, error.message);
        }
        QCOMPARE(errors, (QMap<QString, QString>{{plugin("Missing"), "Plugin file not found"},
                                                 {plugin("NotAPlugin"), "Failed to load plugin"}}));
        // an unload request: the plug-in leaves the chain
        client.send(UnloadPlugin, 2, pluginRecord(plugin("Gain"), 0));
        QTRY_COMPARE(client.count(PluginState), 2);
        QCOMPARE(VstInfoPayload::decode(client.ofType(PluginState).at(1).payload).vstState, 0);
        QVERIFY(host.stop());
    }

    // The devices reach the worker on its own thread (the suite's audio server).
    void setAudioDevicesReachesTheWorker()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the suite's private audio server (PULSE_SERVER)");
        ChildProcess host;
        TestClient client;
        QVERIFY(startHost(host, client));
        AudioDevicesPayload devices;
        devices.inputDeviceName = "In 1";
        devices.outputDeviceName = "Fx 3/4";
        devices.channelStyle = 2;
        devices.sampleRate = 48000;
        devices.bufferSize = 480;
        devices.channelName = "In 1";
        devices.deviceType = "N6";
        client.send(SetAudioDevices, 3, devices.encode());
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Devices set successfully (no plugins loaded yet)"), 5000);
        QVERIFY(hostLog().contains("OriginalInputName: \"In 1\""));
        QVERIFY(!hostLog().contains("Timers cannot be started from another thread"));
        QVERIFY(host.stop());
    }

    // A plug-in crashing while a list loads it ends the host by its signal, with a report
    // that names it and the stage it crashed in.
    void crashWhileLoadingInAReplay()
    {
        ChildProcess host;
        TestClient client;
        QVERIFY(startHost(host, client));
        client.send(VstStateList, 1, stateList(1, {{plugin("CrashOnLoad"), 0}}));
        QVERIFY(host.waitForEnd(10000));
        QCOMPARE(host.process().exitStatus(), QProcess::CrashExit);
        const QDir logs(AppDataFolder::logFolder());
        QCOMPARE(logs.entryList({"crash_*.log"}).size(), 1);
        QFile last(logs.filePath("last_crash_plugin.txt"));
        QVERIFY(last.open(QIODevice::ReadOnly));
        QVERIFY(last.readAll().contains(plugin("CrashOnLoad").toUtf8()));
        QFile crashVst(AppDataFolder::path() + "/CrashVst.json");
        QVERIFY(crashVst.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(crashVst.readAll()).object().value("currentStage").toString(),
                 QStringLiteral("before_loadPlugin"));
    }

    // A Shutdown while a single load blocks the worker: answered, then the forced exit 1000 ms
    // later with code 0; an idle host ends in order well within that.
    void shutdown_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("worker blocked in a load") << true;
        QTest::newRow("idle host") << false;
    }

    void shutdown()
    {
        QFETCH(bool, blocked);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORIX_SLOWLOAD_MS", "5000");
        ChildProcess host;
        TestClient client;
        QVERIFY(startHost(host, client, environment));
        if (blocked) {
            client.send(LoadPlugin, 5, pluginRecord(plugin("SlowLoad"), 0));
            QTest::qWait(200);
        }
        QElapsedTimer clock;
        clock.start();
        client.send(Shutdown, 77);
        QTRY_COMPARE(client.count(Shutdown), 1); // answered before the host ends
        QVERIFY(host.waitForEnd(5000));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 0);
        QCOMPARE(client.ofType(Shutdown).value(0).requestId, quint64(77));
        if (blocked) {
            QVERIFY2(elapsed >= 1000 && elapsed < 2500, qPrintable(QString::number(elapsed)));
            QVERIFY(hostLog().contains("[PluginHostProcess] Force exit process"));
        } else {
            QVERIFY2(elapsed < 700, qPrintable(QString::number(elapsed)));
            QVERIFY(!hostLog().contains("Force exit process"));
        }
        QVERIFY(QDir(AppDataFolder::logFolder()).entryList({"crash_*", "last_crash_plugin.txt"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstPluginHostChain)
#include "tst_pluginhostchain.moc"
