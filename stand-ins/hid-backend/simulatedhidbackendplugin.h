#pragma once

#include "hidbackend.h"
#include "simulatedhidbackend.h"

#include <QObject>

// The module's root object: what Parlox and the flashing tool load when VELMORIX_HID_BACKEND
// is "simulated".
class SimulatedHidBackendPlugin : public QObject, public Parlox::HidBackendFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ParloxHidBackendFactory_iid FILE "simulatedhidbackend.json")
    Q_INTERFACES(Parlox::HidBackendFactory)

public:
    std::unique_ptr<Parlox::HidBackend> createBackend() override { return std::make_unique<SimulatedHidBackend>(); }
};
