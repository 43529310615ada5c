/*
 * Stores lists of presets as a QDataStream and reads them back, checking each count before using
 * it. Both writers stream into a QSaveFile, and only commit() puts the result in place of the old
 * file. The path readers load the bytes through BoundedFile under the size limit, wrap them in a
 * QBuffer and pass them to the device readers, which share readStrings() and return a complete
 * result or nothing.
 */
#include "userpresetfile.h"

#include "boundedfile.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace UserPresetFile {

namespace {

// pinned, so that a later Qt cannot change the bytes; Qt 6.4 writes this version by default
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

} // namespace

bool write(const QString &path, const QList<QStringList> &presets)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    stream << presets;
    // The stream status catches failed stream writes, commit() those that show up only when
    // buffered data is flushed, so both results count.
    if (stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeFirstForm(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    stream << "";
    if (stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

// Every count is checked against the bytes left (a string takes at least its 4-byte length, so
// does a preset) before anything is kept: the stream's own list reading reserves whatever
// count the bytes state, gigabytes for a damaged or hostile file.
bool fits(const QIODevice &device, quint32 count)
{
    // Widened before multiplying: in 32 bits a count of 0x40000000 times 4 would wrap to 0 and
    // pass. With 12 bytes left, 3 is the largest count accepted.
    return qint64(count) * 4 <= device.bytesAvailable();
}

bool readStrings(QDataStream &stream, QStringList *strings)
{
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || !fits(*stream.device(), count))
        return false;
    strings->reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        stream >> text;
        // The count check allows only for the length fields, so the text can still run out here;
        // strings already appended stay in the list, and callers discard it.
        if (stream.status() != QDataStream::Ok)
            return false;
        strings->append(text);
    }
    return true;
}

} // namespace

QList<QStringList> read(QIODevice &device)
{
    QDataStream stream(&device);
    stream.setVersion(kStreamVersion);
    quint32 presetCount = 0;
    stream >> presetCount;
    if (stream.status() != QDataStream::Ok || !fits(device, presetCount))
        return {};
    QList<QStringList> presets;
    presets.reserve(presetCount);
    for (quint32 i = 0; i < presetCount; ++i) {
        QStringList preset;
        // One damaged preset discards the whole list, so a partly read store is not returned.
        if (!readStrings(stream, &preset))
            return {};
        presets << preset;
    }
    return presets;
}

std::optional<QStringList> readPreset(QIODevice &device)
{
    QDataStream stream(&device);
    stream.setVersion(kStreamVersion);
    QStringList preset;
    if (!readStrings(stream, &preset))
        return std::nullopt;
    return preset;
}

QList<QStringList> read(const QString &path)
{
    const BoundedFile::Result file = BoundedFile::read(path, kMaxFileBytes);
    // A missing store is not logged, unlike the other failures.
    if (file.status != BoundedFile::Status::Ok && file.status != BoundedFile::Status::Missing)
        qWarning() << "[UserPresetFile] not read:" << path << file.error;
    QByteArray bytes = file.bytes;
    // QBuffer keeps a pointer to this array, not a copy, so bytes must outlive the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer);
}

std::optional<QStringList> readPreset(const QString &path)
{
    const BoundedFile::Result file = BoundedFile::read(path, kMaxFileBytes);
    if (!file.ok()) {
        qWarning() << "[UserPresetFile] not read:" << path << file.error;
        return std::nullopt;
    }
    QByteArray bytes = file.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readPreset(buffer);
}

} // namespace UserPresetFile
