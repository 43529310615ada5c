#pragma once

#include "deviceprotocol.h"
#include "simulateddevice.h"

#include <optional>

class HiddenMessageWindow;
class WaitableEvent;

// The driver API library's side of the simulated device: sends each call to the device and
// turns the device's pushes into the caller's window messages and events.
//
// Which device answers is decided here, at every call: the in-process device when a test of
// this process has set one (SimulatedDevice::setInProcessDevice), otherwise the daemon at
// VELMORIX_DEVICE (default "velmorix-device" in the runtime folder).
class DriverClient : public DriverClientSink
{
public:
    static DriverClient &instance();

    // Empty when the device cannot be reached.
    std::optional<DeviceProtocol::DriverReply> call(const DeviceProtocol::DriverCall &call);

    void setPnpTarget(HiddenMessageWindow *window, quint32 message, WaitableEvent *arrival, WaitableEvent *removal);
    void clearPnpTarget();
    // A null event forgets the handle's event.
    void setNotificationEvent(quint32 handle, WaitableEvent *event);

    void pnpChanged(bool arrived) override;
    void notificationsWaiting(quint32 handle) override;

    DriverClient();
    ~DriverClient() override;

private:
    struct Private;
    Private *const d;
};
