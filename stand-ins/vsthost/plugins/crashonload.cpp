// Writes through a null pointer while its instance is made.
#include "testplugin.h"

namespace {

constexpr float kDefaults[] = {0.0f};

void *create()
{
    writeThroughNull();
    return createState();
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "CrashOnLoad", 1, kDefaults, 0, 0, 0,
    create, destroyState, copyInput, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
