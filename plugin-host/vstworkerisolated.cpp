// The worker's life: construction, a reset between sessions, shutdown, and the events posted to
// it. The other jobs live in the vstworker*.cpp files named after them.
#include "vstworkerisolated.h"

#include "hostlog.h"
#include "plugininstance.h"
#include "playbackiodevice.h"
#include "vstworkerevents.h"
#include "vsthost.h"
#include "vstparameterpreset.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

VstWorkerIsolated::VstWorkerIsolated(QObject *parent)
    : QObject(parent)
    , m_snapshot(std::make_shared<const VstChainSnapshot>())
    , m_self(std::make_shared<WeakReference>())
{
    initGUI();
    m_self->worker = this;
    armExceptionReport();
    m_deviceRequestTimer.setSingleShot(true);
    m_deviceRequestTimer.setInterval(kDeviceRequestDelayMs);
    connect(&m_deviceRequestTimer, &QTimer::timeout, this, &VstWorkerIsolated::applyDeferredIODevices);
    m_replayTimer.setSingleShot(true);
    m_replayTimer.setInterval(kReplayDelayMs);
    connect(&m_replayTimer, &QTimer::timeout, this, &VstWorkerIsolated::applyDeferredVstState);
    m_outputRetryTimer.setSingleShot(true);
    m_outputRetryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outputRetryTimer, &QTimer::timeout, this, [this] {
        writePendingOutput();
        scheduleOutputRetry();
    });
    m_dropClock.start();
    m_waveform.fill(0.0, kWaveformPoints);
    m_playProgressTimer.setInterval(kPlaybackProgressIntervalMs);
    connect(&m_playProgressTimer, &QTimer::timeout, this, &VstWorkerIsolated::updatePlaybackProgress);
    m_playWaveformTimer.setInterval(kPlaybackWaveformIntervalMs);
    connect(&m_playWaveformTimer, &QTimer::timeout, this, &VstWorkerIsolated::updatePlaybackWaveform);
}

VstWorkerIsolated::~VstWorkerIsolated()
{
    disarmExceptionReport();
    {
        QMutexLocker lock(&m_self->mutex);
        m_self->worker = nullptr;
    }
    // The live streams are stopped here and deleted later by the thread's event loop; the
    // playback's sink ends while this object is whole: its destructor runs an event loop that
    // may deliver this object's queued calls.
    stopAudioDevices();
    qDeleteAll(findChildren<QAudioSource *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<QAudioSink *>(Qt::FindDirectChildrenOnly));
    QCoreApplication::removePostedEvents(this);
}

void VstWorkerIsolated::customEvent(QEvent *event)
{
    // A load thread makes its event under this lock; taking it here orders the event before it is
    // read also for the thread sanitizer, which does not see the lock of Qt's event queue.
    { QMutexLocker lock(&m_self->mutex); }
    if (event->type() == VstWorkerEvents::kLoadDone)
        onLoadDone(*static_cast<LoadDone *>(event));
    else if (event->type() == VstWorkerEvents::kPlaybackStart)
        startPlayback(static_cast<VstWorkerEvents::PlaybackStart *>(event)->filePath);
    else if (event->type() == VstWorkerEvents::kPlaybackStop)
        stopPlayback();
}

void VstWorkerIsolated::resetSessionState()
{
    m_stopping = true;
    stopPlayback();
    waitForCallbackToFinish();
    stopAudioDevices();
    m_retryAfterDevices = false;

    // parameters are kept before the plug-ins go
    const VstChainSnapshotPtr current = snapshot();
    QSet<qint64> unloaded;
    for (auto it = current->handleByPath.begin(); it != current->handleByPath.end(); ++it) {
        if (it.value() <= 0 || unloaded.contains(it.value()))
            continue;
        VstParameterPreset::instance()->saveParameters(it.key(), it.value());
        PluginInstance::unload(it.key(), it.value());
        unloaded.insert(it.value());
    }
    // every running silent flush ends at its next step, before it could use an unloaded handle
    m_flushTokens.clear();
    publishSnapshot(std::make_shared<const VstChainSnapshot>());
    m_openRequestIds.clear();

    setInputDeviceName(QString());
    m_outputDeviceName.clear();
    m_inputDeviceInfo = QAudioDevice();
    m_outputDeviceInfo = QAudioDevice();
    m_inputFormat = QAudioFormat();
    m_outputFormat = QAudioFormat();
    m_vstProcessingPaused = false;
    m_stopping = false;

    m_appliedSeq = 0;
    m_dispatchSeq = 0;
    m_pending = false;
    m_pendingList.clear();
    m_replayTimer.stop();
    m_replayInProgress = false;
    ++m_replayGeneration;
    m_workList.clear();
    m_loadedList.clear();
    m_targetList.clear();
    m_workIndex = 0;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Session state reset, unloaded" << unloaded.size() << "plugins";
    emit updataVstIdHash({});
}

void VstWorkerIsolated::shutdown()
{
    m_stopping = true;
    ++m_replayGeneration;
    m_replayInProgress = false;
    m_flushTokens.clear();
    stopPlayback();
    waitForCallbackToFinish();
    stopAudioDevices();
    revertMmcss();
    // the presets of plug-ins that left the chain last, and the live thread's last log lines,
    // are on their way to the disk
    VstParameterPreset::instance()->waitForBackgroundSaves(kShutdownSaveWaitMs);
    HostLog::waitForHandedOverLines(kShutdownSaveWaitMs);
    // editors belong to the main thread
    if (QThread::currentThread() == qApp->thread())
        unInitGUI();
    else
        QMetaObject::invokeMethod(qApp, [] { unInitGUI(); }, Qt::BlockingQueuedConnection);
    delete m_playbackSink;
    delete m_playbackReader;
    m_playbackReader = nullptr;
    delete m_playbackFile;
    m_playbackFile = nullptr;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Shutdown complete";
}
