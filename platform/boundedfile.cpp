/*
 * Reads files through a descriptor that is opened once and checked with fstat before any content
 * is taken, so the check and the read concern the same object even if the path is replaced in
 * between. read() opens, hands the descriptor to readDescriptor() and closes it; openRegular()
 * shares the open and the check but passes the descriptor on to a QFile. Refusals travel as a
 * Result with a status and a text.
 */
#include "boundedfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedFile {
namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

Result failure(Status status, const QString &error)
{
    Result result;
    result.status = status;
    result.error = error;
    return result;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
int openNonBlocking(const QString &path, Result *refusal)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Copied at once, since later calls may change errno.
        const int code = errno;
        *refusal = failure(code == ENOENT || code == ENOTDIR ? Status::Missing : Status::Unreadable,
                           systemError(code));
    }
    return fd;
}

bool isRegular(int fd, Result *refusal, qint64 *size)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        *refusal = failure(Status::Unreadable, systemError(errno));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *refusal = failure(Status::NotRegular, QStringLiteral("not a regular file"));
        return false;
    }
    *size = qint64(status.st_size);
    return true;
}

} // namespace

Result read(const QString &path, qint64 maxBytes)
{
    Result refusal;
    const int fd = openNonBlocking(path, &refusal);
    if (fd < 0)
        return refusal;
    Result result = readDescriptor(fd, maxBytes);
    ::close(fd);
    return result;
}

Result readDescriptor(int fd, qint64 maxBytes)
{
    Result result;
    qint64 size = 0;
    if (!isRegular(fd, &result, &size))
        return result;
    // the size is only a hint: the file may grow or shrink while it is read, and files of
    // /proc report none
    QByteArray bytes;
    // One byte more than the cap allows, for the byte that proves a file too large.
    bytes.reserve(qsizetype(qBound<qint64>(0, size, maxBytes) + 1));
    qint64 offset = 0;
    // Reads up to maxBytes + 1 bytes. With a cap of 10, a file of 10 bytes ends on a read of 0 at
    // offset 10 and is accepted; one of 11 bytes takes offset to 11 and is refused.
    while (offset <= maxBytes) {
        const qint64 want = std::min(kChunkBytes, maxBytes + 1 - offset);
        bytes.resize(qsizetype(offset + want));
        const ssize_t got = ::pread(fd, bytes.data() + offset, size_t(want), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(Status::Unreadable, systemError(errno));
        if (got == 0)
            break;
        offset += got;
    }
    if (offset > maxBytes)
        return failure(Status::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Drops the unused tail of the last chunk.
    bytes.resize(qsizetype(offset));
    result.status = Status::Ok;
    result.bytes = std::move(bytes);
    return result;
}

Status openRegular(QFile &file, QString *error)
{
    Result refusal;
    const int fd = openNonBlocking(file.fileName(), &refusal);
    if (fd >= 0) {
        qint64 size = 0;
        if (isRegular(fd, &refusal, &size)) {
            // On success the QFile owns the descriptor and closes it; on failure it is closed
            // below.
            if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                return Status::Ok;
            refusal = failure(Status::Unreadable, file.errorString());
        }
        ::close(fd);
    }
    if (error)
        *error = refusal.error;
    return refusal.status;
}

} // namespace BoundedFile
