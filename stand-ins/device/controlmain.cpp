// velmorix-device-ctl: sends one control command to the simulated device's daemon.
//   velmorix-device-ctl [--socket PATH] COMMAND [ARGUMENTS...]
// Prints the command's output; exit code 0 done, 1 refused, 2 daemon unreachable.
#include "devicecontrol.h"
#include "deviceprotocol.h"
#include "ipcframe.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLocalSocket>

#include <cstdio>

namespace {

constexpr int kTimeoutMs = 5000;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString path = DeviceProtocol::defaultSocketPath();
    if (arguments.value(0) == QLatin1String("--socket") && arguments.size() > 1) {
        path = arguments[1];
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--help")) {
        printf("usage: velmorix-device-ctl [--socket PATH] COMMAND [ARGUMENTS...]\n%s\n", qPrintable(DeviceControl::usage()));
        return arguments.isEmpty() ? 1 : 0;
    }

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kTimeoutMs)) {
        fprintf(stderr, "velmorix-device-ctl: no device daemon at %s\n", qPrintable(path));
        return 2;
    }
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << arguments;
    IpcFrame::send(&socket, {DeviceProtocol::ControlCommand, 1, payload});

    IpcFrameReader reader;
    bool ok = false;
    bool answered = false;
    QString text;
    while (!answered && socket.waitForReadyRead(kTimeoutMs)) {
        reader.feed(socket.readAll(), [&](const IpcEnvelope &envelope) {
            if (envelope.type != DeviceProtocol::ControlResult || envelope.requestId != 1)
                return;
            QDataStream in(envelope.payload);
            in.setVersion(QDataStream::Qt_6_0);
            in >> ok >> text;
            answered = true;
        });
    }
    if (!answered) {
        fprintf(stderr, "velmorix-device-ctl: no answer from %s\n", qPrintable(path));
        return 2;
    }
    if (!text.isEmpty())
        fprintf(ok ? stdout : stderr, "%s\n", qPrintable(text));
    return ok ? 0 : 1;
}
