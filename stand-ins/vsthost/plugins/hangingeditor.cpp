// Opening its editor blocks the caller for VELMORIX_HANGING_EDITOR_MS milliseconds
// (default 60000) before the editor appears.
#include "testplugin.h"

namespace {

constexpr char kHangTimeEnv[] = "VELMORIX_HANGING_EDITOR_MS";
constexpr long kDefaultHangTimeMs = 60000;
constexpr float kDefaults[] = {0.0f};

void editorOpening(void *, int *, int *)
{
    sleepMs(environmentNumber(kHangTimeEnv, kDefaultHangTimeMs));
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "HangingEditor", 1, kDefaults, 240, 160, 0x3BA55C,
    createState, destroyState, copyInput, getStateParameter, setStateParameter, editorOpening,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
