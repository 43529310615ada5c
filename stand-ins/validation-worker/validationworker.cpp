// VstValidationWorker: tells which plug-in files load.
// Command line: --stdin --parent-pid <pid>. Reads UTF-8 paths, one per line, to the end of its
// standard input; for each, loads it through the VstHost library (and unloads it again) and
// writes {"valid": <bool>, "path": <path>} on a line of its own as soon as it knows, flushed.
// Exits 0 after the last path, and at once when the parent process ends. Diagnostics go to
// standard error only. A plug-in that crashes while loading crashes the worker.
#include "processcontrol.h"
#include "vsthost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void watchParent(qint64 parentPid)
{
    std::thread([parentPid] {
        ProcessControl::ProcessEndWait wait;
        if (wait.open(parentPid) != 0) {
            std::fprintf(stderr, "VstValidationWorker: parent %lld not found, quitting\n", static_cast<long long>(parentPid));
            ::_exit(0);
        }
        if (wait.wait() == ProcessControl::ProcessEndWait::Result::Ended)
            ::_exit(0);
    }).detach();
}

void report(const QString &path, bool valid)
{
    const QJsonObject result{{QStringLiteral("valid"), valid}, {QStringLiteral("path"), path}};
    const QByteArray line = QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bool fromStdin = false;
    qint64 parentPid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--stdin")
            fromStdin = true;
        else if (argument == "--parent-pid" && i + 1 < argc)
            parentPid = QString::fromLocal8Bit(argv[++i]).toLongLong();
    }
    if (!fromStdin) {
        std::fprintf(stderr, "usage: VstValidationWorker --stdin --parent-pid <pid>\n");
        return 1;
    }
    if (parentPid > 0)
        watchParent(parentPid);

    std::string line;
    while (std::getline(std::cin, line)) {
        const QString path = QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
        if (path.isEmpty())
            continue;
        const VstHandle handle = loadPlugin(path.toUtf8().constData());
        if (handle > 0)
            unloadPlugin(handle);
        else
            std::fprintf(stderr, "VstValidationWorker: not a plug-in: %s\n", path.toUtf8().constData());
        report(path, handle > 0);
    }
    return 0;
}
