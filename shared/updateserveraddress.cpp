/*
 * Builds the addresses of the version service and the installer from build-time defaults that
 * environment variables can override. The variables are read at each call, so a change shows in
 * the next address. Queries and downloads are resolved against the service's base folder, while an
 * installer path replaces the path of its host's address.
 */
#include "updateserveraddress.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <mutex>

namespace UpdateServerAddress {
namespace {

// An empty requiredScheme admits http and https. A value that is refused is logged, and the build
// default is used.
QUrl chosenAddress(const char *variable, const char *buildDefault, const QString &requiredScheme)
{
    const QString override = qEnvironmentVariable(variable).trimmed();
    if (!override.isEmpty()) {
        const QUrl url(override, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()
            && (requiredScheme.isEmpty() ? (url.scheme() == "http" || url.scheme() == "https")
                                         : url.scheme() == requiredScheme))
            return url;
        qWarning() << "[UpdateServerAddress] ignoring" << variable << "=" << override;
    }
    return QUrl(QString::fromUtf8(buildDefault));
}

} // namespace

QUrl versionService()
{
    QUrl url = chosenAddress(kVersionServiceVariable, VELMORIX_UPDATE_SERVER_DEFAULT, QString());
    // resolved() drops what follows the last slash of the base: x.aspx against /api gives /x.aspx,
    // against /api/ it gives /api/x.aspx.
    if (!url.path().endsWith('/'))
        url.setPath(url.path() + '/');
    return url;
}

QUrl versionServiceUrl(const QString &pathAndQuery)
{
    return versionService().resolved(QUrl(pathAndQuery));
}

QUrl versionQueryUrl(const QString &project)
{
    return versionServiceUrl(QStringLiteral("upinfo_test.aspx?proj_name=") + project);
}

QUrl fileDownloadUrl(int fileNumber)
{
    return versionServiceUrl(QStringLiteral("dnfile_test.aspx?f_sn=%1").arg(fileNumber));
}

QUrl installerHost()
{
    // Done before the address is handed out, so the authorities are in the default configuration
    // when the caller connects.
    addExtraCertificateAuthorities();
    QUrl url = chosenAddress(kInstallerHostVariable, VELMORIX_INSTALLER_HOST_DEFAULT, QStringLiteral("https"));
    url.setPath(QString());
    return url;
}

QUrl installerUrl(const QString &path)
{
    QUrl url = installerHost();
    url.setPath(path);
    return url;
}

void addExtraCertificateAuthorities()
{
    static std::once_flag once;
    // A run that finds no variable or no certificate uses up the flag too; setting the variable
    // later has no effect.
    std::call_once(once, [] {
        const QString file = qEnvironmentVariable(kExtraCaVariable);
        if (file.isEmpty())
            return;
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(file, QSsl::Pem);
        if (authorities.isEmpty()) {
            qWarning() << "[UpdateServerAddress] no certificate in" << file;
            return;
        }
        // This is a copy, so the additions count only once it is set back as the default.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(configuration);
    });
}

} // namespace UpdateServerAddress
