#include "hidbackend.h"

#include "linuxhidbackend.h"
#include "simulatedhidbackend.h"

#include <mutex>

namespace Parlox {

namespace {

std::mutex s_instanceMutex;
std::unique_ptr<HidBackend> s_instance;

} // namespace

HidBackendDevice::~HidBackendDevice() = default;
HidBackend::~HidBackend() = default;

std::unique_ptr<HidBackend> HidBackend::create(const QString &name)
{
    if (name == QLatin1String("linux"))
        return std::make_unique<LinuxHidBackend>();
    if (name == QLatin1String("simulated"))
        return std::make_unique<SimulatedHidBackend>();
    return {};
}

HidBackend &HidBackend::instance()
{
    std::lock_guard lock(s_instanceMutex);
    if (!s_instance) {
        const QString name = qEnvironmentVariable("VELMORIX_HID_BACKEND", QStringLiteral("simulated"));
        s_instance = create(name);
        if (!s_instance) {
            qWarning("[Parlox] unknown VELMORIX_HID_BACKEND \"%s\", using the simulated back end",
                     qPrintable(name));
            s_instance = create(QStringLiteral("simulated"));
        }
    }
    return *s_instance;
}

void HidBackend::setInstance(std::unique_ptr<HidBackend> backend)
{
    std::lock_guard lock(s_instanceMutex);
    s_instance = std::move(backend);
}

} // namespace Parlox
