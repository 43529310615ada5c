/*
 * Turns the messages between the session service and its client into data-stream payloads and
 * back. An encoder and its decoder share no description of the layout: they agree only by naming
 * the same fields in the same order, so a change to one must be made in the other. Lists are
 * nested, a count followed by one byte array per record, so a decoder that reads too little or too
 * much of a record cannot shift the records after it. No state is kept between calls.
 */
#include "audiosessionprotocol.h"

#include <QDataStream>
#include <QIODevice>

namespace AudioSessionProtocol {
namespace {

// Streams of the protocol's version over a payload.
struct Writer : QDataStream
{
    // The version fixes how strings and byte arrays are laid out, so both ends agree even when
    // they run on different Qt 6 releases. Reader must name the same version.
    explicit Writer(QByteArray *bytes) : QDataStream(bytes, QIODevice::WriteOnly) { setVersion(Qt_6_0); }
};
struct Reader : QDataStream
{
    explicit Reader(const QByteArray &bytes) : QDataStream(bytes) { setVersion(Qt_6_0); }
};

// A null string reads as an empty one.
QString readString(QDataStream &stream)
{
    QString text;
    stream >> text;
    // The stream keeps null apart from empty, and a read past the payload's end leaves a null
    // string too; both come out as a non-null empty string.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Each record is a byte array inside the payload. The count is not trusted: reading stops
// where the payload ends, so a corrupt count yields only the records present.
template<typename Record, typename Decode>
QList<Record> decodeRecords(const QByteArray &payload, Decode decode)
{
    // An empty payload gives an empty list: the count reads as 0.
    Reader stream(payload);
    quint32 count = 0;
    stream >> count;
    // every record takes at least its 4-byte length
    const qint64 fitting = qMax<qint64>((payload.size() - stream.device()->pos()) / 4, 0);
    QList<Record> list;
    // Reserving for the bare count would let a corrupt number ask for a huge allocation. With a
    // count of 1000000 in a 16-byte payload, 4 bytes are the count and (16 - 4) / 4 = 3, so room
    // is made for 3 records at most.
    list.reserve(qMin<qint64>(count, fitting));
    for (quint32 i = 0; i < count && !stream.atEnd(); ++i) {
        QByteArray bytes;
        stream >> bytes;
        if (stream.status() != QDataStream::Ok)
            break; // a record cut short is no record
        list.append(decode(bytes));
    }
    return list;
}

// Counterpart of decodeRecords. An empty list still gives 4 bytes, the count 0, and not an empty
// payload.
template<typename Record, typename Encode>
QByteArray encodeRecords(const QList<Record> &list, Encode encode)
{
    QByteArray payload;
    Writer stream(&payload);
    stream << quint32(list.size());
    for (const Record &record : list)
        stream << encode(record);
    return payload;
}

// The same field order as decodeIcon: device name, then icon.
QByteArray encodeIcon(const ActiveSessionIconInfo &icon)
{
    QByteArray bytes;
    Writer stream(&bytes);
    stream << icon.curDeviceName << icon.appIcon;
    return bytes;
}

ActiveSessionIconInfo decodeIcon(const QByteArray &bytes)
{
    Reader stream(bytes);
    ActiveSessionIconInfo icon;
    icon.curDeviceName = readString(stream);
    icon.appIcon = readString(stream);
    return icon;
}

} // namespace

// Builds the envelope only; nothing is sent. Replies can be matched to a request only if the
// caller passes its id on.
IpcEnvelope message(MessageType type, quint64 requestId, const QByteArray &payload)
{
    IpcEnvelope envelope;
    envelope.type = type;
    envelope.requestId = requestId;
    envelope.payload = payload;
    return envelope;
}

// The field order is the wire format. isPending and firstIconChannelName are left out, so they
// come back from decodeSession with their defaults.
QByteArray encodeSession(const AudioSession &session)
{
    QByteArray bytes;
    Writer stream(&bytes);
    stream << session.sessionId << session.sessionName << session.sessionAliasName << session.deviceName
           << session.curDeviceName << session.deviceType << session.isCheck << session.isFailed
           << session.audioSessionState << session.appIcon;
    return bytes;
}

AudioSession decodeSession(const QByteArray &bytes)
{
    Reader stream(bytes);
    AudioSession session;
    stream >> session.sessionId;
    session.sessionName = readString(stream);
    session.sessionAliasName = readString(stream);
    session.deviceName = readString(stream);
    session.curDeviceName = readString(stream);
    // The three flags take one byte each and the state four, so these must stay between
    // curDeviceName and appIcon exactly as encodeSession writes them.
    stream >> session.deviceType >> session.isCheck >> session.isFailed >> session.audioSessionState;
    session.appIcon = readString(stream);
    return session;
}

QByteArray encodeSessionsList(const QList<AudioSession> &sessions)
{
    return encodeRecords(sessions, encodeSession);
}

QList<AudioSession> decodeSessionsList(const QByteArray &payload)
{
    return decodeRecords<AudioSession>(payload, decodeSession);
}

QByteArray encodeActiveSessionIcons(const QList<ActiveSessionIconInfo> &icons)
{
    return encodeRecords(icons, encodeIcon);
}

QList<ActiveSessionIconInfo> decodeActiveSessionIcons(const QByteArray &payload)
{
    return decodeRecords<ActiveSessionIconInfo>(payload, decodeIcon);
}

// Both messages are built from the same list in one go, so the icons match the sessions they are
// sent with. An empty list still gives two messages, each with a count of 0, which lets the
// receiver clear what it shows.
QList<IpcEnvelope> sessionsListMessages(const QList<AudioSession> &sessions)
{
    QList<ActiveSessionIconInfo> icons;
    for (const AudioSession &session : sessions) {
        // State 1 counts as active here. Sessions in states 1, 0, 1 give a list of three and two
        // icons, in the same order; two active sessions on one device give two entries.
        if (session.audioSessionState == 1)
            icons.append({session.curDeviceName, session.appIcon});
    }
    return {message(SessionsList, 0, encodeSessionsList(sessions)),
            message(ActiveSessionIcons, 0, encodeActiveSessionIcons(icons))};
}

QByteArray encodeSetProcessEndpoint(const SetProcessEndpointRequest &request)
{
    QByteArray payload;
    Writer stream(&payload);
    stream << request.processId << request.deviceName << request.isShow;
    return payload;
}

SetProcessEndpointRequest decodeSetProcessEndpoint(const QByteArray &payload)
{
    Reader stream(payload);
    SetProcessEndpointRequest request;
    stream >> request.processId;
    request.deviceName = readString(stream);
    stream >> request.isShow;
    return request;
}

// A fixed payload of 10 bytes: 8 for the process id and 1 for each flag.
QByteArray encodeSetProcessToDefaultEndpoint(const SetProcessToDefaultEndpointRequest &request)
{
    QByteArray payload;
    Writer stream(&payload);
    stream << request.processId << request.isOutput << request.isShow;
    return payload;
}

SetProcessToDefaultEndpointRequest decodeSetProcessToDefaultEndpoint(const QByteArray &payload)
{
    Reader stream(payload);
    SetProcessToDefaultEndpointRequest request;
    stream >> request.processId >> request.isOutput >> request.isShow;
    return request;
}

QByteArray encodeProcessEndpointConfirmed(const ProcessEndpointConfirmation &confirmation)
{
    QByteArray payload;
    Writer stream(&payload);
    stream << confirmation.processId << confirmation.sessionName << confirmation.targetDeviceName
           << confirmation.curDeviceName << confirmation.success << confirmation.toDefault << confirmation.hrOk
           << confirmation.isShow;
    return payload;
}

ProcessEndpointConfirmation decodeProcessEndpointConfirmed(const QByteArray &payload)
{
    Reader stream(payload);
    ProcessEndpointConfirmation confirmation;
    stream >> confirmation.processId;
    confirmation.sessionName = readString(stream);
    confirmation.targetDeviceName = readString(stream);
    confirmation.curDeviceName = readString(stream);
    stream >> confirmation.success >> confirmation.toDefault;
    // Set before the optional reads: a read past the end would store false in hrOk, so a payload
    // that stops after toDefault would look like a failure.
    confirmation.hrOk = true;
    confirmation.isShow = false;
    if (!stream.atEnd())
        stream >> confirmation.hrOk;
    if (!stream.atEnd())
        stream >> confirmation.isShow;
    return confirmation;
}

QByteArray encodeDefaultAudioDevices(const DefaultDevices &devices)
{
    QByteArray payload;
    Writer stream(&payload);
    stream << devices.defaultInputDevice << devices.defaultOutputDevice;
    return payload;
}

DefaultDevices decodeDefaultAudioDevices(const QByteArray &payload)
{
    Reader stream(payload);
    DefaultDevices devices;
    devices.defaultInputDevice = readString(stream);
    devices.defaultOutputDevice = readString(stream);
    return devices;
}

// To be called before such a signal is first queued. The names are spelled out so that the types
// can also be found by name.
void registerMetaTypes()
{
    qRegisterMetaType<AudioSession>("AudioSession");
    qRegisterMetaType<QList<AudioSession>>("QList<AudioSession>");
    qRegisterMetaType<ActiveSessionIconInfo>("AudioSessionProtocol::ActiveSessionIconInfo");
    qRegisterMetaType<QList<ActiveSessionIconInfo>>("QList<AudioSessionProtocol::ActiveSessionIconInfo>");
}

} // namespace AudioSessionProtocol
