#pragma once

#include "recordingstatus.h"
#include "vsthostserver.h"

#include <QAudioDevice>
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
class AudioRecorderWorker : public RecordingStatus, public VstHostServer::RecorderReadiness
{
    Q_OBJECT

public:
    static constexpr int kDeviceStepDelayMs = 50;   // after SetAudioDevices
    static constexpr int kDeviceRetryDelayMs = 100; // the chain worker not ready yet
    static constexpr int kNotReadyRetryMs = 200;    // the record thread not running yet
    static constexpr int kStartDelayMs = 300;       // from the device check to the recorder's start
    static constexpr char kOutputDeviceName[] = "HP Out 1/2";

    explicit AudioRecorderWorker(QObject *parent = nullptr);
    ~AudioRecorderWorker() override;

    void setVstWorker(VstWorkerIsolated *worker);
    bool isReady() const override;

    // The first device whose description holds the pattern and a maker word ("Kavro",
    // "Velmorix"), case aside; "In 1" and "In 2" are searched as "In 1/2". Null when none.
    static QAudioDevice findInputDevice(const QString &deviceName);
    static QAudioDevice findOutputDevice(const QString &deviceName);

    // From a channel name: the recording file's path (RecordingFile), the devices to the recorder.
    void setCurrentFilePath(const QString &channelName) override;

    // Tests: the recorder, on the record thread.
    AudioRecorder *audioRecorder() const { return m_audioRecorder; }

signals:
    void initAudioDevices(const QString &filePath, const QAudioDevice &inputDevice, const QAudioDevice &outputDevice,
                          int channelStyle);
    void startRecorded();
    void stopRecorded();
    void startPlayed();
    void stopPlayed();

public slots:
    void onAudioDevicesChanged(const QString &inputName, int style, const QString &outputName,
                               const QString &channelName, const QString &deviceType);
    void startRecording();
    void stopRecording();
    void startPlayback();
    void stopPlayback();
    void resetSessionState();

private:
    void onStartPlayed();
    void onStopPlayed();
    void onPlaybackFinished();
    void updateInputDeviceFromVstWorker();
    void delayedDeviceStep(const QString &inputName);
    void directDeviceStep(const QString &inputName, bool retry);
    // The device found last for this name, else a new search (remembered when it finds one).
    QAudioDevice cachedDevice(bool input, const QString &name, const char *context);

    QThread *m_recordThread;
    AudioRecorder *m_audioRecorder;
    QPointer<VstWorkerIsolated> m_vstWorker;
    QAudioDevice m_cachedInputDevice;
    QString m_cachedInputName;
    QAudioDevice m_cachedOutputDevice;
    QString m_cachedOutputName;
};
