#pragma once

#include <QAudioFormat>

#include <functional>
#include <optional>

// Settles one input and one output format that both devices accept: the devices' preferred
// formats aligned on the input's rate and sample format first, then a search over common
// rates, sample formats and input channel counts. The output always gets 2 channels or more.
namespace AudioFormatResolution {

using Supports = std::function<bool(const QAudioFormat &)>;

struct Device
{
    QAudioFormat preferred;
    Supports supports;
};

struct Pair
{
    QAudioFormat input;
    QAudioFormat output;
};

// The rates searched after the devices' own ones, in order.
inline constexpr int kSearchRates[] = {48000, 44100, 96000, 192000, 88200, 176400};

std::optional<Pair> resolve(const Device &input, const Device &output);

// Valid: a rate, a channel count and a known sample format.
bool isValid(const QAudioFormat &format);

} // namespace AudioFormatResolution
