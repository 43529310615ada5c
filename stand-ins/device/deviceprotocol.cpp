/*
 * Turns driver calls, replies, control commands and single words into byte payloads and back. Each
 * encoder writes its fields through one shared helper, and its decoder reads the same fields in
 * the same order with the same stream version, so the two halves of a pair have to change
 * together. The bytes don't say which record they hold, so the receiver must already know which
 * decoder to use. The function name table and the socket path lookup stand beside them.
 */
#include "deviceprotocol.h"

#include <QDataStream>
#include <QDir>
#include <QIODevice>
#include <QtEndian>

#include <unistd.h>

namespace DeviceProtocol {

namespace {

// Fixes how strings, lists and byte arrays are laid out, so both ends agree even when they run
// different Qt 6 releases.
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

// Indexed by the DriverFunction number, which starts at 1, hence the null at 0. A new function
// needs its name at the same position as in the enum.
const char *const kFunctionNames[] = {
    nullptr,
    "TUSBAUDIO_GetApiVersion",
    "TUSBAUDIO_RegisterPnpNotification",
    "TUSBAUDIO_UnregisterPnpNotification",
    "TUSBAUDIO_EnumerateDevices",
    "TUSBAUDIO_GetDeviceCount",
    "TUSBAUDIO_OpenDeviceByIndex",
    "TUSBAUDIO_CloseDevice",
    "TUSBAUDIO_GetDeviceProperties",
    "TUSBAUDIO_GetASIORelation",
    "TUSBAUDIO_GetASIOInstanceAllowed",
    "TUSBAUDIO_SetPreferredASIODevice",
    "TUSBAUDIO_GetASIOInstanceInfo",
    "TUSBAUDIO_SetASIOBufferPreferredSize",
    "TUSBAUDIO_RegisterDeviceNotification",
    "TUSBAUDIO_ReadDeviceNotification",
    "TUSBAUDIO_GetSupportedSampleRates",
    "TUSBAUDIO_GetCurrentSampleRate",
    "TUSBAUDIO_SetSampleRate",
    "TUSBAUDIO_GetDspProperty",
    "TUSBAUDIO_SetDspProperty",
    "TUSBAUDIO_ClassVendorRequestOut",
};
constexpr quint32 kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];

template <typename Write>
QByteArray encodeWith(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    write(stream);
    return bytes;
}

} // namespace

QString functionName(DriverFunction function)
{
    const auto index = quint32(function);
    // Numbers outside 1..21 give an empty string, which injectFault() relies on to refuse an
    // unknown name.
    return index > 0 && index < kFunctionCount ? QString::fromLatin1(kFunctionNames[index]) : QString();
}

DriverFunction functionByName(const QString &name)
{
    for (quint32 i = 1; i < kFunctionCount; ++i) {
        if (name.compare(QLatin1String(kFunctionNames[i]), Qt::CaseInsensitive) == 0)
            return DriverFunction(i);
    }
    return DriverFunction(0);
}

QByteArray encode(const DriverCall &call)
{
    return encodeWith([&](QDataStream &s) { s << quint32(call.function) << call.args << call.data << call.overlappedWith; });
}

QByteArray encode(const DriverReply &reply)
{
    return encodeWith([&](QDataStream &s) { s << reply.status << reply.values << reply.data; });
}

bool decode(const QByteArray &bytes, DriverCall *call)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    quint32 function = 0;
    stream >> function >> call->args >> call->data >> call->overlappedWith;
    call->function = DriverFunction(function);
    // The range check keeps the number inside the name table. The call has been filled in by then
    // even when the answer is false, so a caller must not use it in that case.
    return stream.status() == QDataStream::Ok && function > 0 && function < kFunctionCount;
}

bool decode(const QByteArray &bytes, DriverReply *reply)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    stream >> reply->status >> reply->values >> reply->data;
    return stream.status() == QDataStream::Ok;
}

QByteArray encodeControlCommand(const QStringList &arguments)
{
    return encodeWith([&](QDataStream &s) { s << arguments; });
}

bool decodeControlCommand(const QByteArray &bytes, QStringList *arguments)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    stream >> *arguments;
    return stream.status() == QDataStream::Ok;
}

QByteArray encodeControlResult(bool ok, const QString &text)
{
    return encodeWith([&](QDataStream &s) { s << ok << text; });
}

bool decodeControlResult(const QByteArray &bytes, bool *ok, QString *text)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    stream >> *ok >> *text;
    return stream.status() == QDataStream::Ok;
}

quint32 routeWord(quint32 inType, quint32 inId, quint32 outType, quint32 outId)
{
    // One byte per field, input type lowest: input type 1, id 2 to output type 5, id 3 gives
    // 0x03010201, as 5 AND 3 is 1.
    return (inType & 3) | ((inId & 0xFF) << 8) | ((outType & 3) << 16) | ((outId & 0xFF) << 24);
}

QByteArray littleEndianWords(std::initializer_list<quint32> words)
{
    QByteArray bytes(qsizetype(words.size()) * 4, '\0');
    qsizetype at = 0;
    for (quint32 word : words) {
        qToLittleEndian(word, bytes.data() + at);
        at += 4;
    }
    return bytes;
}

QByteArray encodeWord(quint32 word)
{
    return encodeWith([&](QDataStream &s) { s << word; });
}

quint32 decodeWord(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    // A payload shorter than four bytes also gives 0, the same as a real zero.
    quint32 word = 0;
    stream >> word;
    return word;
}

QString defaultSocketPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORIX_DEVICE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The user id keeps the paths of two users apart in the shared temporary folder. The folder is
    // only named here, not created.
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/velmorix-%1").arg(::getuid());
    return folder + QStringLiteral("/velmorix-device");
}

} // namespace DeviceProtocol
