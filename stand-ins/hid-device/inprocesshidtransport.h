#pragma once

#include "hidtransport.h"

#include <mutex>

class HidBus;

// The transport for tests and single processes: calls the models on a HidBus directly.
class InProcessHidTransport : public HidTransport
{
public:
    explicit InProcessHidTransport(HidBus &bus);
    ~InProcessHidTransport() override;

    QList<HidInterfaceInfo> interfaces() override;
    std::unique_ptr<HidTransportLink> open(const QString &path,
                                           std::shared_ptr<HidLinkListener> listener) override;
    void setPresenceHandler(std::function<void(const HidInterfaceInfo &, bool removed)> handler) override;

private:
    HidBus &m_bus;
    std::mutex m_mutex;
    int m_presenceToken = 0;
};
