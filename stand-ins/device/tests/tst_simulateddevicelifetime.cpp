// A device that lives until the process exits: it is destroyed after the statics that the
// first device made, and must not touch them then (AddressSanitizer reports it otherwise).
#include "simulateddevice.h"

#include <QTest>

#include <memory>

namespace {

// made before main, so destroyed after everything the device library sets up later
std::unique_ptr<SimulatedDevice> g_keptUntilExit;

} // namespace

class TstSimulatedDeviceLifetime : public QObject
{
    Q_OBJECT
private slots:
    void deviceKeptUntilExit()
    {
        g_keptUntilExit = std::make_unique<SimulatedDevice>();
        SimulatedDevice shortLived(false);
        QVERIFY(g_keptUntilExit->serial() != shortLived.serial());
    }
};

QTEST_GUILESS_MAIN(TstSimulatedDeviceLifetime)
#include "tst_simulateddevicelifetime.moc"
