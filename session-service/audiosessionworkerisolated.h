#pragma once

#include "audiosessionprotocol.h"

#include <QObject>
#include <QString>

// The session service's worker: lives on its own thread; the server invokes it by name and
// turns its signals into messages.
class AudioSessionWorkerIsolated : public QObject
{
    Q_OBJECT
public:
    AudioSessionWorkerIsolated();
    ~AudioSessionWorkerIsolated() override;

signals:
    void sessionsListUpdated(QList<AudioSession> sessions);
    void defaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void initialized();
    void sessionStateChanged();
    void processEndpointConfirmed(qulonglong processId, QString sessionName, QString targetDeviceName,
                                  QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);

public slots:
    void refreshSessionsList();
    void forceRefreshSessionsList();

public:
    Q_INVOKABLE void initialize();
    Q_INVOKABLE bool setProcessEndpoint(ulong processId, QString deviceName, bool isShow = false);
    Q_INVOKABLE bool setProcessToDefaultEndpoint(ulong processId, bool isOutput = true, bool isShow = false);
    Q_INVOKABLE void cleanup();
    Q_INVOKABLE void onShutdown();
};
