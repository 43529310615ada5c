#include "hiddevicenotifier.h"

namespace Parlox {

HidDeviceNotifier::HidDeviceNotifier(Delivery delivery)
    : m_delivery(delivery)
{
}

void HidDeviceNotifier::post(const QString &path, bool removed)
{
    // the path in the local multibyte code page, at most 255 characters, as the broadcast gives it
    const QByteArray local = path.toLocal8Bit().left(255);
    QMetaObject::invokeMethod(
        this, [this, local, removed] { m_delivery(local, removed); }, Qt::QueuedConnection);
}

} // namespace Parlox
