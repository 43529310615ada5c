#pragma once

#include "audiosessionprotocol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class AudioSessionProxy;

// The routing feature's one object that QML sees ("sessionManager"): owns and starts the
// session service's client, keeps the newest session list and default output device for the
// session list models made later, remembers which channel each application was last ticked
// in, relays the service's news and forwards the models' commands. GUI thread only.
class AudioSessionManager : public QObject
{
    Q_OBJECT

public:
    // Later: the service's client is made and started by initialize(), called by the owner
    // (the application starts it once its window is on screen).
    enum class Start { Now, Later };

    explicit AudioSessionManager(QObject *parent = nullptr, Start start = Start::Now);
    ~AudioSessionManager() override;

    bool initialize();
    void shutdown();

    QList<AudioSession> sessions() const { return m_sessions; }
    QString defaultOutputDevice() const { return m_defaultOutputDevice; }
    bool setProcessEndpoint(ulong processId, QString deviceName, bool isShow);
    bool setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow);
    void setSessionSelection(QString sessionName, QString channelName);
    void refreshSessionsList();

    Q_INVOKABLE void closeAllSessionPopups(QString channelName = QString());
    Q_INVOKABLE void restartWithAdmin();
    Q_INVOKABLE bool isHostUsingAdminPrivileges() const;
    // the service was refused elevation and has not connected elevated since: a routing popup
    // built after the refusal shows the authorize area too
    Q_INVOKABLE bool isAdminPermissionDenied() const { return m_adminPermissionDenied; }

signals:
    void sessionsListUpdated(QList<AudioSession> sessions);
    void defaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void activeSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions);
    void sessionStateChanged();
    void processEndpointConfirmed(quint64 processId, QString sessionName, QString targetDeviceName,
                                  QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);
    void sessionSelectionChanged(QString sessionName, QString channelName);
    void closeAllSessionPopupsRequested(QString channelName);
    void adminPermissionDenied();
    void connectionStateChanged(bool connected);
    void sendMessage(QString type, QString message);

public slots:
    void onConnectDeviceChanged(QString deviceName);

private slots:
    void onSessionsListUpdated(QList<AudioSession> sessions);
    void onDefaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void onProxyInitialized();
    void onAdminPermissionDenied();
    void onConnectionStateChanged(bool connected);

private:
    QList<AudioSession> m_sessions;
    AudioSessionProxy *m_proxy = nullptr;
    bool m_initialized = false;
    bool m_adminPermissionDenied = false;
    QString m_defaultOutputDevice;
    QHash<QString, QString> m_sessionSelection; // sessionName -> channel it was last ticked in
};
