#pragma once

#include <cstdint>

// Units of the DSP mixer: linear gains with unity at 0x1000000, percent for callers,
// and meter levels decoded to 0..6000 (hundredths of a dB plus 6000).
namespace GainUnits {

constexpr uint32_t kUnityGain = 0x1000000;
constexpr int kLevelFloor = -6000; // -60 dB
constexpr int kLevelMax = 6000;

// Percent is clamped to 0..100 and converted in 64 bits, so that no input wraps into a huge gain.
inline uint32_t percentToGain(int64_t percent)
{
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    return uint32_t((uint64_t(percent) << 24) / 100);
}

// Rounds to the nearest percent, so that every whole percent written as a gain reads back
// unchanged (99 % is 0xFD70A3, which reads 99).
inline int gainToPercent(uint32_t gain)
{
    return int((int64_t(gain) * 100 + kUnityGain / 2) / kUnityGain);
}

inline int decodeLevel(int16_t value)
{
    if (value < kLevelFloor)
        return 0;
    if (value > 0)
        return kLevelMax;
    return value + kLevelMax;
}

} // namespace GainUnits
