/*
 * Both builders start from one zeroed frame, so any byte they leave unset stays 0.
 */
#include "tzs300frames.h"

#include <algorithm>

namespace Tzs300Frames {

namespace {

Tzs300Frame frame(uint16_t code, uint8_t kind)
{
    Tzs300Frame bytes{};
    bytes[0] = 0x4B;
    bytes[1] = uint8_t(code & 0xFF);
    bytes[2] = uint8_t(code >> 8);
    bytes[5] = kind;
    return bytes;
}

} // namespace

Tzs300Frame request(uint16_t code)
{
    return frame(code, kRequest);
}

Tzs300Frame write(uint16_t code, const std::array<uint8_t, 4> &data)
{
    Tzs300Frame bytes = frame(code, kWrite);
    // For example, write(0x1234, {1, 2, 3, 4}) gives 4B 34 12 00 00 77 00 01 02 03 04.
    std::copy(data.begin(), data.end(), bytes.begin() + 7);
    return bytes;
}

} // namespace Tzs300Frames
