/*
 * Captures one input device into a WAV file and publishes elapsed time, progress and a level
 * waveform while it runs. onInitAudioDevices stores path, device and channel style and settles the
 * format; it must come before startRecording, which opens source and file. From then on readyRead
 * drives processAudioData and two timers drive the status signals, and both the data and the clock
 * can end the recording through stopRecording. m_dataBytes counts what reached the file and feeds
 * both the header sizes and the limit.
 */
#include "audiorecorder.h"

#include "recordingfile.h"

#include <QAudioSource>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// Bytes of one sample, derived from the recording's frame size so the two cannot drift apart. A
// format whose frame size is 0 gives 0, which stereoBlock tests for before dividing.
int recordedSampleBytes(QAudioFormat::SampleFormat format)
{
    return RecordingFile::frameBytes(format) / RecordingFile::kChannels;
}

} // namespace

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent)
{
    m_audioFormat.setSampleRate(48000);
    m_audioFormat.setChannelCount(2);
    m_audioFormat.setSampleFormat(QAudioFormat::Int16);
}

AudioRecorder::~AudioRecorder()
{
    // a recording still running when the process ends keeps a complete header
    if (m_recordFile && m_recordFile->isOpen())
        completeHeader();
}

// The RIFF and data sizes of the bytes written so far, written through to the system.
void AudioRecorder::completeHeader()
{
    // The whole header is rebuilt, but only its two size fields are patched in. The 32-bit sizes
    // suffice for the ten-minute limit: 192000 Hz with 8-byte frames gives 921600000 bytes.
    const QByteArray header = RecordingFile::header(m_audioFormat, quint32(m_dataBytes));
    // These seeks leave the file position at 44, so a caller that goes on writing must seek to the
    // end first.
    m_recordFile->seek(4);
    m_recordFile->write(header.mid(4, 4));
    m_recordFile->seek(40);
    m_recordFile->write(header.mid(40, 4));
    m_recordFile->flush();
}

// Safe to call repeatedly: it runs when the record thread starts and again from each
// startRecording. The timers belong to the thread that makes the first call.
void AudioRecorder::initialize()
{
    if (m_progressTimer)
        return;
    m_waveformData = QList<qreal>(kWaveformValues, 0.0);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &AudioRecorder::updateRecordProgress);
    m_waveformTimer = new QTimer(this);
    m_waveformTimer->setInterval(kWaveformIntervalMs);
    connect(m_waveformTimer, &QTimer::timeout, this, &AudioRecorder::onWaveformTick);
}

void AudioRecorder::onInitAudioDevices(const QString &path, const QAudioDevice &inputDevice,
                                       const QAudioDevice &outputDevice)
{
    onInitAudioDevices(path, inputDevice, outputDevice, 2);
}

// The format carries over from one device to the next: it changes only when the new input refuses
// it. A null input leaves it alone, and startRecording then reports the missing device.
void AudioRecorder::onInitAudioDevices(const QString &path, const QAudioDevice &inputDevice,
                                       const QAudioDevice &outputDevice, int channelStyle)
{
    qDebug() << "[PluginHostProcess:AudioRecorder] onInitAudioDevices called";
    qDebug() << "[PluginHostProcess:AudioRecorder] path:" << path << "channelStyle:" << channelStyle
             << "input:" << inputDevice.description() << "output:" << outputDevice.description();
    m_currentFilePath = path;
    m_channelStyle = channelStyle;
    m_audioInput = inputDevice;
    if (!inputDevice.isNull() && !inputDevice.isFormatSupported(m_audioFormat)) {
        qWarning() << "[PluginHostProcess:AudioRecorder] Default audio input format not supported, trying nearest";
        m_audioFormat = inputDevice.preferredFormat();
    }
    m_audioOutput = outputDevice;
    // stereoBlock and the header both count on two channels. A mono preferred format is raised to
    // 2, and its channel layout is dropped because it would no longer match the count.
    if (m_audioFormat.channelCount() != 2) {
        m_audioFormat.setChannelCount(2);
        m_audioFormat.setChannelConfig(QAudioFormat::ChannelConfigUnknown);
        qDebug() << "[PluginHostProcess:AudioRecorder] Audio format channel count adjusted to 2";
    }
}

// Dropping the pending value as well keeps a level from the previous recording out of the fresh
// list. The list is refilled to its full length, so onWaveformTick can remove its first value
// without a check.
void AudioRecorder::resetWaveform()
{
    m_waveformData = QList<qreal>(kWaveformValues, 0.0);
    m_pendingWave = false;
    m_pendingWaveValue = 0;
    emit waveformDataChanged(m_waveformData);
}

// The path, the input and the source are checked and started before the file is touched, so
// that a start that fails keeps the previous recording.
void AudioRecorder::startRecording()
{
    if (m_isRecording) {
        qDebug() << "[PluginHostProcess:AudioRecorder] Already recording, ignoring startRecording";
        return;
    }
    // The timers are started further down without a null check, so they must exist by then.
    initialize();
    if (m_currentFilePath.isEmpty()) {
        qDebug() << "[PluginHostProcess:AudioRecorder] Current file path is empty, cannot start recording";
        emit error(QStringLiteral("Recording file path is not set"));
        return;
    }
    if (m_audioInput.isNull()) {
        resetWaveform();
        qDebug() << "[PluginHostProcess:AudioRecorder] ✗ No audio input device available - m_audioInput is null";
        emit error(QStringLiteral("No audio input device available"));
        return;
    }
    if (RecordingFile::frameBytes(m_audioFormat.sampleFormat()) == 0 || m_audioFormat.sampleRate() <= 0) {
        // no frame size for the header and the limit
        resetWaveform();
        qWarning() << "[PluginHostProcess:AudioRecorder] ✗ Unsupported recording format:" << m_audioFormat;
        emit error(QStringLiteral("Failed to start recording"));
        return;
    }
    qDebug() << "startRecording --m_audioInput == " << m_audioInput.description() << " m_audioFormat ==" << m_audioFormat;

    // A source can be started again after a stop, so it is kept while device description, rate,
    // channel count and sample format stay the same. Any difference needs a new one, as a source's
    // format is fixed when it is made.
    const bool sameSource = m_audioSource && m_sourceDeviceDescription == m_audioInput.description()
        && m_sourceFormat.sampleRate() == m_audioFormat.sampleRate()
        && m_sourceFormat.channelCount() == m_audioFormat.channelCount()
        && m_sourceFormat.sampleFormat() == m_audioFormat.sampleFormat();
    if (!sameSource) {
        if (m_audioSource) {
            // Deletion waits for the event loop, so the old source is stopped now and does not
            // capture alongside the new one.
            m_audioSource->stop();
            m_audioSource->deleteLater();
        }
        m_audioSource = new QAudioSource(m_audioInput, m_audioFormat, this);
        // The size has to be set before start(). At 48000 Hz with 4-byte frames, 16384 bytes hold
        // 4096 frames, about 85 ms.
        m_audioSource->setBufferSize(kSourceBufferBytes);
        m_sourceDeviceDescription = m_audioInput.description();
        m_sourceFormat = m_audioFormat;
    }
    // The returned stream belongs to the source, so it is held in a QPointer and not deleted here.
    m_inputStream = m_audioSource->start();
    if (!m_inputStream) {
        resetWaveform();
        qWarning() << "[PluginHostProcess:AudioRecorder] ✗ Failed to start audio source - QAudioSource::start() returned null";
        qWarning() << "[PluginHostProcess:AudioRecorder] AudioSource state:" << m_audioSource->state()
                   << "error:" << m_audioSource->error();
        emit error(QStringLiteral("Failed to start recording"));
        // A source that failed to start is not reused; the next attempt makes a new one.
        m_audioSource->deleteLater();
        m_audioSource = nullptr;
        return;
    }

    m_recordFile = new QFile(m_currentFilePath, this);
    if (!m_recordFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit error(QStringLiteral("Cannot create recording file: ") + m_currentFilePath);
        // Other methods test m_recordFile for null, so it must not dangle. The source is only
        // stopped and stays ready for the next attempt.
        delete m_recordFile;
        m_recordFile = nullptr;
        m_audioSource->stop();
        m_inputStream = nullptr;
        return;
    }
    m_recordFile->write(RecordingFile::header(m_audioFormat, 0));
    m_dataBytes = 0;
    resetWaveform();

    qDebug() << "[PluginHostProcess:AudioRecorder] ✓ Recording started successfully";
    // A stream that is already connected would otherwise get a second connection, and
    // processAudioData would run twice per signal.
    disconnect(m_inputStream, &QIODevice::readyRead, this, &AudioRecorder::processAudioData);
    connect(m_inputStream, &QIODevice::readyRead, this, &AudioRecorder::processAudioData);
    m_isRecording = true;
    m_recordStartMs = QDateTime::currentMSecsSinceEpoch();
    m_recordProgress = 0;
    m_recordDuration = 0;
    m_progressTimer->start();
    m_waveformTimer->start();
    emit isRecordingChanged(true);
    emit recordProgressChanged(0);
    emit recordDurationChanged(0);
    emit currentFilePathChanged();
}

// With style 0 and 2-byte samples, the 8-byte block L0 R0 L1 R1 has 2 frames; frame 1 is read at
// offset (1 * 2 + 0) * 2 = 4, giving L0 L0 L1 L1. A style other than 0 or 2 picks channel 1.
QByteArray AudioRecorder::stereoBlock(const QByteArray &block, const QAudioFormat &format, int channelStyle)
{
    const int channels = format.channelCount();
    const int sampleBytes = recordedSampleBytes(format.sampleFormat());
    if (channelStyle == 2 || channels < 2 || sampleBytes <= 0)
        return block;
    // The division drops an incomplete frame at the end, so the loop does not read past the block.
    const qsizetype frames = block.size() / (qsizetype(channels) * sampleBytes);
    const int picked = channelStyle == 0 ? 0 : 1;
    QByteArray stereo(frames * 2 * sampleBytes, Qt::Uninitialized);
    const char *in = block.constData();
    char *out = stereo.data();
    for (qsizetype f = 0; f < frames; ++f) {
        const char *sample = in + (f * channels + picked) * sampleBytes;
        std::memcpy(out, sample, std::size_t(sampleBytes));
        std::memcpy(out + sampleBytes, sample, std::size_t(sampleBytes));
        out += 2 * sampleBytes;
    }
    return stereo;
}

// With 4-byte frames at 48000 Hz, 115200000 bytes are exactly 600000 ms and reach the limit; 100
// bytes fewer round down to 599999 and do not. The 64-bit operands keep the multiplication by 1000
// from overflowing.
bool AudioRecorder::reachesLimit(qint64 blockBytes, qint64 dataBytes, const QAudioFormat &format)
{
    const qint64 frameBytes = RecordingFile::frameBytes(format.sampleFormat());
    const qint64 rate = format.sampleRate();
    return frameBytes > 0 && rate > 0 && (blockBytes + dataBytes) * 1000 / (frameBytes * rate) >= maxRecordingMs;
}

// A level of 0.2 gives 0.6; from one third upwards the value stays at 1.
double AudioRecorder::waveformValue(const QByteArray &block, const QAudioFormat &format)
{
    return std::min(3.0 * RecordingFile::blockLevel(block, format), 1.0);
}

void AudioRecorder::processAudioData()
{
    if (!m_isRecording || !m_inputStream)
        return;
    const QByteArray captured = m_inputStream->readAll();
    if (captured.isEmpty())
        return;
    const QByteArray block = stereoBlock(captured, m_audioFormat, m_channelStyle);

    // Tested before the write, so the block that would reach the limit is dropped whole and the
    // file stays below it.
    if (reachesLimit(block.size(), m_dataBytes, m_audioFormat)) {
        stopRecording();
        return;
    }
    if (m_recordFile && m_recordFile->isOpen()) {
        const qint64 written = m_recordFile->write(block);
        // Only bytes the file accepted are counted. A failed write returns -1 and leaves the
        // header's sizes as they were.
        if (written > 0) {
            m_dataBytes += written;
            // a process that ends here without a stop still leaves a file whose header is right
            completeHeader();
            // Without this the next block would overwrite the audio right after the header.
            m_recordFile->seek(m_recordFile->size());
        }
    }
    // A later block replaces a value not yet shown, so each tick takes the level of the newest
    // block.
    m_pendingWaveValue = waveformValue(block, m_audioFormat);
    m_pendingWave = true;
}

// The list moves on only when a block has arrived since the last tick, otherwise it is sent
// unchanged. At 50 ms a tick, 60 values cover about 3 seconds.
void AudioRecorder::onWaveformTick()
{
    if (m_pendingWave) {
        m_waveformData.removeFirst();
        m_waveformData.append(m_pendingWaveValue);
        m_pendingWave = false;
    }
    emit waveformDataChanged(m_waveformData);
}

void AudioRecorder::updateRecordProgress()
{
    if (!m_isRecording)
        return;
    // Measured by the clock and not by the data, so a device that delivers nothing still reaches
    // the limit. 150000 ms of 600000 gives a progress of 0.25.
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_recordStartMs;
    m_recordDuration = int(elapsed);
    m_recordProgress = double(elapsed) / double(maxRecordingMs);
    if (elapsed >= maxRecordingMs) {
        stopRecording();
        return;
    }
    emit recordDurationChanged(m_recordDuration);
    emit recordProgressChanged(m_recordProgress);
}

// Works when idle too: each part is checked first, and isRecordingChanged(false) is sent
// regardless. The source is stopped but kept, so that startRecording can use it again.
void AudioRecorder::stopRecording()
{
    if (m_audioSource)
        m_audioSource->stop();
    // Disconnected before the file is closed, so data still signalled by the stream no longer
    // reaches processAudioData.
    if (m_inputStream)
        disconnect(m_inputStream, &QIODevice::readyRead, this, &AudioRecorder::processAudioData);
    m_inputStream = nullptr;
    if (m_progressTimer)
        m_progressTimer->stop();
    if (m_waveformTimer)
        m_waveformTimer->stop();
    m_isRecording = false;
    if (m_recordFile && m_recordFile->isOpen()) {
        completeHeader();
        // 36 is the 44-byte header without its first 8 bytes, which the RIFF size does not count.
        qDebug() << "[PluginHostProcess:AudioRecorder] WAV header updated - File size:" << m_dataBytes + 36
                 << "Data size:" << m_dataBytes;
        m_recordFile->close();
        m_recordFile->deleteLater();
        m_recordFile = nullptr;
    }
    qDebug() << "[PluginHostProcess:AudioRecorder] Recording saved to:" << m_currentFilePath;
    qDebug() << "[PluginHostProcess:AudioRecorder] Audio data size:" << m_dataBytes << "bytes";
    emit isRecordingChanged(false);
}
