/*
 * Drops a trailing ".exe" in any letter case, but returns a name that is nothing but ".exe"
 * unchanged.
 */
#include "programnames.h"

namespace ProgramNames {

QString programFileName(const QString &windowsFileName)
{
    static const QLatin1String extension(".exe");
    if (windowsFileName.endsWith(extension, Qt::CaseInsensitive) && windowsFileName.size() > extension.size())
        return windowsFileName.chopped(extension.size());
    return windowsFileName;
}

} // namespace ProgramNames
