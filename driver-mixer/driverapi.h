#pragma once

#include "dynamiclibrary.h"
#include "tusbaudioapi.h"

#include <QString>

// One pointer per driver API function, null until resolved.
struct DriverFunctions
{
    uint32_t version = 0; // major in the high 16 bits, minor in the low 16
    TUSBAUDIO_GetApiVersion_t GetApiVersion = nullptr;
    TUSBAUDIO_RegisterPnpNotification_t RegisterPnpNotification = nullptr;
    TUSBAUDIO_UnregisterPnpNotification_t UnregisterPnpNotification = nullptr;
    TUSBAUDIO_EnumerateDevices_t EnumerateDevices = nullptr;
    TUSBAUDIO_GetDeviceCount_t GetDeviceCount = nullptr;
    TUSBAUDIO_OpenDeviceByIndex_t OpenDeviceByIndex = nullptr;
    TUSBAUDIO_CloseDevice_t CloseDevice = nullptr;
    TUSBAUDIO_GetDeviceProperties_t GetDeviceProperties = nullptr;
    TUSBAUDIO_GetASIORelation_t GetASIORelation = nullptr;
    TUSBAUDIO_GetASIOInstanceAllowed_t GetASIOInstanceAllowed = nullptr;
    TUSBAUDIO_SetPreferredASIODevice_t SetPreferredASIODevice = nullptr;
    TUSBAUDIO_GetASIOInstanceInfo_t GetASIOInstanceInfo = nullptr;
    TUSBAUDIO_SetASIOBufferPreferredSize_t SetASIOBufferPreferredSize = nullptr;
    TUSBAUDIO_RegisterDeviceNotification_t RegisterDeviceNotification = nullptr;
    TUSBAUDIO_ReadDeviceNotification_t ReadDeviceNotification = nullptr;
    TUSBAUDIO_GetSupportedSampleRates_t GetSupportedSampleRates = nullptr;
    TUSBAUDIO_GetCurrentSampleRate_t GetCurrentSampleRate = nullptr;
    TUSBAUDIO_SetSampleRate_t SetSampleRate = nullptr;
    TUSBAUDIO_GetDspProperty_t GetDspProperty = nullptr;
    TUSBAUDIO_SetDspProperty_t SetDspProperty = nullptr;
    TUSBAUDIO_ClassVendorRequestOut_t ClassVendorRequestOut = nullptr;
};

// The driver API library loaded at run time.
struct DriverApi : DriverFunctions
{
    static constexpr uint32_t kMinimumMajorVersion = 5;

    // Loads the library and resolves every function; false (and nothing kept) when the file
    // does not load, a function is missing or the major version is below 5.
    bool load(const QString &path);
    void unload();
    bool isLoaded() const { return m_library.isLoaded(); }

    uint32_t majorVersion() const { return version >> 16; }
    uint32_t minorVersion() const { return version & 0xFFFFu; }

private:
    DynamicLibrary m_library;
};
