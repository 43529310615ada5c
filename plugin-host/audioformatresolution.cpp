/*
 * Chooses one input and one output format that share a sample rate and sample format, so audio can
 * pass between the devices without converting either. resolve() first tries to fit the output to
 * the input's preferred format, then searches combinations in a fixed order and returns the first
 * that both devices support.
 */
#include "audioformatresolution.h"

#include <QDebug>
#include <QList>

#include <algorithm>

namespace AudioFormatResolution {

namespace {

QAudioFormat makeFormat(int rate, QAudioFormat::SampleFormat sampleFormat, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    return format;
}

} // namespace

bool isValid(const QAudioFormat &format)
{
    return format.sampleRate() > 0 && format.channelCount() > 0 && format.sampleFormat() != QAudioFormat::Unknown;
}

std::optional<Pair> resolve(const Device &input, const Device &output)
{
    const QAudioFormat inPreferred = input.preferred;
    QAudioFormat outPreferred = output.preferred;
    if (outPreferred.channelCount() < 2)
        outPreferred.setChannelCount(2);

    // aligned try: the output follows the input's rate and sample format
    QAudioFormat alignedOut = outPreferred;
    // With an input preferring 48000 Hz Int16 and an output preferring 44100 Hz Float stereo, this
    // tries 48000 Hz Int16 stereo on the output.
    alignedOut.setSampleRate(inPreferred.sampleRate());
    alignedOut.setSampleFormat(inPreferred.sampleFormat());
    if (input.supports(inPreferred) && output.supports(alignedOut)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Resolved IO formats from aligned preferred formats";
        return Pair{inPreferred, alignedOut};
    }

    // The devices' own rates come first, the input's ahead of the output's; unset rates and
    // repeats are left out.
    QList<int> rates;
    for (int rate : {inPreferred.sampleRate(), outPreferred.sampleRate()})
        if (rate > 0 && !rates.contains(rate))
            rates.append(rate);
    for (int rate : kSearchRates)
        if (!rates.contains(rate))
            rates.append(rate);
    const int outWide = std::max(outPreferred.channelCount(), 2);
    // A preferred count of 4 gives 4, 2, 1. A preferred count of 1 or 2 appears twice, which costs
    // a repeated query but doesn't change the result.
    const int inChannelCounts[] = {std::max(inPreferred.channelCount(), 1), 2, 1};

    // The rate is the outermost loop, so an earlier rate in Int16 wins over a later one in Float.
    for (int rate : rates) {
        for (QAudioFormat::SampleFormat sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16}) {
            for (int inChannels : inChannelCounts) {
                const QAudioFormat in = makeFormat(rate, sampleFormat, inChannels);
                if (!input.supports(in))
                    continue;
                const QAudioFormat outStereo = makeFormat(rate, sampleFormat, 2);
                if (output.supports(outStereo)) {
                    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Resolved IO formats by search rate=" << rate
                             << "sfmt=" << int(sampleFormat) << "inCh=" << inChannels;
                    return Pair{in, outStereo};
                }
                // Stereo was refused, so the output's own wider layout is tried, such as 6
                // channels.
                const QAudioFormat outOwn = makeFormat(rate, sampleFormat, outWide);
                if (output.supports(outOwn)) {
                    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Resolved IO formats by search rate=" << rate
                             << "sfmt=" << int(sampleFormat) << "inCh=" << inChannels << "outCh=" << outWide;
                    return Pair{in, outOwn};
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace AudioFormatResolution
