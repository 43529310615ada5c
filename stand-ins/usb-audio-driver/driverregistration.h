#pragma once

#include <QString>

// The driver API's class registration in the registry stand-in: what the test and run scripts
// write so that the driver mixer library finds the driver API library, as on Windows.
namespace DriverRegistration {

inline constexpr char kClassId[] = "{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}";

// "HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32"
QString keyPath();

// Path of the driver API library of this build (in the bin folder a test is given).
QString builtLibraryPath();

// Adds (or replaces) the registration's default value, REG_SZ, in the registry file; other
// keys of the file stay. valueType may be "REG_EXPAND_SZ" or anything else to test refusals.
bool write(const QString &registryFile, const QString &libraryPath, const QString &valueType = QStringLiteral("REG_SZ"));

} // namespace DriverRegistration
