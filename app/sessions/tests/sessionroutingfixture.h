#pragma once

// What the manager's and the models' tests share: the manager running the scripted session
// service, which this test's build folder holds under the service's name, and the commands
// that reached its worker.
#include "audiosessionmanager.h"
#include "audiosessionproxy.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace SessionRoutingFixture {

inline QString workerLogPath()
{
    return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + QStringLiteral("/worker.log");
}

// The worker's recorded calls, without its own start-up and shutdown.
inline QStringList workerCommands()
{
    QFile file(workerLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("initialize ")) && !line.startsWith(QLatin1String("cleanup "))
            && !line.startsWith(QLatin1String("onShutdown ")))
            lines.append(line.section(QStringLiteral(" thread="), 0, 0));
    return lines;
}

inline void clearWorkerCommands()
{
    QFile::remove(workerLogPath());
}

inline void prepareEnvironment()
{
    qputenv("VELMORIX_SCRIPTED_WORKER_LOG", workerLogPath().toUtf8());
    AudioSessionProxy::timing.connectDelayMs = 50;
    AudioSessionProxy::timing.refreshAfterConnectMs = 50;
}

// A manager whose service is connected and has taken the first RefreshSessions.
inline std::unique_ptr<AudioSessionManager> connectedManager()
{
    auto manager = std::make_unique<AudioSessionManager>();
    QSignalSpy connected(manager.get(), &AudioSessionManager::connectionStateChanged);
    if (!connected.wait(10000) || !QTest::qWaitFor([] { return workerCommands().contains(QStringLiteral("forceRefreshSessionsList")); }, 5000))
        return nullptr;
    clearWorkerCommands();
    return manager;
}

inline AudioSessionProxy *proxyOf(AudioSessionManager *manager)
{
    return manager->findChild<AudioSessionProxy *>();
}

} // namespace SessionRoutingFixture
