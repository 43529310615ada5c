#pragma once

#include <QFile>
#include <QRegularExpression>

// The peak resident memory of this process so far (VmHWM), in bytes; -1 when unknown.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.read(8192)));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}
