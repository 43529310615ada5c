/*
 * Converts messages to payload bytes and back. fields() states once which members a type carries
 * and in what order; Writer and Reader give its & operator opposite directions, so encoding and
 * decoding follow the same layout. The type itself is not part of the payload, so decode must be
 * told it.
 */
#include "hidprotocol.h"

#include <QDataStream>
#include <QIODevice>

#include <time.h>

// found by the list operators of QDataStream through the argument's (global) namespace
static QDataStream &operator<<(QDataStream &out, const HidInterfaceInfo &info)
{
    // The stream holds no field names, so this order must match the reading operator below. The
    // qint32 casts fix the width on the wire.
    return out << info.path << info.vendorId << info.productId << qint32(info.interfaceNumber)
               << info.releaseNumber << info.usagePage << info.usage << info.serialNumber
               << info.manufacturer << info.product << qint32(info.inputReportLength)
               << qint32(info.outputReportLength);
}

static QDataStream &operator>>(QDataStream &in, HidInterfaceInfo &info)
{
    // Read through locals of the wire's width, then assigned to the struct's own members.
    qint32 interfaceNumber = -1, inputLength = 0, outputLength = 0;
    in >> info.path >> info.vendorId >> info.productId >> interfaceNumber >> info.releaseNumber
        >> info.usagePage >> info.usage >> info.serialNumber >> info.manufacturer >> info.product
        >> inputLength >> outputLength;
    info.interfaceNumber = interfaceNumber;
    info.inputReportLength = inputLength;
    info.outputReportLength = outputLength;
    return in;
}

namespace HidProtocol {

namespace {

// One description of every layout, used both ways.
template<typename Stream, typename M>
void fields(Stream &stream, MessageType type, M &m)
{
    // A new message type needs a case here; without one it would encode to nothing and decode to a
    // default message.
    switch (type) {
    case InterfaceList:
        stream & m.infos;
        break;
    case Open:
        stream & m.path;
        break;
    case Opened:
        // The & operator groups from the left, so the link comes first on the wire.
        stream & m.link & m.info;
        break;
    case Close:
    case GetInputReport:
    case LinkLostPush:
        stream & m.link;
        break;
    case Write:
        stream & m.link & m.report & m.deadline;
        break;
    case InputReportPush:
    case SetOutputReport:
        stream & m.link & m.report;
        break;
    case WriteDone:
        stream & m.result;
        break;
    case InputReport:
        stream & m.report;
        break;
    case OutputReportSet:
    case WatchPresence:
        stream & m.flag;
        break;
    case PresencePush:
        stream & m.info & m.flag;
        break;
    case ListInterfaces:
        break;
    }
}

struct Writer
{
    QDataStream &out;
    // Takes const references because encode passes a const Message, for which M is deduced as
    // const.
    template<typename T>
    Writer &operator&(const T &value)
    {
        out << value;
        return *this;
    }
};

struct Reader
{
    QDataStream &in;
    template<typename T>
    Reader &operator&(T &value)
    {
        in >> value;
        return *this;
    }
};

} // namespace

QByteArray encode(MessageType type, const Message &message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Must equal the version set in decode: QDataStream's layout of some types depends on it.
    out.setVersion(QDataStream::Qt_6_0);
    Writer writer{out};
    fields(writer, type, message);
    return bytes;
}

Message decode(MessageType type, const QByteArray &payload)
{
    // Members that the type does not carry keep their defaults.
    Message message;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    Reader reader{in};
    fields(reader, type, message);
    return message;
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace HidProtocol
