/*
 * Converts the plain values and records of the plug-in host messages to byte arrays and back. Each
 * encode function hands a lambda of stream writes to encoded(), and each decode function hands one
 * of stream reads to decoded(), so both directions share one set of stream settings. No field
 * names or tags are written: the order and the types in the two lambdas are the wire format, and
 * the two must be changed together.
 */
#include "vsthostprotocol.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Both ends need this same value, because the bytes carry no version number. Without it the format
// would follow the Qt release each program was built with.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// Writes into a new array with the protocol's stream settings.
template<typename Write>
QByteArray encoded(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    write(stream);
    return bytes;
}

// Reads with the protocol's stream settings; fields past the end read as 0 or empty.
template<typename Read>
void decoded(const QByteArray &payload, Read read)
{
    // Bytes left over after the last read are ignored, and a failed read is not reported to the
    // caller. A lambda that has to notice one checks s.status() itself.
    QDataStream stream(payload);
    stream.setVersion(kStreamVersion);
    read(stream);
}

} // namespace

namespace VstHostProtocol {

QByteArray encodeBool(bool value)
{
    return encoded([&](QDataStream &s) { s << value; });
}

bool decodeBool(const QByteArray &payload)
{
    bool value = false;
    decoded(payload, [&](QDataStream &s) { s >> value; });
    return value;
}

QByteArray encodeInt32(qint32 value)
{
    return encoded([&](QDataStream &s) { s << value; });
}

qint32 decodeInt32(const QByteArray &payload)
{
    qint32 value = 0;
    decoded(payload, [&](QDataStream &s) { s >> value; });
    return value;
}

QByteArray encodeDouble(double value)
{
    return encoded([&](QDataStream &s) { s << value; });
}

double decodeDouble(const QByteArray &payload)
{
    double value = 0.0;
    decoded(payload, [&](QDataStream &s) { s >> value; });
    return value;
}

QByteArray encodeDoubleList(const QList<double> &values)
{
    // The stream writes a 32-bit count and then eight bytes a value, so three values take 4 + 24 =
    // 28 bytes.
    return encoded([&](QDataStream &s) { s << values; });
}

QList<double> decodeDoubleList(const QByteArray &payload)
{
    // Qt reserves the count it reads before the elements: check the count against what the
    // payload holds first, so that a forged count cannot ask for gigabytes.
    QList<double> values;
    decoded(payload, [&](QDataStream &s) {
        quint32 count = 0;
        s >> count;
        // The product is taken in 64 bits, where the largest count cannot overflow. A count of 3
        // needs 24 bytes after it; with 16 left the list stays empty.
        if (s.status() != QDataStream::Ok || qint64(count) * qint64(sizeof(double)) > s.device()->bytesAvailable())
            return;
        values.reserve(qsizetype(count));
        for (quint32 i = 0; i < count; ++i) {
            double value = 0.0;
            s >> value;
            values.append(value);
        }
    });
    return values;
}

} // namespace VstHostProtocol

QByteArray VstInfoPayload::encode() const
{
    return encoded([&](QDataStream &s) { s << vstId << vstName << vstFilePath << vstIndex << vstState << vstView << width << height; });
}

VstInfoPayload VstInfoPayload::decode(const QByteArray &payload)
{
    VstInfoPayload info;
    decoded(payload, [&](QDataStream &s) {
        s >> info.vstId >> info.vstName >> info.vstFilePath >> info.vstIndex >> info.vstState >> info.vstView >> info.width
            >> info.height;
    });
    return info;
}

QByteArray ParentWindowPayload::encode() const
{
    return encoded([&](QDataStream &s) { s << windowId << vstFilePath; });
}

ParentWindowPayload ParentWindowPayload::decode(const QByteArray &payload)
{
    ParentWindowPayload window;
    decoded(payload, [&](QDataStream &s) { s >> window.windowId >> window.vstFilePath; });
    return window;
}

QByteArray VstStateListPayload::encode() const
{
    return encoded([&](QDataStream &s) { s << seq << list; });
}

VstStateListPayload VstStateListPayload::decode(const QByteArray &payload)
{
    VstStateListPayload states;
    decoded(payload, [&](QDataStream &s) {
        s >> states.seq;
        if (s.status() != QDataStream::Ok) {
            // With the number incomplete there is nothing to read a list from, so the result is
            // that of an empty payload.
            states.seq = 0;
            return;
        }
        s >> states.list; // Qt empties a hash it cannot read to its end
        // A part of the list would look like a complete set with fewer plug-ins. The sequence
        // number that was read is kept.
        if (s.status() != QDataStream::Ok)
            states.list.clear();
    });
    return states;
}

QByteArray AudioDevicesPayload::encode() const
{
    // Swapping two neighbours of one type, such as the sample rate and the buffer size, would
    // still decode without an error but exchange their values.
    return encoded([&](QDataStream &s) {
        s << inputDeviceName << outputDeviceName << channelStyle << sampleRate << bufferSize << channelName << deviceType;
    });
}

AudioDevicesPayload AudioDevicesPayload::decode(const QByteArray &payload)
{
    AudioDevicesPayload devices;
    decoded(payload, [&](QDataStream &s) {
        s >> devices.inputDeviceName >> devices.outputDeviceName >> devices.channelStyle >> devices.sampleRate
            >> devices.bufferSize >> devices.channelName >> devices.deviceType;
    });
    return devices;
}

QByteArray PluginErrorPayload::encode() const
{
    // Nesting gives the plug-in record a length of its own, so fields added at its end do not
    // shift where the message starts.
    return encoded([&](QDataStream &s) { s << info.encode() << message; });
}

PluginErrorPayload PluginErrorPayload::decode(const QByteArray &payload)
{
    PluginErrorPayload error;
    decoded(payload, [&](QDataStream &s) {
        QByteArray nested;
        s >> nested >> error.message;
        // A nested array that was cut off is empty here, which decodes to a record of default
        // values.
        error.info = VstInfoPayload::decode(nested);
    });
    return error;
}

QByteArray CrashReportPayload::encode() const
{
    return encoded([&](QDataStream &s) { s << pluginPath << error << detail << value; });
}

CrashReportPayload CrashReportPayload::decode(const QByteArray &payload)
{
    CrashReportPayload report;
    decoded(payload, [&](QDataStream &s) { s >> report.pluginPath >> report.error >> report.detail >> report.value; });
    return report;
}
