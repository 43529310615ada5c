// libFuzzer target: every payload reader of the session service's messages, fed the same bytes.
// No input may crash a reader, and no list may hold more records than the bytes could carry.
#include "audiosessionprotocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace AudioSessionProtocol;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // the count, then at least 4 bytes per record
    const qsizetype most = qMax<qsizetype>((bytes.size() - 4) / 4, 0);
    if (decodeSessionsList(bytes).size() > most || decodeActiveSessionIcons(bytes).size() > most)
        std::abort();
    decodeSession(bytes);
    decodeSetProcessEndpoint(bytes);
    decodeSetProcessToDefaultEndpoint(bytes);
    decodeProcessEndpointConfirmed(bytes);
    decodeDefaultAudioDevices(bytes);
    IpcEnvelope::decode(bytes);
    return 0;
}
