// Playback of a channel's recording by the host's worker, on a private audio server of the
// test's own: the recording through the chain on the output device (Gain at half), the live
// path paused meanwhile, the starts the worker ignores, refuses or begins anew, the length and
// the end by the clock or by the end of the file, and reset and shutdown during a playback.
#include "audiotestsupport.h"
#include "audiowindows.h"
#include "logcapture.h"
#include "privateaudio.h"
#include "recordingfile.h"
#include "testpaths.h"
#include "vsthost.h"
#include "vstworkerisolated.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <functional>
#include <cstring>

namespace {

// the host's log; only failures reach the output
LogCapture g_log(LogCapture::PassOn::Failures);
QMutex g_posting;

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int rate = 48000, int channels = 2)
{
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    return format;
}

// A recording as the recorder writes it: a 1 kHz sine of its own amplitude on left and right.
// zeroSizes: the header as a killed host leaves it (RIFF 36, data 0).
void writeRecording(const QString &path, QAudioFormat::SampleFormat sampleFormat, int rate, double seconds,
                    double left, double right, bool zeroSizes = false)
{
    const QAudioFormat format = audioFormat(sampleFormat, rate);
    const qint64 frames = qint64(seconds * rate);
    QByteArray data(frames * format.bytesPerFrame(), '\0');
    for (qint64 f = 0; f < frames; ++f) {
        const double v = std::sin(2 * M_PI * 1000.0 * double(f) / rate);
        const double samples[2] = {v * left, v * right};
        for (int c = 0; c < 2; ++c) {
            char *at = data.data() + f * format.bytesPerFrame() + c * format.bytesPerSample();
            if (sampleFormat == QAudioFormat::Float) {
                const float s = float(samples[c]);
                std::memcpy(at, &s, 4);
            } else {
                const qint16 s = qint16(std::lround(samples[c] * 32767));
                std::memcpy(at, &s, 2);
            }
        }
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(RecordingFile::header(format, zeroSizes ? 0 : quint32(data.size())));
    file.write(data);
}

// Zero crossings per second of one channel of interleaved 16-bit stereo: twice a sine's frequency.
double crossingsPerSecond(const QByteArray &pcm, int channel)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    int crossings = 0;
    for (qsizetype f = 1; f < frames; ++f)
        if ((samples[(f - 1) * 2 + channel] < 0) != (samples[f * 2 + channel] < 0))
            ++crossings;
    return frames > 1 ? crossings * 48000.0 / double(frames) : 0;
}

// What a probe source hears, collected as it comes.
class Probe : public QObject
{
public:
    explicit Probe(const QAudioDevice &device) : m_source(device, audioFormat(QAudioFormat::Int16))
    {
        m_io = m_source.start();
        if (m_io)
            connect(m_io, &QIODevice::readyRead, this, [this] { m_captured += m_io->readAll(); });
    }
    // Stopped before it goes: Qt's source runs the events left for it as it is destroyed, and a
    // read it queued for itself then reads a stream already closed (an assertion in libpulse).
    ~Probe() override { m_source.stop(); }
    bool isRunning() const { return m_io != nullptr; }
    static qsizetype bytesFor(int ms) { return qsizetype(48000) * 4 * ms / 1000; }
    QByteArray last(int ms) const
    {
        const qsizetype bytes = bytesFor(ms);
        return m_captured.size() < bytes ? QByteArray() : m_captured.right(bytes);
    }
    // Everything captured so far, in whole frames.
    qsizetype size() const { return m_captured.size() / 4 * 4; }
    QByteArray from(qsizetype offset, int ms) const { return m_captured.mid(offset, bytesFor(ms)); }

private:
    QAudioSource m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_captured;
};

constexpr qsizetype kWindowFrames = 240; // 5 ms: whole periods of the 1 kHz tone
constexpr double kWindowMs = 5;
constexpr double kToleranceDb = 0.5;
constexpr double kSilence = 1e-3;
constexpr int kBegunMs = 50;    // the output's last windows at their levels: the audio has begun
constexpr int kSettleMs = 200;  // then left alone before the steady stretch
constexpr int kSteadyMs = 1000;

// Whether every 5 ms window of each channel of 16-bit stereo is at a sine's level of its
// amplitude within the tolerance (amplitude 0: silent); what was found in figures.
bool atLevels(const QByteArray &pcm, const double (&amplitudes)[2], QString *figures)
{
    bool ok = !pcm.isEmpty();
    figures->clear();
    for (int c = 0; c < 2; ++c) {
        const QList<double> levels = AudioWindows::levels(pcm, 2, c, kWindowFrames);
        const AudioWindows::RangeCheck check = amplitudes[c] > 0
            ? AudioWindows::checkLevel(levels, amplitudes[c] / std::sqrt(2.0), kToleranceDb)
            : AudioWindows::checkSilent(levels, kSilence);
        ok = ok && check.allWithin();
        *figures += QStringLiteral("channel %1: %2; ").arg(c).arg(check.describe(kWindowMs));
    }
    return ok;
}

const QString kGainPath = TestPaths::binFile("vst-plugins/Gain.dll");

} // namespace

class TstRecordingPlayback : public QObject
{
    Q_OBJECT

    QAudioDevice m_in12;
    QAudioDevice m_fx34;
    QAudioDevice m_feedA;
    QAudioDevice m_tapFx34;
    QTemporaryDir m_dir;

    // The worker on the test's devices; with Gain at half in its chain when asked.
    void prepare(VstWorkerIsolated &worker, int style, bool withGain)
    {
        worker.setIODevicesByDeviceWithName(m_in12, style, m_fx34, QStringLiteral("In 1"));
        QTRY_VERIFY(worker.outputFormat().isValid());
        if (!withGain)
            return;
        worker.onVstStateListChanged(1, {{kGainPath, 0}});
        QTRY_VERIFY(worker.isAudioRunning());
        const qint64 gain = worker.snapshot()->handleByPath.value(kGainPath);
        QVERIFY(gain > 0);
        QVERIFY(setParameter(gain, 0, 0.5f));
    }

private slots:
    void initTestCase()
    {
        g_log.install();
        m_in12 = findDescription(QMediaDevices::audioInputs(), "In 1/2 (Kavro");
        m_fx34 = findDescription(QMediaDevices::audioOutputs(), "Fx 3/4");
        m_feedA = findDescription(QMediaDevices::audioOutputs(), "Feed a");
        m_tapFx34 = findDescription(QMediaDevices::audioInputs(), "Tap fx34");
        QVERIFY(!m_in12.isNull() && !m_fx34.isNull() && !m_feedA.isNull() && !m_tapFx34.isNull());
        QVERIFY(m_dir.isValid());
    }

    void init() { g_log.clear(); }

    // The recording comes out of the output device through the chain: Gain at half gives -6 dB
    // on the channels the style gives (style 0 takes the left and plays it on both), the pitch
    // stays 1 kHz; a Float file sounds as an Int16 one. Without plug-ins it plays unprocessed
    // and the live path is not paused. Every 5 ms window of a second of steady state is
    // measured, once audio flows: a stand-in's idle sink can hold a new stream back for up to
    // 2 s, so the files are long and the test stops them.
    void playsThroughTheChain_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("withGain");
        QTest::addColumn<double>("leftOut");
        QTest::addColumn<double>("rightOut");
        QTest::newRow("Int16, style 2, Gain") << QAudioFormat::Int16 << 2 << true << 0.2 << 0.1;
        QTest::newRow("Float, style 2, Gain") << QAudioFormat::Float << 2 << true << 0.2 << 0.1;
        QTest::newRow("Int16, style 0, Gain: the left on both") << QAudioFormat::Int16 << 0 << true << 0.2 << 0.2;
        QTest::newRow("Int16, no plug-ins: unprocessed") << QAudioFormat::Int16 << 2 << false << 0.4 << 0.2;
    }

    void playsThroughTheChain()
    {
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QFETCH(int, style);
        QFETCH(bool, withGain);
        QFETCH(double, leftOut);
        QFETCH(double, rightOut);
        const QString path = m_dir.filePath("tone.wav");
        writeRecording(path, sampleFormat, 48000, 20, 0.4, 0.2);

        VstWorkerIsolated worker;
        prepare(worker, style, withGain);
        Probe probe(m_tapFx34);
        QVERIFY(probe.isRunning());
        QSignalSpy playing(&worker, &VstWorkerIsolated::isPlayingChanged);
        QSignalSpy waveforms(&worker, &VstWorkerIsolated::playbackWaveformDataChanged);
        worker.startPlayback(path);
        QCOMPARE(playing.count(), 1);
        QVERIFY(worker.isPlaying());
        QCOMPARE(worker.isProcessingPaused(), withGain);
        QCOMPARE(g_log.count(withGain ? "VST processing paused for playback (has plugins)"
                                 : "VST processing not paused (no plugins)"),
                 1);
        QCOMPARE(worker.playbackFormat().sampleFormat(), sampleFormat); // the output takes the file's format

        const double expected[2] = {leftOut, rightOut};
        QString levels;
        QTRY_VERIFY2_WITH_TIMEOUT(atLevels(probe.last(kBegunMs), expected, &levels), qPrintable(levels), 15000);
        const qsizetype mark = probe.size() + Probe::bytesFor(kSettleMs);
        QTRY_VERIFY_WITH_TIMEOUT(probe.size() >= mark + Probe::bytesFor(kSteadyMs), 5000);
        const QByteArray steady = probe.from(mark, kSteadyMs);
        QVERIFY2(atLevels(steady, expected, &levels), qPrintable(levels));
        const double pitch = crossingsPerSecond(steady, 0) / 2;
        QVERIFY2(std::abs(pitch - 1000) <= 20, qPrintable(QString::number(pitch)));
        QVERIFY(worker.isPlaying());
        // the level history: 60 values, the tone's level at the end
        QTRY_VERIFY(!waveforms.isEmpty());
        const QList<qreal> waveform = waveforms.last().at(0).value<QList<qreal>>();
        QCOMPARE(waveform.size(), 60);
        QVERIFY2(waveform.last() > 0.2, qPrintable(QString::number(waveform.last())));

        QSignalSpy finished(&worker, &VstWorkerIsolated::playbackFinished);
        worker.stopPlayback();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(playing.count(), 2);
        QCOMPARE(playing.last().at(0).toBool(), false);
        QVERIFY(!worker.isProcessingPaused());
        worker.resetSessionState();
    }

    // The end by the clock: the length from the bytes after the header and the file's own byte
    // rate, progress rising about every 100 ms, then 1 and the end; the live path resumes and
    // carries, with style 0, the processed signal on channel 0 only (every 5 ms window of a
    // second of steady state).
    void endsByTheClockAndLiveResumes()
    {
        const QString path = m_dir.filePath("short.wav");
        writeRecording(path, QAudioFormat::Int16, 48000, 1.0, 0.4, 0.2);
        VstWorkerIsolated worker;
        prepare(worker, 0, true);
        QSignalSpy playing(&worker, &VstWorkerIsolated::isPlayingChanged);
        QSignalSpy progress(&worker, &VstWorkerIsolated::playProgressChanged);
        QSignalSpy duration(&worker, &VstWorkerIsolated::playDurationChanged);
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        worker.startPlayback(path);
        QCOMPARE(duration.count(), 1);
        QCOMPARE(duration.at(0).at(0).toInt(), 1000);
        QVERIFY(worker.isProcessingPaused());
        QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 2, 10000);
        QVERIFY(QDateTime::currentMSecsSinceEpoch() - start >= 1000);
        QList<double> values;
        for (const auto &signal : std::as_const(progress))
            values.append(signal.at(0).toDouble());
        QVERIFY2(values.size() >= 6, qPrintable(QString::number(values.size())));
        QCOMPARE(values.first(), 0.0);
        QCOMPARE(values.at(values.size() - 2), 1.0); // the last tick, then the stop's 0
        QCOMPARE(values.last(), 0.0);
        for (qsizetype i = 2; i < values.size() - 1; ++i)
            QVERIFY(values.at(i) >= values.at(i - 1));
        QVERIFY(!worker.isProcessingPaused());

        // live again: a tone into the input comes out processed on channel 0 only
        Probe probe(m_tapFx34);
        SineSource tone(audioFormat(QAudioFormat::Int16), {0.4, 0.2});
        QAudioSink player(m_feedA, audioFormat(QAudioFormat::Int16));
        player.start(&tone);
        const double expected[2] = {0.2, 0};
        QString levels;
        QTRY_VERIFY2_WITH_TIMEOUT(atLevels(probe.last(kBegunMs), expected, &levels), qPrintable(levels), 15000);
        const qsizetype mark = probe.size() + Probe::bytesFor(kSettleMs);
        QTRY_VERIFY_WITH_TIMEOUT(probe.size() >= mark + Probe::bytesFor(kSteadyMs), 5000);
        QVERIFY2(atLevels(probe.from(mark, kSteadyMs), expected, &levels), qPrintable(levels));
        player.stop();
        worker.resetSessionState();
    }

    // The length: the bytes after the header at the file's byte rate, also when the header says
    // 0 (a killed host's recording); a header alone is 0 and ends by the sink at the file's end.
    void length_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("zeroSizes");
        QTest::addColumn<int>("expected");
        QTest::newRow("Int16 48000, 2.5 s") << QAudioFormat::Int16 << 48000 << 2.5 << false << 2500;
        QTest::newRow("Float 44100, 2 s") << QAudioFormat::Float << 44100 << 2.0 << false << 2000;
        QTest::newRow("killed host's header") << QAudioFormat::Int16 << 48000 << 1.5 << true << 1500;
    }

    void length()
    {
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QFETCH(int, rate);
        QFETCH(double, seconds);
        QFETCH(bool, zeroSizes);
        const QString path = m_dir.filePath("length.wav");
        writeRecording(path, sampleFormat, rate, seconds, 0.4, 0.2, zeroSizes);
        VstWorkerIsolated worker;
        prepare(worker, 2, false);
        QSignalSpy duration(&worker, &VstWorkerIsolated::playDurationChanged);
        worker.startPlayback(path);
        QCOMPARE(duration.count(), 1);
        QTEST(duration.at(0).at(0).toInt(), "expected");
        QCOMPARE(worker.playDurationMs(), duration.at(0).at(0).toInt());
        worker.stopPlayback();
    }

    void headerOnlyEndsAtTheEndOfTheFile()
    {
        const QString path = m_dir.filePath("empty.wav");
        writeRecording(path, QAudioFormat::Int16, 48000, 0, 0, 0);
        QCOMPARE(QFileInfo(path).size(), 44);
        VstWorkerIsolated worker;
        prepare(worker, 2, false);
        QSignalSpy playing(&worker, &VstWorkerIsolated::isPlayingChanged);
        QSignalSpy progress(&worker, &VstWorkerIsolated::playProgressChanged);
        QSignalSpy duration(&worker, &VstWorkerIsolated::playDurationChanged);
        worker.startPlayback(path);
        QCOMPARE(duration.at(0).at(0).toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 2, 10000);
        QVERIFY(g_log.count("Playback sink state changed: IdleState") >= 1);
        // no tick of the progress timer: only the start's and the stop's 0
        QCOMPARE(progress.count(), 2);
    }

    // A second start while the sink plays is ignored; one while the flag says playing but the
    // sink has stopped starts anew. A file of the same format uses the sink again, another
    // format gets a new one.
    void startsWhilePlaying()
    {
        const QString int16Path = m_dir.filePath("a.wav");
        const QString floatPath = m_dir.filePath("b.wav");
        writeRecording(int16Path, QAudioFormat::Int16, 48000, 10, 0.4, 0.2);
        writeRecording(floatPath, QAudioFormat::Float, 48000, 10, 0.4, 0.2);
        VstWorkerIsolated worker;
        prepare(worker, 2, true);
        QSignalSpy playing(&worker, &VstWorkerIsolated::isPlayingChanged);
        worker.startPlayback(int16Path);
        QAudioSink *sink = worker.playbackSink();
        QVERIFY(sink);
        QTRY_COMPARE_WITH_TIMEOUT(sink->state(), QAudio::ActiveState, 10000);
        worker.startPlayback(int16Path);
        QCOMPARE(g_log.count("startPlayback: already playing, ignoring"), 1);
        QCOMPARE(playing.count(), 1);

        sink->stop();
        QVERIFY(worker.isPlaying());
        worker.startPlayback(int16Path);
        QCOMPARE(g_log.count("m_isPlaying=true but sink not active, resetting state"), 1);
        QCOMPARE(playing.count(), 2);
        QCOMPARE(worker.playbackSink(), sink); // the same format
        QVERIFY(worker.isProcessingPaused());

        worker.stopPlayback();
        worker.startPlayback(floatPath);
        QVERIFY(worker.playbackSink() != sink);
        QCOMPARE(worker.playbackSink()->format().sampleFormat(), QAudioFormat::Float);
        worker.resetSessionState();
        QVERIFY(!worker.isPlaying());
        QCOMPARE(playing.last().at(0).toBool(), false);
    }

    // Starts that fail: a warning, no signal, not playing, the pause flag cleared again.
    void failedStarts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("withDevices");
        QTest::addColumn<QString>("warning");
        const QByteArray header = RecordingFile::header(audioFormat(QAudioFormat::Int16), 0);
        QByteArray adpcm = header;
        adpcm[20] = 2;
        QTest::newRow("empty path") << "" << QByteArray() << true << "startPlayback: filePath is empty";
        QTest::newRow("no output device") << "a.wav" << header << false
                                          << "Playback device not available (output device not set)";
        QTest::newRow("missing file") << "missing.wav" << QByteArray() << true << "Cannot open file for playback:";
        QTest::newRow("43 bytes") << "short.wav" << header.left(43) << true << "Cannot open file for playback:";
        QTest::newRow("unknown format") << "adpcm.wav" << adpcm + QByteArray(400, 0) << true
                                        << "Cannot open file for playback:";
        QTest::newRow("not a recording") << "text.wav" << QByteArray(100, 'x') << true << "Cannot open file for playback:";
    }

    void failedStarts()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, withDevices);
        QFETCH(QString, warning);
        const QString path = file.isEmpty() ? QString() : m_dir.filePath(file);
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        VstWorkerIsolated worker;
        if (withDevices)
            prepare(worker, 2, false);
        // a chain that holds a plug-in, so that the pause flag is set before the failure
        auto chain = std::make_shared<VstChainSnapshot>(*worker.snapshot());
        chain->order = {QStringLiteral("/plugins/Gain.so")};
        worker.publishSnapshot(chain);
        QSignalSpy playing(&worker, &VstWorkerIsolated::isPlayingChanged);
        QSignalSpy progress(&worker, &VstWorkerIsolated::playProgressChanged);
        QSignalSpy duration(&worker, &VstWorkerIsolated::playDurationChanged);
        worker.startPlayback(path);
        QCOMPARE(g_log.count(warning), 1);
        QVERIFY(!worker.isPlaying());
        QVERIFY(!worker.isProcessingPaused());
        QVERIFY(playing.isEmpty() && progress.isEmpty() && duration.isEmpty());
        QVERIFY(!worker.playbackSink());
    }

    // Reset and shutdown end a playback with its signals; shutdown deletes the sink.
    void resetAndShutdownStopIt_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::newRow("reset") << false;
        QTest::newRow("shutdown") << true;
    }

    void resetAndShutdownStopIt()
    {
        QFETCH(bool, shutdown);
        const QString path = m_dir.filePath("reset.wav");
        writeRecording(path, QAudioFormat::Int16, 48000, 10, 0.4, 0.2);
        VstWorkerIsolated worker;
        prepare(worker, 2, true);
        worker.startPlayback(path);
        QVERIFY(worker.isPlaying());
        QSignalSpy playing(&worker, &VstWorkerIsolated::isPlayingChanged);
        QSignalSpy finished(&worker, &VstWorkerIsolated::playbackFinished);
        if (shutdown)
            worker.shutdown();
        else
            worker.resetSessionState();
        QCOMPARE(playing.count(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!worker.isPlaying());
        QVERIFY(!worker.isProcessingPaused());
        QCOMPARE(worker.playbackSink() == nullptr, shutdown);
    }

    // The requests cross from another thread as events that run before calls queued earlier; the
    // worker plays on its own thread and the signals come back queued.
    void requestsFromAnotherThread()
    {
        const QString path = m_dir.filePath("thread.wav");
        writeRecording(path, QAudioFormat::Int16, 48000, 10, 0.4, 0.2);
        QList<int> acks;
        QList<QString> order;
        // what the worker hands back to this thread; it outlives the worker's thread
        QObject receiver;
        QSemaphore entered;
        QSemaphore held;
        QThread thread;
        // stopped on every way out, also a failed check's early return (a held call let go first)
        const auto stopThread = qScopeGuard([&thread, &held] {
            held.release();
            thread.quit();
            thread.wait();
        });
        auto *worker = new VstWorkerIsolated;
        // the devices are applied here: their descriptions come from the audio library's own
        // thread, which the sanitizer cannot see hand them over
        worker->setIODevicesByDeviceWithName(m_in12, 2, m_fx34, QStringLiteral("In 1"));
        QTRY_VERIFY(worker->outputFormat().isValid());
        worker->moveToThread(&thread);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        // what the test posts to the worker's thread is made under this lock and read after it
        // there, so that the thread sanitizer sees the order Qt's (uninstrumented) queue gives
        const auto post = [](QObject *to, std::function<void()> call) {
            QMutexLocker lock(&g_posting);
            QMetaObject::invokeMethod(to, [call] {
                { QMutexLocker lock(&g_posting); }
                call();
            }, Qt::QueuedConnection);
        };
        connect(worker, &VstWorkerIsolated::vstStateAck, &receiver, [&acks](const QString &, int state) { acks.append(state); });
        post(worker, [worker] { worker->onVstStateListChanged(1, {{kGainPath, 0}}); });
        QTRY_COMPARE(acks, QList<int>{1});

        connect(worker, &VstWorkerIsolated::isPlayingChanged, &receiver,
                [&order](bool playing) { order.append(playing ? "playing" : "stopped"); });
        connect(worker, &VstWorkerIsolated::playbackWaveformDataChanged, &receiver, [&order] {
            if (!order.contains("waveform"))
                order.append("waveform");
        });
        // a call queued before the request, while the worker's thread is busy, runs after it
        post(worker, [&entered, &held] {
            entered.release();
            held.acquire();
        });
        // only once the worker's thread runs the held call: a call already in the batch it was
        // handed before then would run ahead of any request, whatever its priority
        QVERIFY(entered.tryAcquire(1, 10000));
        post(worker, [&receiver, &order] { QMetaObject::invokeMethod(&receiver, [&order] { order.append("queued"); }); });
        worker->postStartPlaybackHighPriority(path);
        held.release();
        QTRY_VERIFY(order.contains("waveform"));
        QCOMPARE(order.mid(0, 2), (QList<QString>{"playing", "queued"}));
        worker->postStopPlaybackHighPriority();
        QTRY_VERIFY(order.contains("stopped"));
        // shutdown calls the main thread, which must not wait for it
        post(worker, [worker] { worker->shutdown(); });
        QTRY_COMPARE(g_log.count("Shutdown complete"), 1);
        thread.quit();
        thread.wait();
    }

};

int main(int argc, char **argv)
{
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-playback");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        QGuiApplication app(argc, argv);
        TstRecordingPlayback test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "tst_recordingplayback.moc"
