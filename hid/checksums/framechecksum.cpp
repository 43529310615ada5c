#include "framechecksum.h"

#include <array>

namespace {

// The table is linear over XOR: each entry is the XOR of the basis values of its set bits.
// Not the usual CRC-8/0x31 table (entry 8 would be 0xB9), so it is built from the device's basis.
constexpr std::array<uint8_t, 8> kCrc8Basis = {0x31, 0x62, 0xC4, 0x88, 0x21, 0x73, 0xE6, 0xCC};

constexpr std::array<uint8_t, 256> makeCrc8Table()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t v = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit))
                v ^= kCrc8Basis[bit];
        table[i] = v;
    }
    return table;
}

constexpr std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc8Table = makeCrc8Table();
constexpr auto kCrc32Table = makeCrc32Table();

constexpr unsigned kSumBlock = 16; // bytes added per step on long buffers

} // namespace

uint16_t frameChecksum(const unsigned char *data, unsigned length)
{
    if (length < 2)
        return 0;
    uint32_t sum = 0;
    unsigned i = 1;
    while (length - i >= kSumBlock) {
        uint32_t block = 0;
        for (unsigned k = 0; k < kSumBlock; ++k)
            block += data[i + k];
        sum += block;
        i += kSumBlock;
    }
    for (; i < length; ++i)
        sum += data[i];
    return static_cast<uint16_t>(0x10000u - (sum & 0xFFFFu));
}

uint32_t crc32Checksum(const unsigned char *data, unsigned length)
{
    if (length == 0)
        return 0;
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned i = 0; i < length; ++i)
        reg = kCrc32Table[(reg ^ data[i]) & 0xFFu] ^ (reg >> 8);
    return ~reg;
}

uint8_t crc8Table(const unsigned char *data, int length)
{
    if (!data)
        return 0;
    uint8_t reg = 0;
    for (int i = 0; i < length; ++i)
        reg = kCrc8Table[data[i] ^ reg];
    return reg ^ 0xFFu;
}

uint32_t checksumByType(const unsigned char *data, unsigned length, unsigned type)
{
    switch (type) {
    case ChecksumCrc8:
        return crc8Table(data, static_cast<int>(length));
    case ChecksumFrameSum:
        return frameChecksum(data, length);
    case ChecksumCrc32:
        return crc32Checksum(data, length);
    default:
        return kUnknownChecksumType;
    }
}
