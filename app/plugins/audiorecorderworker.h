#pragma once

#include "recordingstatus.h"

#include <QString>

class AudioRecorder;
class QAudioDevice;
class QThread;
Q_MOC_INCLUDE(<QAudioDevice>)

// The recording view's face for QML ("recorderWorker"): chooses a channel's recording, has its
// AudioRecorder load it on a thread of its own, and publishes the duration and level strip.
// Recording and playback themselves run in the plug-in hosts.
class AudioRecorderWorker : public RecordingStatus
{
    Q_OBJECT

public:
    static constexpr char kOutputName[] = "HP Out 1/2";
    static constexpr char kDeviceName[] = "Kavro Velmorix";

    explicit AudioRecorderWorker(QObject *parent = nullptr);
    // Shuts the recorder down on its thread and waits for the thread to end.
    ~AudioRecorderWorker() override;

    // The channel name whose recording is shown (the file is found from it).
    void setCurrentFilePath(const QString &channelName) override;

    Q_INVOKABLE void loadRecordingFile();

    // Tests: the recorder, on its own thread.
    AudioRecorder *audioRecorder() const { return m_recorder; }

public slots:
    void onError(const QString &message);

signals:
    void initAudioDevices(const QString &channelName, const QAudioDevice &inputDevice, const QAudioDevice &outputDevice);
    void updataRecordingFile();

private:
    void chooseDevices(const QString &channelName);

    QThread *m_thread = nullptr;
    AudioRecorder *m_recorder = nullptr;
};
