#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QDebug;

// What a channel's recorder shows of its recording: the file, the level strip, whether it records
// or plays, the progress and the durations. The application's recording view and the plug-in
// host's recorder both hold it and take the recorder's and the playback's reports through the
// slots; the getters are the properties QML reads, each change announced with its value.
class RecordingStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qreal> waveformData READ waveformData NOTIFY waveformDataChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double recordProgress READ recordProgress NOTIFY recordProgressChanged)
    Q_PROPERTY(double playProgress READ playProgress NOTIFY playProgressChanged)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY recordDurationChanged)
    Q_PROPERTY(int playDuration READ playDuration NOTIFY playDurationChanged)
    Q_PROPERTY(int maxRecordDuration READ maxRecordDuration CONSTANT)
    Q_PROPERTY(QString currentFilePath READ currentFilePath WRITE setCurrentFilePath NOTIFY currentFilePathChanged)
    Q_PROPERTY(bool hasPlayableFile READ hasPlayableFile NOTIFY hasPlayableFileChanged)

public:
    static constexpr int kMaxRecordDurationSeconds = 600;

    QList<qreal> waveformData() const { return m_waveformData; }
    bool isRecording() const { return m_isRecording; }
    bool isPlaying() const { return m_isPlaying; }
    double recordProgress() const { return m_recordProgress; }
    double playProgress() const { return m_playProgress; }
    int recordDuration() const { return m_recordDuration; }
    int playDuration() const { return m_playDuration; }
    int maxRecordDuration() const { return kMaxRecordDurationSeconds; }
    bool hasPlayableFile() const { return m_hasPlayableFile; }
    // What the holder found the recording by (a channel name or the file's path).
    QString currentFilePath() const { return m_currentFilePath; }
    // From a channel name: the holder works out the recording and its devices.
    virtual void setCurrentFilePath(const QString &channelName) = 0;

public slots:
    // a level strip: the file is playable while it has one
    void onWaveformDataChanged(const QList<qreal> &waveform);
    void onRecordingChanged(bool recording);
    void onPlayingChanged(bool playing);
    void onRecordProgressChanged(double progress);
    void onPlayProgressChanged(double progress);
    void onRecordDurationChanged(int duration);
    void onPlayDurationChanged(int duration);
    // The strip cleared (announced) and everything else back to its start silently: the durations
    // of 0 that follow announce themselves, and a cleared file lets the next write of the same
    // channel name look the devices up again.
    void onResetWaveform();

signals:
    void waveformDataChanged(const QList<qreal> &waveformData);
    void isRecordingChanged(bool isRecording);
    void isPlayingChanged(bool isPlaying);
    void recordProgressChanged(double progress);
    void playProgressChanged(double progress);
    void recordDurationChanged(int duration);
    void playDurationChanged(int duration);
    void currentFilePathChanged(const QString &path);
    void hasPlayableFileChanged();

protected:
    // logPrefix: put before the holder's debug lines (none when null)
    explicit RecordingStatus(const char *logPrefix, QObject *parent = nullptr);

    QString m_currentFilePath;
    bool m_isPlaying = false;

private:
    void setHasPlayableFile(bool playable);
    // a debug line, the holder's prefix first
    QDebug debugLine() const;

    const char *m_logPrefix;
    QList<qreal> m_waveformData;
    bool m_isRecording = false;
    double m_recordProgress = 0;
    double m_playProgress = 0;
    int m_recordDuration = 0;
    int m_playDuration = 0;
    bool m_hasPlayableFile = false;
};
