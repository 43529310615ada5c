#include "userpresetfile.h"

#include <QDataStream>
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

QList<QStringList> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    QList<QStringList> presets;
    stream >> presets;
    return stream.status() == QDataStream::Ok ? presets : QList<QStringList>();
}

} // namespace UserPresetFile
