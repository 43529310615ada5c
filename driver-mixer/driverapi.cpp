/*
 * Loads the driver library and fills a table of function pointers from it, all or nothing: one
 * missing function or too old a version unloads it again.
 */
#include "driverapi.h"

namespace {

// T is deduced from the slot, so each pointer gets its own signature without a cast at the call.
template <typename T>
bool resolveInto(const DynamicLibrary &library, const char *name, T *slot)
{
    *slot = reinterpret_cast<T>(library.resolve(name));
    return *slot != nullptr;
}

} // namespace

bool DriverApi::load(const QString &path)
{
    unload();
    if (!m_library.load(path))
        return false;

#define VELMORIX_RESOLVE(fn) resolveInto(m_library, "TUSBAUDIO_" #fn, &fn)
    // The && chain stops at the first missing name and leaves later slots unfilled; unload() then
    // clears the earlier ones.
    const bool complete = VELMORIX_RESOLVE(GetApiVersion) && VELMORIX_RESOLVE(RegisterPnpNotification)
        && VELMORIX_RESOLVE(UnregisterPnpNotification) && VELMORIX_RESOLVE(EnumerateDevices)
        && VELMORIX_RESOLVE(GetDeviceCount) && VELMORIX_RESOLVE(OpenDeviceByIndex) && VELMORIX_RESOLVE(CloseDevice)
        && VELMORIX_RESOLVE(GetDeviceProperties) && VELMORIX_RESOLVE(GetASIORelation)
        && VELMORIX_RESOLVE(GetASIOInstanceAllowed) && VELMORIX_RESOLVE(SetPreferredASIODevice)
        && VELMORIX_RESOLVE(GetASIOInstanceInfo) && VELMORIX_RESOLVE(SetASIOBufferPreferredSize)
        && VELMORIX_RESOLVE(RegisterDeviceNotification) && VELMORIX_RESOLVE(ReadDeviceNotification)
        && VELMORIX_RESOLVE(GetSupportedSampleRates) && VELMORIX_RESOLVE(GetCurrentSampleRate)
        && VELMORIX_RESOLVE(SetSampleRate) && VELMORIX_RESOLVE(GetDspProperty) && VELMORIX_RESOLVE(SetDspProperty)
        && VELMORIX_RESOLVE(ClassVendorRequestOut);
#undef VELMORIX_RESOLVE

    if (!complete) {
        unload();
        return false;
    }
    version = GetApiVersion();
    if (majorVersion() < kMinimumMajorVersion) {
        unload();
        return false;
    }
    return true;
}

void DriverApi::unload()
{
    // The pointers are nulled before the library is freed, so none is left pointing into unloaded
    // code, and callers can test them for null.
    static_cast<DriverFunctions &>(*this) = DriverFunctions{};
    m_library.unload();
}
