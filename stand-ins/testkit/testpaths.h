#pragma once

// Where a test finds the build's programs and the tree's files. Both folders come from the
// environment every registered test gets (VELMORIX_BIN_DIR, VELMORIX_SOURCE_DIR), not from the
// compile line, so that a checkout at another path compiles the same objects.
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace TestPaths {

// The folder a variable names, absolute; the program ends with a message when it names none.
inline QString folderOf(const char *variable)
{
    const QString folder = qEnvironmentVariable(variable);
    if (folder.isEmpty())
        qFatal("%s is not set: run the test through CTest, or by hand through scripts/test-env.sh", variable);
    const QFileInfo info(folder);
    if (!info.isDir())
        qFatal("%s is not a folder: \"%s\"", variable, qPrintable(folder));
    return info.absoluteFilePath();
}

// The build's bin folder, where every program and library lands.
inline QString binDir()
{
    return folderOf("VELMORIX_BIN_DIR");
}

// A program, library or folder of the build by its path below the bin folder
// ("velmorix-device", "libVelmorixDeviceModel.so", "vst-plugins/Gain.dll").
inline QString binFile(const QString &relativePath)
{
    return binDir() + u'/' + relativePath;
}

// The checkout.
inline QString sourceDir()
{
    return folderOf("VELMORIX_SOURCE_DIR");
}

// A file or folder of the tree by its path relative to the checkout ("stand-ins/audio").
inline QString sourceFile(const QString &relativePath)
{
    return sourceDir() + u'/' + relativePath;
}

} // namespace TestPaths
