/*
 * Links the recording view's object to an AudioRecorder on a second thread. A channel name leads
 * to a choice of devices, which goes to the recorder as a queued signal; loadRecordingFile then
 * queues the load, and the results return as queued signals to this object's slots. Until a
 * channel name is set, loadRecordingFile does nothing. The destructor ends the recorder before its
 * thread.
 */
#include "audiorecorderworker.h"

#include "audiorecorder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMediaDevices>
#include <QThread>

namespace {

constexpr char kWorkerPrefix[] = "[Velmorix:AudioRecorderWorker]";

// The last device whose description holds every text (case aside), else the default; a null
// device when the system lists none.
QAudioDevice lastMatching(const QList<QAudioDevice> &devices, const QAudioDevice &fallback, const QStringList &texts)
{
    if (devices.isEmpty())
        return {};
    for (auto it = devices.crbegin(); it != devices.crend(); ++it) {
        const QString description = it->description();
        // One missing text rules a device out. The search runs from the back, so the first hit is
        // the last match in the list; an empty text list would match the last device.
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const QString &text) { return description.contains(text, Qt::CaseInsensitive); }))
            return *it;
    }
    return fallback;
}

} // namespace

AudioRecorderWorker::AudioRecorderWorker(QObject *parent) : RecordingStatus(kWorkerPrefix, parent)
{
    m_thread = new QThread(this);
    // Created without a parent because moveToThread refuses an object that has one; shutdown
    // deletes it instead.
    m_recorder = new AudioRecorder;
    m_recorder->moveToThread(m_thread);

    connect(this, &AudioRecorderWorker::initAudioDevices, m_recorder, &AudioRecorder::onInitAudioDevices,
            Qt::QueuedConnection);
    connect(this, &AudioRecorderWorker::updataRecordingFile, m_recorder, &AudioRecorder::loadAudioFile,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::waveformDataChanged, this, &AudioRecorderWorker::onWaveformDataChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::isRecordingChanged, this, &AudioRecorderWorker::onRecordingChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::isPlayingChanged, this, &AudioRecorderWorker::onPlayingChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::playProgressChanged, this, &AudioRecorderWorker::onPlayProgressChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::recordProgressChanged, this, &AudioRecorderWorker::onRecordProgressChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::recordDurationChanged, this, &AudioRecorderWorker::onRecordDurationChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::playDurationChanged, this, &AudioRecorderWorker::onPlayDurationChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::error, this, &AudioRecorderWorker::onError, Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::resetWaveform, this, &AudioRecorderWorker::onResetWaveform,
            Qt::QueuedConnection);
    // The thread emits started before its event loop begins, so initialize fills the waveform
    // before any queued call is delivered.
    connect(m_thread, &QThread::started, m_recorder, &AudioRecorder::initialize);
    m_thread->start();
}

AudioRecorderWorker::~AudioRecorderWorker()
{
    if (m_recorder) {
        // Blocks until shutdown has run on the recorder's thread, so that thread must still be
        // running and must not be the one destroying this object, or the wait would never end. The
        // deferred delete is carried out at the latest when the thread finishes.
        QMetaObject::invokeMethod(m_recorder, &AudioRecorder::shutdown, Qt::BlockingQueuedConnection);
        m_recorder = nullptr;
    }
    m_thread->quit();
    // The thread object is a child of this one, and destroying a QThread that still runs aborts
    // the program.
    m_thread->wait();
}

void AudioRecorderWorker::setCurrentFilePath(const QString &channelName)
{
    // Setting the same name again neither chooses devices anew nor emits anything.
    if (channelName == m_currentFilePath)
        return;
    m_currentFilePath = channelName;
    // Devices are looked up on the application's thread; a call from another thread is queued
    // there with its own copy of the name.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        chooseDevices(channelName);
    else
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, channelName] { chooseDevices(channelName); }, Qt::QueuedConnection);
}

void AudioRecorderWorker::chooseDevices(const QString &channelName)
{
    // An output must carry both texts in its description, an input only the device name; otherwise
    // the system default is used.
    const QAudioDevice output = lastMatching(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(),
                                             {QLatin1String(kOutputName), QLatin1String(kDeviceName)});
    const QAudioDevice input =
        lastMatching(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), {QLatin1String(kDeviceName)});
    emit initAudioDevices(channelName, input, output);
    emit currentFilePathChanged(channelName);
}

void AudioRecorderWorker::loadRecordingFile()
{
    if (m_recorder && !m_currentFilePath.isEmpty())
        emit updataRecordingFile();
}

void AudioRecorderWorker::onError(const QString &message)
{
    qDebug() << kWorkerPrefix << "AudioRecorder Error: " << message;
}
