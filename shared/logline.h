#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One line of the system's log files, without its line end:
// "<yyyy-MM-dd hh:mm:ss> <level word> <message>"; an information message has an empty word.
namespace LogLine {

// A longer message is cut before it is written: one huge message (a 50 MB path) would
// otherwise take a log to its size limit, which empties the file and the lines that explain it.
inline constexpr qsizetype kMaxMessageChars = 8192;

QString levelWord(QtMsgType type);
QString format(const QDateTime &time, QtMsgType type, const QString &message);
// message, or its first kMaxMessageChars characters and a note of how many were cut.
QString cut(const QString &message);

} // namespace LogLine
