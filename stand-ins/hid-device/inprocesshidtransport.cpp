/*
 * Links a host to the interface models on a HidBus by direct calls within one process. open()
 * finds a model by its path and wraps it in a link, which subscribes the listener to the model's
 * input reports and presence and hands writes to the model. The outcome of a write reaches the
 * done callback before write() returns, except for a stalled write, where done is not called at
 * all.
 */
#include "inprocesshidtransport.h"

#include "hidbus.h"
#include "hidinterfacemodel.h"

namespace {

class InProcessLink : public HidTransportLink
{
public:
    InProcessLink(std::shared_ptr<HidInterfaceModel> model, std::shared_ptr<HidLinkListener> listener)
        : m_model(std::move(model))
    {
        // The callbacks hold the listener by shared pointer and do not touch the link, so the
        // listener lives as long as the model keeps either callback.
        m_inputToken = m_model->subscribeInputReports(
            [listener](const QByteArray &report) { listener->inputReport(report); });
        m_presenceToken = m_model->addPresenceObserver([listener](bool plugged) {
            if (!plugged)
                listener->linkLost();
        });
    }

    ~InProcessLink() override
    {
        m_model->unsubscribeInputReports(m_inputToken);
        m_model->removePresenceObserver(m_presenceToken);
    }

    HidInterfaceInfo info() const override { return m_model->info(); }

    void write(const QByteArray &report, Deadline deadline, std::function<void(int)> done) override
    {
        // A deadline equal to the current time counts as passed: done gets 0 and the model does
        // not see the report.
        if (std::chrono::steady_clock::now() >= deadline) {
            done(0);
            return;
        }
        switch (m_model->writeOutputReport(report)) {
        case HidInterfaceModel::WriteOutcome::Accepted:
            done(int(report.size()));
            break;
        case HidInterfaceModel::WriteOutcome::Failed:
            done(-1);
            break;
        case HidInterfaceModel::WriteOutcome::Stalled:
            break; // never taken: the host's wait runs out
        }
    }

    QByteArray getInputReport() override { return m_model->getInputReport(); }
    bool setOutputReport(const QByteArray &report) override { return m_model->setOutputReport(report); }

private:
    std::shared_ptr<HidInterfaceModel> m_model;
    int m_inputToken = 0;
    int m_presenceToken = 0;
};

} // namespace

InProcessHidTransport::InProcessHidTransport(HidBus &bus)
    : m_bus(bus)
{
}

InProcessHidTransport::~InProcessHidTransport()
{
    // An empty handler only removes the observer, so the bus keeps no callback of this transport
    // after it is gone.
    setPresenceHandler({});
}

QList<HidInterfaceInfo> InProcessHidTransport::interfaces()
{
    return m_bus.presentInterfaces();
}

std::unique_ptr<HidTransportLink> InProcessHidTransport::open(const QString &path,
                                                              std::shared_ptr<HidLinkListener> listener)
{
    const auto model = m_bus.find(path);
    if (!model || !listener)
        return {};
    return std::make_unique<InProcessLink>(model, std::move(listener));
}

void InProcessHidTransport::setPresenceHandler(std::function<void(const HidInterfaceInfo &, bool)> handler)
{
    // The lock covers both removal and adding, so two callers at once cannot leave two observers
    // with only one token remembered. Token 0 means that none is registered.
    std::lock_guard lock(m_mutex);
    if (m_presenceToken) {
        m_bus.removePresenceObserver(m_presenceToken);
        m_presenceToken = 0;
    }
    if (handler)
        m_presenceToken = m_bus.addPresenceObserver(std::move(handler));
}
