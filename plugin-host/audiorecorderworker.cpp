/*
 * Owns a recorder on a separate thread, works out which devices and file it should use, and hands
 * playback to the attached VstWorkerIsolated. Commands reach the recorder as queued signals and
 * its status returns the same way, so neither thread touches the other's state. Both recording and
 * playback need a worker from setVstWorker and a path from a channel name; recording also needs
 * the worker's input device name. Devices are found by description and cached by name, and they
 * are sent to the recorder ahead of the start signal.
 */
#include "audiorecorderworker.h"

#include "audiorecorder.h"
#include "recordingfile.h"
#include "vstworkerisolated.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

namespace {

// One of the two words is enough, in any letter case. A device with neither is passed over even
// when the searched name matches.
bool hasMakerWord(const QString &description)
{
    // "KavroVelmorix" contains both words
    return description.contains(QLatin1String("Kavro"), Qt::CaseInsensitive)
        || description.contains(QLatin1String("Velmorix"), Qt::CaseInsensitive);
}

// The first match in list order wins, and a null device means there was none. The pattern may
// stand anywhere in the description, so it can be just a part of it; kind only selects the log
// text.
QAudioDevice findDevice(const QList<QAudioDevice> &devices, const QString &pattern, const char *kind)
{
    for (const QAudioDevice &device : devices) {
        qDebug() << (qstrcmp(kind, "input") == 0 ? "  - Input:" : "  - Output:") << device.description();
        if (device.description().contains(pattern, Qt::CaseInsensitive) && hasMakerWord(device.description()))
            return device;
    }
    return {};
}

} // namespace

// The recorder is made without a parent because Qt does not move an object with a parent to
// another thread. It is therefore deleted by hand in the destructor.
AudioRecorderWorker::AudioRecorderWorker(QObject *parent)
    : RecordingStatus(nullptr, parent), m_recordThread(new QThread(this)), m_audioRecorder(new AudioRecorder)
{
    m_audioRecorder->moveToThread(m_recordThread);
    // onInitAudioDevices has two overloads, so the four-argument one has to be named. The queued
    // connection makes it run on the record thread.
    connect(this, &AudioRecorderWorker::initAudioDevices, m_audioRecorder,
            qOverload<const QString &, const QAudioDevice &, const QAudioDevice &, int>(&AudioRecorder::onInitAudioDevices),
            Qt::QueuedConnection);
    connect(this, &AudioRecorderWorker::startRecorded, m_audioRecorder, &AudioRecorder::startRecording, Qt::QueuedConnection);
    connect(this, &AudioRecorderWorker::stopRecorded, m_audioRecorder, &AudioRecorder::stopRecording, Qt::QueuedConnection);
    connect(m_audioRecorder, &AudioRecorder::waveformDataChanged, this, &AudioRecorderWorker::onWaveformDataChanged,
            Qt::QueuedConnection);
    connect(m_audioRecorder, &AudioRecorder::isRecordingChanged, this, &AudioRecorderWorker::onRecordingChanged,
            Qt::QueuedConnection);
    connect(m_audioRecorder, &AudioRecorder::recordProgressChanged, this, &AudioRecorderWorker::onRecordProgressChanged,
            Qt::QueuedConnection);
    connect(m_audioRecorder, &AudioRecorder::recordDurationChanged, this, &AudioRecorderWorker::onRecordDurationChanged,
            Qt::QueuedConnection);
    connect(m_audioRecorder, &AudioRecorder::error, this, [](const QString &message) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] AudioRecorder error:" << message;
    }, Qt::QueuedConnection);
    // A second receiver for the same signal: each recorder error appears once as a warning and
    // once as debug output.
    connect(m_audioRecorder, &AudioRecorder::error, this,
            [](const QString &message) { qDebug() << "AudioRecorder Error: " << message; }, Qt::QueuedConnection);
    // These two signals come back to this object. Emitted on its own thread, they run their slot
    // before the emit returns.
    connect(this, &AudioRecorderWorker::startPlayed, this, &AudioRecorderWorker::onStartPlayed);
    connect(this, &AudioRecorderWorker::stopPlayed, this, &AudioRecorderWorker::onStopPlayed);
    // Connected before the thread starts, as the signal could otherwise fire unheard. The recorder
    // then makes its timers on the record thread.
    connect(m_recordThread, &QThread::started, m_audioRecorder, &AudioRecorder::initialize);
    m_recordThread->start(QThread::InheritPriority);
}

// Made once per process and kept to its end; a test that ends one ends its thread too.
AudioRecorderWorker::~AudioRecorderWorker()
{
    // The recorder's timers and audio source have to be destroyed on the thread they live on. The
    // call needs that thread's event loop, so it comes before quit(), and it would deadlock if
    // made from the record thread itself.
    QMetaObject::invokeMethod(m_audioRecorder, [recorder = m_audioRecorder] { delete recorder; }, Qt::BlockingQueuedConnection);
    m_recordThread->quit();
    // The thread object is a child of this one, and destroying a QThread that still runs ends the
    // process.
    m_recordThread->wait();
}

// True as soon as the thread runs, perhaps before the recorder's initialize. That is enough, as
// queued calls wait for the event loop and startRecording calls initialize itself.
bool AudioRecorderWorker::isReady() const
{
    return m_recordThread && m_recordThread->isRunning() && m_audioRecorder;
}

// A null worker detaches: recording and playback are then refused until another one is set.
void AudioRecorderWorker::setVstWorker(VstWorkerIsolated *worker)
{
    m_vstWorker = worker;
    if (!worker)
        return;
    connect(worker, &VstWorkerIsolated::isPlayingChanged, this, &AudioRecorderWorker::onPlayingChanged, Qt::QueuedConnection);
    connect(worker, &VstWorkerIsolated::playProgressChanged, this, &AudioRecorderWorker::onPlayProgressChanged,
            Qt::QueuedConnection);
    connect(worker, &VstWorkerIsolated::playDurationChanged, this, &AudioRecorderWorker::onPlayDurationChanged,
            Qt::QueuedConnection);
    // Playback and recording share this slot, so one waveform serves both.
    connect(worker, &VstWorkerIsolated::playbackWaveformDataChanged, this, &AudioRecorderWorker::onWaveformDataChanged,
            Qt::QueuedConnection);
    connect(worker, &VstWorkerIsolated::playbackFinished, this, &AudioRecorderWorker::onPlaybackFinished,
            Qt::QueuedConnection);
    // Covers a path that was set before the worker came: updateInputDeviceFromVstWorker returned
    // early then and is caught up on here.
    if (!m_currentFilePath.isEmpty())
        updateInputDeviceFromVstWorker();
}

QAudioDevice AudioRecorderWorker::findInputDevice(const QString &deviceName)
{
    if (deviceName.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] findInputDevice: deviceName is empty";
        return {};
    }
    QString pattern = deviceName;
    // Either single input belongs to the device listed as the pair, so "In 2" is searched as "In
    // 1/2". Which of its channels is recorded depends on the channel style sent along with the
    // device. The comparison is exact, so other names are searched as given.
    if (deviceName == QLatin1String("In 1") || deviceName == QLatin1String("In 2")) {
        pattern = QStringLiteral("In 1/2");
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] Converting search pattern from" << deviceName << "to" << pattern;
    }
    const QList<QAudioDevice> devices = QMediaDevices::audioInputs();
    if (devices.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] No audio input devices available";
        return {};
    }
    const QAudioDevice found = findDevice(devices, pattern, "input");
    if (found.isNull()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ findInputDevice failed for:" << deviceName;
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Searched pattern:" << pattern;
    }
    return found;
}

// Unlike for inputs, the name is searched as given.
QAudioDevice AudioRecorderWorker::findOutputDevice(const QString &deviceName)
{
    if (deviceName.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] findOutputDevice: deviceName is empty";
        return {};
    }
    const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
    if (devices.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] No audio output devices available";
        return {};
    }
    const QAudioDevice found = findDevice(devices, deviceName, "output");
    if (found.isNull())
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ findOutputDevice failed for:" << deviceName;
    return found;
}

// A hit needs a device and the very same name. It is not looked up in the system again, so an
// entry lasts until another name is found or resetSessionState clears it. The context goes into
// the log only.
QAudioDevice AudioRecorderWorker::cachedDevice(bool input, const QString &name, const char *context)
{
    QAudioDevice &cached = input ? m_cachedInputDevice : m_cachedOutputDevice;
    QString &cachedName = input ? m_cachedInputName : m_cachedOutputName;
    const char *kind = input ? "input" : "output";
    if (!cached.isNull() && cachedName == name) {
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] Using cached" << kind << "device" << context
                 << cached.description();
        return cached;
    }
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] Cached" << kind << "device not available, re-searching" << context
             << name;
    const QAudioDevice found = input ? findInputDevice(name) : findOutputDevice(name);
    // A failed search keeps the old entry, so asking for the earlier name still hits.
    if (!found.isNull()) {
        cached = found;
        cachedName = name;
    }
    return found;
}

// Only the input and channel names are used. The channel style is read from the attached worker
// when the devices are sent.
void AudioRecorderWorker::onAudioDevicesChanged(const QString &inputName, int style, const QString &outputName,
                                                const QString &channelName, const QString &deviceType)
{
    Q_UNUSED(style)
    Q_UNUSED(outputName)
    Q_UNUSED(deviceType)
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] onAudioDevicesChanged - Input:" << inputName
             << "ChannelName:" << channelName;
    // Done before the delayed step, which sends nothing to the recorder while the path is empty.
    // An empty channel name keeps the current path.
    if (!channelName.isEmpty())
        setCurrentFilePath(channelName);
    if (isReady()) {
        // With this object as context the timer is dropped if the worker is destroyed first.
        QTimer::singleShot(kDeviceStepDelayMs, this, [this, inputName] { delayedDeviceStep(inputName); });
        return;
    }
    qWarning() << "[PluginHostProcess:AudioRecorderWorker] Thread not ready yet, will retry initialization";
    // Checked once more and no further. The repeated call passes 0 and empty strings only for
    // parameters that are not used.
    QTimer::singleShot(kNotReadyRetryMs, this, [this, inputName, channelName] {
        if (isReady()) {
            qDebug() << "[PluginHostProcess:AudioRecorderWorker] Thread ready, processing initialization";
            onAudioDevicesChanged(inputName, 0, QString(), channelName, QString());
            return;
        }
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Thread still not ready after delay";
        if (!channelName.isEmpty() && m_currentFilePath.isEmpty())
            setCurrentFilePath(channelName);
    });
}

// The path is assigned first because updateInputDeviceFromVstWorker reads it and returns when it
// is empty. Listeners hear of the new path after the recorder's update has been queued.
void AudioRecorderWorker::setCurrentFilePath(const QString &channelName)
{
    m_currentFilePath = RecordingFile::pathFor(channelName);
    updateInputDeviceFromVstWorker();
    emit currentFilePathChanged(m_currentFilePath);
}

// Sends path, devices and style to the recorder as one set. Without a worker, a path or a device
// name nothing is sent and the recorder keeps what it had.
void AudioRecorderWorker::updateInputDeviceFromVstWorker()
{
    if (!m_vstWorker || m_currentFilePath.isEmpty()) {
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] updateInputDeviceFromVstWorker: m_vstWorker is null or "
                    "filePath is empty";
        return;
    }
    const QString name = m_vstWorker->inputDeviceName();
    const int style = m_vstWorker->channelStyle();
    if (name.isEmpty()) {
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] Input device name is empty from VstWorkerIsolated";
        return;
    }
    const QAudioDevice input = cachedDevice(true, name, ":");
    const QAudioDevice output = cachedDevice(false, QLatin1String(kOutputDeviceName), ":");
    if (input.isNull()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Failed to find input device:" << name;
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Warning: Input device not found, but setting file path anyway";
    }
    if (output.isNull()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Failed to find output device:" << kOutputDeviceName;
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Warning: Output device not found, but setting file path anyway";
    }
    if (!input.isNull() && !output.isNull())
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] ✓ Devices found - Input:" << input.description()
                 << "Output:" << output.description() << "ChannelStyle:" << style;
    // Sent even when a device is null, so the recorder still learns the new path. With a null
    // input its startRecording reports an error and leaves the file alone.
    emit initAudioDevices(m_currentFilePath, input, output, style);
}

// 50 ms after SetAudioDevices: the chain worker's device when it names one, else the request's
// input name in stereo.
void AudioRecorderWorker::delayedDeviceStep(const QString &inputName)
{
    if (!m_vstWorker) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] m_vstWorker is null, using inputDeviceName directly:"
                   << inputName;
        // Without a worker there is no channel style to ask for, so 2 is sent and the block is
        // recorded as captured. This branch makes one attempt and does not retry.
        if (!inputName.isEmpty() && !m_currentFilePath.isEmpty()) {
            const QAudioDevice input = findInputDevice(inputName);
            const QAudioDevice output = findOutputDevice(QLatin1String(kOutputDeviceName));
            if (!input.isNull() && !output.isNull())
                emit initAudioDevices(m_currentFilePath, input, output, 2);
        }
        return;
    }
    // The worker's name takes precedence over the request's, since its channel style belongs to
    // it.
    if (!m_vstWorker->inputDeviceName().isEmpty()) {
        updateInputDeviceFromVstWorker();
        return;
    }
    if (inputName.isEmpty())
        return;
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] VstWorkerIsolated device not ready, using inputDeviceName:"
             << inputName;
    directDeviceStep(inputName, true);
}

// Sends only when both devices and the path are there, unlike updateInputDeviceFromVstWorker. The
// retry flag allows one more attempt: the delayed call passes false, which ends the chain.
void AudioRecorderWorker::directDeviceStep(const QString &inputName, bool retry)
{
    const QAudioDevice input = findInputDevice(inputName);
    const QAudioDevice output = findOutputDevice(QLatin1String(kOutputDeviceName));
    if (!input.isNull() && !output.isNull() && !m_currentFilePath.isEmpty()) {
        emit initAudioDevices(m_currentFilePath, input, output, 2);
        return;
    }
    if (!retry)
        return; // given up
    QTimer::singleShot(kDeviceRetryDelayMs, this, [this, inputName] {
        // The worker may have named its device during the wait. Its name and style are then used
        // in place of the requested name in stereo.
        if (m_vstWorker && !m_vstWorker->inputDeviceName().isEmpty())
            updateInputDeviceFromVstWorker();
        else
            directDeviceStep(inputName, false);
    });
}

// Refusals here are only logged; no signal tells the caller. Past the checks, the devices are sent
// first and the start follows after a delay, so a return from this call does not mean that
// recording runs.
void AudioRecorderWorker::startRecording()
{
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] startRecording called - path:" << m_currentFilePath
             << "vstWorker:" << static_cast<void *>(m_vstWorker.data())
             << "inputDeviceName:" << (m_vstWorker ? m_vstWorker->inputDeviceName() : QString())
             << "recorder:" << static_cast<void *>(m_audioRecorder) << "thread:" << static_cast<void *>(m_recordThread);
    if (m_currentFilePath.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot start recording: file path is empty";
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Hint: Make sure onAudioDevicesChanged was called with channelName";
        return;
    }
    if (!m_vstWorker) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot start recording: vstWorker is null";
        return;
    }
    const QString name = m_vstWorker->inputDeviceName();
    if (name.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot start recording: input device name is empty";
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Hint: Make sure setAudioDevices was called before recording";
        return;
    }
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] Ensuring device is initialized before recording...";
    // Usually answered from the cache filled by an earlier device update; otherwise the system's
    // device list is searched now.
    const QAudioDevice input = cachedDevice(true, name, "before recording:");
    const QAudioDevice output = cachedDevice(false, QLatin1String(kOutputDeviceName), "before recording:");
    const int style = m_vstWorker->channelStyle();
    // If either device is missing nothing is sent, and the recorder keeps its earlier path,
    // devices and style. The start still follows and the recorder's own checks decide.
    if (!input.isNull() && !output.isNull()) {
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] Devices found, updating AudioRecorder";
        emit initAudioDevices(m_currentFilePath, input, output, style);
    }
    // Both signals are queued to the same receiver, which handles them in the order they were
    // sent, so the recorder has its path and format before it opens the source.
    QTimer::singleShot(kStartDelayMs, this, [this] {
        qDebug() << "[PluginHostProcess:AudioRecorderWorker] Emitting startRecorded signal after device initialization delay";
        emit startRecorded();
    });
}

// Returns before the file is closed, because the recorder stops on its own thread. Its
// isRecordingChanged(false) marks the end.
void AudioRecorderWorker::stopRecording()
{
    emit stopRecorded();
}

void AudioRecorderWorker::startPlayback()
{
    emit startPlayed();
}

void AudioRecorderWorker::stopPlayback()
{
    emit stopPlayed();
}

// Worker, path and file are checked in turn, and a failed check is only logged. The file's
// existence is tested, not its content.
void AudioRecorderWorker::onStartPlayed()
{
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] startPlayed signal received";
    qDebug() << "  - m_vstWorker:" << (m_vstWorker ? "exists" : "null");
    qDebug() << "  - m_currentFilePath:" << m_currentFilePath;
    qDebug() << "  - file exists:" << (!m_currentFilePath.isEmpty() && QFileInfo::exists(m_currentFilePath));
    if (!m_vstWorker) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot start playback: m_vstWorker is null";
        return;
    }
    if (m_currentFilePath.isEmpty()) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot start playback: m_currentFilePath is empty";
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] Hint: Make sure recording was completed or file was loaded";
        return;
    }
    if (!QFileInfo::exists(m_currentFilePath)) {
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot start playback: file does not exist:"
                   << m_currentFilePath;
        return;
    }
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] postStartPlaybackHighPriority file:" << m_currentFilePath;
    m_vstWorker->postStartPlaybackHighPriority(m_currentFilePath);
}

void AudioRecorderWorker::onStopPlayed()
{
    qDebug() << "[PluginHostProcess:AudioRecorderWorker] stopPlayed signal received";
    if (m_vstWorker)
        m_vstWorker->postStopPlaybackHighPriority();
    else
        qWarning() << "[PluginHostProcess:AudioRecorderWorker] ✗ Cannot stop playback: m_vstWorker is null";
}

// Sent without comparing with the old value, so listeners may hear false twice if the worker also
// reports that playing has changed.
void AudioRecorderWorker::onPlaybackFinished()
{
    m_isPlaying = false;
    emit isPlayingChanged(false);
}

// Both stops are sent whether or not anything runs, as the handlers cope with being idle. The path
// and the attached worker are kept.
void AudioRecorderWorker::resetSessionState()
{
    emit stopRecorded();
    emit stopPlayed();
    onResetWaveform();
    // With both entries cleared, the next use searches the system's device list again and does not
    // return a device from the last session.
    m_cachedInputDevice = QAudioDevice();
    m_cachedInputName.clear();
    m_cachedOutputDevice = QAudioDevice();
    m_cachedOutputName.clear();
}
