#include "hiddevicenotifier.h"

namespace Parlox {

namespace {

// Device-change broadcasts name the interface in upper case, all but its class GUID.
QString broadcastPath(const QString &path)
{
    const int guidAt = int(path.lastIndexOf(QLatin1Char('#')));
    return guidAt < 0 ? path.toUpper() : path.left(guidAt).toUpper() + path.mid(guidAt);
}

} // namespace

HidDeviceNotifier::HidDeviceNotifier(Delivery delivery)
    : m_delivery(delivery)
{
}

void HidDeviceNotifier::post(const QString &path, bool removed)
{
    // the path in the local multibyte code page, at most 255 characters, as the broadcast gives it
    const QByteArray local = broadcastPath(path).toLocal8Bit().left(255);
    QMetaObject::invokeMethod(
        this, [this, local, removed] { m_delivery(local, removed); }, Qt::QueuedConnection);
}

} // namespace Parlox
