#pragma once

#include "vstchainsnapshot.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QAudioFormat>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>


// The host's processing worker: owns the channel's capture and output streams and the
// published plug-in chain. Lives on its own thread; reached through queued calls only, except
// snapshot(), channelStyle() and inputDeviceName(), which any thread may call.
class VstWorkerIsolated : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDeviceRequestDelayMs = 0;
    static constexpr int kStreamBufferMs = 100;  // both streams' buffers, in the output format
    static constexpr int kStopBlockWaitMs = 50;  // a stop waits this long for a block in flight
    static constexpr int kExpectedSampleRate = 48000;

    explicit VstWorkerIsolated(QObject *parent = nullptr);

    // The streams' buffer: kStreamBufferMs of the output format.
    static qsizetype streamBufferBytes(const QAudioFormat &outputFormat);
    ~VstWorkerIsolated() override;

    VstChainSnapshotPtr snapshot() const { return m_snapshot.load(); }
    void publishSnapshot(VstChainSnapshotPtr snapshot) { m_snapshot.store(std::move(snapshot)); }
    int channelStyle() const { return snapshot()->channelStyle; }
    // The input name asked for, or the input's description; a copy, for the recorder worker.
    QString inputDeviceName() const;

    // Worker thread only.
    QString outputDeviceName() const { return m_outputDeviceName; }
    QAudioDevice inputDevice() const { return m_inputDeviceInfo; }
    QAudioDevice outputDevice() const { return m_outputDeviceInfo; }
    QAudioFormat inputFormat() const { return m_inputFormat; }
    QAudioFormat outputFormat() const { return m_outputFormat; }
    bool isAudioRunning() const { return m_audioRunning; }
    bool isStopping() const { return m_stopping.load(); }
    bool retryAfterDevices() const { return m_retryAfterDevices; }
    QAudioSource *audioSource() const { return m_audioSource; }
    QAudioSink *audioSink() const { return m_audioSink; }

public slots:
    void setIODevicesByDeviceWithName(const QAudioDevice &inputDevice, int style, const QAudioDevice &outputDevice,
                                      const QString &originalInputName);
    void applyDeferredIODevices();
    bool startAudioDevices();
    void stopAudioDevices();
    void resetSessionState();
    void shutdown();

private slots:
    void onInputReadyRead();

private:
    void applyIODevices(const QAudioDevice &inputDevice, int style, const QAudioDevice &outputDevice,
                        const QString &originalInputName);
    bool chainHasWork() const;
    void setInputDeviceName(const QString &name);

    std::atomic<VstChainSnapshotPtr> m_snapshot;

    mutable QMutex m_nameMutex; // m_inputDeviceName, read from the main thread
    QString m_inputDeviceName;
    QString m_outputDeviceName;
    QAudioDevice m_inputDeviceInfo;
    QAudioDevice m_outputDeviceInfo;
    QAudioFormat m_inputFormat;
    QAudioFormat m_outputFormat;
    QPointer<QAudioSource> m_audioSource;
    QPointer<QAudioSink> m_audioSink;
    QPointer<QIODevice> m_inputIO;
    QPointer<QIODevice> m_outputIO;
    QByteArray m_inputPending;
    QByteArray m_outputPending;
    std::atomic<bool> m_stopping{false};
    bool m_audioRunning = false;
    bool m_starting = false;
    bool m_stopInProgress = false;
    bool m_retryAfterDevices = false;
    bool m_vstProcessingPaused = false;

    // the block path's hand-over with a stop
    QMutex m_processingMutex;
    QWaitCondition m_processingCondition;
    bool m_blockInFlight = false;

    struct DeviceRequest
    {
        QAudioDevice input;
        int style = 0;
        QAudioDevice output;
        QString inputName;
        bool pending = false;
    } m_deferredRequest;
    QTimer m_deviceRequestTimer;
};
