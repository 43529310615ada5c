#pragma once

#include <QProcess>
#include <QStringList>

// A program a test starts and must not outlive it: it runs in its own process group, dies
// with the test process (parent-death signal), and stop() ends the whole group. A zombie
// counts as ended, since the reaper of an orphan may be slow.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    QProcess &process() { return m_process; }
    // How its output is handled (before start; by default it goes to the test's own).
    void setChannelMode(QProcess::ProcessChannelMode mode) { m_channelMode = mode; }

    bool start(const QString &program, const QStringList &arguments = {},
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    qint64 pid() const { return m_pid; }
    bool isRunning() const;
    // Sends a signal to the whole process group.
    void signal(int signalNumber) const;
    // SIGTERM to the group, SIGKILL after graceMs; returns true once no process of it runs.
    bool stop(int graceMs = 2000);
    // Waits for the process to end by itself; returns false on timeout.
    bool waitForEnd(int timeoutMs);

private:
    QProcess m_process;
    QProcess::ProcessChannelMode m_channelMode = QProcess::ForwardedChannels;
    qint64 m_pid = 0;
};

// `environment` with `options` ("name=value:...") added to ASAN_OPTIONS when it is set (the
// sanitizer build), for a process that crashes on purpose or measures its own memory.
QProcessEnvironment withAddressSanitizerOptions(QProcessEnvironment environment, const QString &options);

// True while the process exists and is not a zombie.
bool processIsAlive(qint64 pid);

// An id that no process has at the time of the call.
qint64 unusedProcessId();

// True while any process of the group exists and is not a zombie.
bool processGroupIsAlive(qint64 pgid);
