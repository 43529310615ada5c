#pragma once

#include "ipcenvelope.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One application's audio session as the session service lists it and the routing views show
// it. The service fills every field it sends; isPending and firstIconChannelName are the
// client's own and never travel.
struct AudioSession
{
    quint64 sessionId = 0;
    QString sessionName;
    QString sessionAliasName;
    QString deviceName;
    QString curDeviceName;
    bool deviceType = false;
    bool isCheck = false;
    bool isFailed = false;
    bool isPending = false;
    qint32 audioSessionState = 0;
    QString appIcon;
    QString firstIconChannelName;

    bool operator==(const AudioSession &) const = default;
};

// The messages between the session service and its client. Payloads are data-stream records
// of version Qt_6_0; readers never check the stream's status, so missing fields read as 0,
// false or empty and extra bytes are ignored.
namespace AudioSessionProtocol {

enum MessageType : quint32 {
    Ping = 0,
    Pong = 1,
    Shutdown = 2,
    Initialize = 3,
    RefreshSessions = 4,
    SetProcessEndpoint = 5,
    SetProcessToDefaultEndpoint = 6,
    SessionsList = 7,
    SessionStateChanged = 8,
    Initialized = 9,
    Heartbeat = 10,
    HeartbeatAck = 11,
    ProcessEndpointConfirmed = 12,
    DefaultAudioDevices = 13,
    ActiveSessionIcons = 14,
};

struct ActiveSessionIconInfo
{
    QString curDeviceName;
    QString appIcon;
    bool operator==(const ActiveSessionIconInfo &) const = default;
};

struct SetProcessEndpointRequest
{
    quint64 processId = 0;
    QString deviceName;
    bool isShow = false;
    bool operator==(const SetProcessEndpointRequest &) const = default;
};

struct SetProcessToDefaultEndpointRequest
{
    quint64 processId = 0;
    bool isOutput = false;
    bool isShow = false;
    bool operator==(const SetProcessToDefaultEndpointRequest &) const = default;
};

struct ProcessEndpointConfirmation
{
    quint64 processId = 0;
    QString sessionName;
    QString targetDeviceName;
    QString curDeviceName;
    bool success = false;
    bool toDefault = false;
    bool hrOk = true;
    bool isShow = false;
    bool operator==(const ProcessEndpointConfirmation &) const = default;
};

struct DefaultDevices
{
    QString defaultInputDevice;
    QString defaultOutputDevice;
    bool operator==(const DefaultDevices &) const = default;
};

// A message; no payload is a null byte array.
IpcEnvelope message(MessageType type, quint64 requestId = 0, const QByteArray &payload = QByteArray());

QByteArray encodeSession(const AudioSession &session);
AudioSession decodeSession(const QByteArray &bytes);

// Messages 7 and 14: a count, then one byte array per record. A count larger than the records
// present yields only the records present.
QByteArray encodeSessionsList(const QList<AudioSession> &sessions);
QList<AudioSession> decodeSessionsList(const QByteArray &payload);
QByteArray encodeActiveSessionIcons(const QList<ActiveSessionIconInfo> &icons);
QList<ActiveSessionIconInfo> decodeActiveSessionIcons(const QByteArray &payload);
// Message 7 with the whole list, then message 14 with its active sessions, both with id 0.
QList<IpcEnvelope> sessionsListMessages(const QList<AudioSession> &sessions);

QByteArray encodeSetProcessEndpoint(const SetProcessEndpointRequest &request);
SetProcessEndpointRequest decodeSetProcessEndpoint(const QByteArray &payload);
QByteArray encodeSetProcessToDefaultEndpoint(const SetProcessToDefaultEndpointRequest &request);
SetProcessToDefaultEndpointRequest decodeSetProcessToDefaultEndpoint(const QByteArray &payload);
// hrOk and isShow are read only while bytes remain (true and false otherwise).
QByteArray encodeProcessEndpointConfirmed(const ProcessEndpointConfirmation &confirmation);
ProcessEndpointConfirmation decodeProcessEndpointConfirmed(const QByteArray &payload);
QByteArray encodeDefaultAudioDevices(const DefaultDevices &devices);
DefaultDevices decodeDefaultAudioDevices(const QByteArray &payload);

// The records' meta types, for queued signals that carry them.
void registerMetaTypes();

} // namespace AudioSessionProtocol

Q_DECLARE_METATYPE(AudioSession)
Q_DECLARE_METATYPE(AudioSessionProtocol::ActiveSessionIconInfo)
