#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One line of the system's log files, without its line end:
// "<yyyy-MM-dd hh:mm:ss> <level word> <message>"; an information message has an empty word.
namespace LogLine {

QString levelWord(QtMsgType type);
QString format(const QDateTime &time, QtMsgType type, const QString &message);

} // namespace LogLine
