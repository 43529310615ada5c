#include "appdatafolder.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr char kDataFolderName[] = "/KavroVelmorix2x2";
constexpr char kDataHomeUnderHome[] = "/.local/share";
constexpr char kEarlierFolderUnderHome[] = "/AppData/Roaming/KavroVelmorix2x2";
constexpr char kLogFolder[] = "/Log";

// Moves from's entries into to (both folders), merging folders that both have; what is left
// in from stays. True when nothing is left.
bool mergeInto(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    bool allMoved = true;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const QFileInfo existing(target);
        if (entry.isDir() && !entry.isSymLink() && existing.isDir() && !existing.isSymLink()) {
            allMoved = mergeInto(entry.filePath(), target) && allMoved;
        } else if (existing.exists() || existing.isSymLink()) {
            allMoved = false; // the new folder's own file wins; the earlier one is kept
        } else if (!QDir().rename(entry.filePath(), target)) {
            // another file system: copied, then removed here
            const bool moved = entry.isDir() && !entry.isSymLink()
                                   ? mergeInto(entry.filePath(), target)
                                   : QFile::copy(entry.filePath(), target) && QFile::remove(entry.filePath());
            allMoved = moved && allMoved;
        }
    }
    return allMoved && QDir().rmdir(from);
}

} // namespace

namespace AppDataFolder {

QString path()
{
    // relative values are invalid and ignored, as the XDG base directory rules say
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QLatin1String(kDataHomeUnderHome);
    return dataHome + QLatin1String(kDataFolderName);
}

QString logFolder()
{
    return path() + QLatin1String(kLogFolder);
}

QString earlierPath()
{
    return QDir::homePath() + QLatin1String(kEarlierFolderUnderHome);
}

bool moveEarlierFolder()
{
    const QString earlier = earlierPath();
    const QFileInfo info(earlier);
    if (!info.isDir() || info.isSymLink())
        return true;
    const QString current = path();
    if (QFileInfo(current).absoluteFilePath() == info.absoluteFilePath())
        return true;
    // a missing new folder takes the earlier one whole in one step
    const bool moved = (!QFileInfo::exists(current) && QDir().mkpath(QFileInfo(current).absolutePath())
                        && QDir().rename(earlier, current))
                       || mergeInto(earlier, current);
    if (moved) {
        // the folders above it were made for it alone: they go too when nothing else is in them
        QDir home = QDir::home();
        home.rmdir(QStringLiteral("AppData/Roaming"));
        home.rmdir(QStringLiteral("AppData"));
    }
    return moved;
}

} // namespace AppDataFolder
