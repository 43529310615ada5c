#pragma once

#include <QObject>

#include <memory>

class QLocalServer;
class SimulatedDevice;
struct ChannelOffers;

// Serves one simulated device on a local socket (PROTOCOL.md): driver clients, each with its
// own handles and registrations, HID hosts with the interfaces they opened, and control commands.
class DeviceDaemon : public QObject
{
    Q_OBJECT
public:
    explicit DeviceDaemon(SimulatedDevice *device, QObject *parent = nullptr);
    ~DeviceDaemon() override;

    // Removes a stale socket file first; false when the path cannot be listened on.
    bool listen(const QString &socketPath);
    QString errorString() const;

private:
    void onNewConnection();

    SimulatedDevice *m_device;
    QLocalServer *m_server;
    std::shared_ptr<ChannelOffers> m_offers;
};
