/*
 * Turns a channel's recording file into a duration and one level for the waveform strip.
 * onInitAudioDevices settles the file path and the format, and loadAudioFile then uses both, so it
 * has to run first; without a path it returns silently. A successful load announces its results
 * through signals, while a refused or malformed file goes through failLoad, which zeroes the
 * durations.
 */
#include "audiorecorder.h"

#include "boundedfile.h"
#include "recordingfile.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>

namespace {

// Gives the member function the plain function-pointer shape that FormatSupportCheck needs.
bool deviceTakesFormat(const QAudioDevice &device, const QAudioFormat &format)
{
    return device.isFormatSupported(format);
}

AudioRecorder::FormatSupportCheck g_formatSupportCheck = deviceTakesFormat;

constexpr char kPrefix[] = "[Velmorix:AudioRecorder]";
// Place of the data size in the plain WAV layout: a 12-byte RIFF header, a 24-byte format chunk
// and the 4-byte "data" tag come before it, 12 + 24 + 4 = 40.
constexpr qint64 kDataSizeOffset = 40;

} // namespace

void AudioRecorder::setFormatSupportCheck(FormatSupportCheck check)
{
    // A null check restores the device's own answer, so the pointer is never null when called.
    g_formatSupportCheck = check ? check : deviceTakesFormat;
}

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent)
{
    m_format.setSampleRate(48000);
    m_format.setChannelCount(2);
    m_format.setSampleFormat(QAudioFormat::Int16);
}

qint64 AudioRecorder::bytesPerSecond(const QAudioFormat &format)
{
    qint64 sampleBytes = 0;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        sampleBytes = 1;
        break;
    case QAudioFormat::Int16:
        sampleBytes = 2;
        break;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        sampleBytes = 4;
        break;
    default:
        break;
    }
    // Widening the first factor keeps the whole product in 64 bits. The constructor's format gives
    // 48000 * 2 * 2 = 192000.
    return qint64(format.sampleRate()) * format.channelCount() * sampleBytes;
}

void AudioRecorder::initialize()
{
    m_waveform = QList<qreal>(kWaveformValues, 0.0);
}

void AudioRecorder::onInitAudioDevices(const QString &channelName, const QAudioDevice &inputDevice,
                                       const QAudioDevice &outputDevice)
{
    m_filePath = RecordingFile::pathFor(channelName);

    m_audioInput = inputDevice;
    // A null input skips the check and leaves the format as it is. Taking the preferred format
    // also changes the rate by which loadAudioFile computes durations.
    if (!m_audioInput.isNull() && !g_formatSupportCheck(m_audioInput, m_format)) {
        qWarning() << kPrefix << "Default audio input format not supported, trying nearest";
        m_format = m_audioInput.preferredFormat();
    }
    qDebug() << kPrefix << "m_audioInput ==" << m_audioInput.description();

    m_audioOutput = outputDevice;
    qDebug() << kPrefix << "m_audioOutput ==" << m_audioOutput.description();
}

void AudioRecorder::loadAudioFile()
{
    if (m_filePath.isEmpty() || !QFile::exists(m_filePath))
        return;

    // only a regular file: a FIFO or a device would hold the thread
    QFile file(m_filePath);
    QString refusal;
    if (BoundedFile::openRegular(file, &refusal) != BoundedFile::Status::Ok) {
        qWarning() << kPrefix << "recording refused:" << m_filePath << refusal;
        failLoad(QStringLiteral("Cannot open file: ") + m_filePath);
        return;
    }
    // A file shorter than the header yields an empty array, so the size check below catches it
    // together with a short read.
    const QByteArray header = file.size() < RecordingFile::kHeaderBytes ? QByteArray() : file.read(RecordingFile::kHeaderBytes);
    if (header.size() < RecordingFile::kHeaderBytes) {
        failLoad(QStringLiteral("Invalid WAV file"));
        return;
    }
    if (!header.startsWith("RIFF") || header.mid(8, 4) != "WAVE") {
        failLoad(QStringLiteral("Not a valid WAV file"));
        return;
    }

    // The duration follows the recorder's format, not the header's: both sides record alike.
    const qint32 dataSize = qFromLittleEndian<qint32>(header.constData() + kDataSizeOffset);
    const qint64 rate = bytesPerSecond(m_format);
    // A damaged header's negative size counts as no audio rather than a negative time.
    const qint64 duration = dataSize > 0 && rate > 0 ? qint64(dataSize) * 1000 / rate : 0;
    const int durationMs = int(std::min<qint64>(duration, INT_MAX));
    m_recordDuration = durationMs;
    m_playDuration = durationMs;
    m_audioDataSize = dataSize;

    if (dataSize <= 0) {
        emit error(QStringLiteral("WAV has no audio data"));
        emit resetWaveform();
    } else {
        file.seek(RecordingFile::kHeaderBytes);
        const QByteArray audio = file.read(std::min<qint64>(kLevelBytes, dataSize));
        // Clears the level of an earlier load, so the strip ends as 59 zeros and the new level.
        m_waveform.fill(0.0, kWaveformValues);
        pushLevel(RecordingFile::blockLevel(audio, m_format));
        emit waveformDataChanged(m_waveform);
    }
    file.close();
    emit playDurationChanged(durationMs);
    emit recordDurationChanged(durationMs);
    emit playProgressChanged(0);
    emit currentFilePathChanged(m_filePath);
    qDebug() << kPrefix << "Audio file loaded:" << m_filePath << "duration(ms)=" << durationMs
             << "audioBytes=" << m_audioDataSize;
}

void AudioRecorder::shutdown()
{
    // Nothing records or plays here: the stop steps only report the last file.
    qDebug() << kPrefix << "Recording saved to:" << m_filePath;
    qDebug() << kPrefix << "Audio data size:" << m_audioDataSize << "bytes";
    deleteLater();
}

void AudioRecorder::failLoad(const QString &message)
{
    emit error(message);
    emit resetWaveform();
    m_recordDuration = 0;
    m_playDuration = 0;
    emit playDurationChanged(0);
    emit recordDurationChanged(0);
    emit playProgressChanged(0);
}

void AudioRecorder::pushLevel(double level)
{
    // Restores the fixed length first, since removeFirst must not run on an empty list.
    if (m_waveform.size() != kWaveformValues)
        m_waveform.fill(0.0, kWaveformValues);
    m_waveform.removeFirst();
    // Levels are tripled and capped at full height: 0.2 becomes 0.6, and 0.4 becomes 1.0.
    m_waveform.append(std::min(3.0 * level, 1.0));
}
