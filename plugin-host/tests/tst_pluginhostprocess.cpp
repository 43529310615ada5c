// The host program started as the main application starts it: its exits, its parent watch,
// its shutdown and its log.
#include "appdatafolder.h"
#include "childprocess.h"
#include "hostlog.h"
#include "ipcchannel.h"
#include "privateaudio.h"
#include "programnames.h"
#include "protocoltestclient.h"
#include "testpaths.h"
#include "vsthostprotocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTest>

namespace {

// Reads the whole log afresh on each call and gives an empty array while the file can't be opened,
// so a QTRY_ wait can poll it before the host has written its first line.
QByteArray hostLog()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The process id keeps names apart between test runs side by side, the counter between hosts of
// one run.
QString uniqueServerName()
{
    static int round = 0;
    return QStringLiteral("VstHost_%1_%2").arg(QCoreApplication::applicationPid()).arg(++round);
}

} // namespace

// Each test starts the real host program and judges it from outside: by its exit status and code,
// its log, its answers over the local socket or its streams in the audio server. The tests share
// no host, only the data folder, which is emptied before each of them.
class TstPluginHostProcess : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // A log left by the test before would already hold "Ready and waiting for connections" and
        // end the next test's wait before its own host listens.
        QDir(AppDataFolder::path()).removeRecursively();
    }

    // Runs after every test and every data row, so the ends by a lost parent, a failed start and a
    // shutdown are all held to this.
    void cleanup()
    {
        // no way of ending leaves crash files
        QVERIFY(QDir(AppDataFolder::logFolder()).entryList({"crash_*", "last_crash_plugin.txt"}).isEmpty());
    }

    void programHasTheNameTheCallersMapTo()
    {
        QCOMPARE(QFileInfo(TestPaths::binFile("PluginHostProcess")).fileName(), ProgramNames::programFileName(ProgramNames::kPluginHostProcess));
    }

    void failedStartsExitWithOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no argument: the usage line") << QStringList() << "Usage: PluginHostProcess <server_name> [parent_pid]";
        // An absolute path is taken as the socket's path as it stands, and its folder does not
        // exist, so listening fails.
        QTest::newRow("a name that cannot be listened on")
            << QStringList{"/no/such/folder/VstHost_1_2"} << "[PluginHostProcess] Failed to start server";
    }

    void failedStartsExitWithOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, logged);
        ChildProcess host;
        QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), arguments));
        QVERIFY(host.waitForEnd(10000));
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 1);
        QVERIFY2(hostLog().contains(logged.toUtf8()), hostLog().constData());
        // every line: time with milliseconds, a tab, the message, CR LF
        for (const QByteArray &line : hostLog().split('\n')) {
            // Splitting at LF leaves the CR on each line, which the pattern asks for, and an empty
            // last piece after the final LF, which is skipped.
            if (!line.isEmpty())
                QVERIFY2(QRegularExpression(R"(^\d\d:\d\d:\d\d:\d\d\d\t.*\r$)").match(QString::fromUtf8(line)).hasMatch(), line.constData());
        }
    }

    void parentsEndEndsTheHost()
    {
        ChildProcess parent;
        // A separate process plays the parent, since the test itself has to outlive it to see the
        // host end.
        QVERIFY(parent.start("/bin/sleep", {"60"}));
        ChildProcess host;
        QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), {uniqueServerName(), QString::number(parent.pid())}));
        // The host must be up before the parent ends; otherwise it could find the parent gone at
        // its start, which is logged with another message.
        QTRY_VERIFY(hostLog().contains("Ready and waiting for connections"));
        QVERIFY(host.isRunning());
        parent.stop(0);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(host.waitForEnd(5000));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 0);
        QVERIFY(hostLog().contains("[PluginHostProcess] Parent process exited, quitting host process."));
    }

    void parentIdOfNoProcessEndsTheHostAtOnce()
    {
        qint64 gone;
        {
            ChildProcess shortLived;
            QVERIFY(shortLived.start("/bin/true"));
            QVERIFY(shortLived.waitForEnd(5000));
            gone = shortLived.pid();
        }
        // An ended process keeps its /proc entry until it is reaped; only after that does the id
        // belong to no process.
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(gone)));
        ChildProcess host;
        QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), {uniqueServerName(), QString::number(gone)}));
        QVERIFY(host.waitForEnd(5000));
        // A parent already gone counts as an orderly end with 0, unlike the failed starts, which
        // exit with 1.
        QCOMPARE(host.process().exitCode(), 0);
        QVERIFY(hostLog().contains("[PluginHostProcess] Parent PID is invalid, quitting host process."));
    }

    void shutdownIsAnsweredThenTheHostExits()
    {
        const QString name = uniqueServerName();
        ChildProcess host;
        // The argument that is no number comes before the real id: the host has to pass over it
        // and still watch the id after it, as the log line checked at the end shows.
        QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), {name, "letters", QString::number(QCoreApplication::applicationPid())}));
        QTRY_VERIFY(hostLog().contains("Ready and waiting for connections"));

        QLocalSocket socket;
        IpcChannel channel(&socket);
        QList<IpcEnvelope> received;
        // Connected before the socket is, so that no message can arrive unheard.
        connect(&channel, &IpcChannel::messageReceived, this, [&](const IpcEnvelope &envelope) { received.append(envelope); });
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(3000));
        channel.send(IpcEnvelope{VstHostProtocol::Shutdown, 9, QByteArray()});
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY(!received.isEmpty());
        QCOMPARE(received.first().type, quint32(VstHostProtocol::Shutdown));
        // The answer carries the request's own id, here 9, which lets a client match the two.
        QCOMPARE(received.first().requestId, quint64(9));
        QVERIFY(host.waitForEnd(5000));
        // The time covers both the answer and the exit.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 0);
        QVERIFY(hostLog().contains(QStringLiteral("Parent PID monitor: %1").arg(QCoreApplication::applicationPid()).toUtf8()));
    }

    // The channel's streams name the program and the application's icon in the audio server, as
    // a desktop's volume mixer shows them (not "QtPulseAudio:<pid>").
    void streamsNameTheProgram()
    {
        const QString name = uniqueServerName();
        ChildProcess host;
        QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), {name, QString::number(QCoreApplication::applicationPid())}));
        QTRY_VERIFY(hostLog().contains("Ready and waiting for connections"));
        TestClient client;
        QVERIFY(client.connectTo(name));
        AudioDevicesPayload devices;
        devices.inputDeviceName = QStringLiteral("In 1/2");
        devices.outputDeviceName = QStringLiteral("Fx 1/2");
        devices.channelStyle = 2;
        devices.sampleRate = 48000;
        devices.bufferSize = 480;
        devices.channelName = QStringLiteral("In 1/2");
        devices.deviceType = QStringLiteral("N6");
        client.send(VstHostProtocol::SetAudioDevices, 1, devices.encode());
        // the streams open with a chain to run
        VstStateListPayload chain;
        chain.seq = 1;
        chain.list = {{TestPaths::binFile("vst-plugins/Gain.dll"), 0}};
        client.send(VstHostProtocol::VstStateList, 2, chain.encode());
        // Asks the audio server anew at each call and keeps to this host's process id, so streams
        // of other programs don't count.
        const auto streams = [&host] { return PrivateAudioServer::propertiesOfProcess(QStringLiteral("sink-inputs"), host.pid()); };
        // Waiting for a first stream also keeps the loop below from passing with nothing to check.
        QTRY_VERIFY_WITH_TIMEOUT(!streams().isEmpty(), 10000);
        for (const QJsonObject &properties : streams()) {
            QCOMPARE(properties.value(QStringLiteral("application.name")).toString(), QStringLiteral("PluginHostProcess"));
            QCOMPARE(properties.value(QStringLiteral("application.icon_name")).toString(), QStringLiteral("com.kavro.velmorix2x2"));
        }
        client.send(VstHostProtocol::Shutdown, 3);
        QVERIFY(host.waitForEnd(5000));
    }

    void logOfMoreThanFiveMiBIsEmptiedBeforeTheNextLine()
    {
        // The folder was removed before the test, and opening a file for writing does not create
        // it.
        QDir().mkpath(AppDataFolder::logFolder());
        {
            QFile file(HostLog::logFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Resizing makes the file one byte larger than the limit without writing its content.
            QVERIFY(file.resize(HostLog::kMaxLogBytes + 1));
        }
        ChildProcess host;
        // Without arguments the host logs its usage line and exits, so the log stays far below
        // 1000 bytes if the old content was emptied first.
        QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), {}));
        QVERIFY(host.waitForEnd(10000));
        QVERIFY(QFileInfo(HostLog::logFilePath()).size() < 1000);
        QVERIFY(hostLog().contains("Usage: PluginHostProcess"));
    }
};

QTEST_MAIN(TstPluginHostProcess)
#include "tst_pluginhostprocess.moc"
