/*
 * Decoded buffers pile up in m_pcm, and a timer-driven feed() copies them from m_readPos into the
 * current QAudioSink until the sound has been heard. play() records a request, and
 * startStreamIfReady() opens the stream once enough is decoded; it is tried again as buffers
 * arrive and when decoding ends. m_readPos runs ahead of what is heard, so code that keeps the
 * position across a stream's end must take heardBytes() before stopStream(). finishDecoding()
 * keeps what was decoded, while fail() drops it for good. Sink and decoder calls may re-enter
 * these methods, hence the many null checks.
 */
#include "padplayer.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioSink>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

bool sameLayout(const QAudioFormat &a, const QAudioFormat &b)
{
    return a.sampleRate() == b.sampleRate() && a.channelCount() == b.channelCount()
        && a.sampleFormat() == b.sampleFormat();
}

} // namespace

PadPlayer::PadPlayer(const QString &filePath, const QAudioDevice &device, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_device(device)
    , m_format(device.preferredFormat())
{
    m_decoder = new QAudioDecoder(this);
    m_decoder->setAudioFormat(m_format);
    m_decoder->setSource(QUrl::fromLocalFile(filePath));
    connect(m_decoder, &QAudioDecoder::bufferReady, this, &PadPlayer::onBufferReady);
    connect(m_decoder, &QAudioDecoder::finished, this, &PadPlayer::onDecodeFinished);
    // error is both a getter and a signal, so the overload has to be picked by its argument.
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, &PadPlayer::onDecodeError);

    m_firstAudioTimer = new QTimer(this);
    m_firstAudioTimer->setSingleShot(true);
    m_firstAudioTimer->setInterval(kFirstAudioTimeoutMs);
    connect(m_firstAudioTimer, &QTimer::timeout, this, [this] {
        qWarning() << "[PadPlayer] no audio from" << m_filePath << "within" << kFirstAudioTimeoutMs << "ms";
        fail();
    });
    m_decodeLimitTimer = new QTimer(this);
    m_decodeLimitTimer->setSingleShot(true);
    m_decodeLimitTimer->setInterval(kDecodeTimeLimitMs);
    // With nothing decoded by then, finishDecoding() turns this into a failure.
    connect(m_decodeLimitTimer, &QTimer::timeout, this, [this] { finishDecoding("its decoding took too long"); });

    m_feedTimer = new QTimer(this);
    m_feedTimer->setInterval(kFeedIntervalMs);
    connect(m_feedTimer, &QTimer::timeout, this, &PadPlayer::feed);
}

PadPlayer::~PadPlayer()
{
    stopStream();
    // The sinks have no parent, and the deletion stopStream() queues dies with this object, so
    // they are deleted here directly.
    deleteRetiredSinks();
    if (m_decoder)
        m_decoder->stop();
}

void PadPlayer::play()
{
    if (m_failed || m_sink)
        return;
    // a device or a pipe would block the decoder's start on this thread, or never end
    if (!m_decoded && !QFileInfo(m_filePath).isFile()) {
        qWarning() << "[PadPlayer]" << m_filePath << "is not a regular file";
        fail();
        return;
    }
    m_playRequested = true;
    // decoding starts with the first play: a failure it reports reaches the connected owner
    if (m_decoder && !m_decoder->isDecoding() && !m_decoded) {
        m_firstAudioTimer->start();
        m_decodeLimitTimer->start();
        m_decoder->start();
    }
    // If start() has already reported a failure, m_failed makes this a no-op.
    startStreamIfReady();
}

void PadPlayer::pause()
{
    m_playRequested = false;
    if (m_sink) {
        // Steps back from the written to the heard position: with 5.0 s written and 0.8 s still
        // queued, the next play goes on at 4.2 s.
        m_readPos = heardBytes();
        stopStream();
    }
    if (!m_failed)
        setState(State::Paused);
}

void PadPlayer::stop()
{
    // Otherwise the next decoded buffer would open a stream again.
    m_playRequested = false;
    stopStream();
    m_readPos = 0;
    setState(State::Stopped);
}

void PadPlayer::setPosition(qint64 ms)
{
    qint64 bytes = bytesFor(qMax<qint64>(0, ms));
    // While decoding runs, the target may lie past the decoded data; a stream not yet open then
    // waits until decoding has caught up.
    if (m_decoded)
        bytes = qMin<qint64>(bytes, m_pcm.size());
    const bool streaming = m_sink != nullptr;
    if (streaming)
        stopStream();
    m_readPos = bytes;
    if (streaming)
        startStream();
    emit positionChanged(position());
}

qint64 PadPlayer::position() const
{
    return msFor(heardBytes());
}

qint64 PadPlayer::duration() const
{
    if (m_decoded)
        return msFor(m_pcm.size());
    return m_decoder ? qMax<qint64>(0, m_decoder->duration()) : 0;
}

void PadPlayer::setLoops(int loops)
{
    // Any value other than kInfinite means a single pass.
    m_loops = loops == kInfinite ? kInfinite : 1;
}

void PadPlayer::setVolume(float volume)
{
    m_volume = volume;
    if (m_sink)
        m_sink->setVolume(volume);
}

void PadPlayer::onBufferReady()
{
    if (!m_decoder)
        return;
    const QAudioBuffer buffer = m_decoder->read();
    if (!buffer.isValid() || m_decoded)
        return;
    if (!sameLayout(buffer.format(), m_format)) {
        qWarning() << "[PadPlayer]" << m_filePath << "decodes to" << buffer.format() << ", not the output's" << m_format;
        // A mismatch in the first buffer leaves nothing to play; a later one keeps the part
        // already decoded. Mixed layouts must not meet in m_pcm, because every position is
        // computed from m_format alone.
        if (m_pcm.isEmpty())
            fail();
        else
            finishDecoding("its format changed");
        return;
    }
    // Bytes left up to the cap. At 48000 Hz with 4-byte frames the cap is 115,200,000 bytes, and
    // the append below never goes past it.
    const qint64 room = bytesFor(kMaxSoundMs) - m_pcm.size();
    m_pcm.append(buffer.constData<char>(), qMin<qint64>(room, buffer.byteCount()));
    if (!m_pcm.isEmpty())
        m_firstAudioTimer->stop();
    if (buffer.byteCount() >= room) {
        finishDecoding("it is longer than the longest sound");
        return;
    }
    startStreamIfReady();
}

void PadPlayer::onDecodeFinished()
{
    finishDecoding(nullptr);
}

void PadPlayer::onDecodeError()
{
    if (!m_decoder)
        return;
    qWarning() << "[PadPlayer] cannot decode" << m_filePath << ":" << m_decoder->errorString();
    if (m_pcm.isEmpty())
        fail();
    else
        finishDecoding("of a decoding error");
}

// The sound is what was decoded so far; the decoder and its pipeline go.
void PadPlayer::finishDecoding(const char *why)
{
    if (m_decoded || m_failed)
        return;
    if (why)
        qWarning() << "[PadPlayer]" << m_filePath << "is cut at" << msFor(m_pcm.size()) << "ms because" << why;
    m_firstAudioTimer->stop();
    m_decodeLimitTimer->stop();
    if (m_decoder) {
        // Disconnected first, so that stop() cannot call back into this object; deleteLater()
        // because this may run inside one of the decoder's signals.
        m_decoder->disconnect(this);
        m_decoder->stop();
        m_decoder->deleteLater();
        m_decoder = nullptr;
    }
    if (m_pcm.isEmpty()) {
        fail();
        return;
    }
    // Set before feed(), which wraps or adds the closing silence only when the sound is complete.
    m_decoded = true;
    if (m_sink)
        feed();
    else
        startStreamIfReady();
}

void PadPlayer::fail()
{
    if (m_failed)
        return;
    // Set first, so that a play() called from a slot of the signals below is refused.
    m_failed = true;
    m_playRequested = false;
    m_firstAudioTimer->stop();
    m_decodeLimitTimer->stop();
    stopStream();
    if (m_decoder) {
        m_decoder->disconnect(this);
        m_decoder->stop();
        m_decoder->deleteLater();
        m_decoder = nullptr;
    }
    m_pcm.clear();
    m_readPos = 0;
    setState(State::Stopped);
    emit decodeFailed();
}

void PadPlayer::startStreamIfReady()
{
    if (!m_playRequested || m_sink || m_failed)
        return;
    // At 48000 Hz with 4-byte frames this waits for 192,000 bytes ahead; a complete sound starts
    // however short it is.
    if (m_decoded || m_pcm.size() - m_readPos >= bytesFor(kOutputBufferMs))
        startStream();
}

void PadPlayer::startStream()
{
    // No parent: Qt 6.4's sink processes events in its destructor, and would be deleted twice by a
    // parent deleted meanwhile. This player deletes its sinks itself, never inside their signals.
    m_sink = new QAudioSink(m_device, m_format);
    m_sink->setBufferSize(bytesFor(kOutputBufferMs));
    m_sink->setVolume(m_volume);
    // Connected before start(), so a failure during start() reaches onSinkStateChanged(), which
    // may already retire the sink.
    connect(m_sink, &QAudioSink::stateChanged, this, &PadPlayer::onSinkStateChanged);
    // These three counters describe one stream and start afresh with each.
    m_wrapsInStream = 0;
    m_streamWritten = 0;
    m_audioEndInStream = -1;
    QIODevice *out = m_sink->start();
    if (!m_sink)
        return; // the start itself reported a failure
    if (!out || m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError) {
        qWarning() << "[PadPlayer] the output refused a stream for" << m_filePath << ", error" << m_sink->error();
        stopStream();
        // Without this, each further decoded buffer would try the refused output again.
        m_playRequested = false;
        setState(State::Stopped);
        emit outputFailed();
        return;
    }
    // Set only now, so feed() does nothing if a state change arrives during start().
    m_out = out;
    m_feedTimer->start();
    setState(State::Playing);
    feed();
}

// The stream is ended at once: what it still holds is not played.
void PadPlayer::stopStream()
{
    m_feedTimer->stop();
    m_out = nullptr;
    if (!m_sink)
        return;
    QAudioSink *sink = m_sink;
    // Cleared before the sink is touched, so that code re-entered from stop() finds no stream.
    m_sink = nullptr;
    sink->disconnect(this);
    sink->stop();
    m_retiredSinks.append(sink);
    QTimer::singleShot(0, this, &PadPlayer::deleteRetiredSinks); // this may run inside its signal
}

void PadPlayer::deleteRetiredSinks()
{
    // a sink's destructor processes events, which may call this again
    const QList<QAudioSink *> sinks = std::exchange(m_retiredSinks, {});
    qDeleteAll(sinks);
}

// Tops the stream up. After the last pass the rest is filled with silence: a stream plays only
// once it holds enough (also again after running dry), and a short sound or a short rest would
// otherwise never be heard. The sound has been heard when the stream has played past its end.
void PadPlayer::feed()
{
    // write() can change the sink's state and lead back here through onSinkStateChanged();
    // m_feeding stops that nested call.
    if (!m_sink || !m_out || m_feeding)
        return;
    m_feeding = true;
    const int frame = m_format.bytesPerFrame();
    qint64 room = m_sink->bytesFree();
    // Whole frames only: 4099 free bytes with 4-byte frames give 4096.
    room -= room % frame;
    while (room > 0) {
        const qint64 available = m_pcm.size() - m_readPos;
        const char *data = m_pcm.constData() + m_readPos;
        qint64 chunk = qMin(room, available);
        if (available <= 0) {
            // m_decoded implies a non-empty m_pcm, so the wrap always makes progress. A 100 ms
            // sound wraps nine times to fill 1000 ms from its start.
            if (m_decoded && m_loops == kInfinite) {
                m_readPos = 0;
                ++m_wrapsInStream;
                continue;
            }
            if (!m_decoded)
                break; // the decoder is behind
            // Marked once, at the first silent byte; later top-ups must not move it.
            if (m_audioEndInStream < 0)
                m_audioEndInStream = m_streamWritten;
            if (m_silence.size() < room)
                m_silence = QByteArray(room, '\0');
            data = m_silence.constData();
            chunk = room;
        }
        const qint64 written = m_out ? m_out->write(data, chunk) : -1;
        if (written <= 0)
            break;
        m_streamWritten += written;
        // Silence counts as written to the stream but does not move the position in the sound.
        if (available > 0)
            m_readPos += written;
        room -= written;
    }
    m_feeding = false;
    if (!m_sink)
        return;

    // Written less queued is what has been played: with the sound ending at 20000, 50000 written
    // and 30000 queued, exactly 20000 have been played and the run is over.
    if (m_audioEndInStream >= 0 && m_streamWritten - queuedBytes() >= m_audioEndInStream) {
        const qint64 end = duration();
        stopStream();
        m_readPos = 0;
        emit positionChanged(end);
        setState(State::Stopped);
        emit endOfMedia();
        return;
    }
    emit positionChanged(position());
}

void PadPlayer::onSinkStateChanged()
{
    if (!m_sink)
        return;
    const QAudio::Error error = m_sink->error();
    // An underrun is not a loss: the stream goes on once feed() supplies more.
    const bool lost = error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError;
    if (lost && m_sink->state() == QAudio::StoppedState) {
        qWarning() << "[PadPlayer] the output stopped the stream of" << m_filePath << ", error" << error;
        m_readPos = heardBytes();
        stopStream();
        m_playRequested = false;
        setState(State::Stopped);
        emit outputFailed();
        return;
    }
    if (m_sink->state() == QAudio::IdleState)
        feed(); // ran dry: the end, or a stall to make up for
}

qint64 PadPlayer::queuedBytes() const
{
    return m_sink ? qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree()) : 0;
}

// The written position less the sound the stream still holds.
qint64 PadPlayer::heardBytes() const
{
    if (!m_sink)
        return m_readPos;
    const qint64 queued = queuedBytes();
    // Once silence follows, only the sound part of the queue counts: end 20000, written 50000,
    // queued 35000 means 15000 played and 5000 unheard.
    const qint64 unheard = m_audioEndInStream < 0 ? queued
                                                  : qMax<qint64>(0, m_audioEndInStream - (m_streamWritten - queued));
    qint64 heard = m_readPos - unheard;
    // With 10000 bytes of sound, position 2000 and 5000 unheard, -3000 becomes 7000. If the queue
    // holds several passes the result can still be negative, and the bound below makes it 0.
    if (heard < 0 && m_wrapsInStream > 0)
        heard += m_pcm.size(); // still in the pass before the last wrap
    heard = qBound<qint64>(0, heard, m_pcm.size());
    const int frame = qMax(1, m_format.bytesPerFrame());
    return heard - heard % frame;
}

qint64 PadPlayer::bytesFor(qint64 ms) const
{
    if (!m_format.isValid())
        return 0;
    // Divides down to whole frames before going to bytes, so positions stay frame-aligned: 1 ms at
    // 44100 Hz is 44 frames, which msFor() turns back into 0 ms.
    return qint64(m_format.sampleRate()) * ms / 1000 * m_format.bytesPerFrame();
}

qint64 PadPlayer::msFor(qint64 bytes) const
{
    if (!m_format.isValid())
        return 0;
    return bytes / m_format.bytesPerFrame() * 1000 / m_format.sampleRate();
}

void PadPlayer::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so slots reading playbackState() see the new state.
    m_state = state;
    emit playbackStateChanged(state);
}
