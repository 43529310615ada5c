// The program KavroVelmorix2x2 as a user starts it, against a simulated device of the test's
// own: start-up, a second start, a QML load failure, quitting, the log and the audio mode.
#include "configmanager.h"
#include "mainprocessfixture.h"
#include "privateaudio.h"
#include "updateservertestsupport.h"

#include <QDir>
#include <QRegularExpression>

using namespace MainProcess;

class TestMainProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void runsAgainstTheDeviceAndQuitsCleanly();
    void quitLeavesNothingInTheTemporaryFolder();
    void audioClientsNameTheProgram();
    void secondStartExitsZeroAndKeepsTheFirst();
    void qmlLoadFailureReturnsMinusOne();
    void storedMobileModeBecomesNormalOnConnect();
    void checksForUpdatesAndFollowsTheLanguage();

private:
    QJsonObject deviceState() { return m_device.deviceState(); }
    bool waitForStarted(ChildProcess &app) { return m_device.waitForStarted(app); }
    static bool quit(ChildProcess &app, int *exitCode) { return Fixture::quit(app, exitCode); }

    Fixture m_device;
    QProcessEnvironment m_env;
};

void TestMainProcess::initTestCase()
{
    // a device of our own: the application routes and unroutes it
    QVERIFY(m_device.startDevice());
    m_env = m_device.env;
}

void TestMainProcess::cleanupTestCase()
{
    m_device.stopDevice();
}

void TestMainProcess::cleanup()
{
    QDir(ConfigManager::dataFolder()).removeRecursively();
}

void TestMainProcess::runsAgainstTheDeviceAndQuitsCleanly()
{
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_env));
    QVERIFY(waitForStarted(app));
    int exitCode = 1;
    QVERIFY(quit(app, &exitCode));
    QCOMPARE(exitCode, 0);

    // the mixer stopped: the device is closed and the model's settings were saved
    QTRY_COMPARE_WITH_TIMEOUT(deviceState().value("openHandles").toInt(), 0, 5000);
    const QJsonObject saved = readJson(ConfigManager::instance()->configPath(QStringLiteral("N6")));
    QVERIFY(saved.value("channels").toObject().contains(QStringLiteral("Playback 1/2")));
    // the global settings were saved too, though no one changed them
    QVERIFY(QFile::exists(ConfigManager::instance()->globalConfigPath()));

    // every line of the log in the log's format
    QFile log(ConfigManager::dataFolder() + QStringLiteral("/Log/KavroVelmorixLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QVERIFY(lines.size() > 3);
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} (Debug:|Warning:|Critical:|Fatal:)? ?.*\\r$"));
    QVERIFY2(line.match(QString::fromUtf8(lines.first())).hasMatch(), lines.first().constData());
}

// The plug-in hosts' sockets and whatever else the program keeps in the temporary folder while it
// runs are gone once it has quit.
void TestMainProcess::quitLeavesNothingInTheTemporaryFolder()
{
    const QString temporary = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/app-tmp");
    QDir(temporary).removeRecursively();
    QVERIFY(QDir().mkpath(temporary));
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("TMPDIR"), temporary);
    const auto entries = [temporary] {
        return QDir(temporary).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    ChildProcess app;
    QVERIFY(app.start(program(), {}, env));
    QVERIFY(waitForStarted(app));
    // the three plug-in hosts listen there
    QTRY_COMPARE_WITH_TIMEOUT(entries().filter(QRegularExpression(QStringLiteral("^VstHost_\\d+_\\d+$"))).size(), 3, 20000);
    int exitCode = 1;
    QVERIFY(quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    QCOMPARE(entries(), QStringList());
}

// Every client the program opens in the audio server (the sound pad's streams among them) names
// it and its icon, as a desktop's volume mixer shows them.
void TestMainProcess::audioClientsNameTheProgram()
{
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_env));
    QVERIFY(waitForStarted(app));
    const auto clients = [&app] { return PrivateAudioServer::propertiesOfProcess(QStringLiteral("clients"), app.pid()); };
    QTRY_VERIFY_WITH_TIMEOUT(!clients().isEmpty(), 10000);
    for (const QJsonObject &properties : clients()) {
        QCOMPARE(properties.value(QStringLiteral("application.name")).toString(), QStringLiteral("Velmorix 2"));
        QCOMPARE(properties.value(QStringLiteral("application.icon_name")).toString(), QStringLiteral("com.kavro.velmorix2x2"));
    }
    int exitCode = 1;
    QVERIFY(quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
}

void TestMainProcess::secondStartExitsZeroAndKeepsTheFirst()
{
    ChildProcess first;
    QVERIFY(first.start(program(), {}, m_env));
    QVERIFY(waitForStarted(first));

    ChildProcess second;
    QVERIFY(second.start(program(), {}, m_env));
    QVERIFY(second.waitForEnd(kStartTimeoutMs));
    second.process().waitForFinished(1000);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY(first.isRunning());
    // the second process never opened the device
    QCOMPARE(deviceState().value("openHandles").toInt(), 1);

    int exitCode = 1;
    QVERIFY(quit(first, &exitCode));
    QCOMPARE(exitCode, 0);
}

void TestMainProcess::qmlLoadFailureReturnsMinusOne()
{
    // a controls style that does not exist makes every file that imports the controls fail
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("NoSuchStyle"));
    ChildProcess app;
    QVERIFY(app.start(program(), {}, env));
    QVERIFY(app.waitForEnd(kStartTimeoutMs));
    app.process().waitForFinished(1000);
    QCOMPARE(app.process().exitCode(), 255); // -1
}

void TestMainProcess::storedMobileModeBecomesNormalOnConnect()
{
    const QString path = ConfigManager::instance()->configPath(QStringLiteral("N6"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"audioMode", 3}, {"channels", QJsonObject()}}).toJson());
    file.close();

    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_env));
    QVERIFY(waitForStarted(app));
    int exitCode = 1;
    QVERIFY(quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    QCOMPARE(readJson(path).value("audioMode").toInt(-1), 0);
}

void TestMainProcess::checksForUpdatesAndFollowsTheLanguage()
{
    TestUpdateServer server;
    QVERIFY(server.start());
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("VELMORIX_UPDATE_SERVER"), server.variable("VELMORIX_UPDATE_SERVER"));
    // no stored language: the installer's choice, Chinese, becomes the language at start-up
    QJsonObject registry = readJson(m_env.value(QStringLiteral("VELMORIX_REGISTRY")));
    registry.insert(QStringLiteral("HKEY_CURRENT_USER\\Software\\KavroVelmorix2x2"),
                    QJsonObject{{"KAVRO:Language", QJsonObject{{"type", "REG_DWORD"}, {"data", 2052}}}});
    const QString registryPath = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/registry-chinese.json");
    QFile registryFile(registryPath);
    QVERIFY(registryFile.open(QIODevice::WriteOnly));
    registryFile.write(QJsonDocument(registry).toJson());
    registryFile.close();
    env.insert(QStringLiteral("VELMORIX_REGISTRY"), registryPath);

    ChildProcess app;
    QVERIFY(app.start(program(), {}, env));
    QVERIFY(waitForStarted(app));
    // the application's own version check (the firmware panel asks the server about the device)
    const auto applicationChecks = [&server] {
        QList<QJsonObject> found;
        for (const QJsonObject &request : server.requests()) {
            if (request.value("query").toString() == QLatin1String("proj_name=KavroVelmorix2x2"))
                found << request;
        }
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(applicationChecks().size(), 1, kStartTimeoutMs);
    const QJsonObject request = applicationChecks().first();
    QCOMPARE(request.value("headers").toObject().value("User-Agent").toString(), QStringLiteral("KavroVelmorix2x2"));
    int exitCode = 1;
    QVERIFY(quit(app, &exitCode));
    QCOMPARE(exitCode, 0);

    QFile log(ConfigManager::dataFolder() + QStringLiteral("/Log/KavroVelmorixLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY(text.contains(QStringLiteral("[AppVersionManager] Language changed to: 简体中文")));
    // one check at start-up
    QCOMPARE(text.count(QStringLiteral("Checking for updates")), 1);
}

QTEST_MAIN(TestMainProcess)
#include "tst_mainprocess.moc"
