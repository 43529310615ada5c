/*
 * Takes an flock on a lock file and keeps it for as long as the object lives. tryLock() and lock()
 * differ only in the flags they pass to acquire(), which opens the file, locks it and stores the
 * descriptor in m_fd on success alone. A non-negative m_fd therefore means the lock is held, and
 * the destructor gives it up by closing it.
 */
#include "singleinstancelock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString &name, const QString &folder)
    : m_folder(folder)
    , m_filePath(folder + QLatin1Char('/') + name + QLatin1String(".lock"))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

SingleInstanceLock::State SingleInstanceLock::tryLock()
{
    return acquire(LOCK_EX | LOCK_NB);
}

SingleInstanceLock::State SingleInstanceLock::lock()
{
    return acquire(LOCK_EX);
}

SingleInstanceLock::State SingleInstanceLock::acquire(int operation)
{
    // flock() treats each open() as a separate holder, so opening the file again here would make a
    // repeated lock() wait for itself.
    if (m_fd >= 0)
        return State::Acquired;
    m_error.clear();
    QDir().mkpath(m_folder);
    // Close-on-exec: a child that inherited the descriptor would keep the lock after we die.
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno)));
        return State::Unavailable;
    }
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_fd = fd;
        return State::Acquired;
    }
    // Saved first, because close() may overwrite errno.
    const int lockError = errno;
    ::close(fd);
    if (lockError == EWOULDBLOCK)
        return State::HeldElsewhere;
    m_error = QStringLiteral("%1: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(lockError)));
    return State::Unavailable;
}

QString SingleInstanceLock::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}
