// Writes through a null pointer in its processing, after as many good blocks as
// VELMORIX_FAULTING_AFTER_BLOCKS says (default 0: in the first).
#include "testplugin.h"

namespace {

constexpr char kAfterBlocksEnv[] = "VELMORIX_FAULTING_AFTER_BLOCKS";
constexpr float kDefaults[] = {0.0f};

bool process(void *instance, const float *input, float *output, int frames, int channels)
{
    static const long goodBlocks = environmentNumber(kAfterBlocksEnv, 0);
    if (stateOf(instance)->blocks.load() >= std::uint64_t(goodBlocks < 0 ? 0 : goodBlocks))
        writeThroughNull();
    return copyInput(instance, input, output, frames, channels);
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "Faulting", 1, kDefaults, 0, 0, 0,
    createState, destroyState, process, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
