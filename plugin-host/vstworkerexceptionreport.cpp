// The plug-in library's exception callback: a fault inside a plug-in is written to the crash
// context and reported once per process as a pluginError of the worker, while one exists.
#include "vstworkerisolated.h"

#include "crashcontext.h"
#include "vsthost.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

// the worker as long as it exists, and the once-per-process flag
QMutex g_workerMutex;
VstWorkerIsolated *g_worker = nullptr;
std::atomic<int> g_exceptionReportArmed{0};

} // namespace

void VstWorkerIsolated::armExceptionReport()
{
    {
        QMutexLocker lock(&g_workerMutex);
        g_worker = this;
    }
    g_exceptionReportArmed = 1;
    catchException(&VstWorkerIsolated::exceptionCallback);
}

void VstWorkerIsolated::disarmExceptionReport()
{
    QMutexLocker lock(&g_workerMutex);
    if (g_worker == this)
        g_worker = nullptr;
}

void VstWorkerIsolated::exceptionCallback(const char *utf8Path)
{
    const QString path = utf8Path ? QString::fromUtf8(utf8Path) : QStringLiteral("(null)");
    qWarning() << "[PluginHostProcess] vsthost catchException callback, path:" << path;
    writeCrashPlugin(utf8Path ? utf8Path : "(null)");
    int armed = 1;
    if (!g_exceptionReportArmed.compare_exchange_strong(armed, 0))
        return;
    catchException(nullptr);
    QMutexLocker lock(&g_workerMutex);
    if (VstWorkerIsolated *worker = g_worker) {
        QMetaObject::invokeMethod(
            worker,
            [worker, path] {
                emit worker->pluginError(path.isEmpty() ? QStringLiteral("(unknown)") : path,
                                         QStringLiteral("vsthost catchException callback"));
            },
            Qt::QueuedConnection);
    }
}
