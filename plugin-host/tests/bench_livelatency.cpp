// Benchmark, run by hand: bash scripts/test-env.sh build/bin/bench_livelatency [seconds] [--loaded]
// The delay the worker's live path adds, beside the plain loop (the audio server's recorder
// piped into its player with the same stream buffers). Clicks go into "In 1/2"; the worker
// (style 0, Gain at unity) puts the left input on the left channel of "Fx 3/4", the loop puts
// the same left input on the right channel of "Fx 3/4"; one recording of that output holds both,
// so the host's share is the time from each click on the right to the same click on the left.
// With --loaded a process spins on every processor of this one for the whole run.
#include "livepathsupport.h"
#include "privateaudio.h"
#include "testpaths.h"

#include <QDir>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QTest>

#include <sched.h>

#include <algorithm>
#include <cstdio>

using namespace LivePath;

namespace {

constexpr int kClickEveryMs = 500;
constexpr double kClickAmplitude = 0.5;
constexpr double kOnsetLevel = 0.05;

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

int processorsOfThisProcess()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : QThread::idealThreadCount();
}

int run(int seconds, bool loaded)
{
    const QAudioDevice in12 = findDescription(QMediaDevices::audioInputs(), "In 1/2 (Kavro");
    const QAudioDevice fx34 = findDescription(QMediaDevices::audioOutputs(), "Fx 3/4");
    if (in12.isNull() || fx34.isNull()) {
        std::fprintf(stderr, "the private audio server's devices are missing\n");
        return 1;
    }
    const QString clicks = QDir::temp().filePath("clicks.raw");
    if (!writeSignal(clicks, seconds + 4, kClickAmplitude, kClickEveryMs))
        return 1;

    WorkerThread host;
    VstWorkerIsolated *worker = host.worker();
    host.call([&] {
        worker->setIODevicesByDeviceWithName(in12, 0, fx34, "In 1");
        worker->onVstStateListChanged(1, {{TestPaths::binFile("vst-plugins/Gain.dll"), 0}});
    });
    if (!QTest::qWaitFor([&] { return host.audioRunning(); }, 10000)) {
        std::fprintf(stderr, "the worker's streams did not start\n");
        return 1;
    }
    // the loop takes the left input and plays it on the right output only
    ChildProcess loop;
    const QString mono = QStringLiteral("--raw --format=s16le --rate=%1 --channels=1").arg(kRate);
    loop.start("sh", {"-c", QStringLiteral("parec --client-name=velmorix-loop --device=velmorix_in12 --latency-msec=%1 %2 "
                                           "--channel-map=left | pacat --client-name=velmorix-loop "
                                           "--device=velmorix_fx34 --latency-msec=%3 %2 --channel-map=right")
                                .arg(VstWorkerIsolated::kInputPeriodMs)
                                .arg(mono)
                                .arg(VstWorkerIsolated::kStreamBufferMs)});
    std::vector<std::unique_ptr<ChildProcess>> spinners;
    for (int i = 0; loaded && i < processorsOfThisProcess(); ++i)
        spinners.push_back(startSpinner());

    Recorder output;
    ChildProcess player;
    output.start("probe_fx34");
    player.start("pacat", QStringList{"--device=feed_in12"} + rawFormat() + QStringList{clicks});
    // both paths sounding, then the measured run
    if (!QTest::qWaitFor([&] { return !onsets(output.data(), 0, kOnsetLevel).isEmpty() && !onsets(output.data(), 1, kOnsetLevel).isEmpty(); },
                         15000)) {
        std::fprintf(stderr, "no click came out of both paths\n");
        return 1;
    }
    const qint64 from = output.frames();
    if (!QTest::qWaitFor([&] { return output.frames() - from >= qint64(seconds) * kRate; }, (seconds + 10) * 1000))
        std::fprintf(stderr, "the recording fell short\n");
    // what the server reports of the loop's two streams, for its absolute delay
    for (const char *kind : {"source-outputs", "sink-inputs"}) {
        const QString listing = PrivateAudioServer::pactl({"list", kind});
        for (const QString &stream : listing.split("\n\n")) {
            if (!stream.contains("application.name = \"velmorix-loop\""))
                continue;
            for (const QString &line : stream.split('\n'))
                if (line.contains("Latency"))
                    std::printf("loop's %s: %s\n", kind, qPrintable(line.trimmed()));
        }
    }
    spinners.clear();
    output.stop();
    player.stop();
    loop.stop();

    const QByteArray measured = output.data().mid(from * kFrameBytes);
    const QList<qint64> hostClicks = onsets(measured, 0, kOnsetLevel);
    const QList<qint64> loopClicks = onsets(measured, 1, kOnsetLevel);
    const QList<double> shares = delaysBetween(hostClicks, loopClicks, kClickEveryMs);
    std::printf("%s, %d s, %lld clicks in, host heard %lld, loop heard %lld, paired %lld\n",
                loaded ? "loaded" : "normal load", seconds, qlonglong(seconds * 1000 / kClickEveryMs),
                qlonglong(hostClicks.size()), qlonglong(loopClicks.size()), qlonglong(shares.size()));
    std::printf("host's delay minus the loop's, ms: min %.1f median %.1f p90 %.1f max %.1f\n", percentile(shares, 0),
                percentile(shares, 0.5), percentile(shares, 0.9), percentile(shares, 1.0));
    std::printf("loop: capture period %d ms, output buffer %d ms (the host's own stream buffers)\n",
                VstWorkerIsolated::kInputPeriodMs, VstWorkerIsolated::kStreamBufferMs);
    return shares.isEmpty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-latency");
    if (!server.start()) {
        std::fprintf(stderr, "could not start a private audio server\n");
        return 1;
    }
    int rc;
    {
        QGuiApplication app(argc, argv);
        const QStringList arguments = app.arguments();
        const int seconds = arguments.size() > 1 && arguments.at(1).toInt() > 0 ? arguments.at(1).toInt() : 10;
        rc = run(seconds, arguments.contains("--loaded"));
    }
    server.stop();
    return rc;
}
