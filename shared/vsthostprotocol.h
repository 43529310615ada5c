#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

// The messages between a plug-in host proxy of the main application (the client) and its
// PluginHostProcess (the server): the envelope types and their records. Every record is a
// QDataStream of version Qt_6_0 (big-endian) with nothing before or after it. Decoding never
// fails: a payload cut short reads its missing fields as 0, false or empty.
namespace VstHostProtocol {

enum VstHostMessageType : quint32 {
    Ping = 0,
    Pong = 1,
    Shutdown = 2,
    SetParentWindow = 3,
    Ready = 4,
    VstStateList = 5,
    LoadPlugin = 6,
    UnloadPlugin = 7,
    OpenEditor = 8,
    CloseEditor = 9,
    SetAudioDevices = 10,
    ResetToCleanState = 11,
    StartRecording = 12,
    StopRecording = 13,
    StartPlayback = 14,
    StopPlayback = 15,
    PluginUnloaded = 16,
    PluginState = 17,
    PluginError = 18,
    EditorSizeChanged = 19,
    CrashReport = 20,
    Heartbeat = 21,
    HeartbeatResponse = 22,
    RecordingState = 23,  // bool
    PlaybackState = 24,   // bool
    WaveformData = 25,    // QList<double>
    RecordDuration = 26,  // qint32, ms
    PlayDuration = 27,    // qint32, ms
    RecordProgress = 28,  // double, 0 to 1
    PlayProgress = 29,    // double, 0 to 1
};

// The plain values of types 23 to 29.
QByteArray encodeBool(bool value);
bool decodeBool(const QByteArray &payload);
QByteArray encodeInt32(qint32 value);
qint32 decodeInt32(const QByteArray &payload);
QByteArray encodeDouble(double value);
double decodeDouble(const QByteArray &payload);
QByteArray encodeDoubleList(const QList<double> &values);
// A count larger than the payload can hold reads as an empty list (nothing is reserved for it).
QList<double> decodeDoubleList(const QByteArray &payload);

} // namespace VstHostProtocol

// A plug-in: the main application's record followed by an editor size.
struct VstInfoPayload
{
    qint64 vstId = 0;
    QString vstName;
    QString vstFilePath;
    qint32 vstIndex = 0;
    qint32 vstState = 0; // 1 active, 0 closed or inactive, -1 failed
    bool vstView = false;
    qint32 width = 0;
    qint32 height = 0;

    QByteArray encode() const;
    static VstInfoPayload decode(const QByteArray &payload);
    bool operator==(const VstInfoPayload &) const = default;
};

struct ParentWindowPayload
{
    qint64 windowId = 0;
    QString vstFilePath;

    QByteArray encode() const;
    static ParentWindowPayload decode(const QByteArray &payload);
    bool operator==(const ParentWindowPayload &) const = default;
};

// The whole set of plug-ins to be active: path -> place in the chain.
struct VstStateListPayload
{
    quint64 seq = 0;
    QHash<QString, int> list;

    QByteArray encode() const;
    // A hash that cannot be read to its end reads as an empty list.
    static VstStateListPayload decode(const QByteArray &payload);
    bool operator==(const VstStateListPayload &) const = default;
};

struct AudioDevicesPayload
{
    QString inputDeviceName;
    QString outputDeviceName;
    qint32 channelStyle = 0;
    qint32 sampleRate = 0;
    qint32 bufferSize = 0;
    QString channelName;
    QString deviceType;

    QByteArray encode() const;
    static AudioDevicesPayload decode(const QByteArray &payload);
    bool operator==(const AudioDevicesPayload &) const = default;
};

// On the wire the plug-in travels as a byte array holding its own encoded record.
struct PluginErrorPayload
{
    VstInfoPayload info;
    QString message;

    QByteArray encode() const;
    static PluginErrorPayload decode(const QByteArray &payload);
    bool operator==(const PluginErrorPayload &) const = default;
};

struct CrashReportPayload
{
    QString pluginPath;
    QString error;
    QString detail;  // read, not used
    qint64 value = 0; // read, not used

    QByteArray encode() const;
    static CrashReportPayload decode(const QByteArray &payload);
    bool operator==(const CrashReportPayload &) const = default;
};
