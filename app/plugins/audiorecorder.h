#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QString>

// Reads a channel's recording file for the recording view: its duration in the recorder's format
// and the level of its first quarter second. Lives on the recorder thread of
// AudioRecorderWorker and is reached only through queued calls; it never records or plays.
class AudioRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWaveformValues = 60;
    static constexpr qint64 kLevelBytes = 48000; // the part of the audio whose level is shown

    // Whether a device takes a format; QAudioDevice::isFormatSupported unless a test says otherwise.
    using FormatSupportCheck = bool (*)(const QAudioDevice &device, const QAudioFormat &format);
    static void setFormatSupportCheck(FormatSupportCheck check);

    explicit AudioRecorder(QObject *parent = nullptr);

    QAudioFormat format() const { return m_format; }
    QString filePath() const { return m_filePath; }

    // The audio format's bytes per second; 0 when it names no sample type.
    static qint64 bytesPerSecond(const QAudioFormat &format);

public slots:
    void initialize();
    void onInitAudioDevices(const QString &channelName, const QAudioDevice &inputDevice,
                            const QAudioDevice &outputDevice);
    void loadAudioFile();
    // Ends every recorder activity and deletes the recorder (deferred).
    void shutdown();

signals:
    void isRecordingChanged(bool isRecording);
    void isPlayingChanged(bool isPlaying);
    void recordProgressChanged(double progress);
    void playProgressChanged(double progress);
    void recordDurationChanged(int duration);
    void playDurationChanged(int duration);
    void waveformDataChanged(const QList<qreal> &waveform);
    void currentFilePathChanged(const QString &filePath);
    void error(const QString &message);
    void resetWaveform();

private:
    void failLoad(const QString &message);
    void pushLevel(double level);

    QAudioFormat m_format;
    QAudioDevice m_audioInput;
    QAudioDevice m_audioOutput;
    QString m_filePath;
    QList<qreal> m_waveform;
    qint64 m_audioDataSize = 0;
    int m_recordDuration = 0;
    int m_playDuration = 0;
};
