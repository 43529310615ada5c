#include "dfucommandline.h"

#include <QDebug>

namespace KavroFirmwareUpdata {

DfuCommandLine DfuCommandLine::parse(const QStringList &arguments, const QString &builtInPath)
{
    DfuCommandLine line;
    line.showWindow = arguments.size() == 1;
    if (arguments.size() < 2) {
        line.firmwarePath = builtInPath;
        return line;
    }
    // element 1 is the path, whatever it holds
    line.firmwarePath = arguments[1];
    line.alreadyInDfu = arguments.contains(QStringLiteral("--already-in-dfu"));
    if (line.alreadyInDfu)
        qDebug() << "--already-in-dfu: the device is in DFU mode already, the mode switch is skipped";
    const qsizetype pidAt = arguments.indexOf(QStringLiteral("--pid"));
    if (pidAt >= 0 && pidAt + 1 < arguments.size()) {
        QString value = arguments[pidAt + 1].trimmed();
        if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            value = value.mid(2);
        bool ok = false;
        line.targetPid = value.toInt(&ok, 16);
        if (ok)
            qDebug() << "Target PID from args:" << QStringLiteral("0x%1").arg(line.targetPid, 4, 16, QLatin1Char('0'));
    }
    return line;
}

} // namespace KavroFirmwareUpdata
