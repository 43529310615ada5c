// PluginHostProcess <server_name> [parent_pid]: the plug-in host of one channel.
#include "appdatafolder.h"
#include "crashcontext.h"
#include "hostcommandline.h"
#include "hostlog.h"
#include "parentwatch.h"
#include "vsthostserver.h"

#include <QApplication>
#include <QDebug>

#include <cstdlib>
#include <thread>

namespace {

// The host ends without tearing down: threads of plug-in code may still run, and global
// destructors must not run under them.
[[noreturn]] void endProcess(int exitCode)
{
    std::_Exit(exitCode);
}

void shutdownHostProcess()
{
    qDebug() << "[PluginHostProcess] Shutdown requested, exiting";
    endProcess(0);
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(HostLog::hostLogMessageHandler);
    QApplication application(argc, argv);
    // editor windows come and go
    application.setQuitOnLastWindowClosed(false);

    const HostCommandLine commandLine = HostCommandLine::parse(application.arguments());
    if (!commandLine.valid) {
        qCritical() << "Usage: PluginHostProcess <server_name> [parent_pid]";
        return 1;
    }
    qDebug() << "[PluginHostProcess] Starting with server:" << commandLine.serverName;
    qDebug() << "[PluginHostProcess] Log directory:" << AppDataFolder::logFolder();
    qDebug() << "[PluginHostProcess] Parent PID monitor:" << commandLine.parentPid;
    if (commandLine.parentPid != 0)
        std::thread(monitorParentProcess, commandLine.parentPid).detach();

    CrashContext::instance()->setLogDirectory(AppDataFolder::logFolder());
    CrashContext::instance()->install();

    int exitCode;
    {
        VstHostServer server(commandLine.serverName);
        // only the main application that started this host may connect
        server.setAllowedClientProcess(commandLine.parentPid);
        QObject::connect(&server, &VstHostServer::shutdownRequested, &server, &shutdownHostProcess);
        QObject::connect(&server, &VstHostServer::clientDisconnected, &server,
                         [] { qDebug() << "[PluginHostProcess] Client disconnected"; });
        if (!server.startServer()) {
            qCritical() << "[PluginHostProcess] Failed to start server";
            return 1;
        }
        qDebug() << "[PluginHostProcess] Ready and waiting for connections...";
        exitCode = application.exec();
    }
    endProcess(exitCode);
}
