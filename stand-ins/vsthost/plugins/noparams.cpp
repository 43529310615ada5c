// No parameters, no editor: passes its input through.
#include "testplugin.h"

namespace {

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "NoParams", 0, nullptr, 0, 0, 0,
    createState, destroyState, copyInput, nullptr, nullptr, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
