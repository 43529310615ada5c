#include "logmessagehandler.h"

#include "appdatafolder.h"
#include "logfile.h"

#include <QDir>

#include <cstdlib>

namespace {

LogFile *processLog()
{
    // Never deleted: messages may still come from static destructors at exit. The buffered
    // lines are handed to the system at a normal end instead.
    static LogFile *const log = [] {
        auto *created = new LogFile(logFolderPath());
        std::atexit([] { processLog()->flush(); });
        return created;
    }();
    return log;
}

} // namespace

QString logFolderPath()
{
    // static and made of the home folder only: usable before the application object exists
    return AppDataFolder::logFolder();
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    processLog()->write(type, message);
}

void installLogMessageHandler()
{
    const QString folder = logFolderPath();
    if (!QDir(folder).exists())
        QDir().mkdir(folder);
    qInstallMessageHandler(logMessageHandler);
}
