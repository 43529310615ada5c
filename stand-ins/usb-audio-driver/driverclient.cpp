/*
 * Sends each driver call to a device and passes that device's pushes on to the registered window
 * and events. A call first looks for an in-process device; without one it goes through a daemon
 * link created on first need. The client is attached to one in-process device at a time, tracked
 * by serial number. One mutex guards the attachment, the link pointer and the push targets; it is
 * released before the call goes out, so a push can take it while a call waits.
 */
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
    // the in-process device we are attached to (0: none) and the client id it gave us
    quint64 deviceSerial = 0;
    // Only meaningful while deviceSerial is not 0.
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
    SimulatedDevice::detachSinkEverywhere(this);
    // Must go before d is deleted, since pushes from that thread lock d->lock and read the
    // targets.
    d->daemon.reset(); // stops the reader thread
    delete d;
}

std::optional<DriverReply> DriverClient::call(const DriverCall &call)
{
    if (SimulatedDevice *device = SimulatedDevice::inProcessDevice()) {
        int client = 0;
        {
            std::lock_guard guard(d->lock);
            // attached to one device at a time, so only that one pushes to us
            if (device->serial() != d->deviceSerial) {
                SimulatedDevice::detachSinkEverywhere(this);
                d->inProcessClient = device->attachClient(this);
                d->deviceSerial = device->serial();
            }
            client = d->inProcessClient;
        }
        return device->driverCall(client, call);
    }
    DaemonLink *link = nullptr;
    {
        std::lock_guard guard(d->lock);
        // Zeroing the serial makes a later return to the same in-process device attach again.
        if (d->deviceSerial != 0) {
            SimulatedDevice::detachSinkEverywhere(this);
            d->deviceSerial = 0;
        }
        if (!d->daemon)
            d->daemon = std::make_unique<DaemonLink>(this);
        // The link is kept until the destructor, so this pointer stays valid after the guard is
        // released.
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
    // Event and window are independent targets: either may be null, and both are served when both
    // are set.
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
