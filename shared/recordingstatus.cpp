/*
 * Turns the recorder's and playback's reports into state that can be read back: each slot stores
 * the value before it emits, so a receiver calling the getter sees the new one. Reports are passed
 * on even when the value is unchanged; only the playable flag, which is derived from the waveform,
 * is announced on change alone.
 */
#include "recordingstatus.h"

#include <QDebug>

RecordingStatus::RecordingStatus(const char *logPrefix, QObject *parent)
    : QObject(parent)
    , m_logPrefix(logPrefix)
{
}

void RecordingStatus::onWaveformDataChanged(const QList<qreal> &waveform)
{
    m_waveformData = waveform;
    emit waveformDataChanged(m_waveformData);
    // Follows the waveform signal, so receivers of that signal still read the old flag.
    setHasPlayableFile(!waveform.isEmpty());
}

void RecordingStatus::onRecordingChanged(bool recording)
{
    debugLine() << "onRecordingChanged-----" << recording;
    m_isRecording = recording;
    emit isRecordingChanged(recording);
}

void RecordingStatus::onPlayingChanged(bool playing)
{
    debugLine() << "onPlayingChanged-----" << playing;
    m_isPlaying = playing;
    emit isPlayingChanged(playing);
}

void RecordingStatus::onRecordProgressChanged(double progress)
{
    m_recordProgress = progress;
    emit recordProgressChanged(progress);
}

void RecordingStatus::onPlayProgressChanged(double progress)
{
    m_playProgress = progress;
    emit playProgressChanged(progress);
}

void RecordingStatus::onRecordDurationChanged(int duration)
{
    m_recordDuration = duration;
    emit recordDurationChanged(duration);
}

void RecordingStatus::onPlayDurationChanged(int duration)
{
    debugLine() << "onPlayDurationChanged-----" << duration;
    m_playDuration = duration;
    emit playDurationChanged(duration);
}

void RecordingStatus::onResetWaveform()
{
    m_waveformData.clear();
    emit waveformDataChanged(m_waveformData);
    setHasPlayableFile(false);
    // Receivers of the two signals above run before these lines and still read the old values when
    // connected directly.
    m_isRecording = false;
    m_isPlaying = false;
    m_recordProgress = 0;
    m_playProgress = 0;
    m_recordDuration = 0;
    m_playDuration = 0;
    m_currentFilePath.clear();
}

QDebug RecordingStatus::debugLine() const
{
    // The text is written out once the caller's statement ends and the last copy of this object is
    // destroyed.
    QDebug line = qDebug();
    if (m_logPrefix)
        line << m_logPrefix;
    return line;
}

void RecordingStatus::setHasPlayableFile(bool playable)
{
    if (playable == m_hasPlayableFile)
        return;
    m_hasPlayableFile = playable;
    emit hasPlayableFileChanged();
}
