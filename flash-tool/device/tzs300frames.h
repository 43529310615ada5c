#pragma once

#include <array>
#include <cstdint>

// The TZS300 mixer's 11-byte frames: a request for one value (0x76) and a write (0x77) with
// four data bytes; both 0x4B, code little-endian, 0, 0, kind.
using Tzs300Frame = std::array<uint8_t, 11>;

namespace Tzs300Frames {

constexpr uint8_t kRequest = 0x76;
constexpr uint8_t kWrite = 0x77;

Tzs300Frame request(uint16_t code);
// data go to bytes 7 to 10; byte 6 is 0
Tzs300Frame write(uint16_t code, const std::array<uint8_t, 4> &data);

} // namespace Tzs300Frames
