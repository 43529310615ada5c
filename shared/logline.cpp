#include "logline.h"

namespace LogLine {

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug:");
    case QtWarningMsg:
        return QStringLiteral("Warning:");
    case QtCriticalMsg:
        return QStringLiteral("Critical:");
    case QtFatalMsg:
        return QStringLiteral("Fatal:");
    case QtInfoMsg:
        break;
    }
    return QString();
}

QString format(const QDateTime &time, QtMsgType type, const QString &message)
{
    // One multi-argument arg(), so a "%1" inside the message stays as it is.
    return QStringLiteral("%1 %2 %3")
        .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), levelWord(type), message);
}

} // namespace LogLine
