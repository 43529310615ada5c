/*
 * Takes source bytes through whole frames, floats, stereo and the output's channels, then the rate
 * change, and last the output's sample format. An incomplete frame, the source frames still needed
 * and the place between them carry over from call to call, so the source must be given in file
 * order and a new playback needs a new converter.
 */
#include "playbackconverter.h"

#include "audioformatresolution.h"
#include "blockprocessing.h"

#include <algorithm>

PlaybackConverter::PlaybackConverter(const QAudioFormat &from, const QAudioFormat &to)
    : m_from(from), m_to(to),
      m_passThrough(from.sampleRate() == to.sampleRate() && from.channelCount() == to.channelCount()
                    && from.sampleFormat() == to.sampleFormat())
{
}

bool PlaybackConverter::isValid() const
{
    return AudioFormatResolution::isValid(m_from) && AudioFormatResolution::isValid(m_to);
}

qsizetype PlaybackConverter::sourceBytesFor(qsizetype outputBytes) const
{
    if (!isValid())
        return 0;
    const qint64 outFrames = std::max<qint64>(outputBytes / m_to.bytesPerFrame(), 1);
    // Rounds up so that the source does not fall short: 100 output frames at 48000 Hz from 44100
    // Hz are 91.875 source frames, so 92 are asked for.
    const qint64 sourceFrames =
        std::max<qint64>((outFrames * m_from.sampleRate() + m_to.sampleRate() - 1) / m_to.sampleRate(), 1);
    return qsizetype(sourceFrames * m_from.bytesPerFrame());
}

QByteArray PlaybackConverter::convert(const QByteArray &source)
{
    if (!isValid())
        return {};
    const qsizetype inFrameBytes = m_from.bytesPerFrame();
    QByteArray data = m_partial + source;
    const qsizetype frames = data.size() / inFrameBytes;
    m_partial = data.mid(frames * inFrameBytes);
    data.truncate(frames * inFrameBytes);
    if (m_passThrough || frames == 0)
        return data;

    const int inChannels = m_from.channelCount();
    const int outChannels = m_to.channelCount();
    std::vector<float> input(std::size_t(frames) * inChannels);
    BlockProcessing::toFloat(data.constData(), m_from.sampleFormat(), qsizetype(input.size()), input.data());
    std::vector<float> stereo;
    BlockProcessing::fillPluginInput(input.data(), int(frames), inChannels, 2, stereo);
    const std::size_t before = m_frames.size();
    m_frames.resize(before + std::size_t(frames) * outChannels);
    BlockProcessing::mapToFormat(stereo.data(), int(frames), 2, outChannels, m_frames.data() + before);

    std::vector<float> output;
    const quint64 inRate = quint64(m_from.sampleRate());
    const quint64 outRate = quint64(m_to.sampleRate());
    const quint64 available = m_frames.size() / std::size_t(outChannels);
    if (inRate == outRate) {
        output.swap(m_frames);
    } else {
        output.reserve(std::size_t((available * outRate / inRate + 1) * outChannels));
        for (;;) {
            const quint64 index = m_position / outRate;
            // Interpolation needs the right neighbour too, so the last source frame waits for the
            // next call.
            if (index + 1 >= available)
                break;
            // Going from 44100 to 48000 Hz, the second output frame has position 44100: index 0,
            // fraction 0.91875.
            const float fraction = float(double(m_position % outRate) / double(outRate));
            const float *a = m_frames.data() + index * outChannels;
            const float *b = a + outChannels;
            for (int c = 0; c < outChannels; ++c)
                output.push_back(a[c] + (b[c] - a[c]) * fraction);
            m_position += inRate;
        }
        // frames before the next output's left neighbour are no longer needed
        const quint64 used = std::min(m_position / outRate, available);
        m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(used * outChannels));
        m_position -= used * outRate;
    }
    QByteArray out(qsizetype(output.size()) * (m_to.bytesPerFrame() / outChannels), '\0');
    BlockProcessing::fromFloat(output.data(), qsizetype(output.size()), m_to.sampleFormat(), out.data());
    return out;
}
