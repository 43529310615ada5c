// Fuzz target: a channel list handed to setDevices (any text, as the caller's C string), applied
// to an N6 whose DSP accepts every request; afterwards the channel list that getDevices writes
// must still be a JSON array of the 22 channels, with gains in 0..100, that fits the caller's
// buffer with its NUL.
#include "driverapi.h"
#include "dspmixer.h"
#include "mixerstate.h"
#include "nodetables.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kCallerBufferBytes = 3950;
constexpr unsigned kChannelCount = 22;

TUsbAudioStatus acceptRead(TUsbAudioHandle, void *, uint32_t) { return TSTATUS_SUCCESS; }
TUsbAudioStatus acceptWrite(TUsbAudioHandle, const void *, uint32_t) { return TSTATUS_SUCCESS; }

bool isPercent(const Json::Value &value)
{
    return value.isInt() && value.asInt() >= 0 && value.asInt() <= 100;
}

void checkChannelList(const std::string &text)
{
    if (text.size() + 1 > kCallerBufferBytes)
        std::abort();
    Json::Value root;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    if (!reader.parse(text, root, false) || !root.isArray() || root.size() != kChannelCount)
        std::abort();
#pragma GCC diagnostic pop
    for (const Json::Value &c : root) {
        if (!c.isObject() || !isPercent(c["toStreamGain"]) || !isPercent(c["toChatGain"])
            || !isPercent(c["outputGain"]) || !c["deviceName"].isString())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DriverApi api;
    api.GetDspProperty = acceptRead;
    api.SetDspProperty = acceptWrite;

    DspMixer dsp(&api);
    MixerState state;
    state.setDspMixer(&dsp);
    state.buildStartMatrix(kModelN6);

    // the caller's text ends at its first NUL
    const std::string text(reinterpret_cast<const char *>(data), size);
    state.applyChannelList(text.c_str());
    checkChannelList(state.channelListJson());
    return 0;
}
