#include "devicedaemon.h"

#include "deviceprotocol.h"
#include "devicecontrol.h"
#include "ipcchannel.h"
#include "simulateddevice.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

using namespace DeviceProtocol;

namespace {

// One connection: a driver client of the device, which also takes control commands.
class Connection : public QObject, public DriverClientSink
{
public:
    Connection(SimulatedDevice *device, QLocalSocket *socket, QObject *parent)
        : QObject(parent)
        , m_device(device)
        , m_socket(socket)
        , m_channel(new IpcChannel(socket, this))
    {
        socket->setParent(this);
        m_client = device->attachClient(this);
        connect(m_channel, &IpcChannel::messageReceived, this, &Connection::onMessage);
        connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    }

    ~Connection() override { m_device->detachClient(m_client); }

    void pnpChanged(bool arrived) override { push(DriverPnpPush, arrived ? 1 : 2); }
    void notificationsWaiting(quint32 handle) override { push(DriverNotificationPush, handle); }

private:
    void push(quint32 type, quint32 word)
    {
        // a push can come from a command of another connection; this one may be closing
        QMetaObject::invokeMethod(this, [this, type, word] { m_channel->send({type, 0, encodeWord(word)}); },
                                  Qt::QueuedConnection);
    }

    void onMessage(const IpcEnvelope &envelope)
    {
        switch (envelope.type) {
        case DriverCallMessage: {
            DriverCall call;
            DriverReply reply;
            if (decode(envelope.payload, &call))
                reply = m_device->driverCall(m_client, call);
            else
                reply.status = 0xEE000005u; // TSTATUS_INVALID_PARAMETER
            m_channel->send({DriverReplyMessage, envelope.requestId, encode(reply)});
            break;
        }
        case ControlCommand: {
            QStringList arguments;
            QDataStream in(envelope.payload);
            in.setVersion(QDataStream::Qt_6_0);
            in >> arguments;
            const DeviceControl::Result result = DeviceControl::execute(*m_device, arguments);
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << result.ok << result.text;
            m_channel->send({ControlResult, envelope.requestId, payload});
            break;
        }
        default:
            break; // other sides (HID) are not served yet
        }
    }

    SimulatedDevice *m_device;
    QLocalSocket *m_socket;
    IpcChannel *m_channel;
    int m_client = 0;
};

} // namespace

DeviceDaemon::DeviceDaemon(SimulatedDevice *device, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_server(new QLocalServer(this))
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
        new Connection(m_device, socket, this);
}
