#include "vstworkerisolated.h"

#include "audioformatresolution.h"
#include "blockprocessing.h"
#include "boundedfile.h"
#include "crashcapture.h"
#include "crashcontext.h"
#include "playbackiodevice.h"
#include "recordingfile.h"
#include "vsteditorqueries.h"
#include "vsthost.h"
#include "threadscheduler.h"
#include "vstparameterpreset.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QDeadlineTimer>
#include <QThread>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The library's load and unload, each a call into the plug-in's code.
qint64 loadInstance(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    const PluginCallScope scope(path);
    return loadPlugin(utf8.constData());
}

void unloadInstance(const QString &path, qint64 handle)
{
    const PluginCallScope scope(path);
    unloadPlugin(handle);
}

int bytesPerSample(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return 1;
    case QAudioFormat::Int16:
        return 2;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        return 4;
    default:
        return 0;
    }
}

// the exception report: the worker as long as it exists, and the once-per-process flag
QMutex g_workerMutex;
VstWorkerIsolated *g_worker = nullptr;
std::atomic<int> g_exceptionReportArmed{0};

std::atomic<int> g_writeFailures{0};
std::atomic<int> g_partialWrites{0};
std::atomic<bool> g_monoProcessingLogged{false};
std::atomic<bool> g_blockLogged{false};
std::atomic<bool> g_monoOutputLogged{false};

const QEvent::Type kLoadDoneEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPlaybackStartEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPlaybackStopEventType = QEvent::Type(QEvent::registerEventType());

struct PlaybackStartEvent : QEvent
{
    explicit PlaybackStartEvent(QString filePath) : QEvent(kPlaybackStartEventType), filePath(std::move(filePath)) {}
    QString filePath;
};

bool pluginFileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Moves path to its place: before the first entry of a greater index, after equal ones.
void insertByIndex(QStringList &order, const QString &path, int index, const std::function<int(const QString &)> &indexOf)
{
    order.removeOne(path);
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (indexOf(order.at(i)) > index) {
            order.insert(i, path);
            return;
        }
    }
    order.append(path);
}

AudioFormatResolution::Device resolutionDevice(const QAudioDevice &device)
{
    return {device.preferredFormat(), [device](const QAudioFormat &format) { return device.isFormatSupported(format); }};
}

} // namespace

struct VstWorkerIsolated::LoadDone : QEvent
{
    LoadDone(QString path, int index, qint64 handle, bool fromEditor, qint64 generation, int workIndex)
        : QEvent(kLoadDoneEventType), path(std::move(path)), index(index), handle(handle), fromEditor(fromEditor),
          generation(generation), workIndex(workIndex)
    {
    }
    QString path;
    int index;
    qint64 handle;
    bool fromEditor;
    qint64 generation;
    int workIndex;
};

struct VstWorkerIsolated::SilentFlush
{
    QString path;
    qint64 handle;
    quint64 token;
    int intervalMs;
    int channels;
    int fallbackChannels;
    bool switched = false;
    int remaining = kSilentFlushBlocks;
    int successes = 0;
    std::vector<float> input;
    std::vector<float> output;
};

VstWorkerIsolated::VstWorkerIsolated(QObject *parent)
    : QObject(parent)
    , m_snapshot(std::make_shared<const VstChainSnapshot>())
    , m_self(std::make_shared<WeakReference>())
{
    initGUI();
    m_self->worker = this;
    {
        QMutexLocker lock(&g_workerMutex);
        g_worker = this;
    }
    g_exceptionReportArmed = 1;
    catchException(&VstWorkerIsolated::exceptionCallback);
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

void VstWorkerIsolated::exceptionCallback(const char *utf8Path)
{
    const QString path = utf8Path ? QString::fromUtf8(utf8Path) : QStringLiteral("(null)");
    qWarning() << "[PluginHostProcess] vsthost catchException callback, path:" << path;
    writeCrashPlugin(utf8Path ? utf8Path : "(null)");
    int armed = 1;
    if (!g_exceptionReportArmed.compare_exchange_strong(armed, 0))
        return;
    catchException(nullptr);
    QMutexLocker lock(&g_workerMutex);
    if (VstWorkerIsolated *worker = g_worker) {
        QMetaObject::invokeMethod(
            worker,
            [worker, path] {
                emit worker->pluginError(path.isEmpty() ? QStringLiteral("(unknown)") : path,
                                         QStringLiteral("vsthost catchException callback"));
            },
            Qt::QueuedConnection);
    }
}

VstWorkerIsolated::~VstWorkerIsolated()
{
    {
        QMutexLocker lock(&g_workerMutex);
        if (g_worker == this)
            g_worker = nullptr;
    }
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

int VstWorkerIsolated::flushIntervalMs(int sampleRate)
{
    return std::max(1, int(std::floor(double(kBlockFrames) * 1000.0 / sampleRate + 0.5)));
}

bool VstWorkerIsolated::safeProcessAudio(const QString &path, qint64 handle, const float *input, float *output,
                                         int frames, int channels)
{
    writeCrashStage("before_safeProcessAudio");
    if (handle <= 0 || !input || !output || frames <= 0 || channels <= 0)
        return false;
    bool result = false;
    auto call = [&] { result = processAudio(handle, input, output, frames, channels); };
    // a fault inside the plug-in fails this call instead of the process
    const PluginCallScope scope(path);
    if (CrashCapture::guarded(call) != 0)
        return false;
    return result;
}

qsizetype VstWorkerIsolated::streamBufferBytes(const QAudioFormat &outputFormat)
{
    return qsizetype(bytesPerSample(outputFormat.sampleFormat())) * outputFormat.channelCount()
           * outputFormat.sampleRate() * kStreamBufferMs / 1000;
}

qsizetype VstWorkerIsolated::inputBufferBytes(const QAudioFormat &inputFormat)
{
    return qsizetype(bytesPerSample(inputFormat.sampleFormat())) * inputFormat.channelCount()
           * inputFormat.sampleRate() * kInputPeriodMs / 1000;
}

QString VstWorkerIsolated::inputDeviceName() const
{
    QMutexLocker lock(&m_nameMutex);
    return m_inputDeviceName;
}

void VstWorkerIsolated::setInputDeviceName(const QString &name)
{
    QMutexLocker lock(&m_nameMutex);
    m_inputDeviceName = name;
}

bool VstWorkerIsolated::chainHasWork() const
{
    const VstChainSnapshotPtr current = snapshot();
    return !current->order.isEmpty() || !current->indexByPath.isEmpty();
}

void VstWorkerIsolated::setIODevicesByDeviceWithName(const QAudioDevice &inputDevice, int style,
                                                     const QAudioDevice &outputDevice, const QString &originalInputName)
{
    // the newest request wins: calls before the timer fires overwrite each other
    m_deferredRequest = {inputDevice, style, outputDevice, originalInputName, true};
    if (!m_deviceRequestTimer.isActive())
        m_deviceRequestTimer.start();
}

void VstWorkerIsolated::applyDeferredIODevices()
{
    if (!m_deferredRequest.pending)
        return;
    m_deferredRequest.pending = false;
    const DeviceRequest request = m_deferredRequest;
    applyIODevices(request.input, request.style, request.output, request.inputName);
}

void VstWorkerIsolated::applyIODevices(const QAudioDevice &inputDevice, int style, const QAudioDevice &outputDevice,
                                       const QString &originalInputName)
{
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] setIODevicesByDeviceWithName - Input:" << inputDevice.description()
             << "Output:" << outputDevice.description() << "Style:" << style << "OriginalInputName:" << originalInputName;

    const QString inputName = !originalInputName.isEmpty() ? originalInputName
                              : inputDevice.isNull()        ? QString()
                                                            : inputDevice.description();
    setInputDeviceName(inputName);
    m_outputDeviceName = outputDevice.isNull() ? QString() : outputDevice.description();
    // presets follow the name asked for, so "In 1" and "In 2" keep folders of their own
    if (!inputName.isEmpty())
        VstParameterPreset::instance()->setDeviceName(inputName);

    // the same pair again, its formats settled: nothing to reopen, only the style may change
    const bool sameDevices = !inputDevice.isNull() && !outputDevice.isNull() && inputDevice == m_inputDeviceInfo
                             && outputDevice == m_outputDeviceInfo && AudioFormatResolution::isValid(m_inputFormat)
                             && AudioFormatResolution::isValid(m_outputFormat);
    m_inputDeviceInfo = inputDevice;
    m_outputDeviceInfo = outputDevice;
    if (inputDevice.isNull()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Input device is null, but keeping device name:" << inputName;
        m_inputFormat = QAudioFormat();
        m_outputFormat = QAudioFormat();
    }
    if (outputDevice.isNull())
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Output device is null";
    if (inputDevice.isNull() || outputDevice.isNull())
        return;

    if (!sameDevices) {
        const auto formats = AudioFormatResolution::resolve(resolutionDevice(inputDevice), resolutionDevice(outputDevice));
        if (!formats) {
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Could not resolve supported matching input/output formats";
            m_inputFormat = QAudioFormat();
            m_outputFormat = QAudioFormat();
            return;
        }
        m_inputFormat = formats->input;
        m_outputFormat = formats->output;
    }
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Input format - SampleRate:" << m_inputFormat.sampleRate()
             << "Channels:" << m_inputFormat.channelCount() << "Format:" << m_inputFormat.sampleFormat();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output format - SampleRate:" << m_outputFormat.sampleRate()
             << "Channels:" << m_outputFormat.channelCount() << "Format:" << m_outputFormat.sampleFormat();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] ChannelStyle:" << channelStyle();
    if (m_inputFormat.sampleRate() != kExpectedSampleRate)
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] WARNING: Sample rate" << m_inputFormat.sampleRate()
                   << "!= VST expected" << kExpectedSampleRate;

    auto changed = std::make_shared<VstChainSnapshot>(*snapshot());
    changed->channelStyle = style;
    publishSnapshot(changed);

    // Reopening a stream is heard as a gap: the running streams stay when the devices did not
    // change (the style takes effect with the next block).
    if (sameDevices && m_audioRunning) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Devices unchanged, streams kept";
    } else if (!snapshot()->order.isEmpty()) {
        stopAudioDevices();
        startAudioDevices();
    } else {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Devices set successfully (no plugins loaded yet)";
    }

    // start if needed
    if (!AudioFormatResolution::isValid(m_inputFormat) || !AudioFormatResolution::isValid(m_outputFormat))
        return;
    if (!chainHasWork()) {
        m_retryAfterDevices = false;
        return;
    }
    if (m_retryAfterDevices || !m_audioRunning) {
        m_retryAfterDevices = false;
        if (!m_audioRunning)
            startAudioDevices();
    }
}

bool VstWorkerIsolated::startAudioDevices()
{
    if (m_starting)
        return false;
    m_starting = true;

    if (m_inputDeviceInfo.isNull() || m_outputDeviceInfo.isNull() || !AudioFormatResolution::isValid(m_inputFormat)
        || !AudioFormatResolution::isValid(m_outputFormat)) {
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
    if (m_audioSource && m_audioSink && m_inputIO && m_outputIO) {
        m_stopping = false;
        m_starting = false;
        return true;
    }

    stopAudioDevices();
    m_stopping = false;
    enableMmcss();

    // Without a parent: a stream hands its parent on to its backend object, which the parent's
    // end would then delete under the stream. A stream's destructor also runs an event loop, and
    // a call delivered there may delete this worker: the stream must not be its child then.
    m_audioSource = new QAudioSource(m_inputDeviceInfo, m_inputFormat);
    m_audioSink = new QAudioSink(m_outputDeviceInfo, m_outputFormat);
    m_audioSource->setBufferSize(inputBufferBytes(m_inputFormat));
    m_audioSink->setBufferSize(streamBufferBytes(m_outputFormat));

    m_inputIO = m_audioSource->start();
    m_outputIO = m_audioSink->start();
    if (!m_inputIO || !m_outputIO) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Audio devices not initialized!";
        stopAudioDevices();
        m_starting = false;
        return false;
    }
    m_inputPending.clear();
    m_outputPending.clear();
    m_outputStartFill = 0; // set from the output's free space when the first block is processed
    m_inputDrops = {};
    m_outputDrops = {};
    m_fillLowWater = -1;
    m_fillWindowBlocks = 0;
    m_drainBlocks = 0;
    m_blocksSinceDrain = 0;
    m_drainedBlocks = 0;
    m_drainTail.clear();
    connect(m_inputIO, &QIODevice::readyRead, this, &VstWorkerIsolated::onInputReadyRead, Qt::QueuedConnection);

    m_audioRunning = true;
    m_starting = false;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Audio started" << m_inputFormat << m_outputFormat
             << "ChannelStyle:" << channelStyle();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Input device:" << m_inputDeviceInfo.description();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output device:" << m_outputDeviceInfo.description();
    return true;
}

void VstWorkerIsolated::stopAudioDevices()
{
    if (m_stopInProgress)
        return;
    m_stopInProgress = true;
    m_stopping = true;

    if (m_inputIO)
        disconnect(m_inputIO, &QIODevice::readyRead, this, &VstWorkerIsolated::onInputReadyRead);
    {
        QMutexLocker lock(&m_processingMutex);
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

void VstWorkerIsolated::onInputReadyRead()
{
    if (m_stopping || m_vstProcessingPaused)
        return;
    if (m_audioRunning)
        enableMmcss();
    if (m_callbackDepth.fetch_add(1) != 0) {
        m_callbackDepth.fetch_sub(1);
        return;
    }
    {
        QMutexLocker lock(&m_processingMutex);
        ++m_inFlight;
    }
    if (!m_stopping && m_inputIO && m_outputIO && m_audioSink && AudioFormatResolution::isValid(m_inputFormat)
        && AudioFormatResolution::isValid(m_outputFormat)) {
        const qsizetype frameBytes = qsizetype(bytesPerSample(m_inputFormat.sampleFormat())) * m_inputFormat.channelCount();
        m_inputPending += m_inputIO->readAll();
        const qsizetype blockBytes = frameBytes * kBlockFrames;
        const qsizetype dropped =
            BlockProcessing::trimPending(m_inputPending, frameBytes, kBlockFrames, kMaxPendingInputBlocks);
        if (dropped > 0)
            countDrop(m_inputDrops, QStringLiteral("Input pending above %1 blocks").arg(kMaxPendingInputBlocks), dropped,
                      blockBytes, m_inputPending.size());
        while (!m_stopping && blockBytes > 0 && m_inputPending.size() >= blockBytes) {
            processOneBlock(m_inputPending.constData(), kBlockFrames);
            m_inputPending.remove(0, blockBytes);
        }
    }
    {
        QMutexLocker lock(&m_processingMutex);
        if (--m_inFlight == 0)
            m_processingCondition.wakeAll();
    }
    m_callbackDepth.fetch_sub(1);
}

void VstWorkerIsolated::processOneBlock(const void *data, int frames)
{
    const VstChainSnapshotPtr chain = snapshot();
    const int style = chain->channelStyle;
    const int pluginChannels = BlockProcessing::pluginChannels(style);
    const int inChannels = m_inputFormat.channelCount();

    m_inputFloat.resize(std::size_t(frames) * std::max(inChannels, 0));
    BlockProcessing::toFloat(static_cast<const char *>(data), m_inputFormat.sampleFormat(), qsizetype(m_inputFloat.size()),
                             m_inputFloat.data());
    int pickChannel = 0;
    BlockProcessing::fillPluginInput(m_inputFloat.data(), frames, inChannels, style, m_pluginInput, &pickChannel);
    if (style != 2 && !g_monoProcessingLogged.exchange(true))
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Mono processing - channelStyle:" << style << "pickCh:"
                 << pickChannel << "inChNative:" << inChannels;

    m_chainA = m_pluginInput;
    m_chainB.assign(m_pluginInput.size(), 0.0f);
    int plugins = 0;
    bool anySucceeded = false;
    QStringList failed;
    for (const QString &path : chain->order) {
        const qint64 handle = chain->handleByPath.value(path, 0);
        if (handle <= 0)
            continue;
        ++plugins;
        CrashContext::instance()->setCurrentPluginPath(path);
        if (safeProcessAudio(path, handle, m_chainA.data(), m_chainB.data(), frames, pluginChannels)) {
            anySucceeded = true;
        } else {
            m_chainB = m_chainA; // bypassed in this block
            failed.append(path);
        }
        std::swap(m_chainA, m_chainB);
    }
    if (!failed.isEmpty()) {
        QMetaObject::invokeMethod(this, [this, failed] {
            for (const QString &path : failed) {
                onCloseVstPlugin(0, path, 0);
                emit pluginError(path, QStringLiteral("Audio processing failed"));
                emit vstStateAck(path, -1);
            }
        }, Qt::QueuedConnection);
    }
    const std::vector<float> &processed = plugins > 0 && anySucceeded ? m_chainA : m_pluginInput;

    const int outChannels = m_outputFormat.channelCount();
    const int outFrameBytes = outChannels * bytesPerSample(m_outputFormat.sampleFormat());
    if (outFrameBytes <= 0) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Invalid output frame bytes:" << outFrameBytes;
        return;
    }
    m_outputFloat.assign(std::size_t(frames) * outChannels, 0.0f);
    if (!g_blockLogged.exchange(true))
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] processOneBlock - frames:" << frames << "pluginCh:"
                 << pluginChannels << "channelStyle:" << style << "outCh:" << outChannels
                 << "processed data size:" << frames * pluginChannels;
    int target = 0;
    BlockProcessing::mapToOutput(processed.data(), frames, style, outChannels, m_outputFloat.data(), &target);
    if (outChannels >= 2 && style != 2 && !g_monoOutputLogged.exchange(true)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Mono output - channelStyle:" << style << "targetCh:" << target
                 << "frames:" << frames << "outCh:" << outChannels;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] First sample values - processed[0]:" << processed.front()
                 << QStringLiteral("outInterleaved[%1]:").arg(target) << m_outputFloat[std::size_t(target)];
    }
    if (drainBlock(m_outputFloat, outChannels))
        return;
    m_outputBytes.resize(qsizetype(frames) * outFrameBytes);
    BlockProcessing::fromFloat(m_outputFloat.data(), qsizetype(m_outputFloat.size()), m_outputFormat.sampleFormat(),
                               m_outputBytes.data());
    if (m_outputStartFill == 0 && m_audioSink) {
        const qsizetype blockBytes = qsizetype(outFrameBytes) * kBlockFrames;
        // never more than the pending cap keeps, or the wait would not end
        m_outputStartFill = std::min(m_audioSink->bytesFree() + blockBytes * kStartReserveBlocks,
                                     blockBytes * kMaxPendingOutputBlocks);
    }
    m_outputPending += m_outputBytes;
    writePendingOutput();
    trackOutputFill(qsizetype(outFrameBytes) * kBlockFrames);
    // an output slower than the input must not grow latency and memory without end
    const qsizetype dropped =
        BlockProcessing::trimPending(m_outputPending, outFrameBytes, kBlockFrames, kMaxPendingOutputBlocks);
    if (dropped > 0)
        countDrop(m_outputDrops, QStringLiteral("Output pending above %1 blocks").arg(kMaxPendingOutputBlocks), dropped,
                  qsizetype(outFrameBytes) * kBlockFrames, m_outputPending.size());
    scheduleOutputRetry();
}

bool VstWorkerIsolated::drainBlock(std::vector<float> &block, int channels)
{
    const std::size_t fadeSamples = std::size_t(kDrainCrossfadeFrames) * channels;
    if (!m_drainTail.empty()) {
        // from where the dropped block began (which went on from the block before) into this one
        const std::size_t samples = std::min({fadeSamples, m_drainTail.size(), block.size()});
        for (std::size_t i = 0; i < samples; ++i) {
            const float in = float(i / channels + 1) / float(kDrainCrossfadeFrames + 1);
            block[i] = m_drainTail[i] * (1.0f - in) + block[i] * in;
        }
        m_drainTail.clear();
        return false;
    }
    if (m_drainBlocks <= 0 || ++m_blocksSinceDrain < kDrainEveryBlocks)
        return false;
    m_blocksSinceDrain = 0;
    --m_drainBlocks;
    ++m_drainedBlocks;
    m_drainTail.assign(block.begin(), block.begin() + std::ptrdiff_t(std::min(fadeSamples, block.size())));
    return true;
}

void VstWorkerIsolated::trackOutputFill(qsizetype blockBytes)
{
    if (m_outputStartFill >= 0 || !m_audioSink || blockBytes <= 0)
        return;
    const qsizetype held = m_outputPending.size() + std::max<qsizetype>(0, m_audioSink->bufferSize() - m_audioSink->bytesFree());
    m_fillLowWater = m_fillLowWater < 0 ? held : std::min(m_fillLowWater, held);
    if (++m_fillWindowBlocks < kLatencyWindowBlocks)
        return;
    // steadily the stream's buffer is full and nothing waits behind it for a whole window
    const int behind = int((m_fillLowWater - m_audioSink->bufferSize()) / blockBytes);
    if (behind > 0 && m_drainBlocks == 0) {
        m_drainBlocks = behind;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output behind its steady fill by" << behind
                 << "blocks, dropping them one in every" << kDrainEveryBlocks << "blocks";
    }
    m_fillLowWater = -1;
    m_fillWindowBlocks = 0;
}

void VstWorkerIsolated::countDrop(DropCount &count, const QString &reason, qsizetype dropped, qsizetype blockBytes,
                                  qsizetype pendingSize)
{
    ++count.drops;
    count.bytes += dropped;
    const qint64 now = m_dropClock.elapsed();
    if (count.loggedAtMs >= 0 && now - count.loggedAtMs < kDropLogIntervalMs)
        return;
    count.loggedAtMs = now;
    qWarning().noquote() << "[PluginHostProcess:VstWorkerIsolated]" << reason + ", dropped oldest bytes:" << dropped
                         << "pendingSize:" << pendingSize
                         << QStringLiteral("(since the start: %1 drops, %2 blocks)")
                                .arg(count.drops)
                                .arg(double(count.bytes) / double(std::max<qsizetype>(blockBytes, 1)), 0, 'f', 1);
}

void VstWorkerIsolated::logDropTotals()
{
    if (m_inputDrops.drops == 0 && m_outputDrops.drops == 0)
        return;
    const auto blocks = [](qsizetype bytes, const QAudioFormat &format) {
        const qsizetype blockBytes = qsizetype(bytesPerSample(format.sampleFormat())) * format.channelCount() * kBlockFrames;
        return blockBytes > 0 ? QString::number(double(bytes) / double(blockBytes), 'f', 1) : QStringLiteral("?");
    };
    qWarning().noquote() << QStringLiteral("[PluginHostProcess:VstWorkerIsolated] Live path drops since the start - "
                                           "input: %1 drops, %2 blocks; output: %3 drops, %4 blocks")
                                .arg(m_inputDrops.drops)
                                .arg(blocks(m_inputDrops.bytes, m_inputFormat))
                                .arg(m_outputDrops.drops)
                                .arg(blocks(m_outputDrops.bytes, m_outputFormat));
    m_inputDrops = {};
    m_outputDrops = {};
}

// Processed data the output refused waits for the output's room: offered again once the output
// has played what the first pending block still lacks, without waiting for the next capture.
void VstWorkerIsolated::scheduleOutputRetry()
{
    if (m_outputPending.isEmpty() || m_stopping || !m_audioSink || m_outputRetryTimer.isActive() || m_outputStartFill >= 0)
        return;
    const qsizetype frameBytes = qsizetype(m_outputFormat.channelCount()) * bytesPerSample(m_outputFormat.sampleFormat());
    const qsizetype bytesPerSecond = frameBytes * m_outputFormat.sampleRate();
    if (bytesPerSecond <= 0)
        return;
    const qsizetype wanted = std::min<qsizetype>(m_outputPending.size(), frameBytes * kBlockFrames);
    const qsizetype lacking = std::max<qsizetype>(wanted - m_audioSink->bytesFree(), frameBytes);
    const int ms = int(std::clamp<qint64>(lacking * 1000 / bytesPerSecond, 1, kOutputRetryMaxMs));
    m_outputRetryTimer.start(ms);
}

void VstWorkerIsolated::setFormatsForTest(const QAudioFormat &input, const QAudioFormat &output)
{
    m_inputFormat = input;
    m_outputFormat = output;
}

void VstWorkerIsolated::writePendingOutput()
{
    if (m_vstProcessingPaused)
        return;
    if (m_outputStartFill >= 0) {
        if (m_outputStartFill == 0 || m_outputPending.size() < m_outputStartFill)
            return;
        m_outputStartFill = -1;
    }
    const qsizetype frameBytes = qsizetype(m_outputFormat.channelCount()) * bytesPerSample(m_outputFormat.sampleFormat());
    while (!m_outputPending.isEmpty() && !m_stopping && m_outputIO && m_audioSink && frameBytes > 0) {
        qsizetype n = m_audioSink->bytesFree() / frameBytes * frameBytes;
        if (n < 1)
            return;
        if (m_outputPending.size() < n) {
            n = m_outputPending.size() / frameBytes * frameBytes;
            if (n < 1)
                return;
        }
        const qint64 written = m_outputIO->write(m_outputPending.constData(), n);
        if (written < 1) {
            if (g_writeFailures.fetch_add(1) < kLoggedWriteFailures)
                qWarning() << "[PluginHostProcess:VstWorkerIsolated] Failed to write to output device, written:" << written
                           << "toWriteBytes:" << n << "pendingSize:" << m_outputPending.size();
            return;
        }
        if (written != n && g_partialWrites.fetch_add(1) < kLoggedWriteFailures)
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] Partial write - requested:" << n << "written:" << written;
        m_outputPending.remove(0, written);
    }
}

QByteArray VstWorkerIsolated::processChain(const QByteArray &data, const QAudioFormat &format, bool forPlayback)
{
    if (data.isEmpty() || (m_vstProcessingPaused && !forPlayback))
        return data;
    const VstChainSnapshotPtr chain = snapshot();
    QList<QPair<QString, qint64>> plugins;
    for (const QString &path : chain->order)
        if (chain->handleByPath.value(path, 0) > 0)
            plugins.append({path, chain->handleByPath.value(path)});
    if (plugins.isEmpty())
        return data;
    const int channels = format.channelCount();
    const int sampleBytes = bytesPerSample(format.sampleFormat());
    if (channels <= 0 || sampleBytes <= 0)
        return data;
    const int frames = int(data.size() / (channels * sampleBytes));
    if (frames <= 0)
        return data;

    const int style = chain->channelStyle;
    const int pluginChannels = BlockProcessing::pluginChannels(style);
    std::vector<float> input(std::size_t(frames) * channels);
    BlockProcessing::toFloat(data.constData(), format.sampleFormat(), qsizetype(input.size()), input.data());
    std::vector<float> pluginInput;
    BlockProcessing::fillPluginInput(input.data(), frames, channels, style, pluginInput);
    std::vector<float> a = pluginInput;
    std::vector<float> b(a.size(), 0.0f);
    bool anySucceeded = false;
    for (const auto &plugin : plugins) {
        if (safeProcessAudio(plugin.first, plugin.second, a.data(), b.data(), frames, pluginChannels))
            anySucceeded = true;
        else
            b = a; // bypassed; playback reports nothing
        std::swap(a, b);
    }
    const std::vector<float> &processed = anySucceeded ? a : pluginInput;
    std::vector<float> mapped(std::size_t(frames) * channels, 0.0f);
    BlockProcessing::mapToFormat(processed.data(), frames, style, channels, mapped.data());
    QByteArray out(data.size(), '\0');
    BlockProcessing::fromFloat(mapped.data(), qsizetype(mapped.size()), format.sampleFormat(), out.data());
    return out;
}

int VstWorkerIsolated::blocksInFlight()
{
    QMutexLocker lock(&m_processingMutex);
    return m_inFlight;
}

void VstWorkerIsolated::waitForCallbackToFinish()
{
    {
        QMutexLocker lock(&m_processingMutex);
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

void VstWorkerIsolated::enableMmcss()
{
    if (m_schedulerRegistration)
        return;
    unsigned long taskIndex = 0;
    int error = 0;
    void *registration = ThreadScheduler::registerProAudioThread(&taskIndex, &error);
    if (!registration) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] MMCSS AvSetMmThreadCharacteristics failed, err=" << error;
        return;
    }
    if (!ThreadScheduler::setHighPriority(registration, &error))
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] MMCSS AvSetMmThreadPriority failed, err=" << error;
    m_schedulerRegistration = registration;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] MMCSS enabled (Pro Audio), taskIndex=" << taskIndex
             << " tid=" << QThread::currentThreadId();
}

void VstWorkerIsolated::revertMmcss()
{
    if (!m_schedulerRegistration)
        return;
    ThreadScheduler::revert(m_schedulerRegistration);
    m_schedulerRegistration = nullptr;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] MMCSS reverted" << " tid=" << QThread::currentThreadId();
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
        unloadInstance(it.key(), it.value());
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

// --- the chain ---

bool VstWorkerIsolated::editorOpen(const QString &path, qint64 *editorHandle) const
{
    *editorHandle = 0;
    if (!m_editors || !m_editors->isVstWindowOpen(path))
        return false;
    *editorHandle = m_editors->getVstHandle(path);
    return true;
}

QHash<QString, qintptr> VstWorkerIsolated::handleHash(const VstChainSnapshot &chain) const
{
    QHash<QString, qintptr> handles;
    for (auto it = chain.handleByPath.begin(); it != chain.handleByPath.end(); ++it)
        handles.insert(it.key(), qintptr(it.value()));
    return handles;
}

quint64 VstWorkerIsolated::newFlushToken(const QString &path)
{
    m_flushTokens.insert(path, ++m_tokenCounter);
    return m_tokenCounter;
}

void VstWorkerIsolated::onVstStateListChanged(qulonglong dispatchSeq, const QHash<QString, int> &vstList)
{
    if (dispatchSeq <= m_appliedSeq) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] onVstStateListChanged skip stale dispatchSeq=" << dispatchSeq
                 << "applied=" << m_appliedSeq;
        return;
    }
    m_pending = true;
    m_dispatchSeq = dispatchSeq;
    m_pendingList = vstList;
    if (!m_replayTimer.isActive())
        m_replayTimer.start();
}

void VstWorkerIsolated::applyDeferredVstState()
{
    if (!m_pending)
        return;
    if (m_appliedSeq >= m_dispatchSeq) {
        m_pending = false;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] applyDeferredVstState skip stale dispatchSeq=" << m_dispatchSeq
                 << "applied=" << m_appliedSeq;
        return;
    }
    if (m_replayInProgress) {
        m_replayTimer.start(kReplayDelayMs);
        return;
    }
    m_pending = false;
    startReplay(m_dispatchSeq, m_pendingList);
}

void VstWorkerIsolated::startTimerIfNewerPending()
{
    if (m_pending && m_appliedSeq < m_dispatchSeq && !m_replayTimer.isActive())
        m_replayTimer.start();
}

void VstWorkerIsolated::startReplay(quint64 seq, const QHash<QString, int> &list)
{
    ++m_replayGeneration;
    m_replayInProgress = true;
    m_replaySeq = seq;
    m_targetList = list;
    m_workList.clear();
    m_loadedList.clear();
    m_workIndex = 0;

    const VstChainSnapshotPtr current = snapshot();
    for (auto it = list.begin(); it != list.end(); ++it) {
        const QString &path = it.key();
        const int index = it.value();
        if (current->indexByPath.contains(path) && current->indexByPath.value(path) == index)
            continue;
        qint64 handle = current->handleByPath.value(path, 0);
        qint64 editorHandle = 0;
        const bool fromEditor = editorOpen(path, &editorHandle);
        if (fromEditor && editorHandle >= 1)
            handle = editorHandle;
        if (handle > 0) {
            m_workList.append({path, index, true, fromEditor, handle});
        } else if (!pluginFileExists(path)) {
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] Plugin file not found:" << path;
            emit pluginError(path, QStringLiteral("Plugin file not found"));
        } else {
            m_workList.append({path, index, false, fromEditor, 0});
        }
    }
    runNextStep();
}

void VstWorkerIsolated::runNextStep()
{
    while (m_workIndex < m_workList.size() && m_workList.at(m_workIndex).reuse) {
        const WorkItem &item = m_workList.at(m_workIndex);
        if (!item.fromEditor)
            VstParameterPreset::instance()->restoreParameters(item.path, item.handle);
        m_loadedList.append({item.path, item.index, item.handle});
        ++m_workIndex;
    }
    if (m_workIndex >= m_workList.size()) {
        commitReplay();
        return;
    }

    const WorkItem item = m_workList.at(m_workIndex);
    writeCrashStage("before_loadPlugin");
    std::thread([self = std::weak_ptr<WeakReference>(m_self), item,
                 generation = m_replayGeneration, workIndex = m_workIndex] {
        CrashCapture::prepareThread();
        // a crash in the load names this thread's stage, whatever the worker has entered since
        CrashCapture::setThreadStage("before_loadPlugin");
        CrashContext::instance()->setCurrentPluginPath(item.path);
        const qint64 handle = loadInstance(item.path);
        if (const auto reference = self.lock()) {
            QMutexLocker lock(&reference->mutex);
            if (reference->worker) {
                QCoreApplication::postEvent(reference->worker,
                                            new LoadDone(item.path, item.index, handle, item.fromEditor, generation, workIndex),
                                            Qt::HighEventPriority);
                return;
            }
        }
        if (handle > 0)
            unloadInstance(item.path, handle);
    }).detach();
}

void VstWorkerIsolated::customEvent(QEvent *event)
{
    // A load thread makes its event under this lock; taking it here orders the event before it is
    // read also for the thread sanitizer, which does not see the lock of Qt's event queue.
    { QMutexLocker lock(&m_self->mutex); }
    if (event->type() == kLoadDoneEventType)
        onLoadDone(*static_cast<LoadDone *>(event));
    else if (event->type() == kPlaybackStartEventType)
        startPlayback(static_cast<PlaybackStartEvent *>(event)->filePath);
    else if (event->type() == kPlaybackStopEventType)
        stopPlayback();
}

void VstWorkerIsolated::onLoadDone(const LoadDone &done)
{
    auto discard = [&] {
        if (done.handle > 0)
            unloadInstance(done.path, done.handle);
        m_replayInProgress = false;
        startTimerIfNewerPending();
    };
    if (done.generation != m_replayGeneration) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] async load finished but session superseded, unloading"
                 << done.path << "id=" << done.handle;
        // a newer replay may be running: only its own results end it
        if (done.handle > 0)
            unloadInstance(done.path, done.handle);
        return;
    }
    if (done.workIndex != m_workIndex || done.workIndex >= m_workList.size()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] async load work index mismatch, unloading" << done.path;
        discard();
        return;
    }
    const WorkItem &item = m_workList.at(m_workIndex);
    if (item.reuse || item.path != done.path || item.index != done.index) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] async load item mismatch, unloading" << done.path;
        discard();
        return;
    }

    if (done.handle > 0) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin loaded:" << done.path << "handle:" << done.handle;
        if (!done.fromEditor)
            VstParameterPreset::instance()->restoreParameters(done.path, done.handle);
        m_loadedList.append({done.path, done.index, done.handle});
    } else {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Failed to load plugin:" << done.path;
        emit pluginError(done.path, QStringLiteral("Failed to load plugin"));
    }
    ++m_workIndex;
    const qint64 generation = m_replayGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_replayGeneration) {
            runNextStep();
        } else {
            m_replayInProgress = false;
            startTimerIfNewerPending();
        }
    });
}

void VstWorkerIsolated::commitReplay()
{
    auto changed = std::make_shared<VstChainSnapshot>(*snapshot());
    const auto targetIndex = [this](const QString &path) { return m_targetList.value(path, kMissingListIndex); };
    for (const LoadedItem &loaded : std::as_const(m_loadedList)) {
        changed->handleByPath.insert(loaded.path, loaded.handle);
        insertByIndex(changed->order, loaded.path, loaded.index, targetIndex);
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin added to m_VstIndexMap:" << loaded.path;
    }

    QList<LoadedItem> removed;
    for (const QString &path : QStringList(changed->order)) {
        if (m_targetList.contains(path))
            continue;
        changed->order.removeOne(path);
        removed.append({path, 0, changed->handleByPath.value(path, 0)});
    }
    for (const LoadedItem &gone : std::as_const(removed)) {
        if (gone.handle <= 0)
            continue;
        VstParameterPreset::instance()->saveParameters(gone.path, gone.handle);
        flushPluginStateWithSilenceAsync(gone.path, gone.handle, changed->channelStyle, newFlushToken(gone.path));
    }
    // a path that failed stays listed, so that the same list does not try it again
    changed->indexByPath = m_targetList;
    publishSnapshot(changed);

    for (const LoadedItem &loaded : std::as_const(m_loadedList)) {
        emit updataVstIdHash(handleHash(*changed));
        emit vstStateAck(loaded.path, 1);
    }
    for (const LoadedItem &gone : std::as_const(removed)) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Plugin removed from m_VstIndexMap:" << gone.path;
        emit vstStateAck(gone.path, 0);
    }

    if (m_targetList.isEmpty())
        stopAudioDevices();
    else if (!m_audioRunning)
        startAudioDevices();

    m_replayInProgress = false;
    m_appliedSeq = m_replaySeq;
    m_workList.clear();
    m_loadedList.clear();
    m_workIndex = 0;
    startTimerIfNewerPending();
}

void VstWorkerIsolated::onOpenVstPlugin(qulonglong requestId, const QString &vstFilePath, int vstIndex)
{
    const QString &path = vstFilePath;
    if (!pluginFileExists(path)) {
        emit vstStateAck(path, -1);
        return;
    }
    if (requestId != 0)
        m_openRequestIds.insert(path, requestId);
    newFlushToken(path); // ends a silent flush of the plug-in
    CrashContext::instance()->setCurrentPluginPath(path);

    const VstChainSnapshotPtr current = snapshot();
    if (current->indexByPath.contains(path) && current->indexByPath.value(path) == vstIndex && current->order.contains(path))
        return;

    auto changed = std::make_shared<VstChainSnapshot>(*current);
    const auto chainIndex = [&changed](const QString &p) { return changed->indexByPath.value(p, 0); };
    if (!current->indexByPath.contains(path) || current->handleByPath.value(path, 0) <= 0) {
        qint64 handle = current->handleByPath.value(path, 0);
        qint64 editorHandle = 0;
        const bool fromEditor = editorOpen(path, &editorHandle);
        if (fromEditor && editorHandle >= 1)
            handle = editorHandle;
        if (handle < 1) {
            writeCrashStage("before_loadPlugin");
            handle = loadInstance(path);
            if (handle < 1) {
                qWarning() << "[PluginHostProcess:VstWorkerIsolated] Failed to load plugin:" << path;
                emit pluginError(path, QStringLiteral("Failed to load plugin"));
                emit vstStateAck(path, -1);
                return;
            }
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin loaded:" << path << "handle:" << handle;
        }
        if (!fromEditor)
            VstParameterPreset::instance()->restoreParameters(path, handle);
        changed->handleByPath.insert(path, handle);
        insertByIndex(changed->order, path, vstIndex, chainIndex);
        changed->indexByPath.insert(path, vstIndex);
        publishSnapshot(changed);
        emit updataVstIdHash(handleHash(*changed));
        emit vstStateAck(path, 1);
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin opened:" << path << " VstId= " << handle;
    } else {
        changed->indexByPath.insert(path, vstIndex);
        insertByIndex(changed->order, path, vstIndex, chainIndex);
        publishSnapshot(changed);
        emit updataVstIdHash(handleHash(*changed));
        emit vstStateAck(path, 1);
    }
    if (!m_audioRunning)
        startAudioDevices();
}

void VstWorkerIsolated::onCloseVstPlugin(qulonglong requestId, const QString &vstFilePath, int)
{
    const QString &path = vstFilePath;
    qint64 editorHandle = 0;
    const bool windowOpen = editorOpen(path, &editorHandle);
    const VstChainSnapshotPtr current = snapshot();
    if (requestId != 0 && m_openRequestIds.value(path, 0) > requestId && current->order.contains(path)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Skip outdated close plugin request." << "path=" << path
                 << "closeRequestId=" << requestId << "latestOpenRequestId=" << m_openRequestIds.value(path);
        return;
    }
    if (!current->handleByPath.contains(path)) {
        emit vstStateAck(path, 0);
        return;
    }
    const qint64 handle = current->handleByPath.value(path);
    if (handle > 0)
        VstParameterPreset::instance()->saveParameters(path, handle);
    auto changed = std::make_shared<VstChainSnapshot>(*current);
    changed->order.removeOne(path);
    changed->indexByPath.remove(path);
    publishSnapshot(changed);
    if (handle > 0)
        flushPluginStateWithSilenceAsync(path, handle, current->channelStyle, newFlushToken(path));
    if (requestId != 0)
        m_openRequestIds.remove(path);
    if (windowOpen)
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin closed but window is open, handle kept:" << path;
    if (changed->order.isEmpty())
        QTimer::singleShot(0, this, &VstWorkerIsolated::stopAudioDevices);
    if (!changed->order.contains(path))
        emit vstStateAck(path, 0);
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin closed:" << path << "(handle kept, removed from processing chain)";
}

void VstWorkerIsolated::onAddVstId(const QString &path, qintptr vstId)
{
    if (path.isEmpty() || vstId <= 0)
        return;
    auto changed = std::make_shared<VstChainSnapshot>(*snapshot());
    changed->handleByPath.insert(path, qint64(vstId));
    changed->indexByPath.insert(path, -1);
    publishSnapshot(changed);
}

void VstWorkerIsolated::onEditorClosed(qintptr vstId)
{
    const VstChainSnapshotPtr current = snapshot();
    for (const QString &path : current->order)
        if (current->handleByPath.value(path, 0) == qint64(vstId))
            return;
    emit removeVstPlugin(vstId);
}

// --- the silent flush ---

void VstWorkerIsolated::flushPluginStateWithSilenceAsync(const QString &path, qint64 handle, int style, quint64 token)
{
    if (handle <= 0)
        return;
    auto flush = std::make_shared<SilentFlush>();
    flush->path = path;
    flush->handle = handle;
    flush->token = token;
    const int rate = AudioFormatResolution::isValid(m_inputFormat) ? m_inputFormat.sampleRate() : kExpectedSampleRate;
    flush->intervalMs = flushIntervalMs(rate);
    flush->channels = style == 2 ? 2 : 1;
    flush->fallbackChannels = style == 2 ? 1 : 2;
    flush->input.assign(std::size_t(flush->channels) * kBlockFrames, 0.0f);
    flush->output.assign(flush->input.size(), 0.0f);
    QTimer::singleShot(0, this, [this, flush] { flushStep(flush); });
}

void VstWorkerIsolated::flushStep(const std::shared_ptr<SilentFlush> &flush)
{
    if (m_flushTokens.value(flush->path, 0) != flush->token) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush cancelled by newer token:" << flush->path
                 << "token=" << flush->token;
        return;
    }
    if (snapshot()->order.contains(flush->path)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush cancelled because plugin active:" << flush->path;
        return;
    }
    if (flush->remaining > 0) {
        if (safeProcessAudio(flush->path, flush->handle, flush->input.data(), flush->output.data(), kBlockFrames,
                             flush->channels)) {
            ++flush->successes;
        } else if (!flush->switched) {
            flush->switched = true;
            flush->channels = flush->fallbackChannels;
            flush->input.assign(std::size_t(flush->channels) * kBlockFrames, 0.0f);
            flush->output.assign(flush->input.size(), 0.0f);
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush switch fallback channel:" << flush->path
                     << "ch=" << flush->channels;
        }
        --flush->remaining;
        QTimer::singleShot(flush->remaining == 0 ? 0 : flush->intervalMs, this, [this, flush] { flushStep(flush); });
        return;
    }
    if (flush->successes > 0)
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] silent flush done:" << flush->path << "blocks="
                 << flush->successes << "ch=" << flush->channels;
    else
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] silent flush failed:" << flush->path << "id=" << flush->handle;
}

// --- playback ---

// Made under the lock that customEvent takes first, as the load threads' events are.
void VstWorkerIsolated::postStartPlaybackHighPriority(const QString &filePath)
{
    QMutexLocker lock(&m_self->mutex);
    QCoreApplication::postEvent(this, new PlaybackStartEvent(filePath), Qt::HighEventPriority);
}

void VstWorkerIsolated::postStopPlaybackHighPriority()
{
    QMutexLocker lock(&m_self->mutex);
    QCoreApplication::postEvent(this, new QEvent(kPlaybackStopEventType), Qt::HighEventPriority);
}

void VstWorkerIsolated::failPlaybackStart()
{
    m_vstProcessingPaused = false;
    if (m_playbackFile)
        m_playbackFile->close();
}

void VstWorkerIsolated::startPlayback(const QString &filePath)
{
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] startPlayback called - filePath:" << filePath
             << "m_isPlaying:" << m_isPlaying << "m_outputDeviceInfo.isNull:" << m_outputDeviceInfo.isNull()
             << "m_stopping:" << m_stopping.load();
    if (m_isPlaying) {
        if (m_playbackSink
            && (m_playbackSink->state() == QAudio::ActiveState || m_playbackSink->state() == QAudio::SuspendedState)) {
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] startPlayback: already playing, ignoring";
            return;
        }
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] m_isPlaying=true but sink not active, resetting state";
        m_isPlaying = false;
        m_vstProcessingPaused = false;
        m_playProgressTimer.stop();
        m_playWaveformTimer.stop();
        if (m_playbackSink)
            m_playbackSink->stop();
        if (m_playbackReader)
            m_playbackReader->close();
        if (m_playbackFile)
            m_playbackFile->close();
    }
    if (filePath.isEmpty()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] startPlayback: filePath is empty";
        return;
    }
    if (!snapshot()->order.isEmpty()) {
        m_vstProcessingPaused = true;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] VST processing paused for playback (has plugins)";
    } else {
        m_vstProcessingPaused = false;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] VST processing not paused (no plugins)";
    }
    if (m_outputDeviceInfo.isNull()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Playback device not available (output device not set)";
        m_vstProcessingPaused = false;
        return;
    }

    if (!m_playbackFile)
        m_playbackFile = new QFile(this);
    m_playbackFile->close();
    m_playbackFile->setFileName(filePath);
    // The file is played in the format its header gives; one that cannot be read as a
    // recording (a FIFO or a device among them) fails like a file that cannot be opened.
    std::optional<QAudioFormat> fileFormat;
    if (BoundedFile::openRegular(*m_playbackFile) == BoundedFile::Status::Ok)
        fileFormat = RecordingFile::parseHeader(m_playbackFile->read(RecordingFile::kHeaderBytes));
    if (!fileFormat) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Cannot open file for playback:" << filePath;
        failPlaybackStart();
        return;
    }

    QAudioFormat format = *fileFormat;
    if (!m_outputDeviceInfo.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        format.setChannelCount(2);
        format.setSampleRate(kExpectedSampleRate);
        if (!m_outputDeviceInfo.isFormatSupported(format))
            format = m_outputDeviceInfo.preferredFormat();
    }
    if (!AudioFormatResolution::isValid(format)) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Playback format has no bytes per frame:" << format;
        failPlaybackStart();
        return;
    }
    m_playbackFormat = format;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback file format:" << *fileFormat << "played as:" << format;

    m_playbackDeviceInfo = m_outputDeviceInfo;
    if (m_playbackSink && m_playbackSink->format().sampleRate() == format.sampleRate()
        && m_playbackSink->format().channelCount() == format.channelCount()
        && m_playbackSink->format().sampleFormat() == format.sampleFormat()) {
        // the same format: the sink is used again
    } else {
        if (m_playbackSink) {
            m_playbackSink->stop();
            m_playbackSink->deleteLater();
        }
        m_playbackSink = new QAudioSink(m_playbackDeviceInfo, format, this);
        connect(m_playbackSink, &QAudioSink::stateChanged, this, &VstWorkerIsolated::onPlaybackSinkStateChanged,
                Qt::QueuedConnection);
    }

    if (!m_playbackReader) {
        m_playbackReader = new PlaybackIODevice(
            m_playbackFile, [this](const QByteArray &data) { return processPlaybackBytes(data); }, this);
        m_playbackReader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // unbuffered: each read of the sink is one block through the chain and one level value
    if (!m_playbackReader->isOpen())
        m_playbackReader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_playbackReader->setFormats(*fileFormat, format);
    m_playbackSink->start(m_playbackReader);

    m_isPlaying = true;
    m_playProgress = 0;
    m_playStartMs = QDateTime::currentMSecsSinceEpoch();
    // the length from the bytes after the header: a recording cut off by a killed host says 0 there
    const qint64 fileByteRate = qint64(fileFormat->sampleRate()) * fileFormat->bytesPerFrame();
    const qint64 dataBytes = std::max<qint64>(m_playbackFile->size() - RecordingFile::kHeaderBytes, 0);
    m_playDurationMs = int(std::min<qint64>(dataBytes * 1000 / fileByteRate, std::numeric_limits<int>::max()));

    m_waveform.fill(0.0, kWaveformPoints);
    m_playProgressTimer.start();
    m_playWaveformTimer.start();

    emit isPlayingChanged(true);
    emit playProgressChanged(0);
    emit playDurationChanged(m_playDurationMs);
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback started:" << filePath;
}

QByteArray VstWorkerIsolated::processPlaybackBytes(const QByteArray &data)
{
    const QByteArray processed = processChain(data, m_playbackFormat, true);
    if (!processed.isEmpty() && AudioFormatResolution::isValid(m_playbackFormat)) {
        const double rms = RecordingFile::blockLevel(processed, m_playbackFormat);
        m_waveform.removeFirst();
        m_waveform.append(std::min(3.0 * rms, 1.0));
    }
    return processed;
}

void VstWorkerIsolated::stopPlayback()
{
    if (!m_isPlaying)
        return;
    if (m_playbackSink)
        m_playbackSink->stop();
    if (m_playbackReader)
        m_playbackReader->close();
    if (m_playbackFile)
        m_playbackFile->close();
    m_playProgressTimer.stop();
    m_playWaveformTimer.stop();
    m_vstProcessingPaused = false;
    m_isPlaying = false;
    m_playProgress = 0;
    emit isPlayingChanged(false);
    emit playProgressChanged(0);
    emit playbackFinished();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback stopped";
}

void VstWorkerIsolated::updatePlaybackProgress()
{
    if (!m_isPlaying || m_playDurationMs == 0)
        return;
    m_playProgress = double(QDateTime::currentMSecsSinceEpoch() - m_playStartMs) / m_playDurationMs;
    if (m_playProgress < 1.0) {
        emit playProgressChanged(m_playProgress);
        return;
    }
    m_playProgress = 1.0;
    emit playProgressChanged(1.0);
    stopPlayback();
}

void VstWorkerIsolated::updatePlaybackWaveform()
{
    emit playbackWaveformDataChanged(m_waveform);
}

void VstWorkerIsolated::onPlaybackSinkStateChanged(QAudio::State state)
{
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback sink state changed:" << state;
    // a replaced sink's late notice is not about this playback (compared, never dereferenced)
    if (!m_playbackSink || sender() != m_playbackSink.data())
        return;
    if (state == QAudio::IdleState && m_playbackReader && m_playbackReader->atEnd())
        stopPlayback();
    else if (state == QAudio::StoppedState && m_playbackSink->error() != QAudio::NoError)
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Playback sink error:" << m_playbackSink->error();
}
