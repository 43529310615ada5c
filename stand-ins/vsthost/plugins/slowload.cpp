// Making its instance takes VELMORIX_SLOWLOAD_MS milliseconds (default 2000).
#include "testplugin.h"

namespace {

constexpr char kLoadTimeEnv[] = "VELMORIX_SLOWLOAD_MS";
constexpr long kDefaultLoadTimeMs = 2000;
constexpr float kDefaults[] = {0.0f};

void *create()
{
    sleepMs(environmentNumber(kLoadTimeEnv, kDefaultLoadTimeMs));
    return createState();
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "SlowLoad", 1, kDefaults, 0, 0, 0,
    create, destroyState, copyInput, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
