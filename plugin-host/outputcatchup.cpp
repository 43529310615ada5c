/*
 * Works in two halves that share the count of blocks still to drop: track() measures the backlog
 * and sets the count once per window, and drainBlock() works it off. A drop spans two calls, since
 * the dropped block's start is kept and blended into the next block given.
 */
#include "outputcatchup.h"

#include <QDebug>

#include <algorithm>

void OutputCatchUp::reset()
{
    m_fillLowWater = -1;
    m_fillWindowBlocks = 0;
    m_drainBlocks = 0;
    m_blocksSinceDrain = 0;
    m_drainedBlocks = 0;
    m_drainTail.clear();
}

bool OutputCatchUp::drainBlock(std::vector<float> &block, int channels)
{
    const std::size_t fadeSamples = std::size_t(kDrainCrossfadeFrames) * channels;
    if (!m_drainTail.empty()) {
        // from where the dropped block began (which went on from the block before) into this one
        const std::size_t samples = std::min({fadeSamples, m_drainTail.size(), block.size()});
        for (std::size_t i = 0; i < samples; ++i) {
            // The weight never reaches 0 or 1: with 96 frames it runs from 1/97 to 96/97.
            const float in = float(i / channels + 1) / float(kDrainCrossfadeFrames + 1);
            block[i] = m_drainTail[i] * (1.0f - in) + block[i] * in;
        }
        m_drainTail.clear();
        return false;
    }
    if (m_drainBlocks <= 0 || ++m_blocksSinceDrain < kDrainEveryBlocks)
        return false;
    m_blocksSinceDrain = 0;
    --m_drainBlocks;
    ++m_drainedBlocks;
    m_drainTail.assign(block.begin(), block.begin() + std::ptrdiff_t(std::min(fadeSamples, block.size())));
    return true;
}

void OutputCatchUp::track(qsizetype held, qsizetype steadyFill, qsizetype blockBytes)
{
    m_fillLowWater = m_fillLowWater < 0 ? held : std::min(m_fillLowWater, held);
    if (++m_fillWindowBlocks < kLatencyWindowBlocks)
        return;
    // steadily the stream holds its steady fill and nothing waits behind it for a whole window
    const int behind = int((m_fillLowWater - steadyFill) / blockBytes);
    // With a steady fill of 7680 bytes, blocks of 3840 and a low water of 16000, behind is 8320 /
    // 3840 = 2. A new count waits until the last one is used up, so one backlog is not counted
    // twice.
    if (behind > 0 && m_drainBlocks == 0) {
        m_drainBlocks = behind;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output behind its steady fill by" << behind
                 << "blocks, dropping them one in every" << kDrainEveryBlocks << "blocks";
    }
    m_fillLowWater = -1;
    m_fillWindowBlocks = 0;
}
