// The silent flush: a plug-in that leaves the chain stays loaded and is fed blocks of silence for
// a while on the worker's thread, so that no old tail is heard when it comes back. A newer
// token for the plug-in, or its return to the chain, ends the flush.
#include "vstworkerisolated.h"

#include "audioformatresolution.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The state of one flush, shared by its timer calls: it lives as long as a next step is scheduled
// and disappears when a step returns without scheduling another.
struct VstWorkerIsolated::SilentFlush
{
    QString path;
    qint64 handle;
    quint64 token;
    int intervalMs;
    int channels;
    int fallbackChannels;
    // Set at the first switch, so that two channel counts that both fail do not alternate.
    bool switched = false;
    int remaining = kSilentFlushBlocks;
    int successes = 0;
    std::vector<float> input;
    std::vector<float> output;
};

// The duration of one block, rounded to whole milliseconds and at least 1. A block of 512 frames
// at 48000 Hz would last 10.67 ms and give 11. The rate must not be zero.
int VstWorkerIsolated::flushIntervalMs(int sampleRate)
{
    return std::max(1, int(std::floor(double(kBlockFrames) * 1000.0 / sampleRate + 0.5)));
}

// The counter only rises, so a token is not handed out twice, and storing a new one for a path
// makes the running flush stop at its next step. Tokens start at 1; 0 means that none was given.
quint64 VstWorkerIsolated::newFlushToken(const QString &path)
{
    m_flushTokens.insert(path, ++m_tokenCounter);
    return m_tokenCounter;
}

// Style 2 begins with two channels and falls back to one; other styles do the reverse.
void VstWorkerIsolated::flushPluginStateWithSilenceAsync(const QString &path, qint64 handle, int style, quint64 token)
{
    if (handle <= 0)
        return;
    auto flush = std::make_shared<SilentFlush>();
    flush->path = path;
    flush->handle = handle;
    flush->token = token;
    // The plug-in is fed at the pace of the live input, or at the expected rate if no valid input
    // format is set.
    const int rate = AudioFormatResolution::isValid(m_inputFormat) ? m_inputFormat.sampleRate() : kExpectedSampleRate;
    flush->intervalMs = flushIntervalMs(rate);
    flush->channels = style == 2 ? 2 : 1;
    flush->fallbackChannels = style == 2 ? 1 : 2;
    flush->input.assign(std::size_t(flush->channels) * kBlockFrames, 0.0f);
    flush->output.assign(flush->input.size(), 0.0f);
    QTimer::singleShot(0, this, [this, flush] { flushStep(flush); });
}

// Processes one block and schedules itself again, so the worker stays free for other events
// between blocks. Token and order are checked at each step, as either can change in the pauses.
void VstWorkerIsolated::flushStep(const std::shared_ptr<SilentFlush> &flush)
{
    if (m_flushTokens.value(flush->path, 0) != flush->token) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush cancelled by newer token:" << flush->path
                 << "token=" << flush->token;
        return;
    }
    // Silence fed to a plug-in that is back in the chain would end up between its live blocks.
    if (snapshot()->order.contains(flush->path)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush cancelled because plugin active:" << flush->path;
        return;
    }
    if (flush->remaining > 0) {
        if (safeProcessAudio(flush->path, flush->handle, flush->input.data(), flush->output.data(), kBlockFrames,
                             flush->channels)) {
            ++flush->successes;
        } else if (!flush->switched) {
            // The first refusal is taken as a wrong channel count. The buffers are rebuilt for the
            // other count, and the refused block still uses up one of the remaining ones, which
            // bounds the flush.
            flush->switched = true;
            flush->channels = flush->fallbackChannels;
            flush->input.assign(std::size_t(flush->channels) * kBlockFrames, 0.0f);
            flush->output.assign(flush->input.size(), 0.0f);
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush switch fallback channel:" << flush->path
                     << "ch=" << flush->channels;
        }
        --flush->remaining;
        // After the last block one more step follows without delay, only to report the result.
        QTimer::singleShot(flush->remaining == 0 ? 0 : flush->intervalMs, this, [this, flush] { flushStep(flush); });
        return;
    }
    if (flush->successes > 0)
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush done:" << flush->path << "blocks="
                 << flush->successes << "ch=" << flush->channels;
    else
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] silent flush failed:" << flush->path << "id=" << flush->handle;
}
