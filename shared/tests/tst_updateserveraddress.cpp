/*
 * Sets the environment variables that redirect the version service and the installer host, and
 * compares the addresses built from them with the expected ones. The variables belong to the whole
 * process and are read again for each address, so each test sets those its checks depend on. The
 * extra authorities are added just once, which is why their test is declared first: Qt Test runs
 * the slots in the order of declaration. No request is sent; the tests look at addresses and at
 * the default TLS configuration.
 */
#include "testpaths.h"
#include "updateserveraddress.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

class TstUpdateServerAddress : public QObject
{
    Q_OBJECT

private slots:
    // first: the authorities are added once per process, at the first use
    void extraAuthoritiesAreTrusted();
    void addresses_data();
    void addresses();
    void requests();
};

void TstUpdateServerAddress::addresses_data()
{
    QTest::addColumn<QString>("serviceVariable");
    QTest::addColumn<QString>("hostVariable");
    QTest::addColumn<QString>("versionUrl");
    QTest::addColumn<QString>("installerUrl");

    // The defaults are joined to the rest as plain text, so the expected values are right only
    // while the service default ends in a slash and the installer default does not.
    const QString defaultVersion = QStringLiteral(VELMORIX_UPDATE_SERVER_DEFAULT "upinfo_test.aspx?proj_name=N6MCU");
    const QString defaultInstaller = QStringLiteral(VELMORIX_INSTALLER_HOST_DEFAULT "/upgrade/x.exe");
    // An empty variable counts as one that is not set.
    QTest::newRow("build defaults") << "" << "" << defaultVersion << defaultInstaller;
    QTest::newRow("overrides") << "http://127.0.0.1:4100/" << "https://127.0.0.1:4101"
                               << "http://127.0.0.1:4100/upinfo_test.aspx?proj_name=N6MCU"
                               << "https://127.0.0.1:4101/upgrade/x.exe";
    // The service keeps /api and gains the slash it lacks, whereas the installer path replaces
    // /ignored/.
    QTest::newRow("a base folder keeps its path") << "http://localhost:4100/api" << "https://localhost:4101/ignored/"
                                                  << "http://localhost:4100/api/upinfo_test.aspx?proj_name=N6MCU"
                                                  << "https://localhost:4101/upgrade/x.exe";
    QTest::newRow("blanks around are trimmed") << " http://127.0.0.1:4100/ " << "" << "http://127.0.0.1:4100/upinfo_test.aspx?proj_name=N6MCU"
                                               << defaultInstaller;
    // The version service may use http, as the rows above show; for the installer host the same
    // scheme leads back to the build default.
    QTest::newRow("installer host stays https") << "" << "http://127.0.0.1:4101" << defaultVersion << defaultInstaller;
    QTest::newRow("other schemes are ignored") << "file:///etc/" << "ftp://127.0.0.1" << defaultVersion << defaultInstaller;
    QTest::newRow("no host is ignored") << "http://" << "https:///x" << defaultVersion << defaultInstaller;
}

void TstUpdateServerAddress::addresses()
{
    QFETCH(QString, serviceVariable);
    QFETCH(QString, hostVariable);
    QFETCH(QString, versionUrl);
    QFETCH(QString, installerUrl);
    qputenv(UpdateServerAddress::kVersionServiceVariable, serviceVariable.toUtf8());
    qputenv(UpdateServerAddress::kInstallerHostVariable, hostVariable.toUtf8());
    QCOMPARE(UpdateServerAddress::versionServiceUrl("upinfo_test.aspx?proj_name=N6MCU").toString(), versionUrl);
    QCOMPARE(UpdateServerAddress::installerUrl("/upgrade/x.exe").toString(), installerUrl);
    QCOMPARE(UpdateServerAddress::installerHost().scheme(), "https");
}

void TstUpdateServerAddress::requests()
{
    qputenv(UpdateServerAddress::kVersionServiceVariable, "http://127.0.0.1:4100/api");
    QCOMPARE(UpdateServerAddress::versionQueryUrl("N5OTG").toString(), "http://127.0.0.1:4100/api/upinfo_test.aspx?proj_name=N5OTG");
    QCOMPARE(UpdateServerAddress::fileDownloadUrl(14).toString(), "http://127.0.0.1:4100/api/dnfile_test.aspx?f_sn=14");
}

void TstUpdateServerAddress::extraAuthoritiesAreTrusted()
{
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(TestPaths::sourceFile("stand-ins/update-server/tls/test-ca.pem"));
    // Stops here if the file is not found or holds no certificate, since first() below needs an
    // entry.
    QCOMPARE(authority.size(), 1);
    // The authority has to be absent at the start, or finding it later would prove nothing.
    QVERIFY(!QSslConfiguration::defaultConfiguration().caCertificates().contains(authority.first()));
    qputenv(UpdateServerAddress::kExtraCaVariable, TestPaths::sourceFile("stand-ins/update-server/tls/test-ca.pem").toLocal8Bit());
    // Called for its side effect: asking for the host adds the authorities, so the variable has to
    // be set before this line.
    UpdateServerAddress::installerHost();
    QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().contains(authority.first()));
    // verification is not loosened
    QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}

QTEST_GUILESS_MAIN(TstUpdateServerAddress)
#include "tst_updateserveraddress.moc"
