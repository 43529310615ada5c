#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QtGlobal>

#include <vector>

// The pieces of the worker's block path that work on plain buffers: sample conversion and the
// mapping between the devices' channels and the plug-ins' one or two channels.
namespace BlockProcessing {

// Drops the oldest frames beyond maxBlocks blocks of blockFrames (captured data waiting for the
// chain, processed data waiting for the output); whole frames only, so that a partly received
// frame at the end keeps the data aligned. Returns the bytes dropped.
qsizetype trimPending(QByteArray &pending, qsizetype frameBytes, int blockFrames, int maxBlocks);

// 2 when the channel style is 2 (stereo), otherwise 1.
int pluginChannels(int style);

// samples values of the format to floats; a Float input is copied unchanged; an unknown
// format gives zeros.
void toFloat(const char *data, QAudioFormat::SampleFormat format, qsizetype samples, float *out);
// samples floats to the format (clamped to -1..1 first, except Float); an unknown format
// writes nothing.
void fromFloat(const float *in, qsizetype samples, QAudioFormat::SampleFormat format, char *out);

// The plug-ins' input from interleaved input of inChannels: style 2 gives left and right (a
// mono input on both), other styles one channel (channel 1 of a multi-channel input when the
// style is not 0, else channel 0). pickChannel receives the channel taken for mono.
void fillPluginInput(const float *input, int frames, int inChannels, int style, std::vector<float> &pluginInput,
                     int *pickChannel = nullptr);

// The processed plug-in signal onto outChannels of the live output: style 2 gives left, right
// and right on every further channel; mono goes to channel 1 (style not 0) or 0, the others
// silent; a mono output gets the mean of left and right (style 2) or the sample.
// targetChannel receives the channel that carries a mono signal.
void mapToOutput(const float *processed, int frames, int style, int outChannels, float *output,
                 int *targetChannel = nullptr);

// The processed signal back onto a recording's own channels (playback): as the live output,
// except that a mono signal goes to every channel.
void mapToFormat(const float *processed, int frames, int style, int channels, float *output);

} // namespace BlockProcessing
