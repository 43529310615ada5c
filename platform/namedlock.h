#pragma once

#include <QString>

#include <memory>

class SingleInstanceLock;

// A named lock that every process of the user sees, standing in for a named system mutex: a lock
// file "<name>.lock" in the runtime folder, probed without waiting. The kernel releases it when
// its holder ends in any way, so a crashed holder leaves it free, as an abandoned mutex is
// acquired. Unlike SingleInstanceLock, a name this process already holds is acquired again at once
// (a mutex is re-entered by its owner); the file is unlocked when the last holder in the process
// releases it.
class NamedLock
{
public:
    enum class State {
        Acquired,
        HeldElsewhere, // another process holds it
        Unavailable,   // the lock file cannot be created or locked
    };

    explicit NamedLock(const QString &name, const QString &folder = QString());
    ~NamedLock();

    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    State tryLock();
    void unlock();
    bool isLocked() const { return bool(m_held); }
    QString name() const { return m_name; }
    QString filePath() const;
    // Why the last tryLock() returned Unavailable.
    QString errorString() const { return m_error; }

private:
    QString m_name;
    QString m_folder;
    QString m_error;
    std::shared_ptr<SingleInstanceLock> m_held;
};
