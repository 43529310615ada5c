#include "appdatafolder.h"

#include <QDir>

namespace {
constexpr char kDataFolderUnderHome[] = "/AppData/Roaming/KavroVelmorix2x2";
constexpr char kLogFolder[] = "/Log";
} // namespace

namespace AppDataFolder {

QString path()
{
    return QDir::homePath() + QLatin1String(kDataFolderUnderHome);
}

QString logFolder()
{
    return path() + QLatin1String(kLogFolder);
}

} // namespace AppDataFolder
