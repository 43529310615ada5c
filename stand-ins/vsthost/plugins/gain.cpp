// Multiplies by parameter 0 (0..2, default unity); has an editor.
#include "testplugin.h"

#include <algorithm>

namespace {

// The editor comes out at this fraction of its reported size, and of every size it is resized
// to, when set (e.g. "0.5"), as an editor that ignores the display scale does.
constexpr char kEditorFractionEnv[] = "VELMORIX_GAIN_EDITOR_FRACTION";
constexpr float kDefaults[] = {1.0f, 0.0f};

bool process(void *instance, const float *input, float *output, int frames, int channels)
{
    TestPluginState *state = stateOf(instance);
    const float gain = std::clamp(state->value(0), 0.0f, 2.0f);
    for (int i = 0; i < frames * channels; ++i)
        output[i] = input[i] * gain;
    state->countBlock();
    return true;
}

void editorOpening(void *, int *width, int *height)
{
    const char *text = std::getenv(kEditorFractionEnv);
    const double fraction = text ? std::atof(text) : 0.0;
    if (fraction > 0.0 && fraction < 1.0) {
        *width = int(*width * fraction);
        *height = int(*height * fraction);
    }
}

const VstHostPluginDescriptor kDescriptor = {
    VSTHOST_PLUGIN_ABI_VERSION, "Gain", 2, kDefaults, 400, 300, 0x2E6BD1,
    createState, destroyState, process, getStateParameter, setStateParameter, editorOpening, editorOpening,
};

} // namespace

VSTHOST_TEST_PLUGIN_ENTRY
