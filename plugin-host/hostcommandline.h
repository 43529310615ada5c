#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The host's command line: PluginHostProcess <server_name> [parent_pid]. The parent id counts
// when it is an unsigned decimal number in 1..4294967295; otherwise a third argument is tried
// by the same rule; otherwise there is no parent (0).
struct HostCommandLine
{
    bool valid = false; // false without a server name: the usage line and exit code 1
    QString serverName;
    quint32 parentPid = 0;

    // arguments as QCoreApplication::arguments() gives them, the program first
    static HostCommandLine parse(const QStringList &arguments);
};
