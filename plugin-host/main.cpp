// PluginHostProcess <server_name> [parent_pid]: the plug-in host of one channel.
#include "appdatafolder.h"
#include "applicationid.h"
#include "audioclientname.h"
#include "audioengineexit.h"
#include "audiodeviceapplier.h"
#include "audiorecorderworker.h"
#include "audiodevicewatcher.h"
#include "crashcapture.h"
#include "crashcontext.h"
#include "hostcommandline.h"
#include "hostlog.h"
#include "parentwatch.h"
#include "uifonts.h"
#include "vsthostserver.h"
#include "vstmanageisolated.h"
#include "vstworkerisolated.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QLocalServer>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <thread>

namespace {

// Starts the host in a set order: message handler, Qt application, command line, crash context,
// then worker, editor manager and recorder, and last the server. Requests enter the process as
// signals of the server and are passed on, mostly as queued calls, to the object that does the
// work; results go back to the server as signals too. The VST worker has a thread of its own,
// while the main thread runs the event loop. Bad arguments or a server that does not start return
// 1 from main(); a run that reached the event loop ends in endProcess().
constexpr char kWindowIcon[] = ":/res/velmorix_icon.ico";
constexpr char kApplicationId[] = "com.kavro.velmorix2x2";
constexpr int kForcedExitMs = 1000; // a shutdown that takes longer ends the process at once

// The host ends without tearing down: threads of plug-in code may still run, and global
// destructors must not run under them.
[[noreturn]] void endProcess(int exitCode)
{
    // No atexit handler, static destructor or destructor of main()'s locals runs from here, so
    // whatever must be cleaned up has to be done before this call.
    std::_Exit(exitCode);
}

// Sets up two ways out, and the first to come wins: the worker thread finishes, quit() ends exec()
// and main() goes on to destroy the server, or the timer fires and ends the process with code 0.
// Nothing here blocks, so the main thread keeps handling events meanwhile.
void shutdownHostProcess(VstWorkerIsolated *worker, QThread *workerThread, const QString &serverName)
{
    qDebug() << "[PluginHostProcess] Shutdown requested";
    // The slot is looked up by name at run time: after a rename in VstWorkerIsolated this would
    // still compile, and the call would fail with no more than a warning.
    QMetaObject::invokeMethod(worker, "shutdown", Qt::QueuedConnection);
    workerThread->quit();
    // Covers a worker thread held up in a long call, which quit() cannot interrupt. The lambda
    // runs after this function has returned, so it holds its own copy of the name.
    QTimer::singleShot(kForcedExitMs, qApp, [serverName] {
        qWarning() << "[PluginHostProcess] Force exit process";
        // the server is not closed on this way out: its socket file goes here
        QLocalServer::removeServer(serverName);
        endProcess(0);
    });
    // The thread may have finished before this connection exists, and its signal would then be
    // missed; the check below covers that. Should both post a quit(), the second changes nothing.
    QObject::connect(workerThread, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (workerThread->isFinished())
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    AudioEngineExit::install();
    qInstallMessageHandler(HostLog::hostLogMessageHandler);
    QApplication application(argc, argv);
    application.setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon)));
    UiFonts::install();
    ApplicationId::setCurrentProcessExplicitAppUserModelID(QString::fromLatin1(kApplicationId));
    // the channel's streams, as the desktop's volume mixer lists them
    AudioClientName::set(QApplication::applicationName(), QString::fromLatin1(kApplicationId));
    // editor windows come and go
    application.setQuitOnLastWindowClosed(false);

    const HostCommandLine commandLine = HostCommandLine::parse(application.arguments());
    if (!commandLine.valid) {
        qCritical() << "Usage: PluginHostProcess <server_name> [parent_pid]";
        return 1;
    }
    qDebug() << "[PluginHostProcess] Starting with server:" << commandLine.serverName;
    qDebug() << "[PluginHostProcess] Log directory:" << AppDataFolder::logFolder();
    qDebug() << "[PluginHostProcess] Parent PID monitor:" << commandLine.parentPid;
    // With id 0 no watch is started. The thread is detached because it blocks until the parent
    // ends, so waiting to join it could hold up the host's own exit.
    if (commandLine.parentPid != 0)
        std::thread(monitorParentProcess, commandLine.parentPid).detach();

    CrashContext::instance()->setLogDirectory(AppDataFolder::logFolder());
    CrashContext::instance()->install();

    // the worker and its thread are left to the end of the process
    auto *workerThread = new QThread;
    auto *worker = new VstWorkerIsolated; // on the main thread: it starts the plug-in library's GUI side
    auto *editorManager = new VstManageIsolated; // left to the end of the process, as its window
    // moveToThread() needs an object without a parent, as the worker is. From here on, calls
    // queued to it wait until workerThread runs its event loop.
    worker->moveToThread(workerThread);
    // started() is emitted from the new thread, and a lambda connected without a context object
    // runs where the signal is emitted. So the worker thread itself is prepared; a context object
    // living on the main thread would move the call there.
    QObject::connect(workerThread, &QThread::started, [] { CrashCapture::prepareThread(); });

    // the recorder worker and its record thread are left to the end of the process as well
    auto *recorder = new AudioRecorderWorker;
    recorder->setVstWorker(worker);

    // Declared outside the block so that the server is destroyed at the closing brace, before
    // endProcess(), which would skip its destructor.
    int exitCode;
    {
        VstHostServer server(commandLine.serverName);
        server.setRecorderWorker(recorder);
        // only the main application that started this host may connect
        server.setAllowedClientProcess(commandLine.parentPid);

        worker->setEditorQueries(&server);
        server.setEditorManager(editorManager);
        // Queued calls to the worker run on its thread in the order they were posted: an unload
        // requested right after a load is handled after it.
        QObject::connect(&server, &VstHostServer::requestLoadPlugin, worker, &VstWorkerIsolated::onOpenVstPlugin,
                         Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestUnloadPlugin, worker, &VstWorkerIsolated::onCloseVstPlugin,
                         Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestVstStateList, worker, &VstWorkerIsolated::onVstStateListChanged,
                         Qt::QueuedConnection);
        QObject::connect(worker, &VstWorkerIsolated::vstStateAck, &server, &VstHostServer::onPluginStateChanged,
                         Qt::QueuedConnection);
        QObject::connect(worker, &VstWorkerIsolated::pluginError, &server, &VstHostServer::onPluginError,
                         Qt::QueuedConnection);

        auto *devices = new AudioDeviceApplier(worker, &server, &application);
        auto *watcher = new AudioDeviceWatcher(&application);
        // Direct, and connected before the recorder's queued slot for the same signal further
        // down: the applier has returned before the recorder's call is even posted. Keep this
        // order if the recorder is to hear of a device change second.
        QObject::connect(&server, &VstHostServer::requestSetAudioDevices, devices, &AudioDeviceApplier::onSetAudioDevices,
                         Qt::DirectConnection);
        QObject::connect(watcher, &AudioDeviceWatcher::audioInputsChanged, devices, &AudioDeviceApplier::onAudioInputsChanged);
        QObject::connect(watcher, &AudioDeviceWatcher::audioOutputsChanged, devices, &AudioDeviceApplier::onAudioOutputsChanged);
        QObject::connect(editorManager, &VstManageIsolated::editorSizeChanged, &server,
                         &VstHostServer::onEditorSizeChanged, Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestOpenEditor, editorManager,
                         &VstManageIsolated::openVstEditorView, Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestCloseEditor, editorManager,
                         qOverload<qulonglong>(&VstManageIsolated::closeVstEditorView), Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestSetParentWindow, editorManager,
                         &VstManageIsolated::setParentHWND, Qt::QueuedConnection);
        QObject::connect(editorManager, &VstManageIsolated::addVstId, worker, &VstWorkerIsolated::onAddVstId,
                         Qt::QueuedConnection);
        QObject::connect(editorManager, &VstManageIsolated::editorClosed, worker, &VstWorkerIsolated::onEditorClosed,
                         Qt::QueuedConnection);
        QObject::connect(worker, &VstWorkerIsolated::updataVstIdHash, editorManager,
                         &VstManageIsolated::onUpdataVstIdHash, Qt::QueuedConnection);
        QObject::connect(worker, &VstWorkerIsolated::removeVstPlugin, editorManager,
                         &VstManageIsolated::onRemoveVstPlugin, Qt::QueuedConnection);
        // Calls posted to two threads run in no fixed order: the worker unloads its handles only
        // after the editor manager has closed (and saved) the editor of one of them.
        QObject::connect(&server, &VstHostServer::requestResetToCleanState, &server, [worker, editorManager, recorder] {
            // Posted rather than called, so that the reset takes its place behind editor calls
            // queued earlier: an open requested just before the reset is carried out first, and
            // the reset then finds that editor.
            QMetaObject::invokeMethod(
                editorManager,
                [worker, editorManager, recorder] {
                    editorManager->resetSessionState();
                    QMetaObject::invokeMethod(worker, "resetSessionState", Qt::QueuedConnection);
                    QMetaObject::invokeMethod(recorder, "resetSessionState", Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        });

        // recording
        QObject::connect(&server, &VstHostServer::requestStartRecording, recorder, &AudioRecorderWorker::startRecording,
                         Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestStopRecording, recorder, &AudioRecorderWorker::stopRecording,
                         Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestStartPlayback, recorder, &AudioRecorderWorker::startPlayback,
                         Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestStopPlayback, recorder, &AudioRecorderWorker::stopPlayback,
                         Qt::QueuedConnection);
        QObject::connect(&server, &VstHostServer::requestSetAudioDevices, recorder,
                         &AudioRecorderWorker::onAudioDevicesChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::isRecordingChanged, &server,
                         &VstHostServer::onRecordingStateChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::isPlayingChanged, &server,
                         &VstHostServer::onPlaybackStateChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::waveformDataChanged, &server,
                         &VstHostServer::onWaveformDataChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::recordDurationChanged, &server,
                         &VstHostServer::onRecordDurationChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::playDurationChanged, &server,
                         &VstHostServer::onPlayDurationChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::recordProgressChanged, &server,
                         &VstHostServer::onRecordProgressChanged, Qt::QueuedConnection);
        QObject::connect(recorder, &AudioRecorderWorker::playProgressChanged, &server,
                         &VstHostServer::onPlayProgressChanged, Qt::QueuedConnection);
        // commandLine can be captured by reference because it is declared before the server and
        // outlives it, and the connection ends with the server, its context object.
        QObject::connect(&server, &VstHostServer::shutdownRequested, &server,
                         [worker, workerThread, &commandLine] {
                             shutdownHostProcess(worker, workerThread, commandLine.serverName);
                         });
        QObject::connect(&server, &VstHostServer::clientDisconnected, &server,
                         [] { qDebug() << "[PluginHostProcess] Client disconnected"; }, Qt::DirectConnection);

        // Started after all connections are made, so that the first request finds its receivers.
        // The worker thread follows only on success, which leaves no running worker to stop on the
        // error path.
        if (!server.startServer()) {
            qCritical() << "[PluginHostProcess] Failed to start server";
            return 1;
        }
        workerThread->start(QThread::HighestPriority);
        qDebug() << "[PluginHostProcess] Ready and waiting for connections...";
        exitCode = application.exec();
    }
    endProcess(exitCode);
}
