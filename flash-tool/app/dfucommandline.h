#pragma once

#include <QString>
#include <QStringList>

namespace KavroFirmwareUpdata {

// The tool's command line: [program, image path, ...] with "--already-in-dfu" anywhere and
// "--pid" followed by a hexadecimal product id. Without arguments: the built-in path, already
// in DFU, no pid, and the window shown.
struct DfuCommandLine
{
    static constexpr int kNoPid = -1;
    static constexpr int kExitMode = 1;

    QString firmwarePath;
    int exitMode = kExitMode;
    bool alreadyInDfu = true;
    int targetPid = kNoPid; // 0 when the value is not a hexadecimal number
    bool showWindow = true; // only without arguments

    static DfuCommandLine parse(const QStringList &arguments, const QString &builtInPath);
};

} // namespace KavroFirmwareUpdata
