#pragma once

#include "soundpadpreset.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

class PadPlayer;
class QMediaDevices;
class QThread;
class QTimer;

// Finds the interface's first effects output ("Fx 1/2") on a thread of its own.
class AudioDeviceScanWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void scanFinished(bool found, QAudioDevice device);

public slots:
    void scanFxOutputDevice();
};

// The sound pad's playback: one player per preset id, all playing into the "Fx 1/2" output.
// One per process; GUI thread only, apart from the device search.
class AudioManager : public QObject
{
    Q_OBJECT
public:
    // Qt's PulseAudio back end may not report a lost output: while players exist, the output
    // list is looked at this often
    static constexpr int kOutputPollIntervalMs = 1000;

    // why a preset could not be played
    enum class Failure {
        Undecodable, // its file holds no audio that can be played
        FileMissing, // its file is not there (moved or deleted since it was chosen)
    };
    Q_ENUM(Failure)

    static AudioManager *instance();
    ~AudioManager() override;

    void playPreset(const SoundPad::Preset &preset);
    void pausePreset(int presetId);
    bool isPresetPlaying(int presetId) const;
    double presetProgress(int presetId) const;
    void stopAll();
    void setVolume(int volume);
    void requestDeviceScan();

    // Ends playback and the device search for good (at application quit); afterwards every
    // operation does nothing.
    void shutdown();

    QAudioDevice fxDevice() const { return m_fxDevice; }

signals:
    void playbackStateChanged(int presetId, bool isPlaying);
    void playbackProgressChanged(int presetId, double ratio);
    void requestAudioDeviceScan();
    // the preset could not be played; it has no player (any it had is gone)
    void playbackFailed(int presetId, AudioManager::Failure failure);

private slots:
    void onScanFinished(bool found, QAudioDevice device);

private:
    AudioManager();
    void startPlayback(const SoundPad::Preset &preset);
    void updatePolling();
    void pollOutputs();

    void releasePlayer(int presetId, PadPlayer *player);

    int m_volume = 100;
    float m_outputVolume = 1.0f;
    QHash<int, PadPlayer *> m_players;
    QMap<int, qint64> m_pausedPositions;
    QAudioDevice m_fxDevice;
    QMediaDevices *m_deviceWatcher = nullptr;
    void stopScanThread();

    QThread *m_scanThread = nullptr;
    AudioDeviceScanWorker *m_scanWorker = nullptr;
    QByteArray m_scanStartDeviceId;
    bool m_scanInProgress = false;
    bool m_rescanRequested = false;
    bool m_playPending = false;
    SoundPad::Preset m_pendingPreset;
    QTimer *m_pollTimer = nullptr;
    QList<QByteArray> m_polledOutputs;
    bool m_shutDown = false;
};
