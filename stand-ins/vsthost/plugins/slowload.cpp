// Making its instance takes VELMORIX_SLOWLOAD_MS milliseconds (default 2000); the first block
// an instance processes VELMORIX_SLOWLOAD_FIRST_BLOCK_MS (default 0).
#include "testplugin.h"

namespace {

constexpr char kLoadTimeEnv[] = "VELMORIX_SLOWLOAD_MS";
constexpr char kFirstBlockTimeEnv[] = "VELMORIX_SLOWLOAD_FIRST_BLOCK_MS";
constexpr long kDefaultLoadTimeMs = 2000;
constexpr float kDefaults[] = {0.0f};

void *create()
{
    sleepMs(environmentNumber(kLoadTimeEnv, kDefaultLoadTimeMs));
    return createState();
}

bool process(void *instance, const float *input, float *output, int frames, int channels)
{
    // Read before copyInput, which counts the block: afterwards the count would be at least 1 and
    // no block would pass for the first.
    const bool first = stateOf(instance)->blocks.load() == 0;
    const bool done = copyInput(instance, input, output, frames, channels);
    // The wait starts with the output already written. The count belongs to the instance, so each
    // new instance has a slow first block of its own.
    if (first)
        sleepMs(environmentNumber(kFirstBlockTimeEnv, 0));
    return done;
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "SlowLoad", 1, kDefaults, 0, 0, 0,
    create, destroyState, process, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
