// The program KavroVelmorix2x2 with its plug-in hosts, against a simulated device of the test's
// own: three hosts start with the application as their parent and get ready, unplugging the
// device closes their editors, so does the title bar's close button, a plug-in chosen in the
// file dialog of the plug-in popup's "Import" is listed and stored, and no host or worker
// outlives the application.
#include "childprocess.h"
#include "configmanager.h"
#include "mainprocessfixture.h"
#include "testpaths.h"
#include "xtestpointer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

using namespace MainProcess;

namespace {

// The window is placed at the screen's top left (no window manager under Xvfb): its title bar's
// close button, and a point of the first strip that is drawn once the window shows.
constexpr QPoint kCloseButton(1226, 14);
constexpr QPoint kIn1StreamFader(71, 202);
// In 1's plug-in button; its popup, held at the screen's left edge, with "Import" and the first
// row of its list; Qt's own file dialog, centred on the screen.
constexpr QPoint kIn1PluginButton(91, 500);
constexpr QRect kPopupArea(0, 66, 400, 418);
constexpr QPoint kImport(314, 88);
constexpr QRect kFirstRow(30, 116, 340, 30);
constexpr QRect kDialogArea(640, 300, 620, 400);
constexpr QPoint kInsideDialog(950, 650);

// The screen once an area of it has stopped changing.
QImage settledScreen(const QRect &area)
{
    QImage last = grabScreen();
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(100);
        const QImage now = grabScreen();
        if (differingPixels(now, last, area) == 0)
            return now;
        last = now;
    }
    return last;
}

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

// The plug-in hosts among the children of a process.
QList<qint64> hostsOf(qint64 parent)
{
    QList<qint64> hosts;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == parent && processIsAlive(pid)
            && commandLineOf(pid).value(0).endsWith(QLatin1String("/PluginHostProcess")))
            hosts.append(pid);
    }
    return hosts;
}

// What the three hosts logged (one file for all of them).
int hostLogCount(const QByteArray &text)
{
    QFile log(ConfigManager::dataFolder() + QStringLiteral("/Log/PluginHostProcessLog.txt"));
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(text)) : 0;
}

} // namespace

class TstVstManageProcess : public QObject
{
    Q_OBJECT

    Fixture m_device;

private slots:
    void initTestCase() { QVERIFY(m_device.startDevice()); }
    void cleanupTestCase() { m_device.stopDevice(); }

    void hostsFollowTheApplication()
    {
        ChildProcess app;
        QVERIFY(app.start(program(), {}, m_device.env));
        QVERIFY(m_device.waitForStarted(app));
        const qint64 appPid = app.pid();

        // three hosts, each told the application's process id, all ready
        QTRY_COMPARE_WITH_TIMEOUT(hostsOf(appPid).size(), 3, kStartTimeoutMs);
        const QList<qint64> hosts = hostsOf(appPid);
        for (qint64 host : hosts)
            QCOMPARE(commandLineOf(host).value(2), QString::number(appPid));
        QTRY_COMPARE_WITH_TIMEOUT(hostLogCount("Ready signal sent to client"), 3, kStartTimeoutMs);
        // A host's Ready may still be on its way to the application, which closes editors only of
        // hosts it knows ready. The plug-in list, held until then, marks that it has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(hostLogCount("[VstHostServer] VstState1List"), 3, kStartTimeoutMs);

        // the device goes: every ready host is told to close its editor
        QVERIFY(!m_device.control({QStringLiteral("unplug")}).isNull());
        const auto plugBack = qScopeGuard([&] { m_device.control({QStringLiteral("plug"), QStringLiteral("n6")}); });
        QTRY_COMPARE_WITH_TIMEOUT(hostLogCount("[VstHostServer] CloseEditor"), 3, kStartTimeoutMs);

        int exitCode = 1;
        QVERIFY(Fixture::quit(app, &exitCode));
        QCOMPARE(exitCode, 0);
        for (qint64 host : hosts)
            QVERIFY(!processIsAlive(host));
        QVERIFY(hostsOf(appPid).isEmpty());
    }

    // The title bar's close button closes every host's editor on its way out.
    void titleBarCloseClosesTheEditors()
    {
        XTestPointer pointer;
        QVERIFY(pointer.usable());
        QFile::remove(ConfigManager::dataFolder() + QStringLiteral("/Log/PluginHostProcessLog.txt"));
        ChildProcess app;
        QVERIFY(app.start(program(), {}, m_device.env));
        QVERIFY(m_device.waitForStarted(app));
        const qint64 appPid = app.pid();
        QTRY_COMPARE_WITH_TIMEOUT(hostLogCount("Ready signal sent to client"), 3, kStartTimeoutMs);
        const QList<qint64> hosts = hostsOf(appPid);
        QCOMPARE(hosts.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kIn1StreamFader) != QColor(Qt::black), kStartTimeoutMs);
        QCOMPARE(hostLogCount("[VstHostServer] CloseEditor"), 0);

        pointer.click(kCloseButton);
        QVERIFY(app.waitForEnd(kStartTimeoutMs));
        app.process().waitForFinished(1000);
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        // the button's handler and the window's closing each close the editors
        QTRY_VERIFY_WITH_TIMEOUT(hostLogCount("[VstHostServer] CloseEditor") >= 3, kStartTimeoutMs);
        for (qint64 host : hosts)
            QTRY_VERIFY_WITH_TIMEOUT(!processIsAlive(host), kStartTimeoutMs);
    }

    // "Import" in In 1's plug-in popup opens the file dialog in the running program: cancelled, it
    // changes nothing; Gain.dll typed into it is validated, listed in the popup, and stored with
    // its folder as the next dialog's start.
    void importThroughThePopup()
    {
        XTestPointer pointer;
        QVERIFY(pointer.usable());
        const QString folder = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/plugins");
        QVERIFY(QDir().mkpath(folder));
        const QString gain = folder + QStringLiteral("/Gain.dll");
        QFile::remove(gain);
        QVERIFY(QFile::copy(TestPaths::binFile("vst-plugins/Gain.dll"), gain));
        QFile::remove(ConfigManager::dataFolder() + QStringLiteral("/Log/PluginHostProcessLog.txt"));

        ChildProcess app;
        QVERIFY(app.start(program(), {}, m_device.env));
        QVERIFY(m_device.waitForStarted(app));
        QTRY_COMPARE_WITH_TIMEOUT(hostLogCount("Ready signal sent to client"), 3, kStartTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(grabScreen().pixelColor(kIn1StreamFader) != QColor(Qt::black), kStartTimeoutMs);

        const QImage window = settledScreen(kPopupArea);
        pointer.click(kIn1PluginButton);
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), window, kPopupArea) > 50000, kStartTimeoutMs);
        const QImage popup = settledScreen(kPopupArea);

        // cancelled: the dialog goes and the list stays empty
        pointer.click(kImport);
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), popup, kDialogArea) > 50000, kStartTimeoutMs);
        pointer.move(kInsideDialog);
        pointer.key("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), popup, kDialogArea) < 5000, kStartTimeoutMs);
        QTest::qWait(500);
        QCOMPARE(differingPixels(grabScreen(), popup, kFirstRow), 0);

        // Gain.dll chosen: listed once the worker has found it valid
        pointer.click(kImport);
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), popup, kDialogArea) > 50000, kStartTimeoutMs);
        pointer.move(kInsideDialog);
        pointer.type(gain);
        pointer.key("Return");
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), popup, kDialogArea) < 5000, kStartTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(grabScreen(), popup, kFirstRow) > 200, kStartTimeoutMs);

        // stored when the program ends
        int exitCode = 1;
        QVERIFY(Fixture::quit(app, &exitCode));
        QCOMPARE(exitCode, 0);
        const QJsonArray stored = readJson(ConfigManager::dataFolder() + QStringLiteral("/N6/KavroVelmorixConfig.json"))
                                      .value(QStringLiteral("vsts"))
                                      .toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("vstFilePath")).toString(), gain);
        QCOMPARE(readJson(ConfigManager::dataFolder() + QStringLiteral("/GlobalConfig.json"))
                     .value(QStringLiteral("lastVstDirectory"))
                     .toString(),
                 folder);
    }
};

QTEST_MAIN(TstVstManageProcess)
#include "tst_vstmanageprocess.moc"
