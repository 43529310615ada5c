#include "applicationid.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_mutex;
QString g_id;

} // namespace

namespace ApplicationId {

bool setCurrentProcessExplicitAppUserModelID(const QString &id)
{
    QMutexLocker lock(&g_mutex);
    g_id = id;
    return true;
}

QString currentProcessExplicitAppUserModelID()
{
    QMutexLocker lock(&g_mutex);
    return g_id;
}

} // namespace ApplicationId
