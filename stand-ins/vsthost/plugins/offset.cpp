// Adds parameter 0 (-1..1, default 0); has an editor.
#include "testplugin.h"

#include <algorithm>

namespace {

constexpr float kDefaults[] = {0.0f, 0.0f};

bool process(void *instance, const float *input, float *output, int frames, int channels)
{
    TestPluginState *state = stateOf(instance);
    // Clamped when used, not when set: getStateParameter gives back a stored -3 unchanged, while
    // an input of 0.25 comes out as 0.25 - 1 = -0.75.
    const float offset = std::clamp(state->value(0), -1.0f, 1.0f);
    for (int i = 0; i < frames * channels; ++i)
        output[i] = input[i] + offset;
    // Counted last, once the output is complete.
    state->countBlock();
    return true;
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "Offset", 2, kDefaults, 320, 200, 0xD17A2E,
    createState, destroyState, process, getStateParameter, setStateParameter, nullptr,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
