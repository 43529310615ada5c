#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The TZS300 user presets file ("diveda.dat"): a data stream of the preset count, then per
// preset its string count and strings. Written whole into a temporary file that then replaces
// the old one, so a failed write leaves the previous file as it was.
namespace UserPresetFile {

// false when the file could not be written; the previous file is kept then
bool write(const QString &path, const QList<QStringList> &presets);
// the store's first form, an empty C string (5 bytes), which reads back as no preset; written
// like write(); false when it could not be
bool writeFirstForm(const QString &path);
// A store, or a shared preset, above this size (or not a regular file) is not read.
inline constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

// empty when the file is missing or unreadable
QList<QStringList> read(const QString &path);
// one preset of a shared preset file; none when the file cannot be read or holds none
std::optional<QStringList> readPreset(const QString &path);
// the same from an open device: empty when its bytes are not a whole presets file
QList<QStringList> read(QIODevice &device);
// one preset as a share writes it (its string count, then the strings); none when the bytes
// do not start with one
std::optional<QStringList> readPreset(QIODevice &device);

} // namespace UserPresetFile
