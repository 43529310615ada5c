#pragma once

// Small helpers of the device tests: DSP request words, and running a daemon of their own.

#include "devicecontrolclient.h"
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

// Sends a control command to the daemon at socket as velmorix-device-ctl does, without starting
// the program (tests poll the daemon often; each start of it costs a tenth of a second, several
// under the sanitizers): the program's exit code (0 done, 1 refused, 2 no daemon or no answer)
// and, in output, what it prints on its standard output.
inline int runControl(const QString &socket, const QStringList &arguments, QByteArray *output = nullptr)
{
    using DeviceControlClient::Result;
    const DeviceControlClient::Answer answer = DeviceControlClient::send(socket, arguments);
    if (output)
        *output = answer.result == Result::Done && !answer.text.isEmpty() ? answer.text.toLocal8Bit() + '\n' : QByteArray();
    return answer.result == Result::Done ? 0 : answer.result == Result::Refused ? 1 : 2;
}

// The control program itself against the daemon at socket; its exit code, -1 when it hangs.
inline int runControlProgram(const QString &socket, const QStringList &arguments, QByteArray *output = nullptr)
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
