#pragma once

// Check values of the device's HID frames. Stateless, safe from any thread. Not exported from
// Parlox: the library links them statically, and so does the flashing tool.

#include <cstdint>

// Negated 16-bit sum of bytes 1 .. length-1 (byte 0, the report number, is not covered).
uint16_t frameChecksum(const unsigned char *data, unsigned length);
// CRC-32 (IEEE 802.3, reflected 0xEDB88320) of bytes 0 .. length-1; 0 for length 0.
uint32_t crc32Checksum(const unsigned char *data, unsigned length);
// The device's table CRC-8, complemented; 0 for a null buffer, 0xFF for length 0.
uint8_t crc8Table(const unsigned char *data, int length);

enum ChecksumType : unsigned { ChecksumCrc8 = 0, ChecksumFrameSum = 1, ChecksumCrc32 = 2 };
constexpr uint32_t kUnknownChecksumType = 0xFFFFFFFFu;

// Any of the three by type code; an unknown type gives kUnknownChecksumType.
uint32_t checksumByType(const unsigned char *data, unsigned length, unsigned type);
