#pragma once

// The firmware widget's log lines, captured by the tests that read them. The HID threads log
// too, so every access goes through the lock.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <mutex>

inline std::mutex g_logMutex;
inline QStringList g_log;
// when each line of g_log was written (monotonic ms)
inline QList<qint64> g_logTimes;

inline void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(g_logMutex);
    g_logTimes.append(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    g_log.append(message);
}

inline void clearLog()
{
    std::lock_guard lock(g_logMutex);
    g_log.clear();
    g_logTimes.clear();
}

// when the first line that contains part was written, -1 if none was
inline qint64 logTime(const QString &part)
{
    std::lock_guard lock(g_logMutex);
    for (qsizetype i = 0; i < g_log.size(); ++i) {
        if (g_log.at(i).contains(part))
            return g_logTimes.value(i, -1);
    }
    return -1;
}

// lines that contain part
inline int logCount(const QString &part)
{
    std::lock_guard lock(g_logMutex);
    int count = 0;
    for (const QString &line : std::as_const(g_log))
        count += line.contains(part) ? 1 : 0;
    return count;
}

// The last lines with their times, to stderr (the capture holds qDebug's own output): what a
// failed case did before it failed.
inline void printLogTail(qsizetype lines = 80)
{
    std::lock_guard lock(g_logMutex);
    for (qsizetype i = qMax<qsizetype>(0, g_log.size() - lines); i < g_log.size(); ++i)
        fprintf(stderr, "  log %lld: %s\n", static_cast<long long>(g_logTimes.value(i, -1)), qPrintable(g_log.at(i)));
}
