// The chain over audio: every plug-in call guarded, a live block from the capture's bytes to
// the output's, and a whole buffer of one format for playback.
#include "vstworkerisolated.h"

#include "blockprocessing.h"
#include "crashcapture.h"
#include "crashcontext.h"
#include "vsthost.h"

#include <QDebug>
#include <QMetaObject>

#include <atomic>
#include <utility>
#include <vector>

namespace {

// Each flag lets its message through once per process: exchange returns the old value, so only the
// first block to get there logs and later ones skip the cost.
std::atomic<bool> g_monoProcessingLogged{false};
std::atomic<bool> g_blockLogged{false};
std::atomic<bool> g_monoOutputLogged{false};

} // namespace

// Returns false for bad arguments, for a fault inside the plug-in and for a failure it reports
// itself. The output may be partly written by then, so callers overwrite it with the input to
// bypass the plug-in.
bool VstWorkerIsolated::safeProcessAudio(const QString &path, qint64 handle, const float *input, float *output,
                                         int frames, int channels)
{
    writeCrashStage("before_safeProcessAudio");
    if (handle <= 0 || !input || !output || frames <= 0 || channels <= 0)
        return false;
    bool result = false;
    // The result starts as false and is set only if the call returns, so a fault midway cannot
    // pass for success.
    auto call = [&] { result = processAudio(handle, input, output, frames, channels); };
    // a fault inside the plug-in fails this call instead of the process
    const PluginCallScope scope(path);
    if (CrashCapture::guarded(call) != 0)
        return false;
    return result;
}

// Converts one captured block to float, sends it through the loaded plug-ins in order, then maps
// it to the output's channels and queues the bytes. The working buffers are members, reused from
// block to block, so two calls must not overlap.
void VstWorkerIsolated::processOneBlock(const void *data, int frames)
{
    // One snapshot serves the whole block: a chain or channel style published meanwhile applies
    // from the next block on, and order, handles and style stay consistent with each other.
    const VstChainSnapshotPtr chain = snapshot();
    const int style = chain->channelStyle;
    const int pluginChannels = BlockProcessing::pluginChannels(style);
    const int inChannels = m_inputFormat.channelCount();

    // The lower bound of 0 matters because a negative channel count would turn into a huge size
    // once multiplied as an unsigned value.
    m_inputFloat.resize(std::size_t(frames) * std::max(inChannels, 0));
    BlockProcessing::toFloat(static_cast<const char *>(data), m_inputFormat.sampleFormat(), qsizetype(m_inputFloat.size()),
                             m_inputFloat.data());
    int pickChannel = 0;
    BlockProcessing::fillPluginInput(m_inputFloat.data(), frames, inChannels, style, m_pluginInput, &pickChannel);
    if (style != 2 && !g_monoProcessingLogged.exchange(true))
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Mono processing - channelStyle:" << style << "pickCh:"
                 << pickChannel << "inChNative:" << inChannels;

    // Two buffers take turns: each plug-in reads A and writes B, then they are swapped, so A holds
    // the newest result. If the first of two plug-ins succeeds and the second fails, B is refilled
    // from A and the swap leaves the first one's output in A.
    m_chainA = m_pluginInput;
    m_chainB.assign(m_pluginInput.size(), 0.0f);
    int plugins = 0;
    bool anySucceeded = false;
    QStringList failed;
    for (const QString &path : chain->order) {
        const qint64 handle = chain->handleByPath.value(path, 0);
        // An entry in the order without a loaded instance is passed over; it counts neither as run
        // nor as failed.
        if (handle <= 0)
            continue;
        ++plugins;
        CrashContext::instance()->setCurrentPluginPath(path);
        if (safeProcessAudio(path, handle, m_chainA.data(), m_chainB.data(), frames, pluginChannels)) {
            anySucceeded = true;
        } else {
            m_chainB = m_chainA; // bypassed in this block
            failed.append(path);
        }
        std::swap(m_chainA, m_chainB);
    }
    if (!failed.isEmpty()) {
        // Queued with a copy of the list, so closing the plug-ins and telling listeners happens in
        // a later turn of this object's event loop, not in the middle of the block.
        QMetaObject::invokeMethod(this, [this, failed] {
            for (const QString &path : failed) {
                onCloseVstPlugin(0, path, 0);
                emit pluginError(path, QStringLiteral("Audio processing failed"));
                emit vstStateAck(path, -1);
            }
        }, Qt::QueuedConnection);
    }
    // If no plug-in ran, or all of them failed, the unprocessed input goes on to the output, so
    // the sound is not lost.
    const std::vector<float> &processed = plugins > 0 && anySucceeded ? m_chainA : m_pluginInput;

    const int outChannels = m_outputFormat.channelCount();
    const int outFrameBytes = outChannels * m_outputFormat.bytesPerSample();
    if (outFrameBytes <= 0) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Invalid output frame bytes:" << outFrameBytes;
        return;
    }
    // Cleared for every block because the buffer is reused; a channel the mapping leaves alone is
    // then silent instead of repeating old samples.
    m_outputFloat.assign(std::size_t(frames) * outChannels, 0.0f);
    if (!g_blockLogged.exchange(true))
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] processOneBlock - frames:" << frames << "pluginCh:"
                 << pluginChannels << "channelStyle:" << style << "outCh:" << outChannels
                 << "processed data size:" << frames * pluginChannels;
    int target = 0;
    BlockProcessing::mapToOutput(processed.data(), frames, style, outChannels, m_outputFloat.data(), &target);
    if (outChannels >= 2 && style != 2 && !g_monoOutputLogged.exchange(true)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Mono output - channelStyle:" << style << "targetCh:" << target
                 << "frames:" << frames << "outCh:" << outChannels;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] First sample values - processed[0]:" << processed.front()
                 << QStringLiteral("outInterleaved[%1]:").arg(target) << m_outputFloat[std::size_t(target)];
    }
    // A true result ends the block here: nothing is converted or queued for it.
    if (m_catchUp.drainBlock(m_outputFloat, outChannels))
        return;
    // For example, 480 frames of 16-bit stereo at 4 bytes a frame need 1920 bytes.
    m_outputBytes.resize(qsizetype(frames) * outFrameBytes);
    BlockProcessing::fromFloat(m_outputFloat.data(), qsizetype(m_outputFloat.size()), m_outputFormat.sampleFormat(),
                               m_outputBytes.data());
    queueOutput(m_outputBytes, outFrameBytes);
}

// Returns a buffer of the same format and length as the input, or the input itself when there is
// nothing to do. It works in local buffers, so it leaves those of processOneBlock alone. A pause
// of the processing applies only when forPlayback is false.
QByteArray VstWorkerIsolated::processChain(const QByteArray &data, const QAudioFormat &format, bool forPlayback)
{
    if (data.isEmpty() || (m_vstProcessingPaused && !forPlayback))
        return data;
    const VstChainSnapshotPtr chain = snapshot();
    QList<QPair<QString, qint64>> plugins;
    for (const QString &path : chain->order)
        if (chain->handleByPath.value(path, 0) > 0)
            plugins.append({path, chain->handleByPath.value(path)});
    // Leaving before any conversion hands the bytes back exactly as they came, without a trip
    // through float.
    if (plugins.isEmpty())
        return data;
    const int channels = format.channelCount();
    const int sampleBytes = format.bytesPerSample();
    if (channels <= 0 || sampleBytes <= 0)
        return data;
    // Only whole frames count: 1002 bytes of 16-bit stereo make 250 frames, and the 2 bytes left
    // over stay zero in the result.
    const int frames = int(data.size() / (channels * sampleBytes));
    if (frames <= 0)
        return data;

    const int style = chain->channelStyle;
    const int pluginChannels = BlockProcessing::pluginChannels(style);
    std::vector<float> input(std::size_t(frames) * channels);
    BlockProcessing::toFloat(data.constData(), format.sampleFormat(), qsizetype(input.size()), input.data());
    std::vector<float> pluginInput;
    BlockProcessing::fillPluginInput(input.data(), frames, channels, style, pluginInput);
    std::vector<float> a = pluginInput;
    std::vector<float> b(a.size(), 0.0f);
    bool anySucceeded = false;
    // The same swapping of two buffers as for a live block, but a plug-in that fails here stays
    // loaded and is tried again on the next call.
    for (const auto &plugin : plugins) {
        if (safeProcessAudio(plugin.first, plugin.second, a.data(), b.data(), frames, pluginChannels))
            anySucceeded = true;
        else
            b = a; // bypassed; playback reports nothing
        std::swap(a, b);
    }
    const std::vector<float> &processed = anySucceeded ? a : pluginInput;
    std::vector<float> mapped(std::size_t(frames) * channels, 0.0f);
    // Maps back to the channel count of the input, since the caller gets its own format back and
    // not that of the output device.
    BlockProcessing::mapToFormat(processed.data(), frames, style, channels, mapped.data());
    QByteArray out(data.size(), '\0');
    BlockProcessing::fromFloat(mapped.data(), qsizetype(mapped.size()), format.sampleFormat(), out.data());
    return out;
}
