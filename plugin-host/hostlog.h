#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>
#include <QtGlobal>

// The plug-in host's log: "<log folder>/PluginHostProcessLog.txt", shared by the hosts of all
// channels, opened for every line. A line is the local time as "hh:mm:ss:zzz", a tab, the
// message (cut as LogLine::cut does) and CR LF, without a level word. A file above 5 MiB is
// emptied before the next line.
namespace HostLog {

inline constexpr char kLogFileName[] = "PluginHostProcessLog.txt";
inline constexpr qint64 kMaxLogBytes = 0x500000;
// Lines of real-time threads waiting for the disk beyond this are dropped and counted.
inline constexpr qsizetype kMaxQueuedBytes = 256 * 1024;

QString logFilePath();
QByteArray formatLine(const QTime &time, const QString &message);

// The process's message handler: every message of any level, from any thread, under one
// process-wide mutex; dropped when the file cannot be opened. A real-time thread's lines are
// formatted at once and written by the log's own thread, so that thread never waits for the
// disk; lines still on their way when the process ends are lost.
void hostLogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Marks the calling thread as one that carries live audio (or not).
void setRealTimeThread(bool realTime);
// Until the lines handed over so far are written, at most timeoutMs; false on the timeout.
bool waitForHandedOverLines(int timeoutMs);

} // namespace HostLog
