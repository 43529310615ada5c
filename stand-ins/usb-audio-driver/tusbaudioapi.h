#pragma once

/* The USB audio driver's API, as the driver mixer library calls it: our own declarations of
 * the functions, their arguments and results. The library is loaded at run time; each function
 * is resolved by its name, and the *_t types below are the pointer types to resolve into.
 *
 * Every function with a TUsbAudioStatus result returns TSTATUS_SUCCESS (0) or one of the
 * codes below; handles are 32-bit and 0 is never a valid handle.
 *
 * DSP mixer requests (TUSBAUDIO_GetDspProperty reads, answered in place in the same buffer;
 * TUSBAUDIO_SetDspProperty writes). Words are unsigned 32-bit little-endian. Every request
 * starts with the property id 77 and the opcode:
 *
 *   opcode  via   length   after the two header words             reply
 *   42      Get   16       two words (sent 0)                      word 2 DSP interface version
 *                                                                  (2), word 3 a second word
 *   100     Get   12       one word                                word 2 = count of type-5 outputs
 *   101     Get   12       one word                                word 2 = count of type-1 inputs
 *   102     Get   12       one word                                word 2 = count of type-0 inputs
 *   103     Get   12       one word                                word 2 = count of type-4 outputs
 *   104     Get   12       one word                                word 2 = count of type-2 inputs
 *   105     Get   12       one word                                word 2 = count of type-6 outputs
 *   200     Set   8+8n     n >= 1 pairs {route word, gain}         -
 *   201     both  14       byte 8 output type & 3, byte 9 node id, Get fills bytes 10..13 with
 *                          bytes 10..13 gain (unaligned)           the node's gain
 *   300     Set   12       word: 1 meters on, 0 meters off         -
 *   301     Get   8+8n     n meter entries {u32 side (0 input,     each level filled in
 *                          1 output), u8 type & 3, u8 id, i16 level}
 *
 * Route word: byte 0 input type & 3 (0..2), byte 1 input id, byte 2 output type & 3 (0, 1, 2
 * for types 4, 5, 6), byte 3 output id. Gains are linear, unity 0x1000000. A request with
 * another property id, an unknown opcode, the wrong direction, a wrong length, a node type 3
 * or a meter side above 1 fails with TSTATUS_INVALID_PARAMETER and changes nothing; opcode
 * 301 while meters are off fails with TSTATUS_INVALID_REQUEST.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TUsbAudioStatus;
typedef uint32_t TUsbAudioHandle;
/* A HiddenMessageWindow* of the platform stand-ins: the driver posts its plug-and-play
 * message to it (wParam 1 arrival, 2 removal, lParam 0). */
typedef void *TUsbAudioWindowHandle;
/* A WaitableEvent* of the platform stand-ins: set when device notifications are waiting. */
typedef void *TUsbAudioEventHandle;

#define TSTATUS_SUCCESS               0x00000000u
#define TSTATUS_INVALID_HANDLE        0xEE000004u /* 0, unknown, or closed handle */
#define TSTATUS_INVALID_PARAMETER     0xEE000005u /* bad argument or malformed DSP request */
#define TSTATUS_INVALID_REQUEST       0xEE000006u /* not possible in the current state */
#define TSTATUS_DEVICE_DISCONNECTED   0xEE00000Du /* the handle's device was unplugged */
#define TSTATUS_NO_DEVICES            0xEE000012u /* index beyond the enumerated devices */
#define TSTATUS_NO_MORE_ITEMS         0xEE000022u /* no device notification is waiting */
#define TSTATUS_NOT_REGISTERED        0xEE000027u /* nothing to unregister */
#define TSTATUS_SIMULATION_UNREACHABLE 0xEE000051u /* the simulated device cannot be reached */

#define TUSBAUDIO_DSP_PROPERTY_MIXER  77u

/* The device property block; the library relies on words 0 and 1. */
typedef struct TUsbAudioDeviceProperties {
    uint32_t usbVendorId;
    uint32_t usbProductId;
    uint32_t usbRevisionId;
    uint16_t serialNumberString[128];  /* UTF-16, terminated */
    uint16_t manufacturerString[128];
    uint16_t productString[128];
} TUsbAudioDeviceProperties;

/* The ASIO instance information block: 49 words, 196 bytes. */
#define TUSBAUDIO_MAX_ASIO_BUFFER_SIZES 40u
typedef struct TUsbAudioAsioInstanceInfo {
    uint32_t sampleRate;              /* word 0, Hz */
    uint32_t instanceWord;            /* word 1, passed back to TUSBAUDIO_SetASIOBufferPreferredSize */
    uint32_t activeClients;           /* word 2 */
    uint32_t reserved;                /* word 3 */
    uint32_t flags;                   /* word 4, bit 16 (0x10000) safe mode */
    uint32_t inputLatency;            /* word 5, samples */
    uint32_t outputLatency;           /* word 6, samples */
    uint32_t preferredBufferSize;     /* word 7, samples */
    uint32_t bufferSizeCount;         /* word 8 */
    uint32_t bufferSizes[TUSBAUDIO_MAX_ASIO_BUFFER_SIZES]; /* words 9.. */
} TUsbAudioAsioInstanceInfo;

#define TUSBAUDIO_ASIO_FLAG_SAFE_MODE 0x10000u

/* Device notification types the simulated device sends: 1 sample rate changed, 5 preferred
 * buffer size changed, 6 ASIO flags (safe mode) changed, 7 ASIO clients changed; the data is
 * the new value as one little-endian word. Other types may be sent by the control command. */
#define TUSBAUDIO_NOTIFY_SAMPLE_RATE  1u
#define TUSBAUDIO_NOTIFY_BUFFER_SIZE  5u
#define TUSBAUDIO_NOTIFY_ASIO_FLAGS   6u
#define TUSBAUDIO_NOTIFY_ASIO_CLIENTS 7u
#define TUSBAUDIO_NOTIFY_DATA_BYTES   64u

/* Major version in the high 16 bits, minor in the low 16 (5.9 is 0x00050009); 0 when the
 * simulated device cannot be reached. */
uint32_t TUSBAUDIO_GetApiVersion(void);

/* Posts windowMessage to window on arrival (wParam 1) and removal (wParam 2) of a device;
 * arrivalEvent and removalEvent (TUsbAudioEventHandle, may be null) are set as well. */
TUsbAudioStatus TUSBAUDIO_RegisterPnpNotification(TUsbAudioEventHandle arrivalEvent,
                                                  TUsbAudioEventHandle removalEvent,
                                                  TUsbAudioWindowHandle window,
                                                  uint32_t windowMessage, uint32_t flags);
TUsbAudioStatus TUSBAUDIO_UnregisterPnpNotification(void);

/* Takes a snapshot of the devices present; GetDeviceCount and OpenDeviceByIndex use it. */
TUsbAudioStatus TUSBAUDIO_EnumerateDevices(void);
/* Number of devices of the last enumeration (0 when none or on failure). */
uint32_t TUSBAUDIO_GetDeviceCount(void);
TUsbAudioStatus TUSBAUDIO_OpenDeviceByIndex(uint32_t deviceIndex, TUsbAudioHandle *handle);
/* Also succeeds for the handle of an unplugged device (it is freed). */
TUsbAudioStatus TUSBAUDIO_CloseDevice(TUsbAudioHandle handle);
TUsbAudioStatus TUSBAUDIO_GetDeviceProperties(TUsbAudioHandle handle, TUsbAudioDeviceProperties *properties);

TUsbAudioStatus TUSBAUDIO_GetASIORelation(TUsbAudioHandle handle, uint32_t *asioInstanceId);
TUsbAudioStatus TUSBAUDIO_GetASIOInstanceAllowed(TUsbAudioHandle handle, uint32_t asioInstanceId,
                                                 uint32_t *allowed);
TUsbAudioStatus TUSBAUDIO_SetPreferredASIODevice(TUsbAudioHandle handle, uint32_t asioInstanceId);
TUsbAudioStatus TUSBAUDIO_GetASIOInstanceInfo(uint32_t asioInstanceId, TUsbAudioAsioInstanceInfo *info);
/* instanceWord must be the block's word 1; preferredSize one of the supported sizes. */
TUsbAudioStatus TUSBAUDIO_SetASIOBufferPreferredSize(uint32_t asioInstanceId, uint32_t instanceWord,
                                                     uint32_t preferredSize, uint32_t flags);

/* Registers (event not null; typeFilter bit t selects type t, 0xFFFFFFFF all) or unregisters
 * (event null) the event set when device notifications of the handle are waiting. */
TUsbAudioStatus TUSBAUDIO_RegisterDeviceNotification(TUsbAudioHandle handle, uint32_t typeFilter,
                                                     TUsbAudioEventHandle event, uint32_t flags);
/* One waiting notification per call, oldest first; TSTATUS_NO_MORE_ITEMS when none is left.
 * Data beyond dataSize is cut; dataBytesReturned (may be null) gets the bytes written. */
TUsbAudioStatus TUSBAUDIO_ReadDeviceNotification(TUsbAudioHandle handle, uint32_t *type, uint8_t *data,
                                                 uint32_t dataSize, uint32_t *dataBytesReturned);

/* Writes at most arrayElements rates in Hz; count gets the number written. */
TUsbAudioStatus TUSBAUDIO_GetSupportedSampleRates(TUsbAudioHandle handle, uint32_t arrayElements,
                                                  uint32_t *sampleRates, uint32_t *count);
TUsbAudioStatus TUSBAUDIO_GetCurrentSampleRate(TUsbAudioHandle handle, uint32_t *sampleRate);
/* The rate must be one of the supported rates. */
TUsbAudioStatus TUSBAUDIO_SetSampleRate(TUsbAudioHandle handle, uint32_t sampleRate);

TUsbAudioStatus TUSBAUDIO_GetDspProperty(TUsbAudioHandle handle, void *request, uint32_t length);
TUsbAudioStatus TUSBAUDIO_SetDspProperty(TUsbAudioHandle handle, const void *request, uint32_t length);

/* A class or vendor request with a data stage towards the device; bytesTransferred may be null. */
TUsbAudioStatus TUSBAUDIO_ClassVendorRequestOut(TUsbAudioHandle handle, uint32_t recipient,
                                                uint32_t requestType, uint32_t request, uint32_t value,
                                                uint32_t index, uint32_t length, const uint8_t *data,
                                                uint32_t *bytesTransferred, uint32_t timeoutMs);

typedef uint32_t (*TUSBAUDIO_GetApiVersion_t)(void);
typedef TUsbAudioStatus (*TUSBAUDIO_RegisterPnpNotification_t)(TUsbAudioEventHandle, TUsbAudioEventHandle,
                                                               TUsbAudioWindowHandle, uint32_t, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_UnregisterPnpNotification_t)(void);
typedef TUsbAudioStatus (*TUSBAUDIO_EnumerateDevices_t)(void);
typedef uint32_t (*TUSBAUDIO_GetDeviceCount_t)(void);
typedef TUsbAudioStatus (*TUSBAUDIO_OpenDeviceByIndex_t)(uint32_t, TUsbAudioHandle *);
typedef TUsbAudioStatus (*TUSBAUDIO_CloseDevice_t)(TUsbAudioHandle);
typedef TUsbAudioStatus (*TUSBAUDIO_GetDeviceProperties_t)(TUsbAudioHandle, TUsbAudioDeviceProperties *);
typedef TUsbAudioStatus (*TUSBAUDIO_GetASIORelation_t)(TUsbAudioHandle, uint32_t *);
typedef TUsbAudioStatus (*TUSBAUDIO_GetASIOInstanceAllowed_t)(TUsbAudioHandle, uint32_t, uint32_t *);
typedef TUsbAudioStatus (*TUSBAUDIO_SetPreferredASIODevice_t)(TUsbAudioHandle, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_GetASIOInstanceInfo_t)(uint32_t, TUsbAudioAsioInstanceInfo *);
typedef TUsbAudioStatus (*TUSBAUDIO_SetASIOBufferPreferredSize_t)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_RegisterDeviceNotification_t)(TUsbAudioHandle, uint32_t,
                                                                  TUsbAudioEventHandle, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_ReadDeviceNotification_t)(TUsbAudioHandle, uint32_t *, uint8_t *,
                                                              uint32_t, uint32_t *);
typedef TUsbAudioStatus (*TUSBAUDIO_GetSupportedSampleRates_t)(TUsbAudioHandle, uint32_t, uint32_t *, uint32_t *);
typedef TUsbAudioStatus (*TUSBAUDIO_GetCurrentSampleRate_t)(TUsbAudioHandle, uint32_t *);
typedef TUsbAudioStatus (*TUSBAUDIO_SetSampleRate_t)(TUsbAudioHandle, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_GetDspProperty_t)(TUsbAudioHandle, void *, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_SetDspProperty_t)(TUsbAudioHandle, const void *, uint32_t);
typedef TUsbAudioStatus (*TUSBAUDIO_ClassVendorRequestOut_t)(TUsbAudioHandle, uint32_t, uint32_t, uint32_t,
                                                             uint32_t, uint32_t, uint32_t, const uint8_t *,
                                                             uint32_t *, uint32_t);

#ifdef __cplusplus
}
static_assert(sizeof(TUsbAudioAsioInstanceInfo) == 196, "the ASIO instance block is 196 bytes");
#endif
