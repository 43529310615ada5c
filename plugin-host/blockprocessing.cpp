/*
 * Moves interleaved samples between a device's format and channel count and the plug-ins' one or
 * two float channels. toFloat and fillPluginInput prepare the plug-ins' input; mapToOutput or
 * mapToFormat, then fromFloat, take the processed signal back out. Nothing is kept between calls,
 * and apart from pluginInput, which is resized here, the caller provides output buffers that are
 * large enough. Both directions need the same style, because it decides whether a processed frame
 * holds one float or two.
 */
#include "blockprocessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace BlockProcessing {

qsizetype trimPending(QByteArray &pending, qsizetype frameBytes, int blockFrames, int maxBlocks)
{
    if (frameBytes <= 0)
        return 0;
    // Starting the product with frameBytes keeps it in qsizetype instead of int.
    const qsizetype keep = frameBytes * blockFrames * maxBlocks;
    if (pending.size() <= keep)
        return 0;
    const qsizetype excess = pending.size() - keep;
    // The excess is rounded up to whole frames: with 4-byte frames and keep 2048, 2050 pending
    // bytes lose 4, not 2, and the partial frame stays last. The min matters when keep is 0 and a
    // partial frame would round up past the buffer's end.
    const qsizetype dropped = std::min(pending.size(), (excess + frameBytes - 1) / frameBytes * frameBytes);
    pending.remove(0, dropped);
    return dropped;
}

int pluginChannels(int style)
{
    return style == 2 ? 2 : 1;
}

void toFloat(const char *data, QAudioFormat::SampleFormat format, qsizetype samples, float *out)
{
    switch (format) {
    case QAudioFormat::UInt8: {
        // Unsigned bytes are centred on 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
        const auto *in = reinterpret_cast<const quint8 *>(data);
        for (qsizetype i = 0; i < samples; ++i)
            out[i] = (float(in[i]) - 128.0f) / 128.0f;
        break;
    }
    case QAudioFormat::Int16:
        for (qsizetype i = 0; i < samples; ++i) {
            qint16 v;
            // Copying the bytes avoids a read through a misaligned pointer, since data may start
            // at any address.
            std::memcpy(&v, data + i * 2, 2);
            out[i] = std::clamp(float(v) / 32768.0f, -1.0f, 1.0f);
        }
        break;
    case QAudioFormat::Int32:
        for (qsizetype i = 0; i < samples; ++i) {
            qint32 v;
            std::memcpy(&v, data + i * 4, 4);
            // The division is done in double because a float cannot hold every 32-bit integer
            // exactly.
            out[i] = std::clamp(float(double(v) / 2147483648.0), -1.0f, 1.0f);
        }
        break;
    case QAudioFormat::Float:
        std::memcpy(out, data, std::size_t(samples) * sizeof(float));
        break;
    default:
        std::fill(out, out + samples, 0.0f);
        break;
    }
}

void fromFloat(const float *in, qsizetype samples, QAudioFormat::SampleFormat format, char *out)
{
    switch (format) {
    case QAudioFormat::UInt8:
        for (qsizetype i = 0; i < samples; ++i) {
            const float v = std::clamp(in[i], -1.0f, 1.0f);
            // Full scale needs the second clamp: 1.0 gives 128 + 128 = 256, which would wrap to 0
            // in a quint8.
            out[i] = char(quint8(std::clamp(int(std::trunc(v * 128.0f)) + 128, 0, 255)));
        }
        break;
    case QAudioFormat::Int16:
        for (qsizetype i = 0; i < samples; ++i) {
            // Scaling by 32767 keeps 1.0 within qint16; -1.0 becomes -32767.
            const qint16 v = qint16(std::trunc(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
            std::memcpy(out + i * 2, &v, 2);
        }
        break;
    case QAudioFormat::Int32:
        for (qsizetype i = 0; i < samples; ++i) {
            const double scaled = std::trunc(double(std::clamp(in[i], -1.0f, 1.0f)) * 2147483648.0);
            // 1.0 scales to 2147483648, one above the largest qint32, so it is limited before the
            // cast, which would otherwise be undefined.
            const qint32 v = qint32(std::clamp(scaled, double(std::numeric_limits<qint32>::min()),
                                               double(std::numeric_limits<qint32>::max())));
            std::memcpy(out + i * 4, &v, 4);
        }
        break;
    case QAudioFormat::Float:
        std::memcpy(out, in, std::size_t(samples) * sizeof(float));
        break;
    default:
        break;
    }
}

void fillPluginInput(const float *input, int frames, int inChannels, int style, std::vector<float> &pluginInput,
                     int *pickChannel)
{
    const int channels = pluginChannels(style);
    // Zeroed first, so an input without channels yields a silent block of the right size.
    pluginInput.assign(std::size_t(frames) * channels, 0.0f);
    if (inChannels < 1)
        return;
    if (style == 2) {
        for (int f = 0; f < frames; ++f) {
            const float *frame = input + std::size_t(f) * inChannels;
            pluginInput[std::size_t(f) * 2] = frame[0];
            pluginInput[std::size_t(f) * 2 + 1] = inChannels >= 2 ? frame[1] : frame[0];
        }
        return;
    }
    // A mono input must use channel 0 whatever the style, or the last frame would read past the
    // buffer.
    const int pick = inChannels >= 2 && style != 0 ? 1 : 0;
    if (pickChannel)
        *pickChannel = pick;
    for (int f = 0; f < frames; ++f)
        pluginInput[std::size_t(f)] = input[std::size_t(f) * inChannels + pick];
}

void mapToOutput(const float *processed, int frames, int style, int outChannels, float *output, int *targetChannel)
{
    // The mono path below writes one channel per frame, so the others rely on this clearing.
    std::fill(output, output + std::size_t(frames) * outChannels, 0.0f);
    if (outChannels >= 2) {
        if (style == 2) {
            for (int f = 0; f < frames; ++f) {
                float *frame = output + std::size_t(f) * outChannels;
                frame[0] = processed[std::size_t(f) * 2];
                for (int c = 1; c < outChannels; ++c)
                    frame[c] = processed[std::size_t(f) * 2 + 1];
            }
            return;
        }
        const int target = style != 0 ? 1 : 0;
        if (targetChannel)
            *targetChannel = target;
        for (int f = 0; f < frames; ++f)
            output[std::size_t(f) * outChannels + target] = processed[f];
        return;
    }
    if (outChannels == 1) {
        // Halving the sum keeps two full-scale channels at 1.0 instead of 2.0.
        for (int f = 0; f < frames; ++f)
            output[f] = style == 2 ? (processed[std::size_t(f) * 2] + processed[std::size_t(f) * 2 + 1]) * 0.5f : processed[f];
    }
}

void mapToFormat(const float *processed, int frames, int style, int channels, float *output)
{
    // No clearing is needed here, since each branch fills every channel of the frame.
    for (int f = 0; f < frames; ++f) {
        float *frame = output + std::size_t(f) * channels;
        if (channels == 1) {
            frame[0] = style == 2 ? (processed[std::size_t(f) * 2] + processed[std::size_t(f) * 2 + 1]) * 0.5f : processed[f];
        } else if (style == 2) {
            frame[0] = processed[std::size_t(f) * 2];
            for (int c = 1; c < channels; ++c)
                frame[c] = processed[std::size_t(f) * 2 + 1];
        } else {
            for (int c = 0; c < channels; ++c)
                frame[c] = processed[f];
        }
    }
}

} // namespace BlockProcessing
