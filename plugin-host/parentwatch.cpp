/*
 * Blocks a thread of its own on the parent process and ends the host through the application's
 * event loop once the parent is gone. An error other than an invalid id says nothing about the
 * parent's end, so it stops the watch and leaves the host running.
 */
#include "parentwatch.h"

#include "processcontrol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

namespace {

void quitApplication()
{
    // Queued because this runs on the watch thread; a quit posted before exec() also stays in the
    // queue until the loop runs.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

void monitorParentProcess(quint32 parentPid)
{
    ProcessControl::ProcessEndWait wait;
    if (const uint32_t error = wait.open(parentPid)) {
        qWarning() << "[PluginHostProcess] OpenProcess failed for parent PID:" << parentPid << "error=" << error;
        if (error == ProcessControl::kErrorInvalidParameter) {
            qWarning() << "[PluginHostProcess] Parent PID is invalid, quitting host process.";
            quitApplication();
        }
        return;
    }
    if (wait.wait() == ProcessControl::ProcessEndWait::Result::Ended) {
        qWarning() << "[PluginHostProcess] Parent process exited, quitting host process.";
        quitApplication();
        return;
    }
    qWarning() << "[PluginHostProcess] WaitForSingleObject failed for parent PID:" << parentPid << "error=" << wait.lastError();
    if (wait.lastError() == ProcessControl::kErrorInvalidParameter) {
        qWarning() << "[PluginHostProcess] Parent PID became invalid while waiting, quitting host process.";
        quitApplication();
    }
}
