/*
 * Builds the class key's path and stores a library path under it in a JSON registry file, merged
 * with the keys already there.
 */
#include "driverregistration.h"
#include "testpaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace DriverRegistration {

QString keyPath()
{
    return QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\%1\\InprocServer32").arg(QLatin1String(kClassId));
}

QString builtLibraryPath()
{
    return TestPaths::binFile(QStringLiteral("libVelmorixUsbAudioDriver.so"));
}

bool write(const QString &registryFile, const QString &libraryPath, const QString &valueType)
{
    QJsonObject keys;
    // A file that is absent or does not parse gives an empty object, so writing starts without
    // keys.
    QFile existing(registryFile);
    if (existing.open(QIODevice::ReadOnly))
        keys = QJsonDocument::fromJson(existing.readAll()).object();
    keys[keyPath()] = QJsonObject{{QString(), QJsonObject{{"type", valueType}, {"data", libraryPath}}}};
    // QSaveFile replaces the old file only at commit.
    QSaveFile file(registryFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(keys).toJson());
    return file.commit();
}

} // namespace DriverRegistration
