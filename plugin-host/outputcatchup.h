#pragma once

#include <QtGlobal>

#include <vector>

// The live output catching up after a hold-up. Afterwards the output holds more than it does
// steadily, and input and output run at one rate, so it would stay behind for good. The least it
// held over each window (the stream's fill and what waits for it) is compared with its steady fill;
// whole blocks beyond it are dropped, one block in every few, each drop crossfaded into the block
// after it so that no click is heard.
class OutputCatchUp
{
public:
    static constexpr int kLatencyWindowBlocks = 30;
    static constexpr int kDrainEveryBlocks = 4;
    static constexpr int kDrainCrossfadeFrames = 96; // 2 ms at 48000 Hz

    // A fresh start of the streams: nothing behind, nothing dropped.
    void reset();
    // One block was queued: held is what the output holds now (its stream's fill and what
    // waits for it), steadyFill what it holds steadily (the stream's buffer less its headroom).
    void track(qsizetype held, qsizetype steadyFill, qsizetype blockBytes);
    // Drops a block to catch up, or crossfades out of the one dropped before into this one;
    // true: drop this one. block holds interleaved floats of channels.
    bool drainBlock(std::vector<float> &block, int channels);

private:
    qsizetype m_fillLowWater = -1; // the least held in the current window
    int m_fillWindowBlocks = 0;
    int m_drainBlocks = 0;        // blocks still to drop
    int m_blocksSinceDrain = 0;
    qint64 m_drainedBlocks = 0;   // since the start
    std::vector<float> m_drainTail; // the start of the block dropped last, faded into the next one
};
