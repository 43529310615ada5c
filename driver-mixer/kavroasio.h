#pragma once

// The driver mixer library: opens the interface through the USB audio driver's API and
// drives its DSP mixer. A flat interface of plain functions; failures are reported only
// through results (false, -1 or nothing). Calls are serialised inside the library, callbacks
// included, so they may call back into it.

#include <stdint.h>

#if defined(KAVROASIO_LIBRARY)
#define KAVROASIO_EXPORT __attribute__((visibility("default")))
#else
#define KAVROASIO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The device's ASIO settings as handed to the ASIO callback; valid only during the call.
typedef struct AsioInfo {
    uint32_t supportedSizes[32];
    uint32_t supportedSizesCount;
    uint32_t preferredSize;
    float currentInputDelay;  // ms
    float currentOutputDelay; // ms
    uint32_t activeAsioClients;
    uint8_t isSafeMode;
    float supportedSampleRates[32]; // kHz
    uint32_t supportedSampleRatesCount;
    float currentSampleRate; // kHz
} AsioInfo;

// deviceType: 0 N6, 1 N5, 2 ZQ44Live, 3 ZQ44Lite; connected: 1 or 0.
typedef void (*DeviceConnectStatusCallback)(int deviceType, int connected);
typedef void (*AsioInfoCallback)(const AsioInfo *info);

// False when the driver cannot be loaded, and when it is loaded already (nothing changes then).
KAVROASIO_EXPORT bool Load(void);
KAVROASIO_EXPORT void Unload(void);
KAVROASIO_EXPORT void DeviceConnectStatus(DeviceConnectStatusCallback callback);
KAVROASIO_EXPORT void UpdateAsioInfo(AsioInfoCallback callback);

// Writes the channel list (JSON text and its NUL) into a buffer the caller owns; the whole
// text stays below 3950 bytes.
KAVROASIO_EXPORT void getDevices(int deviceType, char *buffer);
KAVROASIO_EXPORT void setDevices(int deviceType, const char *channelList);
KAVROASIO_EXPORT void getDeviceId(int *productId, int *vendorId);

KAVROASIO_EXPORT void setInputChannelGain(int deviceType, int channelId, bool isVirtual, int gainPercent, bool isStream);
KAVROASIO_EXPORT void setInputChannelMute(int deviceType, int channelId, bool isVirtual, bool isStream, bool isMute);
KAVROASIO_EXPORT void setOutputChannelGain(int deviceType, int gainPercent, bool isStream);
KAVROASIO_EXPORT void setOutputChannelMute(int deviceType, bool isMute, bool isStream);
KAVROASIO_EXPORT void soloChannel(int deviceType, int channelId, bool isVirtual, bool on);
KAVROASIO_EXPORT void setStereo(bool stereo);
KAVROASIO_EXPORT void setLinkOutput(int deviceType, bool isStream, bool isOtg, bool isConnect);
KAVROASIO_EXPORT void clearRoute(void);

KAVROASIO_EXPORT bool setCurrentSampleRate(float sampleRateKHz);
KAVROASIO_EXPORT bool setCurrentBufferSize(unsigned int samples);
KAVROASIO_EXPORT bool setSafeMode(bool on);

// Levels 0..6000 (hundredths of a dB plus 6000), -1 for no such channel.
KAVROASIO_EXPORT void updateLevel(void);
KAVROASIO_EXPORT int getInputChannelLevel(int deviceType, int channelId, bool isVirtual);
KAVROASIO_EXPORT int getOutputChannelLevel(int deviceType, int channelId, bool isVirtual);

#ifdef __cplusplus
}
#endif
