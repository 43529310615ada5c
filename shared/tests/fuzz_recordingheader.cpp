// Fuzz target: any bytes as the start of a recording file. A header that reads gives a format
// that can be played: a rate, 1 to 8 channels, a known sample format and whole bytes per frame.
#include "recordingfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto format = RecordingFile::parseHeader(bytes);
    if (!format)
        return 0;
    if (size < size_t(RecordingFile::kHeaderBytes) || format->sampleRate() < 1 || format->sampleRate() > 768000
        || format->channelCount() < 1 || format->channelCount() > 8 || format->bytesPerFrame() < 1
        || format->sampleFormat() == QAudioFormat::Unknown)
        std::abort();
    return 0;
}
