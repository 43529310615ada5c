#pragma once

// Recorded audio cut into short windows: the RMS of each, so that a test sees every dropout
// (one silent window among hundreds) rather than a level that averages it away.
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cmath>

namespace AudioWindows {

// The RMS of one channel of interleaved 16-bit audio in each window of windowFrames frames,
// from frame `from` on; a last partial window is left out.
inline QList<double> levels(const QByteArray &pcm, int channels, int channel, qsizetype windowFrames, qsizetype from = 0)
{
    QList<double> result;
    if (channels <= 0 || channel < 0 || channel >= channels || windowFrames <= 0)
        return result;
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype frames = pcm.size() / 2 / channels;
    for (qsizetype start = std::max<qsizetype>(from, 0); start + windowFrames <= frames; start += windowFrames) {
        double sum = 0;
        for (qsizetype f = start; f < start + windowFrames; ++f) {
            const double v = samples[f * channels + channel] / 32768.0;
            sum += v * v;
        }
        result.append(std::sqrt(sum / double(windowFrames)));
    }
    return result;
}

inline double decibels(double level, double reference)
{
    return 20 * std::log10(std::max(level, 1e-9) / reference);
}

// The RMS over whole windows (their mean power), 0 for none.
inline double overallLevel(const QList<double> &windowLevels)
{
    if (windowLevels.isEmpty())
        return 0;
    double sum = 0;
    for (double level : windowLevels)
        sum += level * level;
    return std::sqrt(sum / double(windowLevels.size()));
}

} // namespace AudioWindows
