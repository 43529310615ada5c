// Playing the channel's recording through the chain on the output device, live processing
// paused while plug-ins serve it; its progress, level history and end.
#include "vstworkerisolated.h"

#include "audioformatresolution.h"
#include "boundedfile.h"
#include "playbackiodevice.h"
#include "recordingfile.h"
#include "vstworkerevents.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <limits>
#include <optional>

// Made under the lock that customEvent takes first, as the load threads' events are.
void VstWorkerIsolated::postStartPlaybackHighPriority(const QString &filePath)
{
    QMutexLocker lock(&m_self->mutex);
    QCoreApplication::postEvent(this, new VstWorkerEvents::PlaybackStart(filePath), Qt::HighEventPriority);
}

// A stop goes through the same queue at the same priority as a start, so a start and a stop posted
// one after the other are delivered in that order. The event queue takes ownership of the event,
// which therefore has to come from the heap.
void VstWorkerIsolated::postStopPlaybackHighPriority()
{
    QMutexLocker lock(&m_self->mutex);
    QCoreApplication::postEvent(this, new QEvent(VstWorkerEvents::kPlaybackStop), Qt::HighEventPriority);
}

// Undoes what startPlayback has done by the time the file is open: the pause is lifted and the
// file closed. Without this live input would stay silent, since onInputReadyRead returns at once
// while the pause is set. No signal is needed, as the start has not been announced yet.
void VstWorkerIsolated::failPlaybackStart()
{
    m_vstProcessingPaused = false;
    if (m_playbackFile)
        m_playbackFile->close();
}

// Works through the checks first, then picks a format, prepares sink and reader, and only at the
// end sets the playing state and emits the signals. The sink then pulls the data itself, through
// the reader and processPlaybackBytes.
void VstWorkerIsolated::startPlayback(const QString &filePath)
{
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] startPlayback called - filePath:" << filePath
             << "m_isPlaying:" << m_isPlaying << "m_outputDeviceInfo.isNull:" << m_outputDeviceInfo.isNull()
             << "m_stopping:" << m_stopping.load();
    if (m_isPlaying) {
        // An active or suspended sink means a real playback, and a second start is ignored. With
        // an idle, stopped or absent sink the flag is left over, so the state is reset and the
        // start goes on.
        if (m_playbackSink
            && (m_playbackSink->state() == QAudio::ActiveState || m_playbackSink->state() == QAudio::SuspendedState)) {
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] startPlayback: already playing, ignoring";
            return;
        }
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] m_isPlaying=true but sink not active, resetting state";
        endPlayback();
    }
    if (filePath.isEmpty()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] startPlayback: filePath is empty";
        return;
    }
    // Only a chain with plug-ins needs the pause: playback and live input would otherwise feed the
    // same instances in turn and mix their internal state. With an empty order live blocks keep
    // running beside the playback.
    if (!snapshot()->order.isEmpty()) {
        m_vstProcessingPaused = true;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] VST processing paused for playback (has plugins)";
    } else {
        m_vstProcessingPaused = false;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] VST processing not paused (no plugins)";
    }
    if (m_outputDeviceInfo.isNull()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Playback device not available (output device not set)";
        // The new file has not been opened at this point, so lifting the pause is all there is to
        // undo.
        m_vstProcessingPaused = false;
        return;
    }

    if (!m_playbackFile)
        m_playbackFile = new QFile(this);
    // A file name may only be set on a closed QFile. The object itself is kept from one playback
    // to the next because the reader was built with a pointer to it.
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
    // Three choices in falling order: the file's own format, then 16-bit stereo at
    // kExpectedSampleRate, then whatever the device prefers. A mono recording on a device that
    // refuses mono is thus first tried as two channels.
    if (!m_outputDeviceInfo.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        format.setChannelCount(2);
        format.setSampleRate(kExpectedSampleRate);
        if (!m_outputDeviceInfo.isFormatSupported(format))
            format = m_outputDeviceInfo.preferredFormat();
    }
    // The preferred format of a device can be unusable too, and both the chain and the level
    // calculation need a frame size.
    if (!AudioFormatResolution::isValid(format)) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Playback format has no bytes per frame:" << format;
        failPlaybackStart();
        return;
    }
    // processPlaybackBytes describes its data to the chain with this format, so it has to be set
    // before the sink starts to read.
    m_playbackFormat = format;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback file format:" << *fileFormat << "played as:" << format;

    m_playbackDeviceInfo = m_outputDeviceInfo;
    if (m_playbackSink && m_playbackSink->format().sampleRate() == format.sampleRate()
        && m_playbackSink->format().channelCount() == format.channelCount()
        && m_playbackSink->format().sampleFormat() == format.sampleFormat()) {
        // the same format: the sink is used again
    } else {
        // The old sink is stopped now but deleted from the event loop. A state change it has
        // already queued may still arrive, which is why the slot compares the sender.
        if (m_playbackSink) {
            m_playbackSink->stop();
            m_playbackSink->deleteLater();
        }
        m_playbackSink = new QAudioSink(m_playbackDeviceInfo, format, this);
        // Queued, so the slot never runs inside the sink's own start or stop call. It can
        // therefore call stopPlayback, which stops the sink, without re-entering it.
        connect(m_playbackSink, &QAudioSink::stateChanged, this, &VstWorkerIsolated::onPlaybackSinkStateChanged,
                Qt::QueuedConnection);
    }

    // One reader serves successive playbacks: endPlayback only closes it, and a later start opens
    // it again.
    if (!m_playbackReader) {
        m_playbackReader = new PlaybackIODevice(
            m_playbackFile, [this](const QByteArray &data) { return processPlaybackBytes(data); }, this);
        m_playbackReader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // unbuffered: each read of the sink is one block through the chain and one level value
    if (!m_playbackReader->isOpen())
        m_playbackReader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The reader needs the file's format and the sink's before the start below, because the sink
    // may ask for data from then on.
    m_playbackReader->setFormats(*fileFormat, format);
    m_playbackSink->start(m_playbackReader);

    m_isPlaying = true;
    m_playProgress = 0;
    m_playStartMs = QDateTime::currentMSecsSinceEpoch();
    // the length from the bytes after the header: a recording cut off by a killed host says 0 there
    const qint64 fileByteRate = qint64(fileFormat->sampleRate()) * fileFormat->bytesPerFrame();
    // A file shorter than its header counts as having no data instead of a negative length.
    const qint64 dataBytes = std::max<qint64>(m_playbackFile->size() - RecordingFile::kHeaderBytes, 0);
    // At 48000 Hz, stereo, 16 bit, the rate is 192000 bytes a second, so 960000 data bytes give
    // 960000 * 1000 / 192000 = 5000 ms. The cap keeps a huge file from overflowing the int.
    m_playDurationMs = int(std::min<qint64>(dataBytes * 1000 / fileByteRate, std::numeric_limits<int>::max()));

    // The history has a fixed length from the start; processPlaybackBytes keeps it by dropping one
    // value for each one it appends.
    m_waveform.fill(0.0, kWaveformPoints);
    m_playProgressTimer.start();
    m_playWaveformTimer.start();

    emit isPlayingChanged(true);
    emit playProgressChanged(0);
    emit playDurationChanged(m_playDurationMs);
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback started:" << filePath;
}

// Handed to the reader as its callback. The level is taken from the output of the chain, so the
// history shows what is heard and not what was recorded. An empty result adds no level.
QByteArray VstWorkerIsolated::processPlaybackBytes(const QByteArray &data)
{
    const QByteArray processed = processChain(data, m_playbackFormat, true);
    if (!processed.isEmpty() && AudioFormatResolution::isValid(m_playbackFormat)) {
        const double rms = RecordingFile::blockLevel(processed, m_playbackFormat);
        m_waveform.removeFirst();
        // The RMS is tripled for display and capped at full scale: 0.2 becomes 0.6, while 0.5
        // would be 1.5 and becomes 1.0.
        m_waveform.append(std::min(3.0 * rms, 1.0));
    }
    return processed;
}

// Goes from consumer to source: the sink stops reading before the reader closes, and the reader
// closes before its file. It emits nothing, so startPlayback can use it as a plain reset; the
// three objects stay for the next playback.
void VstWorkerIsolated::endPlayback()
{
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
}

// Both the progress clock and an idle sink can end a playback. Whichever comes second finds
// m_isPlaying false and returns, so playbackFinished is sent once for a playback.
void VstWorkerIsolated::stopPlayback()
{
    if (!m_isPlaying)
        return;
    // The state is cleared before the signals go out, so a slot that starts the next playback
    // right away is not turned down as already playing.
    endPlayback();
    emit isPlayingChanged(false);
    emit playProgressChanged(0);
    emit playbackFinished();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Playback stopped";
}

// Progress follows the wall clock, not the bytes played: 2500 ms into a recording of 5000 ms is
// 0.5. Reaching 1.0 ends the playback from here. With a duration of 0 there is nothing to divide
// by, and the end comes from the sink's state.
void VstWorkerIsolated::updatePlaybackProgress()
{
    if (!m_isPlaying || m_playDurationMs == 0)
        return;
    m_playProgress = double(QDateTime::currentMSecsSinceEpoch() - m_playStartMs) / m_playDurationMs;
    if (m_playProgress < 1.0) {
        emit playProgressChanged(m_playProgress);
        return;
    }
    // Late timer ticks can pass the end, so listeners get exactly 1.0 before stopPlayback sends
    // them back to 0.
    m_playProgress = 1.0;
    emit playProgressChanged(1.0);
    stopPlayback();
}

// The history is sent from here and not for each block, so the number of signals does not depend
// on how often the sink reads.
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
    // A sink also turns idle when data merely runs short, so only idle with the reader at its end
    // counts as finished. A stop without an error is the result of our own stop call and needs no
    // action.
    if (state == QAudio::IdleState && m_playbackReader && m_playbackReader->atEnd())
        stopPlayback();
    else if (state == QAudio::StoppedState && m_playbackSink->error() != QAudio::NoError)
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Playback sink error:" << m_playbackSink->error();
}
