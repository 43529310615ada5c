#pragma once

#include <QString>
#include <QUrl>

// Where the update server's services are: the version and file service (plain HTTP) and the
// installer host (HTTPS). Each has a build default and an environment override, read at every
// call. The callers keep the paths and queries they send.
namespace UpdateServerAddress {

inline constexpr char kVersionServiceVariable[] = "VELMORIX_UPDATE_SERVER";
inline constexpr char kInstallerHostVariable[] = "VELMORIX_INSTALLER_HOST";
// A PEM file of extra certificate authorities that TLS connections trust (a test server's).
inline constexpr char kExtraCaVariable[] = "VELMORIX_TEST_CA";

// Base address of the version and file service, ending in "/".
QUrl versionService();
// "upinfo_test.aspx?proj_name=N6MCU" and the like, under the version service.
QUrl versionServiceUrl(const QString &pathAndQuery);
// The service's two requests: the version of a project ("N6MCU", "KavroVelmorix2x2", ...) and
// the file with a number (155 the N6's PC firmware, 14 the RV200's image, ...).
QUrl versionQueryUrl(const QString &project);
QUrl fileDownloadUrl(int fileNumber);

// Scheme, host and port of the installer host; always https. Adds the extra certificate
// authorities to the default TLS configuration first.
QUrl installerHost();
QUrl installerUrl(const QString &path);

// Adds the certificate authorities of the file named by VELMORIX_TEST_CA, once per process.
// Verification stays on; this only widens what is trusted.
void addExtraCertificateAuthorities();

} // namespace UpdateServerAddress
