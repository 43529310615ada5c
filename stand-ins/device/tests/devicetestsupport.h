#pragma once

// Small helpers of the device tests: DSP request words, and running a daemon of their own.

#include "deviceprotocol.h"
#include "testpaths.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

namespace DeviceTestSupport {

inline QByteArray words(std::initializer_list<quint32> values)
{
    return DeviceProtocol::littleEndianWords(values);
}

inline quint32 route(quint32 inType, quint32 inId, quint32 outType, quint32 outId)
{
    return DeviceProtocol::routeWord(inType, inId, outType, outId);
}

// A path in the test's private temporary folder.
inline QString tempPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath(name);
}

// Runs the control command against the daemon at socket; its exit code, -1 when it hangs.
inline int runControl(const QString &socket, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess control;
    control.start(TestPaths::binFile("velmorix-device-ctl"), QStringList{"--socket", socket} + arguments);
    if (!control.waitForFinished(10000))
        return -1;
    if (output)
        *output = control.readAllStandardOutput();
    return control.exitCode();
}

} // namespace DeviceTestSupport
