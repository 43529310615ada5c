// The sound pad as its user hears it, on a private audio server: the real pad is pressed and the
// "Fx 1/2" output is recorded on its probe source in 100 ms windows. Wherever the pad says it
// plays the level is the file's (within 1 dB), wherever it says it does not there is silence, and
// the time it played is what the presses ask for (continue goes on, replay starts again, a loop
// keeps going). A file that cannot be decoded, or that is gone, fails alone: its pad never plays
// and the user is told, while another pad plays on unbroken.
#include "audiomanager.h"
#include "custompresetbutton.h"
#include "mainsoundpadwidget.h"
#include "padaudio.h"
#include "privateaudio.h"
#include "soundpadmodel.h"
#include "soundpadwidget.h"
#include "testpaths.h"

#include <QApplication>
#include <QAudioSource>
#include <QDir>
#include <QDynamicPropertyChangeEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

using VelmorixCustomLibrary::MainSoundPadWidget;

namespace {

const QString kStandIn = TestPaths::sourceFile("stand-ins/audio");
const QString kProbe = QStringLiteral("Tap fx12");

constexpr int kToneMs = 1500;
// shorter than what an output stream holds before it starts to play
constexpr int kBlipMs = 120;
constexpr double kToneAmplitude = 0.5;
constexpr int kWindowMs = 100;
constexpr double kToleranceDb = 1.0;
constexpr double kSilenceDb = -50;
// Windows closer than this to a change of the pad's state are not judged: a stream starts and
// ends within it, and the recording's time is only known to within a few milliseconds.
constexpr int kEdgeMs = 150;
// The pad's playing time against what the presses ask for.
constexpr int kPlayTimeToleranceMs = 250;
constexpr int kStartTimeoutMs = 5000;
// small, so that data arrives soon after it was captured (its arrival times place it)
constexpr int kCaptureBufferMs = 40;

// pads of the first page, as "preset.json" lists them
enum Pad { ReplayWav, ContinueWav, LoopWav, ReplayFlac, ShortWav, TextAsWav, NoiseAsMp3, PipeAsWav };

QString stateDir() { return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse"; }

// Records the probe. A sample's time on the test's clock: the recording's start is taken as the
// earliest that its data could have begun, judged by every arrival (arrival time less the
// recorded length so far); the capture's start-up delay does not count.
class ProbeRecorder
{
public:
    explicit ProbeRecorder(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        QAudioFormat format;
        format.setSampleRate(PadAudio::kRate);
        format.setChannelCount(PadAudio::kChannels);
        format.setSampleFormat(QAudioFormat::Int16);
        m_source = new QAudioSource(PadAudio::inputByDescription(kProbe), format);
        m_source->setBufferSize(format.bytesForDuration(kCaptureBufferMs * 1000));
        m_io = m_source->start();
        if (m_io)
            QObject::connect(m_io, &QIODevice::readyRead, [this] { collect(); });
    }
    ~ProbeRecorder()
    {
        m_source->stop(); // before it goes: Qt's source may still run a read it queued
        delete m_source;
    }
    bool isRecording() const { return m_io != nullptr; }
    // waits until the capture runs
    bool waitForData() { return QTest::qWaitFor([this] { return !m_pcm.isEmpty(); }, kStartTimeoutMs); }
    qint64 startMs() const { return m_startMs; }
    qint64 endMs() const { return m_startMs + msOf(m_pcm.size()); }
    // the level of [fromMs, fromMs + kWindowMs) on the test's clock, or NaN outside the recording
    double levelDb(qint64 fromMs) const
    {
        const qint64 frame = (fromMs - m_startMs) * PadAudio::kRate / 1000;
        const qint64 frames = qint64(kWindowMs) * PadAudio::kRate / 1000;
        if (frame < 0 || (frame + frames) * PadAudio::kBytesPerFrame > m_pcm.size())
            return std::nan("");
        return PadAudio::levelDb(m_pcm.constData() + frame * PadAudio::kBytesPerFrame, frames * PadAudio::kBytesPerFrame);
    }
    void collect()
    {
        const QByteArray data = m_io->readAll();
        if (data.isEmpty())
            return;
        m_pcm += data;
        const qint64 start = m_clock.elapsed() - msOf(m_pcm.size());
        m_startMs = m_started ? qMin(m_startMs, start) : start;
        m_started = true;
    }

private:
    static qint64 msOf(qint64 bytes) { return bytes / PadAudio::kBytesPerFrame * 1000 / PadAudio::kRate; }

    const QElapsedTimer &m_clock;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    qint64 m_startMs = 0;
    bool m_started = false;
    QByteArray m_pcm;
};

// What a pad says: its "playing" mark, with the time of each change.
class PadWatch : public QObject
{
public:
    PadWatch(CustomPresetButton *pad, const QElapsedTimer &clock)
        : m_pad(pad)
        , m_clock(clock)
    {
        pad->installEventFilter(this);
    }
    bool playing() const { return m_pad->property("playing").toBool(); }
    // (time, playing) at every change
    const QList<QPair<qint64, bool>> &changes() const { return m_changes; }
    bool everPlayed() const
    {
        return std::any_of(m_changes.cbegin(), m_changes.cend(), [](const auto &c) { return c.second; });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "playing") {
            const bool now = playing();
            if (m_changes.isEmpty() ? now : m_changes.last().second != now)
                m_changes.append({m_clock.elapsed(), now});
        }
        return false;
    }

private:
    CustomPresetButton *m_pad;
    const QElapsedTimer &m_clock;
    QList<QPair<qint64, bool>> m_changes;
};

struct Span
{
    qint64 from;
    qint64 to;
    bool playing;
};

// The pad's states over the recording, as spans.
QList<Span> spans(const PadWatch &watch, qint64 from, qint64 to)
{
    QList<Span> list;
    qint64 at = from;
    bool playing = false;
    for (const auto &change : watch.changes()) {
        list.append({at, change.first, playing});
        at = change.first;
        playing = change.second;
    }
    list.append({at, to, playing});
    return list;
}

// Every whole window at least kEdgeMs inside a span: the file's level while the pad plays,
// silence while it does not. The failures, one a line; empty when all hold.
QStringList judge(const ProbeRecorder &recording, const QList<Span> &states, double fileDb)
{
    QStringList failures;
    for (const Span &span : states) {
        int judged = 0;
        for (qint64 at = span.from + kEdgeMs; at + kWindowMs <= span.to - kEdgeMs; at += kWindowMs) {
            const double level = recording.levelDb(at);
            ++judged;
            if (std::isnan(level))
                failures << QStringLiteral("%1 ms: not recorded").arg(at);
            else if (span.playing && std::abs(level - fileDb) > kToleranceDb)
                failures << QStringLiteral("%1 ms: %2 dB while playing").arg(at).arg(level, 0, 'f', 1);
            else if (!span.playing && level > kSilenceDb)
                failures << QStringLiteral("%1 ms: %2 dB while not playing").arg(at).arg(level, 0, 'f', 1);
        }
        // a play too short for a window inside it: some window about it holds the file's level
        if (span.playing && judged == 0) {
            bool heard = false;
            for (qint64 at = span.from - kEdgeMs; !heard && at + kWindowMs <= span.to + kEdgeMs; at += kWindowMs / 10)
                heard = std::abs(recording.levelDb(at) - fileDb) <= kToleranceDb;
            if (!heard)
                failures << QStringLiteral("%1 ms: a play of %2 ms, not heard").arg(span.from).arg(span.to - span.from);
        }
    }
    return failures;
}

qint64 playingMs(const QList<Span> &states)
{
    qint64 sum = 0;
    for (const Span &span : states)
        sum += span.playing ? span.to - span.from : 0;
    return sum;
}

QJsonObject presetEntry(int id, const QString &name, const QString &path, bool isContinue, bool isLoop)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"color", QJsonArray{0, 119, 255}},
                       {"isLocal", true},
                       {"audioFilePath", path},
                       {"isLoop", isLoop},
                       {"isContinue", isContinue},
                       {"isBuiltIn", false}};
}

} // namespace

class TstSoundPadPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void heardWhereThePadSaysItPlays_data();
    void heardWhereThePadSaysItPlays();
    void unplayableFileFailsAlone_data();
    void unplayableFileFailsAlone();

private:
    bool runPresses(MainSoundPadWidget &shell, CustomPresetButton *pad, const PadWatch &watch, const QString &presses);

    QTemporaryDir m_files;
    QElapsedTimer m_clock;
    double m_fileDb = 0;
};

void TstSoundPadPlayback::initTestCase()
{
    QVERIFY(m_files.isValid());
    const QByteArray pcm = PadAudio::tone(kToneMs / 1000.0, kToneAmplitude);
    m_fileDb = PadAudio::levelDb(pcm.constData(), pcm.size());
    const QString wav = m_files.filePath(QStringLiteral("tone.wav"));
    const QString flac = m_files.filePath(QStringLiteral("tone.flac"));
    const QString text = m_files.filePath(QStringLiteral("notes.wav"));
    const QString noise = m_files.filePath(QStringLiteral("noise.mp3"));
    QVERIFY(PadAudio::writeWav(wav, pcm));
    QVERIFY(PadAudio::writeFlac(flac, pcm));
    const QString blip = m_files.filePath(QStringLiteral("blip.wav"));
    QVERIFY(PadAudio::writeWav(blip, PadAudio::tone(kBlipMs / 1000.0, kToneAmplitude)));
    QVERIFY(PadAudio::writeFile(text, QByteArray("These are notes, not sound.\n").repeated(40)));
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    QVERIFY(PadAudio::writeFile(noise, random));
    const QString pipe = m_files.filePath(QStringLiteral("pipe.wav"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    const QJsonArray presets = {
        presetEntry(ReplayWav, "Replay", wav, false, false),
        presetEntry(ContinueWav, "Continue", wav, true, false),
        presetEntry(LoopWav, "Loop", wav, false, true),
        presetEntry(ReplayFlac, "Replay FLAC", flac, false, false),
        presetEntry(ShortWav, "Blip", blip, false, false),
        presetEntry(TextAsWav, "Notes", text, false, false),
        presetEntry(NoiseAsMp3, "Noise", noise, false, false),
        presetEntry(PipeAsWav, "Pipe", pipe, false, false),
    };
    QDir().mkpath(QFileInfo(SoundPadModel::presetFilePath()).absolutePath());
    QVERIFY(PadAudio::writeFile(SoundPadModel::presetFilePath(), QJsonDocument(presets).toJson()));

    QTRY_VERIFY_WITH_TIMEOUT(AudioManager::instance()->fxDevice().description().contains(QStringLiteral("Fx 1/2")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!PadAudio::inputByDescription(kProbe).isNull(), 10000);
    m_clock.start();
}

void TstSoundPadPlayback::cleanup()
{
    AudioManager::instance()->stopAll();
}

// Presses: "press" the pad, "stop" everything (the shell's end of state), wait until the pad
// says "playing" or "stopped", or a number of milliseconds.
bool TstSoundPadPlayback::runPresses(MainSoundPadWidget &shell, CustomPresetButton *pad, const PadWatch &watch,
                                     const QString &presses)
{
    for (const QString &step : presses.split(',')) {
        bool ok = true;
        if (step == QLatin1String("press"))
            QTest::mouseClick(pad, Qt::LeftButton);
        else if (step == QLatin1String("stop"))
            shell.endCurrentState();
        else if (step == QLatin1String("playing"))
            ok = QTest::qWaitFor([&] { return watch.playing(); }, kStartTimeoutMs);
        else if (step == QLatin1String("stopped"))
            ok = QTest::qWaitFor([&] { return !watch.playing(); }, kToneMs + kStartTimeoutMs);
        else
            QTest::qWait(step.toInt());
        if (!ok) {
            qWarning("the pad did not turn %s in time", qPrintable(step));
            return false;
        }
    }
    return true;
}

void TstSoundPadPlayback::heardWhereThePadSaysItPlays_data()
{
    QTest::addColumn<int>("pad");
    QTest::addColumn<QString>("presses");
    // the pad's playing time: "L" the file's length, "first" the first play's time, or ms
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("lengthMs");
    const QString pauseAndPlay = QStringLiteral("press,playing,600,press,400,press,playing,stopped");
    QTest::newRow("play") << int(ReplayWav) << "press,playing,stopped" << "L" << kToneMs;
    QTest::newRow("pause, then replay") << int(ReplayWav) << pauseAndPlay << "first+L" << kToneMs;
    QTest::newRow("pause, then continue") << int(ContinueWav) << pauseAndPlay << "L" << kToneMs;
    QTest::newRow("loop, three passes") << int(LoopWav) << "press,playing,4800,stop" << "4800" << kToneMs;
    QTest::newRow("stop, then play") << int(ReplayWav) << "press,playing,600,stop,400,press,playing,stopped"
                                     << "first+L" << kToneMs;
    QTest::newRow("FLAC: pause, then replay") << int(ReplayFlac) << pauseAndPlay << "first+L" << kToneMs;
    QTest::newRow("a short sound, twice") << int(ShortWav) << "press,playing,stopped,300,press,playing,stopped"
                                          << "L+L" << kBlipMs;
}

void TstSoundPadPlayback::heardWhereThePadSaysItPlays()
{
    QFETCH(int, pad);
    QFETCH(QString, presses);
    QFETCH(QString, expected);
    QFETCH(int, lengthMs);
    MainSoundPadWidget shell;
    CustomPresetButton *button = shell.findChild<SoundPadWidget *>()->pads()[pad];
    PadWatch watch(button, m_clock);
    ProbeRecorder recording(m_clock);
    QVERIFY(recording.isRecording());
    QVERIFY(recording.waitForData());

    QVERIFY(runPresses(shell, button, watch, presses));
    QTest::qWait(kEdgeMs + 2 * kWindowMs); // the silence after it
    recording.collect();

    const QList<Span> states = spans(watch, recording.startMs(), recording.endMs());
    const QStringList failures = judge(recording, states, m_fileDb);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));

    qint64 want = 0;
    const auto playing = [&] {
        QList<Span> plays;
        for (const Span &span : states)
            if (span.playing)
                plays << span;
        return plays;
    }();
    QVERIFY(!playing.isEmpty());
    for (const QString &term : expected.split('+'))
        want += term == QLatin1String("L") ? lengthMs : term == QLatin1String("first") ? playing.first().to - playing.first().from : term.toInt();
    const qint64 played = playingMs(states);
    QVERIFY2(std::abs(played - want) <= kPlayTimeToleranceMs,
             qPrintable(QStringLiteral("played %1 ms, expected %2 ms").arg(played).arg(want)));
}

void TstSoundPadPlayback::unplayableFileFailsAlone_data()
{
    QTest::addColumn<int>("pad");
    QTest::addColumn<bool>("movedAway"); // the pad's file is moved away before the presses
    QTest::addColumn<QStringList>("told"); // what the notice names
    QTest::addColumn<AudioManager::Failure>("failure");
    const auto undecodable = AudioManager::Failure::Undecodable;
    QTest::newRow("text named .wav") << int(TextAsWav) << false << QStringList{"Notes"} << undecodable;
    QTest::newRow("random bytes named .mp3") << int(NoiseAsMp3) << false << QStringList{"Noise"} << undecodable;
    // no writer: its open would block
    QTest::newRow("a pipe named .wav") << int(PipeAsWav) << false << QStringList{"Pipe"} << undecodable;
    QTest::newRow("a file moved away") << int(ShortWav) << true << QStringList{"Blip", "blip.wav"}
                                       << AudioManager::Failure::FileMissing;
}

void TstSoundPadPlayback::unplayableFileFailsAlone()
{
    QFETCH(int, pad);
    QFETCH(bool, movedAway);
    QFETCH(QStringList, told);
    QFETCH(AudioManager::Failure, failure);
    const QString file = m_files.filePath(QStringLiteral("blip.wav"));
    const QString away = m_files.filePath(QStringLiteral("away"));
    if (movedAway)
        QVERIFY(QFile::rename(file, away));
    const auto moveBack = qScopeGuard([&] {
        if (movedAway)
            QFile::rename(away, file);
    });
    QSignalSpy failed(AudioManager::instance(), &AudioManager::playbackFailed);
    MainSoundPadWidget shell;
    SoundPadWidget *view = shell.findChild<SoundPadWidget *>();
    CustomPresetButton *looping = view->pads()[LoopWav];
    CustomPresetButton *bad = view->pads()[pad];
    auto *notice = view->findChild<QLabel *>(QStringLiteral("padNotice"));
    QVERIFY(notice);
    PadWatch loopWatch(looping, m_clock);
    PadWatch badWatch(bad, m_clock);
    ProbeRecorder recording(m_clock);
    QVERIFY(recording.isRecording());
    QVERIFY(recording.waitForData());

    QVERIFY(runPresses(shell, looping, loopWatch, QStringLiteral("press,playing,500")));
    QTest::mouseClick(bad, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisibleTo(view), kStartTimeoutMs + 1000);
    for (const QString &named : told)
        QVERIFY2(notice->text().contains(named), qPrintable(notice->text()));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toInt(), pad);
    QCOMPARE(failed.first().at(1).value<AudioManager::Failure>(), failure);
    QTest::qWait(500);
    QVERIFY(!badWatch.everPlayed());
    QVERIFY(!AudioManager::instance()->isPresetPlaying(pad));
    QVERIFY(loopWatch.playing());
    shell.endCurrentState();
    QTest::qWait(kEdgeMs + 2 * kWindowMs);
    recording.collect();

    // the other pad played on, unbroken
    const QList<Span> states = spans(loopWatch, recording.startMs(), recording.endMs());
    const QStringList failures = judge(recording, states, m_fileDb);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));

    // pressed again, it fails again (no player is left behind in a playing state)
    notice->hide();
    QTest::mouseClick(bad, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisibleTo(view), kStartTimeoutMs + 1000);
    QCOMPARE(failed.size(), 2);
    QVERIFY(!badWatch.everPlayed());
}

int main(int argc, char **argv)
{
    // a server of its own: the levels of "Fx 1/2" are this test's alone
    PrivateAudioServer server(kStandIn, stateDir());
    if (!server.start()) {
        qCritical("could not start the private audio server");
        return 1;
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstSoundPadPlayback test;
        rc = QTest::qExec(&test, argc, argv);
        // quitting ends the manager's playback and device search before the application goes
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        app.exec();
    }
    return rc;
}

#include "tst_soundpadplayback.moc"
