/*
 * Lets the lock objects of one process share a file lock through a table of weak references keyed
 * by path. tryLock() consults the table before the file. The shared pointer in each holder keeps
 * the file lock alive; the table itself does not prolong it.
 */
#include "namedlock.h"

#include "singleinstancelock.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>


namespace {

// The file locks this process holds, by path: every NamedLock of one name shares one.
QMutex g_heldFilesMutex;
QHash<QString, std::weak_ptr<SingleInstanceLock>> g_heldFiles;

} // namespace

NamedLock::NamedLock(const QString &name, const QString &folder)
    : m_name(name)
    , m_folder(folder.isEmpty() ? SingleInstanceLock::defaultFolder() : folder)
{
}

NamedLock::~NamedLock()
{
    unlock();
}

QString NamedLock::filePath() const
{
    return m_folder + QLatin1Char('/') + m_name + QLatin1String(".lock");
}

NamedLock::State NamedLock::tryLock()
{
    if (m_held)
        return State::Acquired;
    m_error.clear();
    // Held from the lookup to the insertion, so two threads cannot both miss the table and then
    // compete for the same file.
    QMutexLocker lock(&g_heldFilesMutex);
    const QString path = filePath();
    if (std::shared_ptr<SingleInstanceLock> held = g_heldFiles.value(path).lock()) {
        m_held = std::move(held);
        return State::Acquired;
    }
    auto file = std::make_shared<SingleInstanceLock>(m_name, m_folder);
    switch (file->tryLock()) {
    case SingleInstanceLock::State::Acquired:
        g_heldFiles.insert(path, file);
        m_held = std::move(file);
        return State::Acquired;
    case SingleInstanceLock::State::HeldElsewhere:
        return State::HeldElsewhere;
    case SingleInstanceLock::State::Unavailable:
        break;
    }
    m_error = file->errorString();
    return State::Unavailable;
}

void NamedLock::unlock()
{
    if (!m_held)
        return;
    QMutexLocker lock(&g_heldFilesMutex);
    const QString path = filePath();
    m_held.reset(); // the last holder's reset unlocks the file
    // With two holders the first unlock leaves the entry alive, and the second finds it expired
    // and removes it.
    if (g_heldFiles.value(path).expired())
        g_heldFiles.remove(path);
}
