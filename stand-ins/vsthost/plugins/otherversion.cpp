// A plug-in built for a later version of the plug-in ABI.
#include "testplugin.h"

namespace {

constexpr float kDefaults[] = {0.0f};

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION + 1, "OtherVersion", 1, kDefaults, 0, 0, 0,
    createState, destroyState, copyInput, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
