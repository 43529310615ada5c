// velmorix-update-server: the update server stand-in (CONFIG.md).
//   velmorix-update-server --tls-folder FOLDER [--config FILE] [--request-log FILE] [--installer FILE]
//                          [--http-port N] [--https-port N] [--ready-file FILE]
// FOLDER holds the certificate (server.pem, server.key) and the CA that signed it (test-ca.pem).
// Listens on 127.0.0.1 only. Once listening it writes the variables to export
// (VELMORIX_UPDATE_SERVER, VELMORIX_INSTALLER_HOST, VELMORIX_TEST_CA), one a line, to the
// ready file (written whole, then renamed into place), or to standard output without one.
// SIGTERM and SIGINT end it.
#include "updateserver.h"
#include "terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption configOption("config", "Configuration file (JSON).", "file");
    const QCommandLineOption logOption("request-log", "Appends every request to this file.", "file");
    const QCommandLineOption installerOption("installer", "The installer file to serve.", "file");
    const QCommandLineOption httpPortOption("http-port", "Port of the version and file service.", "port", "0");
    const QCommandLineOption httpsPortOption("https-port", "Port of the installer host.", "port", "0");
    const QCommandLineOption readyOption("ready-file", "Written once the server listens.", "file");
    const QCommandLineOption tlsOption("tls-folder", "The certificate, its key and the test CA (tls/).", "folder");
    parser.addOptions({configOption, logOption, installerOption, httpPortOption, httpsPortOption, readyOption, tlsOption});
    parser.process(app);
    if (!parser.isSet(tlsOption)) {
        fprintf(stderr, "velmorix-update-server: --tls-folder is required\n");
        return 2;
    }
    const QString tls = QFileInfo(parser.value(tlsOption)).absoluteFilePath();

    watchTerminationSignals({SIGTERM, SIGINT}, &app, [] { QCoreApplication::quit(); });

    UpdateServer::Options options;
    options.configPath = parser.value(configOption);
    options.requestLogPath = parser.value(logOption);
    options.installerPath = parser.value(installerOption);
    options.certificatePath = tls + QStringLiteral("/server.pem");
    options.privateKeyPath = tls + QStringLiteral("/server.key");
    options.httpPort = parser.value(httpPortOption).toUShort();
    options.httpsPort = parser.value(httpsPortOption).toUShort();
    UpdateServer server(options);
    QString error;
    if (!server.start(&error)) {
        fprintf(stderr, "velmorix-update-server: %s\n", qPrintable(error));
        return 1;
    }

    const QByteArray variables =
        QStringLiteral("VELMORIX_UPDATE_SERVER=http://127.0.0.1:%1/\n"
                       "VELMORIX_INSTALLER_HOST=https://127.0.0.1:%2\n"
                       "VELMORIX_TEST_CA=%3/test-ca.pem\n")
            .arg(server.httpPort())
            .arg(server.httpsPort())
            .arg(tls)
            .toUtf8();
    if (parser.isSet(readyOption)) {
        QSaveFile ready(parser.value(readyOption));
        if (!ready.open(QIODevice::WriteOnly) || ready.write(variables) != variables.size() || !ready.commit()) {
            fprintf(stderr, "velmorix-update-server: cannot write %s\n", qPrintable(parser.value(readyOption)));
            return 1;
        }
    } else {
        fwrite(variables.constData(), 1, size_t(variables.size()), stdout);
        fflush(stdout);
    }
    return app.exec();
}
