#pragma once

#include <QByteArray>

#include <array>
#include <optional>

// The version of a microphone's firmware image: bytes 77, 78 and 79 of record 1, each a signed
// byte. Only a well-formed image (the strict record chain) whose record 1 holds them has one.
namespace ModelImageVersion {

constexpr int kMinimumVersionRecordLength = 80;

std::optional<std::array<qint8, 3>> read(const QByteArray &image);

} // namespace ModelImageVersion
