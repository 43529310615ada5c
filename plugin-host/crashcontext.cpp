#include "crashcontext.h"

#include "crashcapture.h"
#include "crashvstfile.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

CrashContext *CrashContext::instance()
{
    static CrashContext context;
    return &context;
}

void CrashContext::setLogDirectory(const QString &folder)
{
    QMutexLocker locker(&m_mutex);
    m_logDirectory = folder;
}

QString CrashContext::logDirectory() const
{
    QMutexLocker locker(&m_mutex);
    return m_logDirectory;
}

void CrashContext::setCurrentPluginPath(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    if (path == m_currentPluginPath)
        return;
    m_currentPluginPath = path;
}

QString CrashContext::currentPluginPath() const
{
    QMutexLocker locker(&m_mutex);
    return m_currentPluginPath;
}

void CrashContext::install()
{
    const QString folder = logDirectory();
    QDir().mkpath(folder);
    CrashCapture::install(folder);
}

void writeCrashStage(const char *stage)
{
    const QString text = QString::fromUtf8(stage ? stage : "");
    // what this process last wrote, and the file that write left
    static QMutex mutex;
    static bool written = false;
    static QString writtenStage;
    static CrashVstFile::Identity writtenFile;
    static const QByteArray encodedPath = QFile::encodeName(CrashVstFile::filePath());

    QMutexLocker locker(&mutex);
    if (written && text == writtenStage && CrashVstFile::identity(encodedPath) == writtenFile)
        return;
    written = CrashVstFile::update(
        [&](QJsonObject &object) { object.insert(QLatin1String(CrashVstFile::kCurrentStage), text); }, &writtenFile);
    writtenStage = text;
}

void writeCrashPlugin(const char *path)
{
    const QString text = QString::fromUtf8(path ? path : "");
    CrashVstFile::update([&](QJsonObject &object) {
        object.insert(QLatin1String(CrashVstFile::kCurrentVst), text);
        if (!object.contains(QLatin1String(CrashVstFile::kCurrentStage)))
            object.insert(QLatin1String(CrashVstFile::kCurrentStage), QString());
    });
}
