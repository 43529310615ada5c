#pragma once

#include <QByteArray>

#include <cstdint>

// The flashing tool's parameter frames: the device's parameter request with report id 0x4B,
// cut to 12 bytes (write one parameter) or 10 bytes (read one). Their reply, ParamReply, is a
// 64-byte report: 4B C4 length 00 00 operation id(2) value(2) checksum of bytes 1..9 (2).
namespace ParamFrame {

constexpr uint8_t kReportId = 0x4B;
constexpr int kWriteLength = 12;
constexpr int kReadLength = 10;

QByteArray write(uint16_t id, uint16_t value);
QByteArray read(uint16_t id);

} // namespace ParamFrame
