#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

// What travels between the simulated device and its users: the driver API's calls and
// replies, the device's pushes to a driver client, and control commands. In-process users
// hand these records to SimulatedDevice directly; over the daemon's socket each one is the
// payload of an envelope (see PROTOCOL.md beside this file).
namespace DeviceProtocol {

// Envelope types: the side in the high byte, the message kind in the low byte.
enum Side : quint32 { ControlSide = 0x000, DriverSide = 0x100, HidSide = 0x200 };
enum MessageType : quint32 {
    ControlCommand = ControlSide | 0x01, // QStringList arguments
    ControlResult = ControlSide | 0x02,  // bool ok, QString text
    DriverCallMessage = DriverSide | 0x01,
    DriverReplyMessage = DriverSide | 0x02,
    DriverPnpPush = DriverSide | 0x03,          // quint32 wParam: 1 arrival, 2 removal
    DriverNotificationPush = DriverSide | 0x04, // quint32 handle with notifications waiting
    // A driver client's second connection, for its calls alone (PROTOCOL.md, "Call channel")
    DriverChannelOffer = DriverSide | 0x05,    // the token, on the client's connection
    DriverChannelAccepted = DriverSide | 0x06, // empty, same requestId
    DriverChannelJoin = DriverSide | 0x07,     // the token, first on the new connection
};

// A call channel's token: random bytes of this length.
constexpr int kChannelTokenBytes = 16;

// The functions of the driver API; the numbers travel on the wire.
enum class DriverFunction : quint32 {
    GetApiVersion = 1,
    RegisterPnpNotification,
    UnregisterPnpNotification,
    EnumerateDevices,
    GetDeviceCount,
    OpenDeviceByIndex,
    CloseDevice,
    GetDeviceProperties,
    GetASIORelation,
    GetASIOInstanceAllowed,
    SetPreferredASIODevice,
    GetASIOInstanceInfo,
    SetASIOBufferPreferredSize,
    RegisterDeviceNotification,
    ReadDeviceNotification,
    GetSupportedSampleRates,
    GetCurrentSampleRate,
    SetSampleRate,
    GetDspProperty,
    SetDspProperty,
    ClassVendorRequestOut,
};

// "TUSBAUDIO_GetDspProperty" and back; an unknown name gives 0.
QString functionName(DriverFunction function);
DriverFunction functionByName(const QString &name);

// One call: scalar arguments in the order of the C function (pointers that the device must
// know about travel as 0/1), the input buffer, and the name of the call that was still in
// flight in the caller's process when this one started (empty when none).
struct DriverCall
{
    DriverFunction function = DriverFunction::GetApiVersion;
    QList<quint32> args;
    QByteArray data;
    QString overlappedWith;
};

// The result: the status (for GetApiVersion and GetDeviceCount the function's value itself),
// scalar outputs and the output buffer.
struct DriverReply
{
    quint32 status = 0;
    QList<quint32> values;
    QByteArray data;
};

QByteArray encode(const DriverCall &call);
QByteArray encode(const DriverReply &reply);
bool decode(const QByteArray &bytes, DriverCall *call);
bool decode(const QByteArray &bytes, DriverReply *reply);

// A control command's arguments, and its result: whether it was done and its output.
QByteArray encodeControlCommand(const QStringList &arguments);
bool decodeControlCommand(const QByteArray &bytes, QStringList *arguments);
QByteArray encodeControlResult(bool ok, const QString &text);
bool decodeControlResult(const QByteArray &bytes, bool *ok, QString *text);

// The DSP mixer's route word of one crosspoint (types are taken AND 3).
quint32 routeWord(quint32 inType, quint32 inId, quint32 outType, quint32 outId);
// Unsigned 32-bit words, little-endian, as DSP requests carry them.
QByteArray littleEndianWords(std::initializer_list<quint32> words);

QByteArray encodeWord(quint32 word);
quint32 decodeWord(const QByteArray &bytes);

// The daemon's socket: VELMORIX_DEVICE, else "velmorix-device" in the runtime folder.
QString defaultSocketPath();

} // namespace DeviceProtocol
