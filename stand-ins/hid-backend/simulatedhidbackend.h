#pragma once

#include "hidbackend.h"

class HidTransport;

// HID interfaces of the simulated device, reached through a HidTransport (in-process, or the
// device daemon; HidTransport::create() chooses).
// It answers as Windows would: notification paths in upper case, input reports buffered per
// open handle until read.
class SimulatedHidBackend : public Parlox::HidBackend
{
public:
    SimulatedHidBackend();
    explicit SimulatedHidBackend(std::unique_ptr<HidTransport> transport);
    ~SimulatedHidBackend() override;

    QList<Parlox::HidBackendDeviceInfo> enumerate(QString *error) override;
    std::unique_ptr<Parlox::HidBackendDevice> open(const QString &path, QString *error) override;
    void setPresenceHandler(std::function<void(const QString &path, bool removed)> handler) override;

private:
    std::unique_ptr<HidTransport> m_transport;
};
