/*
 * Chooses the process's reachability source at every call, a test's fake first, then the
 * no-backend flag, then one wrapper around Qt's backend that passes its change signal on.
 */
#include "networkreachability.h"

namespace {

NetworkReachability *g_fake = nullptr;
bool g_noBackend = false;

// Qt's network information, wrapped.
class QtNetworkReachability : public NetworkReachability
{
public:
    explicit QtNetworkReachability(QNetworkInformation *information)
        : m_information(information)
    {
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                &NetworkReachability::reachabilityChanged);
    }
    Reachability reachability() const override { return m_information->reachability(); }

private:
    QNetworkInformation *m_information;
};

} // namespace

NetworkReachability *NetworkReachability::instance()
{
    if (g_fake)
        return g_fake;
    if (g_noBackend)
        return nullptr;
    // Runs once, at the first call that no test override answers. A failed load is kept as null
    // and not tried again.
    static NetworkReachability *qtReachability = [] () -> NetworkReachability * {
        if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance())
            return nullptr;
        return new QtNetworkReachability(QNetworkInformation::instance());
    }();
    return qtReachability;
}

void NetworkReachability::setInstanceForTests(NetworkReachability *fake)
{
    g_fake = fake;
}

void NetworkReachability::setNoBackendForTests(bool none)
{
    g_noBackend = none;
}
