#include "daemonlink.h"

#include "ipcsocketclient.h"
#include "simulateddevice.h"

using namespace DeviceProtocol;

struct DaemonLink::Private
{
    explicit Private(DriverClientSink *sink)
        : socket([sink](const IpcEnvelope &envelope) { handle(sink, envelope); }, {})
    {
    }

    static void handle(DriverClientSink *sink, const IpcEnvelope &envelope)
    {
        switch (envelope.type) {
        case DriverPnpPush:
            sink->pnpChanged(decodeWord(envelope.payload) == 1);
            break;
        case DriverNotificationPush:
            sink->notificationsWaiting(decodeWord(envelope.payload));
            break;
        default:
            break;
        }
    }

    IpcSocketClient socket;
};

DaemonLink::DaemonLink(DriverClientSink *sink)
    : d(new Private(sink))
{
}

DaemonLink::~DaemonLink()
{
    delete d;
}

std::optional<DriverReply> DaemonLink::call(const DriverCall &call)
{
    // a lost connection, or VELMORIX_DEVICE pointing elsewhere now: connect again
    if (!d->socket.connect(defaultSocketPath()))
        return std::nullopt;
    const auto answer = d->socket.request(DriverCallMessage, encode(call), kReplyTimeoutMs);
    DriverReply reply;
    if (!answer || answer->type != DriverReplyMessage || !decode(answer->payload, &reply))
        return std::nullopt;
    return reply;
}
