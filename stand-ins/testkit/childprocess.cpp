/*
 * Starts a program in a process group of its own and ends that group by signals, with helpers that
 * look up processes in /proc. start() records the process id, which is also the group id, and
 * signal(), waitForEnd() and stop() work from it. stop() sets it back to 0, so the destructor's
 * own stop() then has nothing left to do.
 */
#include "childprocess.h"

#include "processcontrol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

bool processIsAlive(qint64 pid)
{
    return ProcessControl::isProcessAlive(pid);
}

qint64 unusedProcessId()
{
    // Searches downwards from high ids and returns 0 if all are taken. The id is not reserved, so
    // a new process may get it later.
    for (qint64 pid = 4194000; pid > 1000; --pid) {
        if (!QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            return pid;
    }
    return 0;
}

bool processGroupIsAlive(qint64 pgid)
{
    if (pgid <= 0)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp ...; comm may hold blanks, so split after its ')'.
        const QByteArray line = stat.readAll();
        // For "12 (a b) S 1 12" the split starts at "S", so field 0 is the state, 1 the parent and
        // 2 the group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == pgid && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

QProcessEnvironment withAddressSanitizerOptions(QProcessEnvironment environment, const QString &options)
{
    const QString name = QStringLiteral("ASAN_OPTIONS");
    if (environment.contains(name))
        environment.insert(name, environment.value(name) + QLatin1Char(':') + options); // later ones win
    return environment;
}

ChildProcess::~ChildProcess()
{
    stop(500);
}

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(m_channelMode);
    // Runs in the child before the program is loaded. setpgid(0, 0) makes the child's pid the
    // group id, which is why signal() can use the negated pid.
    m_process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    m_pid = m_process.processId();
    return true;
}

bool ChildProcess::isRunning() const
{
    return processIsAlive(m_pid);
}

void ChildProcess::signal(int signalNumber) const
{
    // Without this test a pid of 0 would signal the caller's own group.
    if (m_pid > 0)
        ::kill(-pid_t(m_pid), signalNumber);
}

bool ChildProcess::waitForEnd(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (isRunning()) {
        if (deadline.hasExpired())
            return false;
        // Waits in steps of at most 20 ms and lets QProcess collect the ended child.
        m_process.waitForFinished(20);
    }
    m_process.waitForFinished(100);
    return true;
}

bool ChildProcess::stop(int graceMs)
{
    if (m_pid <= 0)
        return true;
    signal(SIGCONT); // a stopped group would never see SIGTERM
    signal(SIGTERM);
    if (!waitForEnd(graceMs)) {
        signal(SIGKILL);
        waitForEnd(2000);
    }
    // Members of the group that outlived the leader.
    ::kill(-pid_t(m_pid), SIGKILL);
    // Speaks for the started process alone, not for the rest of its group.
    const bool ended = !isRunning();
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(1000);
    m_pid = 0;
    return ended;
}
