// velmorix-device: the simulated interface as a daemon on a local socket.
//   velmorix-device [--socket PATH] [--unplugged]
// PATH defaults to VELMORIX_DEVICE, else "velmorix-device" in the runtime folder. An N6 is
// plugged in at start unless --unplugged is given. SIGTERM and SIGINT end it.
#include "devicedaemon.h"
#include "deviceprotocol.h"
#include "simulateddevice.h"
#include "terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption socketOption("socket", "Local socket path.", "path", DeviceProtocol::defaultSocketPath());
    const QCommandLineOption unpluggedOption("unplugged", "Start without a device plugged in.");
    parser.addOption(socketOption);
    parser.addOption(unpluggedOption);
    parser.process(app);

    // end cleanly on SIGTERM/SIGINT, so the socket file is removed
    watchTerminationSignals({SIGTERM, SIGINT}, &app, [] { QCoreApplication::quit(); });

    SimulatedDevice device(!parser.isSet(unpluggedOption));
    DeviceDaemon daemon(&device);
    const QString path = parser.value(socketOption);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!daemon.listen(path)) {
        fprintf(stderr, "velmorix-device: cannot listen on %s: %s\n", qPrintable(path), qPrintable(daemon.errorString()));
        return 1;
    }
    printf("velmorix-device: listening on %s\n", qPrintable(path));
    fflush(stdout);
    return app.exec();
}
