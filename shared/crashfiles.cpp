/*
 * Reads the two kinds of crash file from a log folder through BoundedFile, which caps their size,
 * and turns the bytes into text. A file that cannot be read gives an empty string and, unless the
 * note is merely missing, a warning.
 */
#include "crashfiles.h"

#include "boundedfile.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>

namespace CrashFiles {

QString crashLogText(const QByteArray &bytes)
{
    // the same translation of line ends as a file opened in text mode
    QByteArray copy = bytes;
    // Text mode turns "\r\n" into "\n" while reading; the buffer works on a copy because it needs
    // a modifiable array.
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return QString::fromUtf8(buffer.readAll());
}

QString lastCrashPluginText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

QString latestCrashLog(const QString &folder, const char *logPrefix)
{
    // QDir::Time sorts the newest first, so the first entry is the latest report.
    const QFileInfoList logs = QDir(folder).entryInfoList({QStringLiteral("crash_*.log")}, QDir::Files, QDir::Time);
    if (logs.isEmpty())
        return QString();
    const QString path = logs.first().absoluteFilePath();
    const BoundedFile::Result file = BoundedFile::read(path, kMaxCrashLogBytes);
    if (!file.ok()) {
        qWarning() << logPrefix << "Crash log not read:" << path << file.error;
        return QString();
    }
    return crashLogText(file.bytes);
}

QString takeLastCrashPlugin(const QString &folder, const char *logPrefix)
{
    const QString path = QDir(folder).filePath(QLatin1String(kLastCrashPluginFile));
    const BoundedFile::Result file = BoundedFile::read(path, kMaxLastCrashPluginBytes);
    if (!file.ok()) {
        if (file.status != BoundedFile::Status::Missing)
            qWarning() << logPrefix << "Last crash plug-in note not read:" << path << file.error;
        return QString();
    }
    // Deleted only after a successful read, so that one crash is not reported again at the next
    // call.
    QFile::remove(path);
    return lastCrashPluginText(file.bytes);
}

} // namespace CrashFiles
