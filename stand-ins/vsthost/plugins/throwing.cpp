// Throws a C++ exception from its processing; with VELMORIX_THROWING_ON_LOAD=1 already while
// its instance is made.
#include "testplugin.h"

#include <stdexcept>

namespace {

constexpr char kThrowOnLoadEnv[] = "VELMORIX_THROWING_ON_LOAD";
constexpr float kDefaults[] = {0.0f};

void *create()
{
    if (environmentNumber(kThrowOnLoadEnv, 0) == 1)
        throw std::runtime_error("Throwing: refusing to load");
    return createState();
}

bool process(void *instance, const float *, float *, int, int)
{
    stateOf(instance)->countBlock();
    throw std::runtime_error("Throwing: processing failed");
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "Throwing", 1, kDefaults, 0, 0, 0,
    create, destroyState, process, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
