#pragma once

// The program KavroVelmorix2x2 started as a user starts it, against a simulated device daemon of
// the test's own (the suite's shared daemon is never changed).
#include "childprocess.h"
#include "testpaths.h"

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

    // One command of velmorix-device-ctl; its output, or a null array when it was refused.
    QByteArray control(const QStringList &arguments) const
    {
        QProcess ctl;
        ctl.start(kBin + QStringLiteral("/velmorix-device-ctl"),
                  QStringList{QStringLiteral("--socket"), env.value(QStringLiteral("VELMORIX_DEVICE"))} + arguments);
        ctl.waitForFinished(5000);
        const QByteArray out = ctl.readAllStandardOutput();
        return ctl.exitCode() == 0 ? (out.isNull() ? QByteArray("") : out) : QByteArray();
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
