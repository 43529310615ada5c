#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAudioSource;
class QFile;
class QIODevice;
class QTimer;

// Records a channel's input, as captured, to its WAV file (RecordingFile): a 44-byte header,
// then stereo frames in the recording format; keeps a 60-value waveform and the duration
// against a ten-minute limit. Lives on the record thread of AudioRecorderWorker; reached by
// queued calls only.
class AudioRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kProgressIntervalMs = 100;
    static constexpr int kWaveformIntervalMs = 50;
    static constexpr qint64 kMaxRecordingMs = 600000;
    static constexpr int kWaveformValues = 60;
    static constexpr int kSourceBufferBytes = 16384;
    // The limit in use, by the data and by the clock; tests shorten it.
    static inline qint64 maxRecordingMs = kMaxRecordingMs;

    explicit AudioRecorder(QObject *parent = nullptr);

    // A captured block as written: style 2 as captured; otherwise, from 2 or more channels,
    // channel 0 (style 0) or 1 written twice per frame.
    static QByteArray stereoBlock(const QByteArray &captured, const QAudioFormat &format, int channelStyle);
    // Whether writing a block of blockBytes after dataBytes would bring the recording to the
    // limit (whole milliseconds of stereo frames of the format); never for a format without frames.
    static bool reachesLimit(qint64 blockBytes, qint64 dataBytes, const QAudioFormat &format);
    // A block's waveform value: 3 × its level, at most 1.
    static double waveformValue(const QByteArray &block, const QAudioFormat &format);
    ~AudioRecorder() override;

    // Record thread only (tests).
    QAudioFormat audioFormat() const { return m_audioFormat; }
    bool isRecording() const { return m_isRecording; }
    QAudioSource *audioSource() const { return m_audioSource; }
    QList<qreal> waveformData() const { return m_waveformData; }

signals:
    void isRecordingChanged(bool recording);
    void recordProgressChanged(double progress);
    void recordDurationChanged(int durationMs);
    void waveformDataChanged(const QList<qreal> &waveform);
    void error(const QString &message);
    void currentFilePathChanged();

public slots:
    void initialize();
    // path: the recording file's path.
    void onInitAudioDevices(const QString &path, const QAudioDevice &inputDevice, const QAudioDevice &outputDevice,
                            int channelStyle);
    void onInitAudioDevices(const QString &path, const QAudioDevice &inputDevice, const QAudioDevice &outputDevice);
    void startRecording();
    void stopRecording();

private slots:
    void updateRecordProgress();
    void processAudioData();
    void onWaveformTick();

private:
    void resetWaveform();
    void completeHeader();

    QAudioFormat m_audioFormat;
    QAudioDevice m_audioInput;
    QAudioDevice m_audioOutput;
    QString m_currentFilePath;
    int m_channelStyle = 2;
    QPointer<QAudioSource> m_audioSource;
    QString m_sourceDeviceDescription;
    QAudioFormat m_sourceFormat;
    QPointer<QIODevice> m_inputStream;
    QFile *m_recordFile = nullptr;
    qint64 m_dataBytes = 0;
    QTimer *m_progressTimer = nullptr;
    QTimer *m_waveformTimer = nullptr;
    bool m_isRecording = false;
    double m_recordProgress = 0;
    int m_recordDuration = 0;
    QList<qreal> m_waveformData;
    double m_pendingWaveValue = 0;
    bool m_pendingWave = false;
    qint64 m_recordStartMs = 0;
};
