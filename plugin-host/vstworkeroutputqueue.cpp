// The output queue: processed blocks wait here for the output stream's room, short of a headroom
// left free. After a start the first write waits until it can fill that room; data the output
// refused is offered again without waiting for the next capture; the queue is capped, its drops
// counted; the catch-up after a hold-up is fed the output's fill.
#include "vstworkerisolated.h"

#include "blockprocessing.h"

#include <QAudioSink>
#include <QDebug>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> g_writeFailures{0};
std::atomic<int> g_partialWrites{0};

} // namespace

void VstWorkerIsolated::queueOutput(const QByteArray &block, int frameBytes)
{
    const qsizetype blockBytes = qsizetype(frameBytes) * kBlockFrames;
    if (m_outputStartFill == 0 && m_audioSink) {
        // never more than the pending cap keeps, or the wait would not end
        m_outputStartFill = std::min(writableBytes(frameBytes, kRefillHeadroomBlocks) + blockBytes * kStartReserveBlocks,
                                     blockBytes * kMaxPendingOutputBlocks);
    }
    m_outputPending += block;
    writePendingOutput();
    trackOutputFill(blockBytes);
    // an output slower than the input must not grow latency and memory without end
    const qsizetype dropped =
        BlockProcessing::trimPending(m_outputPending, frameBytes, kBlockFrames, kMaxPendingOutputBlocks);
    if (dropped > 0)
        countDrop(m_outputDrops, QStringLiteral("Output pending above %1 blocks").arg(kMaxPendingOutputBlocks), dropped,
                  blockBytes, m_outputPending.size());
    scheduleOutputRetry();
}

void VstWorkerIsolated::trackOutputFill(qsizetype blockBytes)
{
    if (m_outputStartFill >= 0 || !m_audioSink || blockBytes <= 0)
        return;
    const qsizetype buffer = m_audioSink->bufferSize();
    m_catchUp.track(m_outputPending.size() + std::max<qsizetype>(0, buffer - m_audioSink->bytesFree()),
                    buffer - blockBytes * kOutputHeadroomBlocks, blockBytes);
}

void VstWorkerIsolated::countDrop(DropCount &count, const QString &reason, qsizetype dropped, qsizetype blockBytes,
                                  qsizetype pendingSize)
{
    ++count.drops;
    count.bytes += dropped;
    const qint64 now = m_dropClock.elapsed();
    if (count.loggedAtMs >= 0 && now - count.loggedAtMs < kDropLogIntervalMs)
        return;
    count.loggedAtMs = now;
    qWarning().noquote() << "[PluginHostProcess:VstWorkerIsolated]" << reason + ", dropped oldest bytes:" << dropped
                         << "pendingSize:" << pendingSize
                         << QStringLiteral("(since the start: %1 drops, %2 blocks)")
                                .arg(count.drops)
                                .arg(double(count.bytes) / double(std::max<qsizetype>(blockBytes, 1)), 0, 'f', 1);
}

void VstWorkerIsolated::logDropTotals()
{
    if (m_inputDrops.drops == 0 && m_outputDrops.drops == 0)
        return;
    const auto blocks = [](qsizetype bytes, const QAudioFormat &format) {
        const qsizetype blockBytes = qsizetype(format.bytesPerSample()) * format.channelCount() * kBlockFrames;
        return blockBytes > 0 ? QString::number(double(bytes) / double(blockBytes), 'f', 1) : QStringLiteral("?");
    };
    qWarning().noquote() << QStringLiteral("[PluginHostProcess:VstWorkerIsolated] Live path drops since the start - "
                                           "input: %1 drops, %2 blocks; output: %3 drops, %4 blocks")
                                .arg(m_inputDrops.drops)
                                .arg(blocks(m_inputDrops.bytes, m_inputFormat))
                                .arg(m_outputDrops.drops)
                                .arg(blocks(m_outputDrops.bytes, m_outputFormat));
    m_inputDrops = {};
    m_outputDrops = {};
}

// Processed data the output refused waits for the output's room: offered again once the output
// has played what the first pending block still lacks, without waiting for the next capture.
void VstWorkerIsolated::scheduleOutputRetry()
{
    if (m_outputPending.isEmpty() || m_stopping || !m_audioSink || m_outputRetryTimer.isActive() || m_outputStartFill >= 0)
        return;
    const qsizetype frameBytes = qsizetype(m_outputFormat.channelCount()) * m_outputFormat.bytesPerSample();
    const qsizetype bytesPerSecond = frameBytes * m_outputFormat.sampleRate();
    if (bytesPerSecond <= 0)
        return;
    const qsizetype wanted = std::min<qsizetype>(m_outputPending.size(), frameBytes * kBlockFrames);
    const qsizetype lacking =
        std::max<qsizetype>(wanted - writableBytes(frameBytes, outputHeadroomBlocks(frameBytes)), frameBytes);
    const int ms = int(std::clamp<qint64>(lacking * 1000 / bytesPerSecond, 1, kOutputRetryMaxMs));
    m_outputRetryTimer.start(ms);
}

// Steadily writes stop kOutputHeadroomBlocks short of full. A stream waiting to play (after a start,
// or after it ran dry) starts only once it holds its prebuffer, which lies above that, and takes
// nothing more until then: once blocks pile up behind it, writes go on to kRefillHeadroomBlocks
// short of full, and the catch-up later drains what the output holds beyond its steady fill.
int VstWorkerIsolated::outputHeadroomBlocks(qsizetype frameBytes) const
{
    return m_outputPending.size() >= frameBytes * kBlockFrames * kRefillPendingBlocks ? kRefillHeadroomBlocks
                                                                                      : kOutputHeadroomBlocks;
}

qsizetype VstWorkerIsolated::writableBytes(qsizetype frameBytes, int headroomBlocks) const
{
    const qsizetype headroom = frameBytes * kBlockFrames * headroomBlocks;
    return std::max<qsizetype>(0, m_audioSink->bytesFree() - headroom) / frameBytes * frameBytes;
}

void VstWorkerIsolated::writePendingOutput()
{
    if (m_vstProcessingPaused)
        return;
    if (m_outputStartFill >= 0) {
        if (m_outputStartFill == 0 || m_outputPending.size() < m_outputStartFill)
            return;
        m_outputStartFill = -1;
    }
    const qsizetype frameBytes = qsizetype(m_outputFormat.channelCount()) * m_outputFormat.bytesPerSample();
    while (!m_outputPending.isEmpty() && !m_stopping && m_outputIO && m_audioSink && frameBytes > 0) {
        qsizetype n = writableBytes(frameBytes, outputHeadroomBlocks(frameBytes));
        if (n < 1)
            return;
        if (m_outputPending.size() < n) {
            n = m_outputPending.size() / frameBytes * frameBytes;
            if (n < 1)
                return;
        }
        const qint64 written = m_outputIO->write(m_outputPending.constData(), n);
        if (written < 1) {
            if (g_writeFailures.fetch_add(1) < kLoggedWriteFailures)
                qWarning() << "[PluginHostProcess:VstWorkerIsolated] Failed to write to output device, written:" << written
                           << "toWriteBytes:" << n << "pendingSize:" << m_outputPending.size();
            return;
        }
        if (written != n && g_partialWrites.fetch_add(1) < kLoggedWriteFailures)
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] Partial write - requested:" << n << "written:" << written;
        m_outputPending.remove(0, written);
    }
}
