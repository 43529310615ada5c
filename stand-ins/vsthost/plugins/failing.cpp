// Its processing always fails.
#include "testplugin.h"

namespace {

constexpr float kDefaults[] = {0.0f};

bool process(void *instance, const float *, float *, int, int)
{
    // Counted although the call fails, so the read-only parameter still tells how often processing
    // was tried; the output is never written.
    stateOf(instance)->countBlock();
    return false;
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "Failing", 1, kDefaults, 0, 0, 0,
    createState, destroyState, process, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
