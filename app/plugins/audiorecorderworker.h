#pragma once

#include <QList>
#include <QObject>
#include <QString>

class AudioRecorder;
class QAudioDevice;
class QThread;
Q_MOC_INCLUDE(<QAudioDevice>)

// The recording view's face for QML ("recorderWorker"): chooses a channel's recording, has its
// AudioRecorder load it on a thread of its own, and publishes the duration and level strip.
// Recording and playback themselves run in the plug-in hosts.
class AudioRecorderWorker : public QObject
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
    static constexpr char kOutputName[] = "HP Out 1/2";
    static constexpr char kDeviceName[] = "Kavro Velmorix";

    explicit AudioRecorderWorker(QObject *parent = nullptr);
    // Shuts the recorder down on its thread and waits for the thread to end.
    ~AudioRecorderWorker() override;

    QList<qreal> waveformData() const { return m_waveformData; }
    bool isRecording() const { return m_isRecording; }
    bool isPlaying() const { return m_isPlaying; }
    double recordProgress() const { return m_recordProgress; }
    double playProgress() const { return m_playProgress; }
    int recordDuration() const { return m_recordDuration; }
    int playDuration() const { return m_playDuration; }
    int maxRecordDuration() const { return kMaxRecordDurationSeconds; }
    bool hasPlayableFile() const { return m_hasPlayableFile; }
    // The channel name whose recording is shown (the file is found from it).
    QString currentFilePath() const { return m_currentFilePath; }
    void setCurrentFilePath(const QString &channelName);

    Q_INVOKABLE void loadRecordingFile();

    // Tests: the recorder, on its own thread.
    AudioRecorder *audioRecorder() const { return m_recorder; }

public slots:
    void onWaveformDataChanged(const QList<qreal> &waveform);
    void onRecordingChanged(bool recording);
    void onPlayingChanged(bool playing);
    void onRecordProgressChanged(double progress);
    void onPlayProgressChanged(double progress);
    void onRecordDurationChanged(int duration);
    void onPlayDurationChanged(int duration);
    void onError(const QString &message);
    void onResetWaveform();

signals:
    void initAudioDevices(const QString &channelName, const QAudioDevice &inputDevice, const QAudioDevice &outputDevice);
    void updataRecordingFile();
    void currentFilePathChanged(const QString &channelName);
    void waveformDataChanged();
    void isRecordingChanged();
    void isPlayingChanged();
    void recordProgressChanged();
    void playProgressChanged();
    void recordDurationChanged();
    void playDurationChanged();
    void hasPlayableFileChanged();

private:
    void chooseDevices(const QString &channelName);
    void setHasPlayableFile(bool playable);

    QThread *m_thread = nullptr;
    AudioRecorder *m_recorder = nullptr;
    QList<qreal> m_waveformData;
    bool m_isRecording = false;
    bool m_isPlaying = false;
    double m_recordProgress = 0;
    double m_playProgress = 0;
    int m_recordDuration = 0;
    int m_playDuration = 0;
    bool m_hasPlayableFile = false;
    QString m_currentFilePath;
};
