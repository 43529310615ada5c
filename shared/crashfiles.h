#pragma once

#include <QByteArray>
#include <QString>

// The crash files that a service process leaves in its log folder, as the main application
// picks them up after the process ended: the newest report "crash_*.log" and the plug-in
// host's "last_crash_plugin.txt".
namespace CrashFiles {

inline constexpr char kLastCrashPluginFile[] = "last_crash_plugin.txt";
// A report is a few header lines and at most 50 stack frames; a note is one plug-in path.
inline constexpr qint64 kMaxCrashLogBytes = 256 * 1024;
inline constexpr qint64 kMaxLastCrashPluginBytes = 64 * 1024;

// A report's text: read as text (line ends as "\n"), decoded from UTF-8.
QString crashLogText(const QByteArray &bytes);
// A note's plug-in path: decoded from UTF-8, blanks at both ends removed.
QString lastCrashPluginText(const QByteArray &bytes);

// The text of the newest "crash_*.log" of folder; empty when there is none or it cannot be
// read (not a regular file, or above kMaxCrashLogBytes). logPrefix begins the warning then.
QString latestCrashLog(const QString &folder, const char *logPrefix);
// The plug-in named by folder's "last_crash_plugin.txt", which is then deleted; empty, and the
// note left alone, when it cannot be read.
QString takeLastCrashPlugin(const QString &folder, const char *logPrefix);

} // namespace CrashFiles
