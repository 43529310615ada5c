#pragma once

#include <QObject>

namespace Parlox {

// Stands in for the hidden notification window: it lives on the thread that registered, and
// arrivals and removals reported by the back end on any thread are queued to it, so the
// registered callback runs on that thread's event loop.
class HidDeviceNotifier : public QObject
{
    Q_OBJECT
public:
    using Delivery = void (*)(const QByteArray &path, bool removed);

    explicit HidDeviceNotifier(Delivery delivery);

    // any thread; the object must be alive (the caller holds the registration lock). The path
    // is delivered as the broadcast names it, whichever back end reported it.
    void post(const QString &path, bool removed);

private:
    Delivery m_delivery;
};

} // namespace Parlox
