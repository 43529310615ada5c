#pragma once

// Recorded audio cut into short windows: the RMS of each, so that a test sees every dropout
// (one silent window among hundreds) rather than a level that averages it away.
#include <QByteArray>
#include <QList>
#include <QString>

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

// The windows of a stretch against the range a case expects (low <= level <= high): how many
// lie outside it, where the first does, and the lowest and highest level seen.
struct RangeCheck
{
    qsizetype windows = 0;
    qsizetype outside = 0;
    qsizetype firstOutside = -1;
    double lowest = 0;
    double highest = 0;
    bool allWithin() const { return windows > 0 && outside == 0; }
    QString describe(double windowMs) const
    {
        return QStringLiteral("%1 of %2 windows outside%3, levels %4 to %5")
            .arg(outside)
            .arg(windows)
            .arg(firstOutside < 0 ? QString() : QStringLiteral(" (the first at %1 ms)").arg(double(firstOutside) * windowMs))
            .arg(lowest, 0, 'f', 4)
            .arg(highest, 0, 'f', 4);
    }
};

inline RangeCheck checkRange(const QList<double> &windowLevels, double low, double high)
{
    RangeCheck check;
    check.windows = windowLevels.size();
    if (windowLevels.isEmpty())
        return check;
    check.lowest = check.highest = windowLevels.first();
    for (qsizetype i = 0; i < windowLevels.size(); ++i) {
        const double level = windowLevels.at(i);
        check.lowest = std::min(check.lowest, level);
        check.highest = std::max(check.highest, level);
        if (level < low || level > high) {
            if (check.outside++ == 0)
                check.firstOutside = i;
        }
    }
    return check;
}

// Every window within toleranceDb of level.
inline RangeCheck checkLevel(const QList<double> &windowLevels, double level, double toleranceDb)
{
    return checkRange(windowLevels, level * std::pow(10.0, -toleranceDb / 20), level * std::pow(10.0, toleranceDb / 20));
}

// Every window under a level taken for silence.
inline RangeCheck checkSilent(const QList<double> &windowLevels, double silence)
{
    return checkRange(windowLevels, 0, silence);
}

} // namespace AudioWindows
