#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QAudioDecoder;
class QAudioSink;
class QIODevice;
class QTimer;

// One pad's sound: the file is decoded once into PCM of the output's own format, and every play
// writes that PCM to a stream of its own on the output. A pause or a stop ends the stream; the
// next play opens a new one at the position kept here, so no state of the audio system outlives
// a run. GUI thread only.
class PadPlayer : public QObject
{
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };
    static constexpr int kInfinite = -1;

    // Decoding: a longer sound is cut here; a file that gives no audio in the first time limit
    // cannot be played; a decode still running after the second plays what it has by then.
    static constexpr qint64 kMaxSoundMs = 10 * 60 * 1000;
    static constexpr int kFirstAudioTimeoutMs = 5000;
    static constexpr int kDecodeTimeLimitMs = 60000;
    // Asked of the output: how long the GUI thread may stall without a gap (the server may
    // grant less). A stream starts once this much is decoded ahead of the position (or the
    // whole file): it plays only once it holds enough.
    static constexpr int kOutputBufferMs = 1000;
    // While a stream runs: how often it is topped up and the position reported.
    static constexpr int kFeedIntervalMs = 40;

    PadPlayer(const QString &filePath, const QAudioDevice &device, QObject *parent = nullptr);
    ~PadPlayer() override;

    // Starts (or goes on) at the kept position; the state turns Playing when the stream runs.
    void play();
    void pause();
    // Ends the stream and goes back to the beginning.
    void stop();
    void setPosition(qint64 ms);

    qint64 position() const; // ms of the sound heard so far
    qint64 duration() const; // ms; 0 while unknown
    void setLoops(int loops); // 1, or kInfinite
    int loops() const { return m_loops; }
    State playbackState() const { return m_state; }
    void setVolume(float volume);

signals:
    void playbackStateChanged(PadPlayer::State state);
    void positionChanged(qint64 ms);
    // the last pass has been heard to its end; the player is stopped
    void endOfMedia();
    // the file holds no audio that can be decoded; the player is stopped for good
    void decodeFailed();
    // the output refused or lost the stream; the player is stopped
    void outputFailed();

private:
    void onBufferReady();
    void onDecodeFinished();
    void onDecodeError();
    void finishDecoding(const char *why);
    void fail();
    void startStreamIfReady();
    void startStream();
    void stopStream();
    void deleteRetiredSinks();
    void feed();
    void onSinkStateChanged();
    qint64 queuedBytes() const;
    qint64 heardBytes() const;
    qint64 bytesFor(qint64 ms) const;
    qint64 msFor(qint64 bytes) const;
    void setState(State state);

    QString m_filePath;
    QAudioDevice m_device;
    QAudioFormat m_format;
    QAudioDecoder *m_decoder = nullptr;
    QTimer *m_firstAudioTimer = nullptr;
    QTimer *m_decodeLimitTimer = nullptr;
    QByteArray m_pcm;
    bool m_decoded = false; // m_pcm holds the whole sound
    bool m_failed = false;

    QAudioSink *m_sink = nullptr;
    QList<QAudioSink *> m_retiredSinks; // stopped, to be deleted outside their signals
    QIODevice *m_out = nullptr;
    QTimer *m_feedTimer = nullptr;
    qint64 m_readPos = 0; // next byte to write (or, without a stream, to play)
    int m_wrapsInStream = 0;
    bool m_feeding = false;
    qint64 m_streamWritten = 0;     // bytes written to this stream, silence included
    qint64 m_audioEndInStream = -1; // where in this stream the sound ends, once written
    QByteArray m_silence;
    bool m_playRequested = false;
    int m_loops = 1;
    float m_volume = 1.0f;
    State m_state = State::Stopped;
};
