#pragma once

#include <QNetworkInformation>
#include <QObject>

// Network reachability as the application sees it: Qt's network information where a backend
// loads, or a fake that tests drive. instance() is null when there is no backend.
class NetworkReachability : public QObject
{
    Q_OBJECT

public:
    using Reachability = QNetworkInformation::Reachability;

    // The process-wide object: the fake when one is set, else Qt's default backend; null
    // when no backend loads.
    static NetworkReachability *instance();
    // Makes instance() return this object (null: back to Qt's backend). For tests.
    static void setInstanceForTests(NetworkReachability *fake);
    // null as instance() for tests: no backend at all.
    static void setNoBackendForTests(bool none);

    virtual Reachability reachability() const = 0;

signals:
    void reachabilityChanged(NetworkReachability::Reachability reachability);

protected:
    using QObject::QObject;
};

// A reachability that tests set.
class FakeNetworkReachability : public NetworkReachability
{
    Q_OBJECT

public:
    explicit FakeNetworkReachability(Reachability initial = Reachability::Online, QObject *parent = nullptr)
        : NetworkReachability(parent), m_reachability(initial)
    {
    }
    Reachability reachability() const override { return m_reachability; }
    void setReachability(Reachability reachability)
    {
        if (reachability == m_reachability)
            return;
        m_reachability = reachability;
        emit reachabilityChanged(reachability);
    }

private:
    Reachability m_reachability;
};
