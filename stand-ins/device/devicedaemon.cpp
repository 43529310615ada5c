#include "devicedaemon.h"

#include "deviceprotocol.h"
#include "devicecontrol.h"
#include "hideventlog.h"
#include "hidsession.h"
#include "ipcchannel.h"
#include "simulateddevice.h"
#include "tusbaudioapi.h"

#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>
#include <mutex>

using namespace DeviceProtocol;

// The call-channel tokens offered and not yet joined, with the connection that offered each.
struct ChannelOffers
{
    QHash<QByteArray, QPointer<QObject>> offers;
};

namespace {

// Where pushes from other threads go: the connection while it lives, queued to its thread.
struct PushTarget
{
    std::mutex lock;
    IpcChannel *channel = nullptr;

    void post(const IpcEnvelope &envelope)
    {
        std::lock_guard guard(lock);
        if (channel)
            QMetaObject::invokeMethod(channel, [channel = channel, envelope] { channel->send(envelope); },
                                      Qt::QueuedConnection);
    }
};

// One connection: a driver client of the device and a HID host, which also takes control
// commands; or, once joined, the call channel of another connection.
class Connection : public QObject, public DriverClientSink
{
public:
    Connection(SimulatedDevice *device, QLocalSocket *socket, std::shared_ptr<ChannelOffers> offers, QObject *parent)
        : QObject(parent)
        , m_device(device)
        , m_socket(socket)
        , m_channel(new IpcChannel(socket, this))
        , m_pushTarget(std::make_shared<PushTarget>())
        , m_offers(std::move(offers))
    {
        socket->setParent(this);
        m_pushTarget->channel = m_channel;
        m_client = device->attachClient(this);
        const auto target = m_pushTarget;
        m_hid = std::make_unique<HidSession>(
            device->hidBus(), [this](const IpcEnvelope &envelope) { m_channel->send(envelope); },
            [target](const IpcEnvelope &envelope) { target->post(envelope); },
            [log = device->hidLog()](quint16 vendorId, quint16 productId, const QString &kind, const QByteArray &bytes) {
                log->add(vendorId, productId, kind, bytes);
                // a refused write is what a test that misses a frame needs to know
                if (kind != QLatin1String("list"))
                    fprintf(stderr, "velmorix-device: %04x:%04x %s\n", vendorId, productId, qPrintable(kind));
            });
        connect(m_channel, &IpcChannel::messageReceived, this, &Connection::onMessage);
        connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    }

    ~Connection() override
    {
        {
            std::lock_guard guard(m_pushTarget->lock);
            m_pushTarget->channel = nullptr;
        }
        m_hid.reset();
        m_offers->offers.removeIf([this](const auto &offer) { return offer.value() == this; });
        if (!m_joined) // a channel's own client went when it joined
            m_device->detachClient(m_client);
    }

    // a push can come from a command of another connection; this one may be closing
    void pnpChanged(bool arrived) override { m_pushTarget->post({DriverPnpPush, 0, encodeWord(arrived ? 1 : 2)}); }
    void notificationsWaiting(quint32 handle) override
    {
        m_pushTarget->post({DriverNotificationPush, 0, encodeWord(handle)});
    }

private:
    void onMessage(const IpcEnvelope &envelope)
    {
        switch (envelope.type) {
        case DriverCallMessage: {
            if (m_joined && !m_owner) {
                m_socket->abort(); // the connection this channel served is gone
                return;
            }
            DriverCall call;
            DriverReply reply;
            if (decode(envelope.payload, &call))
                reply = m_device->driverCall(m_joined ? m_owner->m_client : m_client, call);
            else
                reply.status = TSTATUS_INVALID_PARAMETER;
            m_channel->send({DriverReplyMessage, envelope.requestId, encode(reply)});
            break;
        }
        case DriverChannelOffer:
            if (m_joined || envelope.payload.size() != kChannelTokenBytes)
                return;
            m_offers->offers.insert(envelope.payload, this);
            m_channel->send({DriverChannelAccepted, envelope.requestId, {}});
            break;
        case DriverChannelJoin:
            join(envelope.payload);
            break;
        case ControlCommand: {
            QStringList arguments;
            decodeControlCommand(envelope.payload, &arguments);
            const DeviceControl::Result result = DeviceControl::execute(*m_device, arguments);
            m_channel->send({ControlResult, envelope.requestId, encodeControlResult(result.ok, result.text)});
            break;
        }
        default:
            if (HidSession::isHidMessage(envelope.type))
                m_hid->handle(envelope);
            break;
        }
    }

    // Calls from here on are the offering connection's; this one's own client goes.
    void join(const QByteArray &token)
    {
        // only connections offer tokens
        const QPointer<Connection> owner = static_cast<Connection *>(m_joined ? nullptr : m_offers->offers.take(token).data());
        if (!owner || owner == this || owner->m_joined) {
            m_socket->abort();
            return;
        }
        m_device->detachClient(m_client);
        m_joined = true;
        m_owner = owner;
        connect(owner, &QObject::destroyed, m_socket, &QLocalSocket::abort);
    }

    SimulatedDevice *m_device;
    QLocalSocket *m_socket;
    IpcChannel *m_channel;
    std::shared_ptr<PushTarget> m_pushTarget;
    std::unique_ptr<HidSession> m_hid;
    std::shared_ptr<ChannelOffers> m_offers; // shared: the daemon's members go before its children
    int m_client = 0;
    bool m_joined = false;
    QPointer<Connection> m_owner; // set while joined
};

} // namespace

DeviceDaemon::DeviceDaemon(SimulatedDevice *device, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_server(new QLocalServer(this))
    , m_offers(std::make_shared<ChannelOffers>())
{
    connect(m_server, &QLocalServer::newConnection, this, &DeviceDaemon::onNewConnection);
}

DeviceDaemon::~DeviceDaemon() = default;

bool DeviceDaemon::listen(const QString &socketPath)
{
    QLocalServer::removeServer(socketPath);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    return m_server->listen(socketPath);
}

QString DeviceDaemon::errorString() const
{
    return m_server->errorString();
}

void DeviceDaemon::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        new Connection(m_device, socket, m_offers, this);
}
