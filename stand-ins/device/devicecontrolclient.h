#pragma once

#include <QString>
#include <QStringList>

// One control command sent to the simulated device's daemon and its answer: what
// velmorix-device-ctl does, for the program and for tests that talk to a daemon.
namespace DeviceControlClient {

enum class Result { Done, Refused, Unreachable }; // the program's exit codes 0, 1 and 2

struct Answer
{
    Result result = Result::Unreachable;
    QString text; // the daemon's answer, or why there is none
};

// the wait for the daemon's answer
inline constexpr int kTimeoutMs = 5000;

Answer send(const QString &socketPath, const QStringList &arguments);

} // namespace DeviceControlClient
