#pragma once

// The firmware widget's log lines, captured by the tests that read them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>

inline QStringList g_log;
// when each line of g_log was written (monotonic ms); kept in step when only g_log is cleared
inline QList<qint64> g_logTimes;

inline void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logTimes.resize(g_log.size());
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    g_logTimes.append(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    g_log.append(message);
}

// when the first line that contains part was written, -1 if none was
inline qint64 logTime(const QString &part)
{
    for (qsizetype i = 0; i < g_log.size(); ++i) {
        if (g_log.at(i).contains(part))
            return g_logTimes.value(i, -1);
    }
    return -1;
}

// lines that contain part
inline int logCount(const QString &part)
{
    int count = 0;
    for (const QString &line : g_log)
        count += line.contains(part) ? 1 : 0;
    return count;
}
