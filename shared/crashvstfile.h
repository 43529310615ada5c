#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// "CrashVst.json" in the application-data folder: the plug-in hosts record the last risky step
// ("currentStage") and the plug-in that raised an exception ("currentVst"); the main
// application reads and clears them. Several threads of several processes change it, so every
// change is one read-modify-write under a process mutex and the folder's lock file
// ("CrashVst.json.lock"), and the file is replaced atomically: a reader sees the old or the new
// file, never half of one.
namespace CrashVstFile {

inline constexpr char kFileName[] = "CrashVst.json";
inline constexpr char kCurrentVst[] = "currentVst";
inline constexpr char kCurrentStage[] = "currentStage";
// The file holds two short values; a larger one is not read (it counts as damaged).
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

QString filePath();

// What tells one version of the file from another.
struct Identity
{
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const Identity &) const = default;
};
// The file as it is now; size -1 when it does not exist. The second form takes the file's
// path as the system spells it (QFile::encodeName(filePath())), for callers that ask often.
Identity identity();
Identity identity(const QByteArray &encodedPath);

// Makes the folder when missing, reads the file (a missing, empty, damaged, unreadable or
// non-object file reads as an empty object), lets change edit the object and writes it in
// indented form. False when the file cannot be written, or is there but is no regular file
// (a FIFO, a link to a device: it is left as it is). written, when given, receives the new
// file's identity.
bool update(const std::function<void(QJsonObject &)> &change, Identity *written = nullptr);

// The same, for a file that exists and holds a JSON object; any other file is left as it is
// (false, change not called).
bool updateExisting(const std::function<void(QJsonObject &)> &change);

// The object the file holds; empty when missing or damaged.
QJsonObject read();
// The object that a file's bytes hold; empty when they hold none.
QJsonObject parse(const QByteArray &bytes);

} // namespace CrashVstFile
