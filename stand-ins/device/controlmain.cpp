// velmorix-device-ctl: sends one control command to the simulated device's daemon.
//   velmorix-device-ctl [--socket PATH] COMMAND [ARGUMENTS...]
// Prints the command's output; exit code 0 done, 1 refused, 2 daemon unreachable.
#include "devicecontrol.h"
#include "devicecontrolclient.h"
#include "deviceprotocol.h"

#include <QCoreApplication>

#include <cstdio>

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

    const DeviceControlClient::Answer answer = DeviceControlClient::send(path, arguments);
    if (answer.result == DeviceControlClient::Result::Unreachable) {
        fprintf(stderr, "velmorix-device-ctl: %s\n", qPrintable(answer.text));
        return 2;
    }
    const bool ok = answer.result == DeviceControlClient::Result::Done;
    if (!answer.text.isEmpty())
        fprintf(ok ? stdout : stderr, "%s\n", qPrintable(answer.text));
    return ok ? 0 : 1;
}
