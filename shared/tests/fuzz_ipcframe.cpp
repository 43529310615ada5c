// Fuzz target: bytes from a peer through the frame reader, cut at fuzzed places, and every
// body through the envelope decoder. A decoded envelope must encode to a body that decodes to
// the same envelope.
#include "ipcenvelope.h"
#include "ipcframe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkRoundTrip(const IpcEnvelope &envelope)
{
    const IpcEnvelope again = IpcEnvelope::decode(envelope.encode());
    if (again.type != envelope.type || again.requestId != envelope.requestId
        || again.payload != envelope.payload || again.payload.isNull() != envelope.payload.isNull())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // the first byte chooses the size of the pieces the stream arrives in
    const qsizetype piece = qsizetype(data[0] % 64) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    checkRoundTrip(IpcEnvelope::decode(stream));

    IpcFrameReader reader;
    qsizetype handled = 0;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const auto status = reader.feed(stream.mid(at, piece), [&handled](const IpcEnvelope &envelope) {
            checkRoundTrip(envelope);
            ++handled;
        });
        if (status == IpcFrameReader::Status::TooLong)
            break;
        // what stays buffered is less than one whole frame: header plus the announced body
        if (reader.bufferedBytes() > 4 + qsizetype(IpcFrame::kMaxBodyBytes))
            std::abort();
    }
    // a frame of every handled envelope is at least its 4-byte header
    if (handled * 4 > stream.size())
        std::abort();
    return 0;
}
