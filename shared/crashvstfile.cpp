/*
 * Reads and rewrites one small JSON file that several threads and processes share. Both update
 * functions go through rewrite(), which takes the process mutex, then the lock file, then reads,
 * edits and replaces the file. Plain reads take no lock and rely on the replacement being atomic.
 * The identity functions let a caller notice a new version without reading the contents.
 */
#include "crashvstfile.h"

#include "appdatafolder.h"
#include "boundedfile.h"
#include "singleinstancelock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <sys/stat.h>

namespace CrashVstFile {

QString filePath()
{
    return AppDataFolder::path() + QLatin1Char('/') + QLatin1String(kFileName);
}

Identity identity()
{
    return identity(QFile::encodeName(filePath()));
}

Identity identity(const QByteArray &encodedPath)
{
    struct stat status{};
    if (::stat(encodedPath.constData(), &status) != 0)
        return {};
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    return {quint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

QJsonObject read()
{
    const BoundedFile::Result file = BoundedFile::read(filePath(), kMaxFileBytes);
    // A missing file is a normal state and gives no warning.
    if (file.status != BoundedFile::Status::Ok && file.status != BoundedFile::Status::Missing)
        qWarning() << "[CrashVstFile] not read:" << filePath() << file.error;
    return file.ok() ? parse(file.bytes) : QJsonObject();
}

QJsonObject parse(const QByteArray &bytes)
{
    // Bytes that are no JSON, or hold an array, also come out as an empty object.
    return QJsonDocument::fromJson(bytes).object();
}

namespace {

QMutex &writersMutex()
{
    static QMutex mutex;
    return mutex;
}

// Under both locks: reads the file, lets change edit it and writes it back. With onlyObject, a
// file that is missing or holds no JSON object is left alone.
bool rewrite(const std::function<void(QJsonObject &)> &change, bool onlyObject, Identity *written)
{
    // The mutex orders the threads of this process, the lock file below the processes. Both stay
    // held until the return, so change must not call update() or updateExisting(): the mutex is
    // not recursive.
    QMutexLocker locker(&writersMutex());
    const QString folder = AppDataFolder::path();
    // The lock file lies in this folder, so the folder has to exist before the lock is taken.
    QDir().mkpath(folder);
    SingleInstanceLock folderLock(QLatin1String(kFileName), folder);
    if (folderLock.lock() != SingleInstanceLock::State::Acquired)
        return false;

    const BoundedFile::Result existing = BoundedFile::read(filePath(), kMaxFileBytes);
    if (existing.status == BoundedFile::Status::NotRegular) {
        // never replaced: the new file would take the place of whatever a link there names
        qWarning() << "[CrashVstFile] not changed:" << filePath() << existing.error;
        return false;
    }
    QJsonObject object;
    if (onlyObject) {
        const QJsonDocument document = QJsonDocument::fromJson(existing.bytes);
        if (!existing.ok() || !document.isObject())
            return false;
        object = document.object();
    } else if (existing.ok()) {
        object = parse(existing.bytes);
    }
    change(object);
    // QSaveFile writes to a temporary file; every return before commit() drops it and leaves the
    // old file as it was.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // commit() also fails when an earlier write failed, which is why the result of write() is not
    // looked at.
    if (!file.commit())
        return false;
    // Taken while both locks are held, so no other update can replace the file before its identity
    // is read.
    if (written)
        *written = identity();
    return true;
}

} // namespace

bool update(const std::function<void(QJsonObject &)> &change, Identity *written)
{
    return rewrite(change, false, written);
}

bool updateExisting(const std::function<void(QJsonObject &)> &change)
{
    return rewrite(change, true, nullptr);
}

} // namespace CrashVstFile
