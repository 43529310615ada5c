#include "hostlog.h"

#include "appdatafolder.h"
#include "logline.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace HostLog {

QString logFilePath()
{
    return AppDataFolder::logFolder() + QLatin1Char('/') + QLatin1String(kLogFileName);
}

QByteArray formatLine(const QTime &time, const QString &message)
{
    return time.toString(QStringLiteral("hh:mm:ss:zzz")).toUtf8() + '\t' + LogLine::cut(message).toUtf8() + "\r\n";
}

void hostLogMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // a message raised while a line is written (by the file code itself) is dropped, not
    // written into the middle of that line or waited for under the held mutex
    thread_local bool writing = false;
    if (writing)
        return;
    writing = true;
    {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        QDir().mkpath(AppDataFolder::logFolder());
        QFile file(logFilePath());
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            if (file.size() > kMaxLogBytes)
                file.resize(0);
            file.write(formatLine(QTime::currentTime(), message));
            file.flush();
        }
    }
    writing = false;
}

} // namespace HostLog
