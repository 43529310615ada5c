#pragma once

#include <QString>

// A per-session lock that only a running process can hold: the kernel drops it when its
// owner ends in any way (a crash or SIGKILL included), while a stopped owner keeps it.
// It is not handed on to child processes. The lock file itself is never removed, so two
// starts can never end up locking two different files of the same name.
class SingleInstanceLock
{
public:
    enum class State {
        Acquired,       // this object holds the lock until it is destroyed
        HeldElsewhere,  // a live process (or another object of this one) holds it
        Unavailable,    // the lock file cannot be created or locked at all
    };

    // The lock file is <folder>/<name>.lock.
    explicit SingleInstanceLock(const QString &name, const QString &folder = defaultFolder());
    ~SingleInstanceLock();

    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Does not block. Once acquired, later calls return Acquired again.
    State tryLock();
    // Waits while another holder has it (another process, or another object of this one);
    // Acquired, or Unavailable when the file cannot be created or locked at all.
    State lock();
    QString filePath() const { return m_filePath; }
    // Why the last tryLock() returned Unavailable.
    QString errorString() const { return m_error; }

    // The user's runtime folder, or the temporary folder when there is none.
    static QString defaultFolder();

private:
    State acquire(int operation);

    QString m_folder;
    QString m_filePath;
    QString m_error;
    int m_fd = -1;
};
