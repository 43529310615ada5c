// The live streams: opening and closing the capture and output streams, cutting what the
// capture hands over into blocks, the hand-over of a block in flight with a stop, and the
// thread's registration as a pro-audio thread while the streams run.
#include "vstworkerisolated.h"

#include "audioformatresolution.h"
#include "blockprocessing.h"
#include "hostlog.h"
#include "threadscheduler.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

// The division comes last so that little is lost to rounding: 48000 Hz stereo with 4-byte samples
// is 384000 bytes a second, and 100 ms of it would be 38400. The first factor is widened so that
// the product is not computed as int.
qsizetype VstWorkerIsolated::streamBufferBytes(const QAudioFormat &outputFormat)
{
    return qsizetype(outputFormat.bytesPerSample()) * outputFormat.channelCount()
           * outputFormat.sampleRate() * kStreamBufferMs / 1000;
}

// The same calculation for the capture side with its own period: mono 16-bit input at 48000 Hz
// needs 96 bytes for each millisecond.
qsizetype VstWorkerIsolated::inputBufferBytes(const QAudioFormat &inputFormat)
{
    return qsizetype(inputFormat.bytesPerSample()) * inputFormat.channelCount()
           * inputFormat.sampleRate() * kInputPeriodMs / 1000;
}

// Returns true if the streams run afterwards, including when they already did.
bool VstWorkerIsolated::startAudioDevices()
{
    // A stream call can run an event loop, and a start delivered there must not build a second
    // pair of streams. Each exit below has to clear the flag again.
    if (m_starting)
        return false;
    m_starting = true;

    if (m_inputDeviceInfo.isNull() || m_outputDeviceInfo.isNull() || !AudioFormatResolution::isValid(m_inputFormat)
        || !AudioFormatResolution::isValid(m_outputFormat)) {
        // The request is remembered if the chain has work, so that the start can be repeated once
        // the devices are set.
        if (chainHasWork()) {
            m_retryAfterDevices = true;
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] startAudioDevices: devices not set yet, will retry after "
                        "SetAudioDevices";
        } else {
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] startAudioDevices: devices not set by main thread yet";
        }
        m_starting = false;
        return false;
    }
    m_retryAfterDevices = false;
    // All four parts exist, so the streams are kept and only a leftover stop flag is cleared.
    if (m_audioSource && m_audioSink && m_inputIO && m_outputIO) {
        m_stopping = false;
        m_starting = false;
        return true;
    }

    // Clears away a partly built set. It also sets m_stopping and ends the thread registration, so
    // the two lines after it must not move above it.
    stopAudioDevices();
    m_stopping = false;
    enableMmcss();

    // Without a parent: a stream hands its parent on to its backend object, which the parent's
    // end would then delete under the stream. A stream's destructor also runs an event loop, and
    // a call delivered there may delete this worker: the stream must not be its child then.
    m_audioSource = new QAudioSource(m_inputDeviceInfo, m_inputFormat);
    m_audioSink = new QAudioSink(m_outputDeviceInfo, m_outputFormat);
    // Buffer sizes count only if they are set before the stream starts.
    m_audioSource->setBufferSize(inputBufferBytes(m_inputFormat));
    m_audioSink->setBufferSize(streamBufferBytes(m_outputFormat));

    m_inputIO = m_audioSource->start();
    m_outputIO = m_audioSink->start();
    // A stream that cannot start returns no device. One working side is useless alone, so both are
    // taken down.
    if (!m_inputIO || !m_outputIO) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Audio devices not initialized!";
        stopAudioDevices();
        m_starting = false;
        return false;
    }
    // Leftovers from the previous run would otherwise be heard at the start of this one, or
    // misread if the format has changed.
    m_inputPending.clear();
    m_outputPending.clear();
    m_outputStartFill = 0; // set from the output's free space when the first block is processed
    m_inputDrops = {};
    m_outputDrops = {};
    m_catchUp.reset();
    connect(m_inputIO, &QIODevice::readyRead, this, &VstWorkerIsolated::onInputReadyRead, Qt::QueuedConnection);

    m_audioRunning = true;
    m_starting = false;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Audio started" << m_inputFormat << m_outputFormat
             << "ChannelStyle:" << channelStyle();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Input device:" << m_inputDeviceInfo.description();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output device:" << m_outputDeviceInfo.description();
    return true;
}

// First keeps new blocks from starting, then waits for the one in flight, and only then takes the
// streams and buffers away from under it.
void VstWorkerIsolated::stopAudioDevices()
{
    // Stopping can itself deliver events that ask for a stop; the nested call leaves the work to
    // the outer one.
    if (m_stopInProgress)
        return;
    m_stopInProgress = true;
    m_stopping = true;

    if (m_inputIO)
        disconnect(m_inputIO, &QIODevice::readyRead, this, &VstWorkerIsolated::onInputReadyRead);
    {
        QMutexLocker lock(&m_processingMutex);
        // The wait releases the mutex, which onInputReadyRead needs to report its block as
        // finished. It is limited, so a hanging plug-in cannot block the stop forever.
        if (m_inFlight > 0)
            m_processingCondition.wait(&m_processingMutex, kStopBlockWaitMs);
    }
    m_outputRetryTimer.stop();
    logDropTotals();
    if (m_audioSource)
        m_audioSource->stop();
    if (m_audioSink)
        m_audioSink->stop();
    if (m_inputIO)
        m_inputIO->close();
    if (m_outputIO)
        m_outputIO->close();
    // The devices belong to their streams, so they are closed and forgotten here but not deleted.
    m_inputIO = nullptr;
    m_outputIO = nullptr;
    m_inputPending.clear();
    m_outputPending.clear();
    if (m_audioSource)
        m_audioSource->deleteLater();
    if (m_audioSink)
        m_audioSink->deleteLater();
    m_audioSource = nullptr;
    m_audioSink = nullptr;

    m_audioRunning = false;
    m_stopInProgress = false;
    revertMmcss();
    // m_stopping stays set until the next start or reset
}

// Adds the captured bytes to the pending ones and processes whole blocks, keeping the rest for the
// next call. During a pause it returns before reading, so nothing is queued here for later.
void VstWorkerIsolated::onInputReadyRead()
{
    if (m_stopping || m_vstProcessingPaused)
        return;
    if (m_audioRunning)
        enableMmcss();
    // A nested call would change m_inputPending while the outer one works on a pointer into it, so
    // only the first one in goes on.
    if (m_callbackDepth.fetch_add(1) != 0) {
        m_callbackDepth.fetch_sub(1);
        return;
    }
    {
        QMutexLocker lock(&m_processingMutex);
        ++m_inFlight;
    }
    // Checked again now that this call is counted as in flight: a stop may have begun since the
    // test at the top.
    if (!m_stopping && m_inputIO && m_outputIO && m_audioSink && AudioFormatResolution::isValid(m_inputFormat)
        && AudioFormatResolution::isValid(m_outputFormat)) {
        const qsizetype frameBytes = qsizetype(m_inputFormat.bytesPerSample()) * m_inputFormat.channelCount();
        m_inputPending += m_inputIO->readAll();
        const qsizetype blockBytes = frameBytes * kBlockFrames;
        // Limits the backlog when processing falls behind. Some audio is lost and counted, but the
        // delay does not keep growing.
        const qsizetype dropped =
            BlockProcessing::trimPending(m_inputPending, frameBytes, kBlockFrames, kMaxPendingInputBlocks);
        if (dropped > 0)
            countDrop(m_inputDrops, QStringLiteral("Input pending above %1 blocks").arg(kMaxPendingInputBlocks), dropped,
                      blockBytes, m_inputPending.size());
        // With two and a half blocks pending, two are processed and the half stays. The stop flag
        // is read before each block, so a stop waits for one block and not for the backlog.
        while (!m_stopping && blockBytes > 0 && m_inputPending.size() >= blockBytes) {
            processOneBlock(m_inputPending.constData(), kBlockFrames);
            m_inputPending.remove(0, blockBytes);
        }
    }
    {
        QMutexLocker lock(&m_processingMutex);
        // Wakes stopAudioDevices and waitForCallbackToFinish, which wait on this condition.
        if (--m_inFlight == 0)
            m_processingCondition.wakeAll();
    }
    m_callbackDepth.fetch_sub(1);
}

int VstWorkerIsolated::blocksInFlight()
{
    QMutexLocker lock(&m_processingMutex);
    return m_inFlight;
}

// Waits in two stages, because the callback lowers the block count before its depth. It returns
// after a timeout too, which is only logged.
void VstWorkerIsolated::waitForCallbackToFinish()
{
    {
        QMutexLocker lock(&m_processingMutex);
        // One deadline for the whole loop, so early wake-ups do not lengthen the wait.
        QDeadlineTimer deadline(kCallbackWaitMs);
        while (m_inFlight > 0 && !deadline.hasExpired())
            m_processingCondition.wait(&m_processingMutex, deadline);
        if (m_inFlight > 0)
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] waitForCallbackToFinish timeout, processing count:" << m_inFlight;
    }
    for (int i = 0; i < kCallbackYields && m_callbackDepth.load() != 0; ++i)
        QThread::yieldCurrentThread();
    if (m_callbackDepth.load() != 0)
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] waitForCallbackToFinish timeout, callback still active";
}

// Called at the start and again for each input notice, so it returns early once registered. A
// failed registration is tried again at the next notice.
void VstWorkerIsolated::enableMmcss()
{
    HostLog::setRealTimeThread(true); // its log lines no longer wait for the disk
    if (m_schedulerRegistration)
        return;
    unsigned long taskIndex = 0;
    int error = 0;
    void *registration = ThreadScheduler::registerProAudioThread(&taskIndex, &error);
    if (!registration) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] MMCSS AvSetMmThreadCharacteristics failed, err=" << error;
        return;
    }
    // Without the higher priority the registration still holds, so it is kept and reverted later
    // like a complete one.
    if (!ThreadScheduler::setHighPriority(registration, &error))
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] MMCSS AvSetMmThreadPriority failed, err=" << error;
    m_schedulerRegistration = registration;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] MMCSS enabled (Pro Audio), taskIndex=" << taskIndex
             << " tid=" << QThread::currentThreadId();
}

// The registration belongs to the thread that made it, so this has to run on that same thread.
// Clearing the pointer lets the next start register anew.
void VstWorkerIsolated::revertMmcss()
{
    HostLog::setRealTimeThread(false);
    if (!m_schedulerRegistration)
        return;
    ThreadScheduler::revert(m_schedulerRegistration);
    m_schedulerRegistration = nullptr;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] MMCSS reverted" << " tid=" << QThread::currentThreadId();
}
