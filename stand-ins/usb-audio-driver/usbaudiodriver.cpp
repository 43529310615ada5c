// The exported functions of the driver API library (declared in tusbaudioapi.h). Each one
// sends its call to the simulated device through DriverClient and copies the results out.
#pragma GCC visibility push(default)
#include "tusbaudioapi.h"
#pragma GCC visibility pop

#include "driverclient.h"
#include "hiddenmessagewindow.h"
#include "waitableevent.h"

#include <atomic>
#include <cstring>

using namespace DeviceProtocol;

namespace {

// Calls in flight in this process; a call that starts while another runs is an overlap,
// which the device records (callers must serialise their calls).
std::atomic<int> g_callsInFlight{0};
// Read by the next overlapping call to name the call it ran into. Atomic because calls may start
// on different threads.
std::atomic<DriverFunction> g_lastStarted{DriverFunction::GetApiVersion};

// Marks one call as in flight from construction to destruction, so the count drops again on
// whichever path the call leaves. An overlap is only noted here, not prevented: the call still
// goes ahead and carries the note to the device.
class CallScope
{
public:
    explicit CallScope(DriverFunction function)
    {
        // fetch_add returns the count before the increment: the first caller sees 0 and records
        // nothing, while a second one arriving meanwhile sees 1 and records the name of the call
        // started last.
        if (g_callsInFlight.fetch_add(1) > 0)
            overlappedWith = functionName(g_lastStarted.load());
        // Stored only after the check above; the other way round, an overlapping call would name
        // itself.
        g_lastStarted = function;
    }
    ~CallScope() { g_callsInFlight.fetch_sub(1); }

    // Stays empty when no other call was in flight at the start.
    QString overlappedWith;
};

// The one way from the exported functions to the device. An empty result means that no reply came
// back, which differs from a reply carrying an error status; statusOf() and succeeded() keep the
// two cases apart for the callers.
std::optional<DriverReply> invoke(DriverFunction function, QList<quint32> args, const QByteArray &data = {})
{
    // Must be a named local that lives until the return, so that the whole exchange counts as in
    // flight.
    CallScope scope(function);
    return DriverClient::instance().call({function, std::move(args), data, scope.overlappedWith});
}

// Turns a missing reply into a status code, so that callers of the API always get a
// TUsbAudioStatus.
TUsbAudioStatus statusOf(const std::optional<DriverReply> &reply)
{
    return reply ? reply->status : TSTATUS_SIMULATION_UNREACHABLE;
}

// Guards every write to a caller's output and every change to the targets kept in DriverClient.
// Not meant for GetApiVersion and GetDeviceCount, whose status field holds a number instead of a
// code.
bool succeeded(const std::optional<DriverReply> &reply)
{
    return reply && reply->status == TSTATUS_SUCCESS;
}

// Only the fact that a pointer was given goes into the call's arguments; the pointer itself is
// handed to DriverClient on this side.
quint32 isSet(const void *pointer)
{
    return pointer ? 1 : 0;
}

// Copies a reply's value into an output, when the call succeeded and gave one.
void copyValue(const std::optional<DriverReply> &reply, uint32_t *target, qsizetype index = 0)
{
    // On failure, or when the reply has too few values, the target keeps what the caller had in
    // it.
    if (succeeded(reply) && target && index < reply->values.size())
        *target = reply->values[index];
}

// Copies the reply's raw bytes, at most capacity of them. A shorter reply leaves the tail of the
// target untouched, and a null target is skipped.
void copyData(const std::optional<DriverReply> &reply, void *target, size_t capacity)
{
    if (succeeded(reply) && target)
        std::memcpy(target, reply->data.constData(), qMin(capacity, size_t(reply->data.size())));
}

} // namespace

extern "C" {

// The version travels in the reply's status field, so 5.9 arrives as 0x00050009. That is why
// statusOf() is not used: its error code would read as a version.
uint32_t TUSBAUDIO_GetApiVersion(void)
{
    const auto reply = invoke(DriverFunction::GetApiVersion, {});
    return reply ? reply->status : 0;
}

TUsbAudioStatus TUSBAUDIO_RegisterPnpNotification(TUsbAudioEventHandle arrivalEvent, TUsbAudioEventHandle removalEvent,
                                                  TUsbAudioWindowHandle window, uint32_t windowMessage, uint32_t flags)
{
    const auto reply = invoke(DriverFunction::RegisterPnpNotification,
                              {isSet(arrivalEvent), isSet(removalEvent), isSet(window), windowMessage, flags});
    if (succeeded(reply)) {
        DriverClient::instance().setPnpTarget(static_cast<HiddenMessageWindow *>(window), windowMessage,
                                              static_cast<WaitableEvent *>(arrivalEvent),
                                              static_cast<WaitableEvent *>(removalEvent));
    }
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_UnregisterPnpNotification(void)
{
    const auto reply = invoke(DriverFunction::UnregisterPnpNotification, {});
    // the caller may destroy its window now, whatever the device answered
    DriverClient::instance().clearPnpTarget();
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_EnumerateDevices(void)
{
    return statusOf(invoke(DriverFunction::EnumerateDevices, {}));
}

// As with the version, the status field holds the count itself, and no reply reads as 0 devices.
uint32_t TUSBAUDIO_GetDeviceCount(void)
{
    const auto reply = invoke(DriverFunction::GetDeviceCount, {});
    return reply ? reply->status : 0;
}

TUsbAudioStatus TUSBAUDIO_OpenDeviceByIndex(uint32_t deviceIndex, TUsbAudioHandle *handle)
{
    if (!handle)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::OpenDeviceByIndex, {deviceIndex});
    copyValue(reply, handle);
    return statusOf(reply);
}

// After a successful close the event is dropped from DriverClient, so the caller's event is no
// longer tied to this handle. If the close fails, the registration stays.
TUsbAudioStatus TUSBAUDIO_CloseDevice(TUsbAudioHandle handle)
{
    const auto reply = invoke(DriverFunction::CloseDevice, {handle});
    if (succeeded(reply))
        DriverClient::instance().setNotificationEvent(handle, nullptr);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_GetDeviceProperties(TUsbAudioHandle handle, TUsbAudioDeviceProperties *properties)
{
    if (!properties)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetDeviceProperties, {handle});
    // The reply's bytes land directly in the struct, so they have to follow its field layout
    // exactly; sizeof caps the copy.
    copyData(reply, properties, sizeof *properties);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_GetASIORelation(TUsbAudioHandle handle, uint32_t *asioInstanceId)
{
    if (!asioInstanceId)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetASIORelation, {handle});
    copyValue(reply, asioInstanceId);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_GetASIOInstanceAllowed(TUsbAudioHandle handle, uint32_t asioInstanceId, uint32_t *allowed)
{
    if (!allowed)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetASIOInstanceAllowed, {handle, asioInstanceId});
    copyValue(reply, allowed);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_SetPreferredASIODevice(TUsbAudioHandle handle, uint32_t asioInstanceId)
{
    return statusOf(invoke(DriverFunction::SetPreferredASIODevice, {handle, asioInstanceId}));
}

TUsbAudioStatus TUSBAUDIO_GetASIOInstanceInfo(uint32_t asioInstanceId, TUsbAudioAsioInstanceInfo *info)
{
    if (!info)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetASIOInstanceInfo, {asioInstanceId});
    // Same direct copy as for the device properties, capped at the block's 196 bytes.
    copyData(reply, info, sizeof *info);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_SetASIOBufferPreferredSize(uint32_t asioInstanceId, uint32_t instanceWord,
                                                     uint32_t preferredSize, uint32_t flags)
{
    return statusOf(invoke(DriverFunction::SetASIOBufferPreferredSize, {asioInstanceId, instanceWord, preferredSize, flags}));
}

// A null event is sent as 0 and then stored as null, which is the unregister case and has the same
// local effect as closing the handle.
TUsbAudioStatus TUSBAUDIO_RegisterDeviceNotification(TUsbAudioHandle handle, uint32_t typeFilter,
                                                     TUsbAudioEventHandle event, uint32_t flags)
{
    const auto reply = invoke(DriverFunction::RegisterDeviceNotification, {handle, typeFilter, isSet(event), flags});
    if (succeeded(reply))
        DriverClient::instance().setNotificationEvent(handle, static_cast<WaitableEvent *>(event));
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_ReadDeviceNotification(TUsbAudioHandle handle, uint32_t *type, uint8_t *data,
                                                 uint32_t dataSize, uint32_t *dataBytesReturned)
{
    // A null buffer is accepted only with dataSize 0, which lets a caller fetch just the type.
    if (!type || (!data && dataSize > 0))
        return TSTATUS_INVALID_PARAMETER;
    // dataSize goes along so that the device knows the room available.
    const auto reply = invoke(DriverFunction::ReadDeviceNotification, {handle, dataSize});
    copyValue(reply, type);
    copyData(reply, data, dataSize);
    if (succeeded(reply) && dataBytesReturned)
        *dataBytesReturned = uint32_t(reply->data.size());
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_GetSupportedSampleRates(TUsbAudioHandle handle, uint32_t arrayElements,
                                                  uint32_t *sampleRates, uint32_t *count)
{
    // Null sampleRates is allowed only when arrayElements is 0, so the loop below never writes
    // through it.
    if (!count || (!sampleRates && arrayElements > 0))
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetSupportedSampleRates, {handle, arrayElements});
    *count = 0;
    // Unlike the other outputs, count is written on failure too, as 0. With room for 4 rates and 6
    // in the reply, 4 are written and count becomes 4.
    if (succeeded(reply)) {
        for (qsizetype i = 0; i < reply->values.size() && i < qsizetype(arrayElements); ++i)
            sampleRates[i] = reply->values[i];
        *count = uint32_t(qMin(reply->values.size(), qsizetype(arrayElements)));
    }
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_GetCurrentSampleRate(TUsbAudioHandle handle, uint32_t *sampleRate)
{
    if (!sampleRate)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetCurrentSampleRate, {handle});
    copyValue(reply, sampleRate);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_SetSampleRate(TUsbAudioHandle handle, uint32_t sampleRate)
{
    return statusOf(invoke(DriverFunction::SetSampleRate, {handle, sampleRate}));
}

// The request buffer is also the answer buffer. Its bytes are not examined here beyond null and
// zero length; property id, opcode and length are left to the device.
TUsbAudioStatus TUSBAUDIO_GetDspProperty(TUsbAudioHandle handle, void *request, uint32_t length)
{
    if (!request || length == 0)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::GetDspProperty, {handle},
                              QByteArray(static_cast<const char *>(request), qsizetype(length)));
    // Overwrites the request only on success, so after a failure the caller still has what it
    // sent. For opcode 100, the 12-byte buffer then holds the output count in word 2.
    copyData(reply, request, length);
    return statusOf(reply);
}

TUsbAudioStatus TUSBAUDIO_SetDspProperty(TUsbAudioHandle handle, const void *request, uint32_t length)
{
    if (!request || length == 0)
        return TSTATUS_INVALID_PARAMETER;
    return statusOf(invoke(DriverFunction::SetDspProperty, {handle},
                           QByteArray(static_cast<const char *>(request), qsizetype(length))));
}

TUsbAudioStatus TUSBAUDIO_ClassVendorRequestOut(TUsbAudioHandle handle, uint32_t recipient, uint32_t requestType,
                                                uint32_t request, uint32_t value, uint32_t index, uint32_t length,
                                                const uint8_t *data, uint32_t *bytesTransferred, uint32_t timeoutMs)
{
    // A request without a data stage may pass null data with length 0; QByteArray then is simply
    // empty.
    if (!data && length > 0)
        return TSTATUS_INVALID_PARAMETER;
    const auto reply = invoke(DriverFunction::ClassVendorRequestOut,
                              {handle, recipient, requestType, request, value, index, length, timeoutMs},
                              QByteArray(reinterpret_cast<const char *>(data), qsizetype(length)));
    // bytesTransferred may be null, in which case copyValue() skips it.
    copyValue(reply, bytesTransferred);
    return statusOf(reply);
}

} // extern "C"
