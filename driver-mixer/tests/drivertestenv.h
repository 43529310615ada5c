#pragma once

// What every driver mixer test needs: a registry file with the driver API's class
// registration, a private folder for the per-model settings files, and an in-process simulated
// device that the driver API library of this process talks to.
#include "driverregistration.h"
#include "mixersettings.h"
#include "simulateddevice.h"

#include <QDir>
#include <QString>

#include <memory>

namespace DriverTestEnv {

inline QString tmp() { return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()); }
inline QString registryFile() { return tmp() + "/registry.json"; }
inline QString settingsFolder() { return tmp() + "/driver-settings"; }

// Registers the built driver API library and points the settings files at a private folder.
inline bool setUp()
{
    qputenv("VELMORIX_REGISTRY", registryFile().toLocal8Bit());
    QDir().mkpath(settingsFolder());
    qputenv(MixerSettings::kFolderVariable, settingsFolder().toLocal8Bit());
    return DriverRegistration::write(registryFile(), DriverRegistration::builtLibraryPath());
}

// A device of the test's own, plugged as an N6 unless told otherwise.
inline std::unique_ptr<SimulatedDevice> makeDevice(bool plugged = true)
{
    auto device = std::make_unique<SimulatedDevice>(plugged);
    SimulatedDevice::setInProcessDevice(device.get());
    return device;
}

} // namespace DriverTestEnv
