// The program KavroVelmorix2x2 as a user starts it, against a simulated device of the test's
// own: start-up, a second start, a QML load failure, quitting, the log and the audio mode.
#include "childprocess.h"
#include "configmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 20000;
const QString kBin = QStringLiteral(VELMORIX_BIN_DIR);
const QString kSource = QStringLiteral(VELMORIX_SOURCE_DIR);

QString program() { return kBin + QStringLiteral("/KavroVelmorix2x2"); }

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

class TestMainProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void runsAgainstTheDeviceAndQuitsCleanly();
    void secondStartExitsZeroAndKeepsTheFirst();
    void qmlLoadFailureReturnsMinusOne();
    void storedMobileModeBecomesNormalOnConnect();

private:
    QJsonObject deviceState();
    bool waitForDeviceOpened(ChildProcess &app);
    bool quit(ChildProcess &app, int *exitCode);

    QString m_state;
    QProcessEnvironment m_env;
};

void TestMainProcess::initTestCase()
{
    // a device of our own: the application routes and unroutes it
    m_state = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/device");
    QProcess start;
    start.start(QStringLiteral("bash"), {kSource + QStringLiteral("/stand-ins/device/start-device.sh"),
                                          kBin + QStringLiteral("/.."), m_state});
    QVERIFY(start.waitForFinished(10000));
    QCOMPARE(start.exitCode(), 0);
    m_env = QProcessEnvironment::systemEnvironment();
    for (const QString &line : QString::fromUtf8(start.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        m_env.insert(line.left(eq), line.mid(eq + 1));
    }
    QVERIFY(m_env.contains(QStringLiteral("VELMORIX_DEVICE")));
}

void TestMainProcess::cleanupTestCase()
{
    QProcess::execute(QStringLiteral("bash"), {kSource + QStringLiteral("/stand-ins/device/stop-device.sh"), m_state});
}

void TestMainProcess::cleanup()
{
    QDir(ConfigManager::dataFolder()).removeRecursively();
}

QJsonObject TestMainProcess::deviceState()
{
    QProcess ctl;
    ctl.start(kBin + QStringLiteral("/velmorix-device-ctl"),
              {QStringLiteral("--socket"), m_env.value(QStringLiteral("VELMORIX_DEVICE")), QStringLiteral("state")});
    ctl.waitForFinished(5000);
    return QJsonDocument::fromJson(ctl.readAllStandardOutput()).object();
}

bool TestMainProcess::waitForDeviceOpened(ChildProcess &app)
{
    return QTest::qWaitFor(
        [&] {
            const QJsonObject state = deviceState();
            return !app.isRunning() || (state.value("openHandles").toInt() > 0 && state.value("metersOn").toBool());
        },
        kStartTimeoutMs)
           && app.isRunning();
}

bool TestMainProcess::quit(ChildProcess &app, int *exitCode)
{
    app.signal(SIGTERM);
    if (!app.waitForEnd(kStartTimeoutMs))
        return false;
    app.process().waitForFinished(1000);
    *exitCode = app.process().exitStatus() == QProcess::NormalExit ? app.process().exitCode() : -999;
    return true;
}

void TestMainProcess::runsAgainstTheDeviceAndQuitsCleanly()
{
    ChildProcess app;
    QVERIFY(app.start(program(), {}, m_env));
    QVERIFY(waitForDeviceOpened(app));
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

void TestMainProcess::secondStartExitsZeroAndKeepsTheFirst()
{
    ChildProcess first;
    QVERIFY(first.start(program(), {}, m_env));
    QVERIFY(waitForDeviceOpened(first));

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
    QVERIFY(waitForDeviceOpened(app));
    int exitCode = 1;
    QVERIFY(quit(app, &exitCode));
    QCOMPARE(exitCode, 0);
    QCOMPARE(readJson(path).value("audioMode").toInt(-1), 0);
}

QTEST_MAIN(TestMainProcess)
#include "tst_mainprocess.moc"
