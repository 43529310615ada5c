#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// The version information of an executable, as the Windows version-resource calls give it: a
// fixed file information block and string tables per translation. Here the build embeds a text
// record into our programs (cmake/VelmorixVersionRecord.cmake), found by its first line:
//
//   VELMORIX-VERSION-RECORD
//   FileVersion 2.1.0.7
//   Translation 0409 04b0
//   String 040904b0 ProductVersion 2.1.0
//
// ending at a NUL byte. Every line is optional; unknown lines are skipped.
namespace VersionResource {

constexpr quint32 kFixedSignature = 0xFEEF04BD;

struct FixedFileInfo
{
    quint32 signature = 0;
    quint32 fileVersionMS = 0; // major << 16 | minor
    quint32 fileVersionLS = 0; // patch << 16 | build
};

struct Info
{
    std::optional<FixedFileInfo> fixed;
    QList<QPair<quint16, quint16>> translations; // language, code page
    QHash<QString, QString> strings;             // "040904b0\\ProductVersion" -> value
};

// The record's text after its first line, parsed.
Info parseRecord(const QByteArray &text);

// An executable above this size, or one that is not a regular file, has no version
// information here; the record's text ends at most this far after its first line.
constexpr qint64 kMaxExecutableBytes = 1024LL * 1024 * 1024;
constexpr qsizetype kMaxRecordBytes = 64 * 1024;

// The executable's version information; nullopt when it has none (the size query gives 0).
// Tests replace the reader with a fake.
std::optional<Info> read(const QString &executablePath);
using Reader = std::function<std::optional<Info>(const QString &executablePath)>;
void setReaderForTests(Reader reader);

} // namespace VersionResource
