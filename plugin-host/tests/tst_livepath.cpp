// The worker's live path without gaps, on a private audio server of the test's own: a
// continuous tone into "In 1/2" comes out of "Fx 3/4" through the chain, and every 5 ms window
// of the output once it runs is at the level the chain gives; on a loaded machine the output
// has no more gaps than the server's own recorder piped into its player beside it.
#include "livepathsupport.h"
#include "logcapture.h"
#include "privateaudio.h"
#include "testpaths.h"
#include "vstparameterpreset.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QTest>

#include <sched.h>

using namespace LivePath;

namespace {

constexpr double kToneAmplitude = 0.5;
constexpr int kSettleMs = 200;    // after the output first sounds
constexpr int kMeasureMs = 3000;  // steady state measured per case
constexpr int kStartTimeoutMs = 15000; // an idle sink of the stand-in can hold a new stream back for 2 s, more when loaded
constexpr double kGapDb = -1.0;   // a window this far below the chain's level holds a gap
constexpr double kLevelToleranceDb = 0.3;
// the hold-up's signal: a tone on the left with a louder mark every 500 ms, nothing on the right
constexpr int kMarkEveryMs = 500;
constexpr int kMarkMs = 20;
constexpr double kMarkAmplitude = 0.9;
constexpr double kMarkOnset = 0.7; // above the tone's peaks, below the mark's
constexpr int kWholeAfterMs = 500; // after a hold-up, until every window is whole (catching up included)
constexpr int kCatchUpMs = 2000;   // after a hold-up, until the delay is back
// Where the delay settles varies by up to two blocks: separate starts settle from a block ahead
// of the loop to a block behind it, and the same run before and after a hold-up up to 18 ms
// apart (without catching up, 90 ms and more).
constexpr double kDelayToleranceMs = 20;

bool writeMarkedTone(const QString &path, double seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 frames = qint64(seconds * kRate);
    QByteArray bytes(frames * kFrameBytes, '\0');
    auto *out = reinterpret_cast<qint16 *>(bytes.data());
    const qint64 every = qint64(kMarkEveryMs) * kRate / 1000;
    const qint64 mark = qint64(kMarkMs) * kRate / 1000;
    for (qint64 f = 0; f < frames; ++f) {
        const double amplitude = f % every < mark ? kMarkAmplitude : kToneAmplitude;
        out[2 * f] = qint16(std::lround(std::sin(2 * M_PI * 1000.0 * double(f) / kRate) * amplitude * 32767));
    }
    return file.write(bytes) == bytes.size();
}

// The host runs in this program, so in the sanitizer build it is several times slower than the
// plain loop's programs beside it: the loaded comparison is made in the normal build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIX_LIVEPATH_SANITIZED
#endif
#endif
#ifdef VELMORIX_LIVEPATH_SANITIZED
constexpr bool kHostSlowedBySanitizers = true;
#else
constexpr bool kHostSlowedBySanitizers = false;
#endif

// the worker's log, kept; only the test's own figures and failures reach the output
LogCapture g_log(LogCapture::PassOn::InfoAndFailures);

int processorsOfThisProcess()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : QThread::idealThreadCount();
}

struct Measured
{
    int windows = 0;
    int gaps = 0;          // windows below the chain's level by more than kGapDb, either channel
    int holes = 0;         // runs of such windows, either channel
    double levelDb = -200; // RMS over all windows against the chain's level, worst channel
    double expectedDb = 0; // the chain's level against the input
    QStringList holesAt;   // the first holes: start and length in ms
    QString describe() const
    {
        return QStringLiteral("%1 of %2 windows with a gap in %3 holes%4, level %5 dB (%6 dB against the chain's)")
            .arg(gaps)
            .arg(windows)
            .arg(holes)
            .arg(holesAt.isEmpty() ? QString() : " at " + holesAt.join(", "))
            .arg(expectedDb + levelDb, 0, 'f', 2)
            .arg(levelDb, 0, 'f', 2);
    }
};

// The windows of both channels from frame `from` on, against the level the chain gives.
Measured measure(const QByteArray &pcm, double expectedRms, double inputRms)
{
    Measured result;
    result.expectedDb = decibels(expectedRms, inputRms);
    constexpr int kWindowMs = kWindowFrames * 1000 / kRate;
    for (int c = 0; c < kChannels; ++c) {
        const QList<double> levels = windowLevels(pcm, c);
        int gaps = 0;
        int holes = 0;
        QStringList holesAt;
        qsizetype holeStart = -1;
        for (qsizetype i = 0; i <= levels.size(); ++i) {
            const bool gap = i < levels.size() && decibels(levels.at(i), expectedRms) < kGapDb;
            if (gap) {
                ++gaps;
                if (holeStart < 0)
                    holeStart = i;
            } else if (holeStart >= 0) {
                ++holes;
                if (holesAt.size() < 10)
                    holesAt.append(QStringLiteral("%1+%2 ms").arg(holeStart * kWindowMs).arg((i - holeStart) * kWindowMs));
                holeStart = -1;
            }
        }
        const double db = levels.isEmpty() ? -200 : decibels(AudioWindows::overallLevel(levels), expectedRms);
        result.windows = int(levels.size());
        if (gaps > result.gaps)
            result.holesAt = holesAt;
        result.gaps = std::max(result.gaps, gaps);
        result.holes = std::max(result.holes, holes);
        if (c == 0 || std::abs(db) > std::abs(result.levelDb))
            result.levelDb = db;
    }
    return result;
}

} // namespace

class TstLivePath : public QObject
{
    Q_OBJECT

    QAudioDevice m_in12;
    QAudioDevice m_fx34;
    QString m_tone;
    QString m_markedTone;
    QString m_gainPath;

    void writeGainPreset(double gain)
    {
        const QString folder = VstParameterPreset::folderFor("In 1");
        QVERIFY(QDir().mkpath(folder));
        QFile presets(folder + "/" + VstParameterPreset::kPresetFileName);
        QVERIFY(presets.open(QIODevice::WriteOnly));
        presets.write(QStringLiteral(R"({"presets": {"%1": [%2, 0]}})").arg(m_gainPath).arg(gain).toUtf8());
        presets.close();
        VstParameterPreset::instance()->setDeviceName(QString()); // the next name reads its file anew
    }

private slots:
    void initTestCase()
    {
        g_log.install();
        m_in12 = findDescription(QMediaDevices::audioInputs(), "In 1/2 (Kavro");
        m_fx34 = findDescription(QMediaDevices::audioOutputs(), "Fx 3/4");
        QVERIFY(!m_in12.isNull() && !m_fx34.isNull());
        m_gainPath = TestPaths::binFile("vst-plugins/Gain.dll");
        m_tone = QDir::temp().filePath("tone.raw");
        QVERIFY(writeSignal(m_tone, (kStartTimeoutMs + kSettleMs + kMeasureMs + 5000) / 1000.0, kToneAmplitude));
        m_markedTone = QDir::temp().filePath("marked-tone.raw");
        QVERIFY(writeMarkedTone(m_markedTone, (kStartTimeoutMs + 2 * kMeasureMs + kCatchUpMs + 5000) / 1000.0));
    }

    void init() { g_log.clear(); }

    void noGapInSteadyState_data()
    {
        QTest::addColumn<QStringList>("chain"); // plug-ins by file name, in order; empty: no plug-in
        QTest::addColumn<double>("gain");       // Gain's parameter
        QTest::addColumn<double>("expectedDb"); // output against input
        QTest::newRow("no plug-in") << QStringList{} << 1.0 << 0.0;
        QTest::newRow("Gain at 1.0") << QStringList{"Gain"} << 1.0 << 0.0;
        QTest::newRow("Gain at 0.5: -6 dB") << QStringList{"Gain"} << 0.5 << -6.02;
        QTest::newRow("Gain at 0.5 and a failing plug-in") << QStringList{"Gain", "Failing"} << 0.5 << -6.02;
    }

    // Every 5 ms window of both output channels, from 200 ms after the output first sounds on
    // for 3 s, at the chain's level; the RMS over them within 0.3 dB of it.
    void noGapInSteadyState()
    {
        QFETCH(QStringList, chain);
        QFETCH(double, gain);
        QFETCH(double, expectedDb);
        writeGainPreset(gain);

        WorkerThread host;
        VstWorkerIsolated *worker = host.worker();
        if (chain.isEmpty()) {
            // the streams run for a chain entry without a loaded plug-in: the input goes straight out
            auto snapshot = std::make_shared<VstChainSnapshot>();
            snapshot->order = {m_gainPath};
            snapshot->indexByPath = {{m_gainPath, 0}};
            snapshot->handleByPath = {{m_gainPath, 0}};
            host.call([&] { worker->publishSnapshot(snapshot); });
        }
        host.call([&] { worker->setIODevicesByDeviceWithName(m_in12, 2, m_fx34, "In 1"); });
        QHash<QString, int> list;
        for (int i = 0; i < chain.size(); ++i)
            list.insert(TestPaths::binFile("vst-plugins/" + chain.at(i) + ".dll"), i);
        if (!list.isEmpty())
            host.call([&] { worker->onVstStateListChanged(1, list); });
        QTRY_VERIFY_WITH_TIMEOUT(host.audioRunning(), 10000);

        Recorder output;
        Recorder input;
        ChildProcess player;
        QVERIFY(output.start("probe_fx34"));
        QVERIFY(input.start("velmorix_in12"));
        QVERIFY(player.start("pacat", QStringList{"--device=feed_in12"} + rawFormat() + QStringList{m_tone}));
        const double inputRms = kToneAmplitude / std::sqrt(2.0);
        const double expectedRms = inputRms * std::pow(10.0, expectedDb / 20);
        QList<qint64> firsts;
        const bool sounded = waitForSound({&output, &input}, expectedRms / 2, kSettleMs + kMeasureMs, kStartTimeoutMs, &firsts);
        output.stop();
        input.stop();
        player.stop();
        QVERIFY2(sounded, "the output did not sound for long enough");

        const qint64 settle = qint64(kSettleMs) * kRate / 1000;
        const qint64 measured = qint64(kMeasureMs) * kRate / 1000;
        const Measured out = measure(output.data().mid((firsts.at(0) + settle) * kFrameBytes, measured * kFrameBytes), expectedRms, inputRms);
        const Measured in = measure(input.data().mid((firsts.at(1) + settle) * kFrameBytes, measured * kFrameBytes), inputRms, inputRms);
        const QString figures = "output: " + out.describe() + "; input: " + in.describe();
        qInfo().noquote() << figures;
        QVERIFY2(out.windows >= kMeasureMs / 5 - 1, qPrintable(figures));
        QVERIFY2(out.gaps == 0, qPrintable(figures));
        QVERIFY2(std::abs(out.levelDb) <= kLevelToleranceDb, qPrintable(figures));
        host.call([&] { worker->stopAudioDevices(); });
        QCOMPARE(g_log.lines("Live path drops since the start"), QStringList{}); // nothing dropped at all
        if (chain.contains("Failing")) {
            QStringList order;
            host.call([&] { order = worker->snapshot()->order; });
            QCOMPARE(order, QStringList{m_gainPath}); // the failing plug-in left the chain
        }
    }

    void holdUpOfTheWorker_data()
    {
        QTest::addColumn<int>("holdUpMs");
        QTest::newRow("150 ms") << 150;
        QTest::newRow("300 ms") << 300;
    }

    // The worker held up for longer than the output's buffer: the output has a gap then, but
    // the path catches up. The left input (a tone with a louder mark every 500 ms) goes through
    // the worker to the left channel of "Fx 3/4" and through the plain loop to its right one;
    // the marks give the worker's delay against the loop's. Half a second after the hold-up
    // every window is whole, also while the path catches up, and within two seconds the delay
    // is back to what it was before.
    void holdUpOfTheWorker()
    {
        QFETCH(int, holdUpMs);
        writeGainPreset(1.0);
        WorkerThread host;
        VstWorkerIsolated *worker = host.worker();
        host.call([&] {
            worker->setIODevicesByDeviceWithName(m_in12, 0, m_fx34, "In 1");
            worker->onVstStateListChanged(1, {{m_gainPath, 0}});
        });
        QTRY_VERIFY_WITH_TIMEOUT(host.audioRunning(), 10000);
        ChildProcess loop;
        const QString mono = QStringLiteral("--raw --format=s16le --rate=%1 --channels=1").arg(kRate);
        QVERIFY(loop.start("sh", {"-c", QStringLiteral("parec --device=velmorix_in12 --latency-msec=%1 %2 --channel-map=left | "
                                                       "pacat --device=velmorix_fx34 --latency-msec=%3 %2 --channel-map=right")
                                            .arg(VstWorkerIsolated::kInputPeriodMs)
                                            .arg(mono)
                                            .arg(VstWorkerIsolated::kStreamBufferMs)}));
        Recorder output;
        ChildProcess player;
        QVERIFY(output.start("probe_fx34"));
        QVERIFY(player.start("pacat", QStringList{"--device=feed_in12"} + rawFormat() + QStringList{m_markedTone}));
        QVERIFY2(QTest::qWaitFor([&] { return onsets(output.data(), 0, kMarkOnset).size() >= 2
                                              && onsets(output.data(), 1, kMarkOnset).size() >= 2; },
                                 kStartTimeoutMs),
                 "no mark came out of both paths");

        // from a stretch of the recording: the worker's delays against the loop's, and the
        // worker's windows (the left channel) with a gap
        const auto delays = [&](qint64 from, qint64 to) {
            const QByteArray pcm = output.data().mid(from * kFrameBytes, (to - from) * kFrameBytes);
            return delaysBetween(onsets(pcm, 0, kMarkOnset), onsets(pcm, 1, kMarkOnset), kMarkEveryMs);
        };
        const auto waitFrames = [&](qint64 from, int ms) {
            return QTest::qWaitFor([&] { return output.frames() - from >= qint64(ms) * kRate / 1000; }, ms + 5000);
        };
        const qint64 beforeFrom = output.frames();
        QVERIFY(waitFrames(beforeFrom, kMeasureMs));
        const QList<double> before = delays(beforeFrom, output.frames());

        host.call([holdUpMs] { QThread::msleep(holdUpMs); });
        QTest::qWait(kWholeAfterMs);
        const qint64 wholeFrom = output.frames();
        QTest::qWait(kCatchUpMs - kWholeAfterMs);
        const qint64 afterFrom = output.frames();
        QVERIFY(waitFrames(afterFrom, kMeasureMs));
        const qint64 afterTo = output.frames();
        output.stop();
        player.stop();
        loop.stop();
        const QList<double> after = delays(afterFrom, afterTo);

        const QList<double> levels = windowLevels(output.data().mid(wholeFrom * kFrameBytes, (afterTo - wholeFrom) * kFrameBytes), 0);
        const double toneRms = kToneAmplitude / std::sqrt(2.0);
        const qsizetype gaps = std::count_if(levels.begin(), levels.end(),
                                             [&](double level) { return decibels(level, toneRms) < kGapDb; });
        const auto describe = [](const QList<double> &list) {
            QStringList texts;
            for (double value : list)
                texts.append(QString::number(value, 'f', 1));
            return texts.join(' ');
        };
        const QString figures = QStringLiteral("worker's delay against the loop's before the hold-up: %1 ms; %2 ms after it: %3 ms; "
                                               "%4 of %5 windows from %6 ms after it on with a gap")
                                    .arg(describe(before))
                                    .arg(kCatchUpMs)
                                    .arg(describe(after))
                                    .arg(gaps)
                                    .arg(levels.size())
                                    .arg(kWholeAfterMs);
        qInfo().noquote() << figures;
        QVERIFY2(before.size() >= kMeasureMs / kMarkEveryMs - 1 && after.size() >= kMeasureMs / kMarkEveryMs - 1,
                 qPrintable(figures));
        const double steady = *std::max_element(before.begin(), before.end());
        for (double delay : after)
            QVERIFY2(delay <= steady + kDelayToleranceMs, qPrintable(figures));
        // the recording arrives in bursts of up to 50 ms: the stretch may be that much short
        QVERIFY2(levels.size() >= (kMeasureMs + kCatchUpMs - kWholeAfterMs - 50) / 5 && gaps == 0, qPrintable(figures));
    }

    void noMoreGapsThanThePlainLoop_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("normal load") << false;
        QTest::newRow("a spinning process per processor") << true;
    }

    // The host (Gain at 0.5, to "Fx 3/4") and the plain loop (to "Fx 5/6") on the same input at
    // the same time, loaded for the whole measurement or not: the host's output has no more
    // holes than the loop's, and no more windows with a gap but for where the windows fall.
    void noMoreGapsThanThePlainLoop()
    {
        QFETCH(bool, loaded);
        if (loaded && kHostSlowedBySanitizers)
            QSKIP("the host is built with the sanitizers, the plain loop is not: compared in the normal build");
        writeGainPreset(0.5);
        WorkerThread host;
        VstWorkerIsolated *worker = host.worker();
        host.call([&] {
            worker->setIODevicesByDeviceWithName(m_in12, 2, m_fx34, "In 1");
            worker->onVstStateListChanged(1, {{m_gainPath, 0}});
        });
        QTRY_VERIFY_WITH_TIMEOUT(host.audioRunning(), 10000);
        ChildProcess loop;
        QVERIFY(startPlainLoop(loop, "velmorix_in12", "velmorix_fx56"));

        Recorder hostOut;
        Recorder loopOut;
        ChildProcess player;
        QVERIFY(hostOut.start("probe_fx34"));
        QVERIFY(loopOut.start("probe_fx56"));
        QVERIFY(player.start("pacat", QStringList{"--device=feed_in12"} + rawFormat() + QStringList{m_tone}));
        const double inputRms = kToneAmplitude / std::sqrt(2.0);
        QList<qint64> firsts;
        const bool sounded = waitForSound({&hostOut, &loopOut}, inputRms / 4, kSettleMs, kStartTimeoutMs, &firsts);
        QVERIFY2(sounded, "the outputs did not sound");

        // both measured from here on, while the machine is loaded
        const qint64 hostFrom = hostOut.frames();
        const qint64 loopFrom = loopOut.frames();
        std::vector<std::unique_ptr<ChildProcess>> spinners;
        for (int i = 0; loaded && i < processorsOfThisProcess(); ++i) {
            spinners.push_back(startSpinner());
            QVERIFY(spinners.back());
        }
        const qint64 measured = qint64(kMeasureMs) * kRate / 1000;
        QTRY_VERIFY_WITH_TIMEOUT(hostOut.frames() - hostFrom >= measured && loopOut.frames() - loopFrom >= measured,
                                 kMeasureMs + 10000);
        spinners.clear();
        hostOut.stop();
        loopOut.stop();
        player.stop();
        loop.stop();

        const Measured hostMeasured = measure(hostOut.data().mid(hostFrom * kFrameBytes, measured * kFrameBytes), inputRms / 2, inputRms);
        const Measured loopMeasured = measure(loopOut.data().mid(loopFrom * kFrameBytes, measured * kFrameBytes), inputRms, inputRms);
        host.call([&] { worker->stopAudioDevices(); });
        const QStringList drops = g_log.lines("Live path drops since the start");
        const QString figures = QStringLiteral("%1 processes spinning; host: %2; plain loop: %3%4")
                                    .arg(loaded ? processorsOfThisProcess() : 0)
                                    .arg(hostMeasured.describe(), loopMeasured.describe(),
                                         drops.isEmpty() ? QString() : "; host's log: " + drops.join(' '));
        qInfo().noquote() << figures;
        QVERIFY2(hostMeasured.windows >= kMeasureMs / 5 - 1, qPrintable(figures));
        // The same hole of the input reaches both outputs, each after its own delay: where the
        // 5 ms windows fall makes it touch one window more or less in either recording.
        QVERIFY2(hostMeasured.holes <= loopMeasured.holes, qPrintable(figures));
        QVERIFY2(hostMeasured.gaps <= loopMeasured.gaps + loopMeasured.holes, qPrintable(figures));
    }
};

int main(int argc, char **argv)
{
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-livepath");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        QGuiApplication app(argc, argv);
        TstLivePath test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "tst_livepath.moc"
