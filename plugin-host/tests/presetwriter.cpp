// Saves presets of many plug-ins for one device, as a host does, for tests of processes saving
// at once. Usage: presetwriter <device name> <path prefix> <count>: saves <prefix><i> for
// i = 0 .. count-1, each with the values i, i + 1, i + 2.
#include "fakeplugin.h"
#include "vstparameterpreset.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4)
        return 2;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    FakePlugins plugins;
    VstParameterPreset *presets = VstParameterPreset::instance();
    presets->setParameterAccess(&plugins);
    presets->setDeviceName(arguments.at(1));
    for (int i = 0, count = arguments.at(3).toInt(); i < count; ++i) {
        plugins.add(i + 1, {float(i), float(i + 1), float(i + 2)});
        if (!presets->saveParameters(arguments.at(2) + QString::number(i), i + 1))
            return 1;
    }
    return 0;
}
