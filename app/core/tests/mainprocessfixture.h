#pragma once

// The program KavroVelmorix2x2 started as a user starts it, against a simulated device daemon of
// the test's own (the suite's shared daemon is never changed).
#include "childprocess.h"
#include "testpaths.h"
#include "devicecontrolclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <functional>

namespace MainProcess {

constexpr int kStartTimeoutMs = 20000;
// The whole start-up, to the running event loop: under the sanitizers on a loaded machine it
// takes several times the device's opening (the QML window and the panels are built first).
constexpr int kStartUpTimeoutMs = 3 * kStartTimeoutMs;
inline const QString kBin = TestPaths::binDir();
inline const QString kSource = TestPaths::sourceDir();

inline QString program() { return kBin + QStringLiteral("/KavroVelmorix2x2"); }

// Conditions that ask the daemon are polled at this pace: the daemon serves the program's HID
// writes on the same thread, and takes none that waited longer than the write's 64 ms.
constexpr int kDaemonPollMs = 100;

inline bool waitForDaemon(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(kDaemonPollMs);
    }
    return true;
}

inline QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

class Fixture
{
public:
    // Starts the daemon (an N6 plugged in) and returns whether it runs.
    bool startDevice()
    {
        m_state = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/device");
        QProcess start;
        start.start(QStringLiteral("bash"), {kSource + QStringLiteral("/stand-ins/device/start-device.sh"),
                                              kBin + QStringLiteral("/.."), m_state});
        if (!start.waitForFinished(10000) || start.exitCode() != 0)
            return false;
        env = QProcessEnvironment::systemEnvironment();
        for (const QString &line : QString::fromUtf8(start.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf('=');
            env.insert(line.left(eq), line.mid(eq + 1));
        }
        return env.contains(QStringLiteral("VELMORIX_DEVICE"));
    }

    void stopDevice()
    {
        QProcess::execute(QStringLiteral("bash"), {kSource + QStringLiteral("/stand-ins/device/stop-device.sh"), m_state});
    }

    // One command of velmorix-device-ctl (sent as the program sends it, without starting it: the
    // tests poll the daemon); its output, or a null array when it was refused.
    QByteArray control(const QStringList &arguments) const
    {
        const DeviceControlClient::Answer answer =
            DeviceControlClient::send(env.value(QStringLiteral("VELMORIX_DEVICE")), arguments);
        if (answer.result != DeviceControlClient::Result::Done)
            return {};
        return answer.text.isEmpty() ? QByteArray("") : answer.text.toLocal8Bit() + '\n';
    }

    QJsonObject deviceState() const
    {
        return QJsonDocument::fromJson(control({QStringLiteral("state")})).object();
    }

    // Waits until the running application has opened the device and switched its meters on.
    bool waitForDeviceOpened(ChildProcess &app) const
    {
        return waitForDaemon(
                   [&] {
                       const QJsonObject state = deviceState();
                       return !app.isRunning()
                              || (state.value("openHandles").toInt() > 0 && state.value("metersOn").toBool());
                   },
                   kStartTimeoutMs)
               && app.isRunning();
    }

    // Called right after the program's start: waits until it has opened the device, switched its
    // meters on and ended its start-up. The meters come on from the mixer's thread while the
    // window is still being built, and the program takes a signal only once its event loop runs;
    // the panels' HID link comes up there, so a HID frame that reaches the device after this call
    // marks that (no program gets that far in the moment between its start and the call).
    bool waitForStarted(ChildProcess &app) const
    {
        const double since = lastHidEventMs();
        return waitForDeviceOpened(app)
               && waitForDaemon([&] { return !app.isRunning() || hidWrittenAfter(since); }, kStartUpTimeoutMs)
               && app.isRunning();
    }

    // The time of the HID log's last event (ms of the daemon's clock), -1 when there is none.
    double lastHidEventMs() const
    {
        const QList<QByteArray> lines = control({QStringLiteral("hid-log")}).trimmed().split('\n');
        bool ok = false;
        const double time = lines.constLast().split(' ').constFirst().toDouble(&ok);
        return ok ? time : -1;
    }

    // Whether the device took a HID frame from a host after that time.
    bool hidWrittenAfter(double ms) const
    {
        for (const QByteArray &line : control({QStringLiteral("hid-log")}).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 2 && fields.at(2) == "out" && fields.at(0).toDouble() > ms)
                return true;
        }
        return false;
    }

    // Ends the application as the session does (SIGTERM); its exit code, -999 for a crash.
    static bool quit(ChildProcess &app, int *exitCode)
    {
        app.signal(SIGTERM);
        if (!app.waitForEnd(kStartTimeoutMs))
            return false;
        app.process().waitForFinished(1000);
        *exitCode = app.process().exitStatus() == QProcess::NormalExit ? app.process().exitCode() : -999;
        return true;
    }

    QProcessEnvironment env;

private:
    QString m_state;
};

} // namespace MainProcess
