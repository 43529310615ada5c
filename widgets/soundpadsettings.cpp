#include "soundpadsettings.h"

#include "boundedfile.h"

#include <QDebug>
#include <QSettings>
#include <QStandardPaths>

namespace SoundPadSettings {

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + QLatin1String(kOrganisation) + QLatin1Char('/') + QLatin1String(kApplication) + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> open()
{
    // QSettings reads the whole file itself: it gets only a file that may be read
    const QString path = filePath();
    const BoundedFile::Result file = BoundedFile::read(path, kMaxFileBytes);
    if (file.ok() || file.status == BoundedFile::Status::Missing)
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    qWarning() << "[SoundPadSettings] settings file not used:" << path << file.error;
    return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
}

} // namespace SoundPadSettings
