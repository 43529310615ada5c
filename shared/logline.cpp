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
        .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), levelWord(type), cut(message));
}

QString cut(const QString &message)
{
    if (message.size() <= kMaxMessageChars)
        return message;
    // never half of a surrogate pair
    qsizetype kept = kMaxMessageChars;
    if (message.at(kept - 1).isHighSurrogate())
        --kept;
    return message.left(kept) + QStringLiteral(" ... (%1 more characters)").arg(message.size() - kept);
}

} // namespace LogLine
