// The exported functions: each takes the library's lock (callbacks run under it, so they may
// call back in) and lets no exception out.
#include "kavroasio.h"

#include "caudiomange.h"

#include <cstring>
#include <mutex>

namespace {

// Returns what fn returns, or the failure value if taking the lock or running fn throws. The guard
// lives inside the try block, so the lock is already released when the handler runs. The mutex is
// recursive, so a nested call on the same thread does not deadlock.
template <typename Fn>
auto guarded(Fn &&fn, decltype(fn()) failure) -> decltype(fn())
{
    try {
        const std::lock_guard<std::recursive_mutex> guard(CAudioMange::lock());
        return fn();
    } catch (...) {
        return failure;
    }
}

// Chosen when no failure value is passed. An exception ends fn early, and whatever it had changed
// by then stays changed.
template <typename Fn>
void guarded(Fn &&fn)
{
    try {
        const std::lock_guard<std::recursive_mutex> guard(CAudioMange::lock());
        fn();
    } catch (...) {
    }
}

CAudioMange &mange() { return CAudioMange::instance(); }
MixerState &mixer() { return CAudioMange::instance().mixer(); }
MixerState::Mix mixOf(bool isStream) { return isStream ? MixerState::Stream : MixerState::Chat; }

} // namespace

extern "C" {

bool Load(void)
{
    return guarded([] { return mange().Load(); }, false);
}

void Unload(void)
{
    guarded([] { mange().Unload(); });
}

void DeviceConnectStatus(DeviceConnectStatusCallback callback)
{
    guarded([callback] { mange().setConnectCallback(callback); });
}

void UpdateAsioInfo(AsioInfoCallback callback)
{
    guarded([callback] { mange().setAsioCallback(callback); });
}

// Leaves the buffer untouched for another model, and also when building the text throws.
void getDevices(int deviceType, char *buffer)
{
    if (!buffer || !isVelmorixModel(deviceType))
        return;
    guarded([buffer] {
        const std::string text = mixer().channelListJson();
        // The extra byte copies the terminating NUL that c_str() provides.
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    });
}

// The result of applyChannelList() is dropped, so the caller gets no sign of text that does not
// parse.
void setDevices(int deviceType, const char *channelList)
{
    if (!channelList || !isVelmorixModel(deviceType))
        return;
    guarded([channelList] { mixer().applyChannelList(channelList); });
}

void getDeviceId(int *productId, int *vendorId)
{
    guarded([=] { mange().getDeviceId(productId, vendorId); });
}

// The device type only gates the call; the mixer then works on the model it holds itself. The same
// goes for the other setters that take a type.
void setInputChannelGain(int deviceType, int channelId, bool isVirtual, int gainPercent, bool isStream)
{
    if (!isVelmorixModel(deviceType))
        return;
    guarded([=] { mixer().setInputGain(channelId, isVirtual, gainPercent, mixOf(isStream)); });
}

void setInputChannelMute(int deviceType, int channelId, bool isVirtual, bool isStream, bool isMute)
{
    if (!isVelmorixModel(deviceType))
        return;
    guarded([=] { mixer().setInputMute(channelId, isVirtual, mixOf(isStream), isMute); });
}

void setOutputChannelGain(int deviceType, int gainPercent, bool isStream)
{
    if (!isVelmorixModel(deviceType))
        return;
    guarded([=] { mixer().setOutputGain(gainPercent, mixOf(isStream)); });
}

void setOutputChannelMute(int deviceType, bool isMute, bool isStream)
{
    if (!isVelmorixModel(deviceType))
        return;
    guarded([=] { mixer().setOutputMute(isMute, mixOf(isStream)); });
}

void soloChannel(int deviceType, int channelId, bool isVirtual, bool on)
{
    if (!isVelmorixModel(deviceType))
        return;
    guarded([=] { mixer().solo(channelId, isVirtual, on); });
}

// Has no device type to check; MixerState keeps the flag for later even when no matrix is there to
// change.
void setStereo(bool stereo)
{
    guarded([=] { mixer().setStereo(stereo); });
}

void setLinkOutput(int deviceType, bool isStream, bool isOtg, bool isConnect)
{
    if (!isVelmorixModel(deviceType))
        return;
    guarded([=] {
        mixer().link(mixOf(isStream), isOtg ? MixerState::Otg : MixerState::Headphone, isConnect);
    });
}

void clearRoute(void)
{
    guarded([] { mixer().clearRoute(); });
}

// False stands for a refusal as well as for an exception; the two settings below report in the
// same way.
bool setCurrentSampleRate(float sampleRateKHz)
{
    return guarded([=] { return mange().setCurrentSampleRate(sampleRateKHz); }, false);
}

bool setCurrentBufferSize(unsigned int samples)
{
    return guarded([=] { return mange().setCurrentBufferSize(samples); }, false);
}

bool setSafeMode(bool on)
{
    return guarded([=] { return mange().setSafeMode(on); }, false);
}

// Fetches the levels of all nodes in one request. The two level functions only decode that result,
// so call this first to get fresh values. Without a mixer it does nothing.
void updateLevel(void)
{
    guarded([] {
        if (DspMixer *dsp = mange().dspMixer())
            dsp->readMeters();
    });
}

// Zero is a valid level, so -1 marks another model, an unknown channel or an exception.
int getInputChannelLevel(int deviceType, int channelId, bool isVirtual)
{
    if (!isVelmorixModel(deviceType))
        return -1;
    return guarded([=] { return mixer().inputLevel(channelId, isVirtual); }, -1);
}

// The device type is ignored, as outputLevel() looks the channel up in the N6 table.
int getOutputChannelLevel(int, int channelId, bool isVirtual)
{
    return guarded([=] { return mixer().outputLevel(channelId, isVirtual); }, -1);
}

} // extern "C"
