#pragma once

// The firmware widget's log lines, captured by the tests that read them.

#include <QString>
#include <QStringList>
#include <QtGlobal>

inline QStringList g_log;

inline void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// lines that contain part
inline int logCount(const QString &part)
{
    int count = 0;
    for (const QString &line : g_log)
        count += line.contains(part) ? 1 : 0;
    return count;
}
