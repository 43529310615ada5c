// velmorix-device-ctl: sends one control command to the simulated device's daemon.
//   velmorix-device-ctl [--socket PATH] COMMAND [ARGUMENTS...]
// Prints the command's output; exit code 0 done, 1 refused, 2 daemon unreachable.
#include "devicecontrol.h"
#include "deviceprotocol.h"
#include "ipcsocketclient.h"

#include <QCoreApplication>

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

    IpcSocketClient client(nullptr, nullptr);
    if (!client.connect(path)) {
        fprintf(stderr, "velmorix-device-ctl: no device daemon at %s\n", qPrintable(path));
        return 2;
    }
    const std::optional<IpcEnvelope> answer =
        client.request(DeviceProtocol::ControlCommand, DeviceProtocol::encodeControlCommand(arguments), kTimeoutMs);
    bool ok = false;
    QString text;
    if (!answer || answer->type != DeviceProtocol::ControlResult
        || !DeviceProtocol::decodeControlResult(answer->payload, &ok, &text)) {
        fprintf(stderr, "velmorix-device-ctl: no answer from %s\n", qPrintable(path));
        return 2;
    }
    if (!text.isEmpty())
        fprintf(ok ? stdout : stderr, "%s\n", qPrintable(text));
    return ok ? 0 : 1;
}
