#include "driverclient.h"

#include "daemonlink.h"
#include "hiddenmessagewindow.h"
#include "waitableevent.h"

#include <map>
#include <mutex>

using namespace DeviceProtocol;

namespace {

constexpr quintptr kPnpArrival = 1;
constexpr quintptr kPnpRemoval = 2;

} // namespace

struct DriverClient::Private
{
    std::mutex lock;
    // in-process device: the client id it gave us, valid for one setting of the device
    quint64 inProcessGeneration = 0;
    int inProcessClient = 0;
    std::unique_ptr<DaemonLink> daemon;

    HiddenMessageWindow *pnpWindow = nullptr;
    quint32 pnpMessage = 0;
    WaitableEvent *arrivalEvent = nullptr;
    WaitableEvent *removalEvent = nullptr;
    std::map<quint32, WaitableEvent *> notificationEvents;
};

DriverClient &DriverClient::instance()
{
    static DriverClient client;
    return client;
}

DriverClient::DriverClient()
    : d(new Private)
{
}

DriverClient::~DriverClient()
{
    // nothing may push into this library once it is gone
    SimulatedDevice *device = SimulatedDevice::inProcessDevice();
    if (device && d->inProcessGeneration == SimulatedDevice::inProcessGeneration())
        device->detachClient(d->inProcessClient);
    d->daemon.reset(); // stops the reader thread
    delete d;
}

std::optional<DriverReply> DriverClient::call(const DriverCall &call)
{
    if (SimulatedDevice *device = SimulatedDevice::inProcessDevice()) {
        int client = 0;
        {
            std::lock_guard guard(d->lock);
            const quint64 generation = SimulatedDevice::inProcessGeneration();
            if (generation != d->inProcessGeneration) {
                d->inProcessGeneration = generation;
                d->inProcessClient = device->attachClient(this);
            }
            client = d->inProcessClient;
        }
        return device->driverCall(client, call);
    }
    DaemonLink *link = nullptr;
    {
        std::lock_guard guard(d->lock);
        if (!d->daemon)
            d->daemon = std::make_unique<DaemonLink>(this);
        link = d->daemon.get();
    }
    return link->call(call);
}

void DriverClient::setPnpTarget(HiddenMessageWindow *window, quint32 message, WaitableEvent *arrival, WaitableEvent *removal)
{
    std::lock_guard guard(d->lock);
    d->pnpWindow = window;
    d->pnpMessage = message;
    d->arrivalEvent = arrival;
    d->removalEvent = removal;
}

void DriverClient::clearPnpTarget()
{
    setPnpTarget(nullptr, 0, nullptr, nullptr);
}

void DriverClient::setNotificationEvent(quint32 handle, WaitableEvent *event)
{
    std::lock_guard guard(d->lock);
    if (event)
        d->notificationEvents[handle] = event;
    else
        d->notificationEvents.erase(handle);
}

void DriverClient::pnpChanged(bool arrived)
{
    std::lock_guard guard(d->lock);
    if (WaitableEvent *event = arrived ? d->arrivalEvent : d->removalEvent)
        event->set();
    if (d->pnpWindow)
        d->pnpWindow->post(d->pnpMessage, arrived ? kPnpArrival : kPnpRemoval, 0);
}

void DriverClient::notificationsWaiting(quint32 handle)
{
    std::lock_guard guard(d->lock);
    const auto it = d->notificationEvents.find(handle);
    if (it != d->notificationEvents.end())
        it->second->set();
}
