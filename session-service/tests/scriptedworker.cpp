/*
 * Stands in for the real worker by logging calls and emitting fixed signals. A detached thread
 * turns each line of standard input into a queued call of perform, which emits the matching signal
 * with made-up data. Calls from the program go the other way, through record, into the log file
 * that a test reads.
 */
#include "scriptedworker.h"

#include <QCoreApplication>
#include <QThread>

#include <iostream>
#include <string>
#include <thread>

ScriptedWorker::ScriptedWorker()
{
    // Commands arrive on standard input, read by a thread of their own.
    std::thread([this] {
        for (std::string line; std::getline(std::cin, line);)
            QMetaObject::invokeMethod(this, "perform", Qt::QueuedConnection, Q_ARG(QString, QString::fromStdString(line)));
    }).detach();
}

bool ScriptedWorker::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    record(QStringLiteral("setProcessEndpoint %1 %2 %3").arg(processId).arg(deviceName).arg(isShow));
    return true;
}

bool ScriptedWorker::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    record(QStringLiteral("setProcessToDefaultEndpoint %1 %2 %3").arg(processId).arg(isOutput).arg(isShow));
    return true;
}

void ScriptedWorker::perform(const QString &command)
{
    if (command == QLatin1String("sessions")) {
        AudioSession active;
        active.sessionId = 11;
        active.sessionName = active.sessionAliasName = QStringLiteral("Player");
        active.curDeviceName = QStringLiteral("Playback 1/2");
        active.audioSessionState = 1;
        active.appIcon = QStringLiteral("data:image/png;base64,AA==");
        // The copy keeps the device and icon; only id, names and state differ.
        AudioSession inactive = active;
        inactive.sessionId = 12;
        inactive.sessionName = inactive.sessionAliasName = QStringLiteral("Quiet");
        inactive.audioSessionState = 0;
        emit sessionsListUpdated({active, inactive});
    } else if (command == QLatin1String("defaults")) {
        emit defaultAudioDevicesUpdated(QStringLiteral("In 1/2"), QStringLiteral("Speakers"));
    } else if (command == QLatin1String("state")) {
        emit sessionStateChanged();
    } else if (command == QLatin1String("initialized")) {
        emit initialized();
    } else if (command == QLatin1String("confirm")) {
        emit processEndpointConfirmed(11, QStringLiteral("Player"), QStringLiteral("Playback 3/4"),
                                      QStringLiteral("Playback 1/2"), true, false, true, true);
    }
}

void ScriptedWorker::record(const QString &line)
{
    // Shared by all instances, so lines from different threads cannot mix.
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    QFile file(qEnvironmentVariable("VELMORIX_SCRIPTED_WORKER_LOG"));
    if (!file.open(QIODevice::Append))
        return;
    // "worker" needs both: the call runs on this object's own thread, and that thread is not the
    // application's main one.
    const bool onWorkerThread = QThread::currentThread() == thread()
                                && QThread::currentThread() != QCoreApplication::instance()->thread();
    file.write((line + (onWorkerThread ? QStringLiteral(" thread=worker\n") : QStringLiteral(" thread=other\n"))).toUtf8());
}
