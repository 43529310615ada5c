#pragma once

#include "audiosessionprotocol.h"

#include <QFile>
#include <QMutex>
#include <QObject>

// The worker's interface, scripted for tests of the program around it: every invocation is
// written as one line to the file named by VELMORIX_SCRIPTED_WORKER_LOG ("<name> <arguments>
// thread=worker|other"), and each line on the program's standard input makes it emit a signal
// ("sessions", "defaults", "state", "initialized", "confirm").
class ScriptedWorker : public QObject
{
    Q_OBJECT
public:
    ScriptedWorker();

signals:
    void sessionsListUpdated(QList<AudioSession> sessions);
    void defaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void initialized();
    void sessionStateChanged();
    void processEndpointConfirmed(qulonglong processId, QString sessionName, QString targetDeviceName,
                                  QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);

public slots:
    void refreshSessionsList() { record(QStringLiteral("refreshSessionsList")); }
    void forceRefreshSessionsList() { record(QStringLiteral("forceRefreshSessionsList")); }

public:
    Q_INVOKABLE void initialize() { record(QStringLiteral("initialize")); }
    Q_INVOKABLE bool setProcessEndpoint(ulong processId, QString deviceName, bool isShow = false);
    Q_INVOKABLE bool setProcessToDefaultEndpoint(ulong processId, bool isOutput = true, bool isShow = false);
    Q_INVOKABLE void cleanup() { record(QStringLiteral("cleanup")); }
    Q_INVOKABLE void onShutdown() { record(QStringLiteral("onShutdown")); }
    Q_INVOKABLE void perform(const QString &command);

private:
    void record(const QString &line);
};
