#pragma once

#include "outputcatchup.h"
#include "vstchainsnapshot.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class PlaybackIODevice;
class QFile;
class VstEditorQueries;


// The host's processing worker: owns the channel's capture and output streams and the plug-in
// chain: loads what a state list asks for on short-lived threads, one at a time, commits the
// new chain in one step and publishes it as a snapshot; plug-ins leaving the chain stay loaded
// and are fed silence for a while. Lives on its own thread; reached through queued calls only,
// except snapshot(), channelStyle() and inputDeviceName(), which any thread may call, and the
// two playback requests, which post high-priority events. Plays the channel's recording
// through the chain on the output device, pausing the live path while plug-ins serve it.
class VstWorkerIsolated : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDeviceRequestDelayMs = 0;
    static constexpr int kStreamBufferMs = 100;  // the output stream's buffer, in the output format
    // The capture stream's buffer: it hands over what it captured this often, one block, so
    // that the output's buffer is topped up long before it runs dry.
    static constexpr int kInputPeriodMs = 10;
    static constexpr int kStopBlockWaitMs = 50;  // a stop waits this long for a block in flight
    static constexpr int kExpectedSampleRate = 48000;
    static constexpr int kBlockFrames = 480;
    static constexpr int kReplayDelayMs = 56;       // a state list waits this long; so does a busy replay
    static constexpr int kSilentFlushBlocks = 150;
    static constexpr int kMissingListIndex = 9999;  // chain index of a path a replayed list lacks
    // Captured data beyond this is dropped, oldest first; so is processed data the output has not
    // taken. Twice the output's buffer: what piles up while the worker is held up that long (a
    // busy machine) is still processed; only a longer hold-up, already heard as a gap, drops.
    static constexpr int kMaxPendingInputBlocks = 20;
    static constexpr int kMaxPendingOutputBlocks = 20;
    // After a start the output waits until it can be filled (short of its refill headroom) and this
    // much more waits behind it: the capture's first second after a start arrives in uneven
    // bursts, and a stream that starts part-full runs dry under them.
    static constexpr int kStartReserveBlocks = 1;
    // Writes leave this much of the output stream's buffer free. A stream kept full holds more
    // than a plain recorder-to-player loop with the same buffer, which is heard as delay; the
    // capture's steady pace keeps the stream fed without it.
    static constexpr int kOutputHeadroomBlocks = 2;
    // With this many blocks waiting, writes leave only kRefillHeadroomBlocks free: a stream that
    // waits to play (after a start, or after it ran dry) starts only above its steady fill.
    static constexpr int kRefillPendingBlocks = 2;
    static constexpr int kRefillHeadroomBlocks = 1;
    static constexpr int kOutputRetryMaxMs = 10; // processed data the output refused is offered again within this
    static constexpr int kDropLogIntervalMs = 1000; // drops are counted always, logged at most this often
    static constexpr int kCallbackWaitMs = 500;       // reset and shutdown wait this long for a block
    static constexpr int kShutdownSaveWaitMs = 500;   // and shutdown this long for the presets' writes
    static constexpr int kCallbackYields = 50;
    static constexpr int kLoggedWriteFailures = 5;
    static constexpr int kPlaybackProgressIntervalMs = 100;
    static constexpr int kPlaybackWaveformIntervalMs = 50;
    static constexpr int kWaveformPoints = 60;

    // Made on the main thread (the plug-in library's GUI side starts here).
    explicit VstWorkerIsolated(QObject *parent = nullptr);

    // The streams' buffers: kStreamBufferMs of the output format; kInputPeriodMs of the input's.
    static qsizetype streamBufferBytes(const QAudioFormat &outputFormat);
    static qsizetype inputBufferBytes(const QAudioFormat &inputFormat);
    // The silent flush's step: one block's length at the rate, in whole ms, at least 1.
    static int flushIntervalMs(int sampleRate);
    // The only way the worker runs a plug-in: false for bad arguments, a plug-in failure or a
    // fault inside the plug-in.
    static bool safeProcessAudio(const QString &path, qint64 handle, const float *input, float *output, int frames,
                                 int channels);

    // The chain over a whole buffer of one format (playback); the same size and format back.
    QByteArray processChain(const QByteArray &data, const QAudioFormat &format, bool forPlayback);

    // Asked whether an editor shows a plug-in; none: no editor is open.
    void setEditorQueries(const VstEditorQueries *queries) { m_editors = queries; }
    ~VstWorkerIsolated() override;

    VstChainSnapshotPtr snapshot() const { return m_snapshot.load(); }
    void publishSnapshot(VstChainSnapshotPtr snapshot) { m_snapshot.store(std::move(snapshot)); }
    int channelStyle() const { return snapshot()->channelStyle; }
    // The input name asked for, or the input's description; a copy, for the recorder worker.
    QString inputDeviceName() const;
    // Live blocks now inside the block path (any thread).
    int blocksInFlight();
    // Waits up to kCallbackWaitMs for a block in flight to end, then yields a little; warns
    // when one is still running. Used by reset and shutdown.
    void waitForCallbackToFinish();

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

    // Playback state, worker thread only.
    bool isPlaying() const { return m_isPlaying; }
    bool isProcessingPaused() const { return m_vstProcessingPaused; }
    QAudioFormat playbackFormat() const { return m_playbackFormat; }
    QAudioSink *playbackSink() const { return m_playbackSink; }
    int playDurationMs() const { return m_playDurationMs; }

    // Any thread: a start or stop of the playback, run on the worker's thread before other events.
    void postStartPlaybackHighPriority(const QString &filePath);
    void postStopPlaybackHighPriority();

    // Chain state, worker thread only.
    quint64 appliedSeq() const { return m_appliedSeq; }
    bool replayInProgress() const { return m_replayInProgress; }

signals:
    void vstStateAck(const QString &vstFilePath, int state);
    void pluginError(const QString &vstFilePath, const QString &error);
    void updataVstIdHash(const QHash<QString, qintptr> &handles);
    void removeVstPlugin(qintptr vstId);

    void isPlayingChanged(bool isPlaying);
    void playProgressChanged(double progress);
    void playDurationChanged(int durationMs);
    void playbackWaveformDataChanged(const QList<qreal> &waveform);
    void playbackFinished();

public slots:
    void onVstStateListChanged(qulonglong dispatchSeq, const QHash<QString, int> &vstList);
    void applyDeferredVstState();
    void onOpenVstPlugin(qulonglong requestId, const QString &vstFilePath, int vstIndex);
    void onCloseVstPlugin(qulonglong requestId, const QString &vstFilePath, int vstIndex);
    void onAddVstId(const QString &path, qintptr vstId);
    void onEditorClosed(qintptr vstId);

    void setIODevicesByDeviceWithName(const QAudioDevice &inputDevice, int style, const QAudioDevice &outputDevice,
                                      const QString &originalInputName);
    void applyDeferredIODevices();
    bool startAudioDevices();
    void stopAudioDevices();
    void resetSessionState();
    void shutdown();

    void startPlayback(const QString &filePath);
    void stopPlayback();
    void updatePlaybackProgress();
    void updatePlaybackWaveform();
    void onPlaybackSinkStateChanged(QAudio::State state);

    // Tests feed captured bytes through here as the capture device would.
    void processOneBlock(const void *data, int frames);
    // Tests: the formats of a pair of devices without the devices, and the processed bytes
    // the output has not taken (all of them while no stream runs), handed over.
    void setFormatsForTest(const QAudioFormat &input, const QAudioFormat &output);
    QByteArray takePendingOutput() { return std::exchange(m_outputPending, {}); }

private slots:
    void onInputReadyRead();

protected:
    void customEvent(QEvent *event) override;

private:
    struct WorkItem
    {
        QString path;
        int index;
        bool reuse;
        bool fromEditor;
        qint64 handle;
    };
    struct LoadedItem
    {
        QString path;
        int index;
        qint64 handle;
    };
    struct LoadDone;
    struct SilentFlush;
    // Lets a load thread reach the worker only while it exists.
    struct WeakReference
    {
        QMutex mutex;
        VstWorkerIsolated *worker;
    };

    // Drops of one pending buffer since the streams started.
    struct DropCount
    {
        qint64 drops = 0;
        qint64 bytes = 0;
        qint64 loggedAtMs = -1;
    };

    // the live streams and the thread's scheduling
    void enableMmcss();
    void revertMmcss();
    // the output queue: a processed block joins it, the output takes what it has room for
    void queueOutput(const QByteArray &block, int frameBytes);
    void writePendingOutput();
    int outputHeadroomBlocks(qsizetype frameBytes) const;
    qsizetype writableBytes(qsizetype frameBytes, int headroomBlocks) const;
    void trackOutputFill(qsizetype blockBytes);
    void scheduleOutputRetry();
    void countDrop(DropCount &count, const QString &reason, qsizetype dropped, qsizetype blockBytes,
                   qsizetype pendingSize);
    void logDropTotals();
    // a fault inside a plug-in, reported once per process as a pluginError of this worker
    void armExceptionReport();
    void disarmExceptionReport();
    static void exceptionCallback(const char *utf8Path);

    void startReplay(quint64 seq, const QHash<QString, int> &list);
    void runNextStep();
    void onLoadDone(const LoadDone &done);
    void commitReplay();
    void startTimerIfNewerPending();
    bool editorOpen(const QString &path, qint64 *editorHandle) const;
    QHash<QString, qintptr> handleHash(const VstChainSnapshot &snapshot) const;
    void flushPluginStateWithSilenceAsync(const QString &path, qint64 handle, int style, quint64 token);
    void flushStep(const std::shared_ptr<SilentFlush> &flush);
    quint64 newFlushToken(const QString &path);

    void applyIODevices(const QAudioDevice &inputDevice, int style, const QAudioDevice &outputDevice,
                        const QString &originalInputName);
    bool chainHasWork() const;
    void setInputDeviceName(const QString &name);
    // The chain over bytes the playback sink pulls, and their level into the history.
    QByteArray processPlaybackBytes(const QByteArray &data);
    void failPlaybackStart();
    // Stops the sink, closes the reading device and the file, stops the timers and lets live
    // processing go on; no signal. The sink and the reading device stay for the next playback.
    void endPlayback();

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
    qsizetype m_outputStartFill = -1; // after a start: the pending bytes the first write waits for; -1 when not waiting
    std::atomic<bool> m_stopping{false};
    bool m_audioRunning = false;
    bool m_starting = false;
    bool m_stopInProgress = false;
    bool m_retryAfterDevices = false;
    bool m_vstProcessingPaused = false;

    // the block path's hand-over with a stop
    QMutex m_processingMutex;
    QWaitCondition m_processingCondition;
    int m_inFlight = 0;
    std::atomic<int> m_callbackDepth{0};
    // block buffers, reused
    std::vector<float> m_inputFloat;
    std::vector<float> m_pluginInput;
    std::vector<float> m_chainA;
    std::vector<float> m_chainB;
    std::vector<float> m_outputFloat;
    QByteArray m_outputBytes;
    void *m_schedulerRegistration = nullptr;
    QTimer m_outputRetryTimer{this};
    QElapsedTimer m_dropClock;
    DropCount m_inputDrops;
    DropCount m_outputDrops;
    OutputCatchUp m_catchUp;

    struct DeviceRequest
    {
        QAudioDevice input;
        int style = 0;
        QAudioDevice output;
        QString inputName;
        bool pending = false;
    } m_deferredRequest;
    QTimer m_deviceRequestTimer{this}; // children, so that they move with the worker to its thread

    // chain state
    const VstEditorQueries *m_editors = nullptr;
    std::shared_ptr<WeakReference> m_self;
    QHash<QString, quint64> m_openRequestIds;
    QHash<QString, quint64> m_flushTokens;
    quint64 m_tokenCounter = 0;
    bool m_pending = false;
    QHash<QString, int> m_pendingList;
    quint64 m_dispatchSeq = 0;
    quint64 m_appliedSeq = 0;
    bool m_replayInProgress = false;
    qint64 m_replayGeneration = 0;
    quint64 m_replaySeq = 0;
    QHash<QString, int> m_targetList;
    QList<WorkItem> m_workList;
    int m_workIndex = 0;
    QList<LoadedItem> m_loadedList;
    QTimer m_replayTimer{this};

    // playback
    bool m_isPlaying = false;
    QFile *m_playbackFile = nullptr;
    QPointer<QAudioSink> m_playbackSink;
    PlaybackIODevice *m_playbackReader = nullptr;
    QAudioFormat m_playbackFormat;
    QAudioDevice m_playbackDeviceInfo;
    qint64 m_playStartMs = 0;
    int m_playDurationMs = 0;
    double m_playProgress = 0;
    QList<qreal> m_waveform;
    QTimer m_playProgressTimer{this};
    QTimer m_playWaveformTimer{this};
};
