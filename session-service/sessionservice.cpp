/*
 * Hosts an audio session worker on its own thread behind a message server, and tears both down in
 * a fixed order. What the worker signals is queued to the main thread, encoded there and sent
 * through the server. A shutdown request, a lost client, SIGTERM and the end of the parent process
 * all lead to one teardown that runs once. That teardown finds the server, worker and thread
 * through a shared context, which is filled before the thread starts.
 */
#include "sessionservice.h"

#include "audiosessionprotocol.h"
#include "audiosessionserver.h"
#include "logline.h"
#include "processcontrol.h"
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace AudioSessionProtocol;

namespace {

// How long the shutdown waits for the worker's thread, then after terminating it.
constexpr unsigned long kWorkerThreadEndMs = 5000;
constexpr unsigned long kWorkerThreadTerminatedMs = 1000;

// Set before the message handler is installed; afterwards the handler only reads it.
QString logFolder;
QMutex logMutex;

// Opens the log for one line without following a link planted at its name, and only as a
// regular file; the size cut goes through the open file.
void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt calls the handler on whichever thread logs, so the lock keeps the size check, cut and
    // write of one line together. The mutex is not recursive: a qDebug in here would deadlock.
    QMutexLocker locker(&logMutex);
    const QByteArray line = LogLine::format(QDateTime::currentDateTime(), type, message).toUtf8() + "\r\n";
    if (logFolder.isEmpty())
        return;
    if (!QDir(logFolder).exists())
        QDir().mkpath(logFolder);
    const QByteArray path = QFile::encodeName(logFolder + QLatin1Char('/') + QLatin1String(kServiceLogFileName));
    // O_NONBLOCK makes opening a FIFO without a reader fail at once instead of hanging the logging
    // thread. O_APPEND puts the line at the current end, which is offset 0 after a cut.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The limit is 0x500000, or 5242880 bytes. A file of exactly that size still grows by one
        // line; the line after that finds it larger and empties it first.
        if (info.st_size > kServiceLogMaxBytes)
            [[maybe_unused]] int cut = ::ftruncate(fd, 0);
        [[maybe_unused]] ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    }
    ::close(fd);
}

// What every shutdown path reaches.
struct ShutdownContext
{
    // Not owned: it points to a local of runAudioSessionService.
    AudioSessionServer *server = nullptr;
    QPointer<QObject> worker;
    QPointer<QThread> thread;
};
ShutdownContext context;
std::atomic<bool> shuttingDown{false};

void shutdownService(const QString &reason)
{
    bool expected = false;
    // Only the first caller gets past this exchange, and the flag is never reset, so a second
    // reason arriving during or after the teardown is just logged.
    if (!shuttingDown.compare_exchange_strong(expected, true)) {
        qDebug() << "[AudioSessionProcess] Already shutting down, ignore reason:" << reason;
        return;
    }
    qDebug() << "[AudioSessionProcess]" << reason << "cleaning up...";
    QObject::disconnect(context.server, nullptr, nullptr, nullptr);
    if (context.worker)
        QObject::disconnect(context.worker, nullptr, nullptr, nullptr);
    if (context.thread && context.thread->isRunning() && context.worker) {
        // Blocking calls run both methods on the worker's own thread, in this order, and finish
        // before quit ends its event loop. Calling shutdownService from the worker's thread would
        // deadlock here.
        QMetaObject::invokeMethod(context.worker, "cleanup", Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(context.worker, "onShutdown", Qt::BlockingQueuedConnection);
        context.thread->quit();
        // The time limit starts after both calls have returned and quit was requested.
        if (!context.thread->wait(kWorkerThreadEndMs)) {
            qWarning() << "[AudioSessionProcess] Worker thread did not exit in time, terminating...";
            context.thread->terminate();
            context.thread->wait(kWorkerThreadTerminatedMs);
        }
    } else if (context.worker) {
        // Without a running thread no event loop would deliver a queued call, so the methods run
        // directly on the calling thread.
        QMetaObject::invokeMethod(context.worker, "cleanup", Qt::DirectConnection);
        QMetaObject::invokeMethod(context.worker, "onShutdown", Qt::DirectConnection);
    }
    delete context.worker;
    delete context.thread;
    context.worker = nullptr;
    context.thread = nullptr;
    // Queued, because a quit called before exec has no effect, while a posted one is delivered
    // once the loop runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// Blocks until the parent ends, so it needs a thread of its own. If the process cannot be opened,
// the service runs on without this watch.
void watchParentProcess(qint64 processId)
{
    ProcessControl::ProcessEndWait wait;
    if (wait.open(processId) != 0) {
        qWarning() << "[AudioSessionProcess] Failed to open parent process, PID:" << processId;
        return;
    }
    qDebug() << "[AudioSessionProcess] Monitoring parent process, PID:" << processId;
    if (wait.wait() != ProcessControl::ProcessEndWait::Result::Ended)
        return;
    qDebug() << "[AudioSessionProcess] Parent process exited, initiating shutdown...";
    // Hands the teardown to the main thread, since it deletes objects and uses the context without
    // a lock.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { shutdownService(QStringLiteral("Parent monitor requested,")); },
        Qt::QueuedConnection);
}


// Turns the worker's signals into messages, on the main thread.
class Senders : public QObject
{
    Q_OBJECT
public:
    explicit Senders(AudioSessionServer *server) : m_server(server) {}

public slots:
    void sessionsListUpdated(const QList<AudioSession> &sessions)
    {
        // One list may take several envelopes; they are sent in order.
        for (const IpcEnvelope &envelope : sessionsListMessages(sessions))
            m_server->send(envelope);
    }
    void defaultAudioDevicesUpdated(const QString &input, const QString &output)
    {
        m_server->send(message(DefaultAudioDevices, 0, encodeDefaultAudioDevices({input, output})));
    }
    void sessionStateChanged() { m_server->send(message(SessionStateChanged)); }
    void initialized() { m_server->send(message(Initialized)); }
    void processEndpointConfirmed(qulonglong processId, const QString &sessionName, const QString &targetDeviceName,
                                  const QString &curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow)
    {
        m_server->send(message(ProcessEndpointConfirmed, 0,
                               encodeProcessEndpointConfirmed({processId, sessionName, targetDeviceName, curDeviceName,
                                                               success, toDefault, hrOk, isShow})));
    }

private:
    AudioSessionServer *m_server;
};

} // namespace

int runAudioSessionService(int argc, char **argv, const std::function<QObject *()> &createWorker)
{
    QCoreApplication app(argc, argv);
    // The worker's invokable methods take process ids as ulong; this registers the type under its
    // spelled-out name too.
    qRegisterMetaType<ulong>("unsigned long");
    registerMetaTypes();
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        qCritical() << "Usage: AudioSessionProcess <server_name> <log_dir>";
        return 1;
    }
    const QString serverName = arguments.at(1);
    logFolder = arguments.at(2);
    if (!logFolder.isEmpty() && !QDir(logFolder).exists())
        QDir().mkpath(logFolder);
    qInstallMessageHandler(logMessageHandler);
    qDebug() << "[AudioSessionProcess] Starting with server:" << serverName;
    qDebug() << "[AudioSessionProcess] Log directory:" << logFolder;

    // The second part of the server name is the parent's process id: "AudioSession_1234_99" gives
    // 1234. A name without an underscore, or with a second part that is no number, gives 0, which
    // means no parent watch.
    const QStringList nameParts = serverName.split(QLatin1Char('_'));
    bool isNumber = false;
    const qint64 parentId = nameParts.size() >= 2 ? nameParts.at(1).toLongLong(&isNumber) : 0;
    const qint64 watchedParent = isNumber ? parentId : 0;

    AudioSessionServer server(serverName, watchedParent);
    QObject *worker = createWorker();
    auto *thread = new QThread;
    context.server = &server;
    context.worker = worker;
    context.thread = thread;
    worker->moveToThread(thread);
    server.setWorker(worker);

    QObject::connect(thread, &QThread::started, worker, [worker] {
        qDebug() << "[AudioSessionProcess] Worker thread started, initializing...";
        // The started signal comes before the thread's event loop runs, so the queued call starts
        // initialize inside that loop. It goes by name because only a QObject is known here.
        QMetaObject::invokeMethod(worker, "initialize", Qt::QueuedConnection);
    });
    Senders senders(&server);
    // String-based connections, as the worker's class is unknown here. Queued delivery runs the
    // slots on the main thread, where senders was created.
    QObject::connect(worker, SIGNAL(sessionsListUpdated(QList<AudioSession>)), &senders,
                     SLOT(sessionsListUpdated(QList<AudioSession>)), Qt::QueuedConnection);
    QObject::connect(worker, SIGNAL(defaultAudioDevicesUpdated(QString, QString)), &senders,
                     SLOT(defaultAudioDevicesUpdated(QString, QString)), Qt::QueuedConnection);
    QObject::connect(worker, SIGNAL(initialized()), &senders, SLOT(initialized()), Qt::QueuedConnection);
    QObject::connect(worker, SIGNAL(sessionStateChanged()), &senders, SLOT(sessionStateChanged()),
                     Qt::QueuedConnection);
    QObject::connect(worker,
                     SIGNAL(processEndpointConfirmed(qulonglong, QString, QString, QString, bool, bool, bool, bool)),
                     &senders,
                     SLOT(processEndpointConfirmed(qulonglong, QString, QString, QString, bool, bool, bool, bool)),
                     Qt::QueuedConnection);
    QObject::connect(&server, &AudioSessionServer::shutdownRequested, [] {
        shutdownService(QStringLiteral("Shutdown requested,"));
    });
    QObject::connect(&server, &AudioSessionServer::clientDisconnected, [] {
        shutdownService(QStringLiteral("Client disconnected,"));
    });

    if (!server.start()) {
        qCritical() << "[AudioSessionProcess] Failed to start server";
        // The thread has not started yet, so both can be deleted directly without the teardown.
        delete worker;
        delete thread;
        return 1;
    }
    // Started after the connections are made, so that signals from initialize already have their
    // receivers.
    thread->start();

    // SIGTERM (QProcess::terminate here) asks for an orderly shutdown
    watchTerminationSignals({SIGTERM}, &app, [] { shutdownService(QStringLiteral("Shutdown requested,")); });

    // Detached because its wait may outlast the main function; it ends with the process at the
    // latest.
    if (watchedParent != 0)
        std::thread(watchParentProcess, watchedParent).detach();

    qDebug() << "[AudioSessionProcess] Ready and waiting for connections...";
    const int result = app.exec();
    // Qt's default handler takes over before the log folder string and mutex are destroyed at
    // exit.
    qInstallMessageHandler(nullptr);
    return result;
}

#include "sessionservice.moc"
