#include "hostlog.h"

#include "appdatafolder.h"
#include "logline.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace HostLog {

namespace {

thread_local bool t_realTime = false;
// set while this thread writes: a message raised by the file code itself is dropped, not
// written into the middle of a line or waited for under the held mutex
thread_local bool t_writing = false;

QMutex &fileMutex()
{
    static QMutex mutex;
    return mutex;
}

// Appends finished lines; every writer of the file takes the file mutex first.
void appendToFile(const QByteArray &lines)
{
    QMutexLocker locker(&fileMutex());
    QDir().mkpath(AppDataFolder::logFolder());
    QFile file(logFilePath());
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        if (file.size() > kMaxLogBytes)
            file.resize(0);
        file.write(lines);
        file.flush();
    }
}

// Lines of real-time threads on their way to the file. The queue's lock is held for an append
// or a swap only, never over the disk.
struct Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray lines;
    qsizetype dropped = 0;
    bool writerStarted = false;
    bool writing = false;
};

Queue &queue()
{
    // never destroyed: the writer thread runs to the end of the process
    static Queue *const instance = new Queue;
    return *instance;
}

void runWriter()
{
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    for (;;) {
        q.changed.wait(lock, [&q] { return !q.lines.isEmpty() || q.dropped > 0; });
        QByteArray lines;
        lines.swap(q.lines);
        if (q.dropped > 0) {
            lines += formatLine(QTime::currentTime(),
                                QStringLiteral("[PluginHostProcess] %1 log lines of a real-time thread dropped").arg(q.dropped));
            q.dropped = 0;
        }
        q.writing = true;
        lock.unlock();
        t_writing = true;
        appendToFile(lines);
        t_writing = false;
        lock.lock();
        q.writing = false;
        q.changed.notify_all();
    }
}

void handOver(const QByteArray &line)
{
    Queue &q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (q.lines.size() + line.size() > kMaxQueuedBytes) {
            ++q.dropped;
        } else {
            q.lines += line;
        }
        if (!q.writerStarted) {
            q.writerStarted = true;
            std::thread(runWriter).detach();
        }
    }
    q.changed.notify_all();
}

} // namespace

QString logFilePath()
{
    return AppDataFolder::logFolder() + QLatin1Char('/') + QLatin1String(kLogFileName);
}

QByteArray formatLine(const QTime &time, const QString &message)
{
    return time.toString(QStringLiteral("hh:mm:ss:zzz")).toUtf8() + '\t' + LogLine::cut(message).toUtf8() + "\r\n";
}

void setRealTimeThread(bool realTime)
{
    t_realTime = realTime;
}

bool waitForHandedOverLines(int timeoutMs)
{
    Queue &q = queue();
    std::unique_lock lock(q.mutex);
    return q.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&q] { return q.lines.isEmpty() && q.dropped == 0 && !q.writing; });
}

void hostLogMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (t_writing)
        return;
    t_writing = true;
    const QByteArray line = formatLine(QTime::currentTime(), message);
    if (t_realTime)
        handOver(line);
    else
        appendToFile(line);
    t_writing = false;
}

} // namespace HostLog
