#pragma once

// Helpers of the proxy's tests: what the fake host recorded, the proxy's log lines, the host
// process the proxy runs.
#include "logcapture.h"
#include "vsthostproxy.h"
#include "vsthostprotocol.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// One line of the fake host's record.
struct HostEvent
{
    QString kind;        // start, connect, recv, gone
    qint64 pid = 0;
    qint64 ms = 0;       // epoch ms (start, recv)
    quint32 type = 0;    // recv
    quint64 requestId = 0;
    QByteArray payload;
    QString serverName;  // start
};

inline QList<HostEvent> hostEvents(const QString &recordFile)
{
    QList<HostEvent> events;
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QStringList w = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.isEmpty())
            continue;
        HostEvent e;
        e.kind = w.value(0);
        e.pid = w.value(1).toLongLong();
        if (e.kind == QLatin1String("start")) {
            e.serverName = w.value(2);
            e.ms = w.value(4).toLongLong();
        } else if (e.kind == QLatin1String("recv")) {
            e.ms = w.value(2).toLongLong();
            e.type = w.value(3).toUInt();
            e.requestId = w.value(4).toULongLong();
            e.payload = QByteArray::fromBase64(w.value(5).toLatin1());
        }
        events.append(e);
    }
    return events;
}

inline QList<HostEvent> ofKind(const QList<HostEvent> &events, const QString &kind)
{
    QList<HostEvent> found;
    for (const HostEvent &e : events)
        if (e.kind == kind)
            found.append(e);
    return found;
}

inline QList<HostEvent> received(const QString &recordFile, quint32 type)
{
    QList<HostEvent> found;
    for (const HostEvent &e : hostEvents(recordFile))
        if (e.kind == QLatin1String("recv") && e.type == type)
            found.append(e);
    return found;
}

inline QList<quint32> receivedTypes(const QString &recordFile, qint64 pid = 0)
{
    QList<quint32> types;
    for (const HostEvent &e : hostEvents(recordFile))
        if (e.kind == QLatin1String("recv") && (pid == 0 || e.pid == pid))
            types.append(e.type);
    return types;
}

// The host process the proxy runs now (the proxy's running QProcess child).
inline QProcess *runningHost(VstHostProxy &proxy)
{
    for (QProcess *process : proxy.findChildren<QProcess *>())
        if (process->state() == QProcess::Running)
            return process;
    return nullptr;
}

// A command line for the fake host, written to its standard input.
inline bool tellHost(VstHostProxy &proxy, const QByteArray &line)
{
    QProcess *host = runningHost(proxy);
    if (!host)
        return false;
    host->write(line + '\n');
    return host->waitForBytesWritten(1000) || host->bytesToWrite() == 0;
}

inline QByteArray hostSend(quint32 type, const QByteArray &payload = QByteArray())
{
    return "send " + QByteArray::number(type) + ' ' + payload.toBase64();
}
