#pragma once

#include "vsthostserver.h"

#include <QAudioDevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AudioRecorder;
class QThread;
class VstWorkerIsolated;

// The main-thread face of recording: owns the record thread and the AudioRecorder on it, works
// out the recording file from the channel name, finds the input to record and "HP Out 1/2",
// hands them to the recorder, starts and stops recordings, forwards playback requests to the
// chain worker, and mirrors the recorder's and the playback's state into signals the server
// sends on. Lives on the main thread until the process ends.
class AudioRecorderWorker : public QObject, public VstHostServer::RecorderReadiness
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
    static constexpr int kDeviceStepDelayMs = 50;   // after SetAudioDevices
    static constexpr int kDeviceRetryDelayMs = 100; // the chain worker not ready yet
    static constexpr int kNotReadyRetryMs = 200;    // the record thread not running yet
    static constexpr int kStartDelayMs = 300;       // from the device check to the recorder's start
    static constexpr int kMaxRecordDurationSeconds = 600;
    static constexpr char kOutputDeviceName[] = "HP Out 1/2";

    explicit AudioRecorderWorker(QObject *parent = nullptr);
    ~AudioRecorderWorker() override;

    void setVstWorker(VstWorkerIsolated *worker);
    bool isReady() const override;

    // The first device whose description holds the pattern and a maker word ("Kavro",
    // "Velmorix"), case aside; "In 1" and "In 2" are searched as "In 1/2". Null when none.
    static QAudioDevice findInputDevice(const QString &deviceName);
    static QAudioDevice findOutputDevice(const QString &deviceName);

    QList<qreal> waveformData() const { return m_waveformData; }
    bool isRecording() const { return m_isRecording; }
    bool isPlaying() const { return m_isPlaying; }
    double recordProgress() const { return m_recordProgress; }
    double playProgress() const { return m_playProgress; }
    int recordDuration() const { return m_recordDuration; }
    int playDuration() const { return m_playDuration; }
    int maxRecordDuration() const { return kMaxRecordDurationSeconds; }
    QString currentFilePath() const { return m_currentFilePath; }
    // From a channel name: the recording file's path (RecordingFile), the devices to the recorder.
    void setCurrentFilePath(const QString &channelName);
    bool hasPlayableFile() const { return m_hasPlayableFile; }

    // Tests: the recorder, on the record thread.
    AudioRecorder *audioRecorder() const { return m_audioRecorder; }

signals:
    void initAudioDevices(const QString &filePath, const QAudioDevice &inputDevice, const QAudioDevice &outputDevice,
                          int channelStyle);
    void startRecorded();
    void stopRecorded();
    void startPlayed();
    void stopPlayed();
    void waveformDataChanged(const QList<qreal> &waveformData);
    void isRecordingChanged(bool isRecording);
    void isPlayingChanged(bool isPlaying);
    void recordProgressChanged(double progress);
    void playProgressChanged(double progress);
    void recordDurationChanged(int duration);
    void playDurationChanged(int duration);
    void currentFilePathChanged(const QString &path);
    void hasPlayableFileChanged();

public slots:
    void onAudioDevicesChanged(const QString &inputName, int style, const QString &outputName,
                               const QString &channelName, const QString &deviceType);
    void startRecording();
    void stopRecording();
    void startPlayback();
    void stopPlayback();
    void resetSessionState();

    void onRecordingChanged(bool status);
    void onPlayingChanged(bool status);
    void onRecordProgressChanged(double value);
    void onPlayProgressChanged(double value);
    void onRecordDurationChanged(int value);
    void onPlayDurationChanged(int value);
    void onWaveformDataChanged(const QList<qreal> &waveData);
    void onResetWaveform();

private:
    void onStartPlayed();
    void onStopPlayed();
    void onPlaybackFinished();
    void updateInputDeviceFromVstWorker();
    void delayedDeviceStep(const QString &inputName);
    void directDeviceStep(const QString &inputName, bool retry);
    // The device found last for this name, else a new search (remembered when it finds one).
    QAudioDevice cachedDevice(bool input, const QString &name, const char *context);
    void setHasPlayableFile(bool value);

    QThread *m_recordThread;
    AudioRecorder *m_audioRecorder;
    QPointer<VstWorkerIsolated> m_vstWorker;
    QString m_currentFilePath;
    QList<qreal> m_waveformData;
    bool m_isRecording = false;
    bool m_isPlaying = false;
    bool m_hasPlayableFile = false;
    double m_recordProgress = 0;
    double m_playProgress = 0;
    int m_recordDuration = 0;
    int m_playDuration = 0;
    QAudioDevice m_cachedInputDevice;
    QString m_cachedInputName;
    QAudioDevice m_cachedOutputDevice;
    QString m_cachedOutputName;
};
