// libFuzzer entry: the plug-in host protocol's records, each decoded from the same bytes, and a
// decoded record encoded and decoded again.
#include "vsthostprotocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    const VstInfoPayload info = VstInfoPayload::decode(payload);
    // The input itself need not be well formed. What has to hold is that a decoded value survives
    // encode and decode unchanged, and the trap stops the run so libFuzzer keeps the input.
    if (!(VstInfoPayload::decode(info.encode()) == info))
        __builtin_trap();
    const VstStateListPayload states = VstStateListPayload::decode(payload);
    if (!(VstStateListPayload::decode(states.encode()) == states))
        __builtin_trap();
    const PluginErrorPayload error = PluginErrorPayload::decode(payload);
    if (!(PluginErrorPayload::decode(error.encode()) == error))
        __builtin_trap();
    // The results of these readers are dropped, since here they only have to return on any bytes.
    ParentWindowPayload::decode(payload);
    AudioDevicesPayload::decode(payload);
    CrashReportPayload::decode(payload);
    VstHostProtocol::decodeBool(payload);
    VstHostProtocol::decodeInt32(payload);
    VstHostProtocol::decodeDouble(payload);
    const QList<double> values = VstHostProtocol::decodeDoubleList(payload);
    // Only the sizes are compared, because eight arbitrary bytes can decode to a NaN, which is
    // unequal even to itself.
    if (VstHostProtocol::decodeDoubleList(VstHostProtocol::encodeDoubleList(values)).size() != values.size())
        __builtin_trap();
    return 0;
}
