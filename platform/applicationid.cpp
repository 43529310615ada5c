/*
 * Keeps the process's id and the ids of single windows in memory, with one mutex over both so that
 * threads can set and read them concurrently.
 */
#include "applicationid.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_idMutex;
QString g_id;
QHash<quintptr, QString> g_windowIds;

} // namespace

namespace ApplicationId {

bool setCurrentProcessExplicitAppUserModelID(const QString &id)
{
    QMutexLocker lock(&g_idMutex);
    g_id = id;
    return true;
}

QString currentProcessExplicitAppUserModelID()
{
    QMutexLocker lock(&g_idMutex);
    return g_id;
}

bool setWindowAppUserModelID(quintptr window, const QString &id)
{
    QMutexLocker lock(&g_idMutex);
    g_windowIds.insert(window, id);
    return true;
}

QString windowAppUserModelID(quintptr window)
{
    QMutexLocker lock(&g_idMutex);
    // A window without a recorded id yields an empty string, and the lookup adds no entry.
    return g_windowIds.value(window);
}

} // namespace ApplicationId
