// Measures, on a private audio server with 10 test players each playing one stream:
// one monitor pass (the endpoint list and the mix format of each interface endpoint) and the
// connection's CPU while nothing happens.
// Run: bash scripts/test-env.sh build/bin/bench_pulseaudiobackend [passes] [idle seconds]
#include "privateaudio.h"
#include "pulseaudiobackend.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// User plus system CPU time of this process so far, in seconds and over all its threads; child
// processes are not counted. With 1 s and 250000 us of user time and 0 s and 500000 us of system
// time it gives 1.75.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int passes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const QString state = qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/bench-pulse";
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"), state);
    if (!server.start()) {
        std::fprintf(stderr, "no audio server\n");
        return 1;
    }
    std::vector<std::unique_ptr<AudioTestPlayer>> players;
    for (int i = 0; i < 10; ++i) {
        auto player = std::make_unique<AudioTestPlayer>(TestPaths::binFile("velmorix-test-player"));
        // Even i gives 0 here, so players 0, 2, 4, 6 and 8 play to velmorix_playback34 and the
        // five odd ones to velmorix_playback12.
        if (!player->start() || player->open("a", i % 2 ? "sink=velmorix_playback12" : "sink=velmorix_playback34").isEmpty()) {
            std::fprintf(stderr, "a player did not start\n");
            return 1;
        }
        players.push_back(std::move(player));
    }

    const auto backend = PulseAudioBackend::connect();
    if (!backend) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    size_t endpointsSeen = 0;
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<AudioSystem::EndpointPtr> endpoints;
        backend->activeRenderEndpoints(&endpoints);
        endpointsSeen = endpoints.size();
        for (const auto &endpoint : endpoints) {
            std::wstring name;
            endpoint->friendlyName(&name);
            AudioSystem::MixFormat format;
            // The other endpoints cost a pass only their place in the list and their name.
            if (name.find(L"Kavro Velmorix") != std::wstring::npos)
                endpoint->mixFormat(&format);
        }
    }
    // The time is the mean of one pass: 200 passes in 500 ms print 2.500 ms. The endpoint count is
    // that of the last pass.
    std::printf("monitor pass (%zu endpoints, 7 mix formats, 10 streams): %.3f ms\n", endpointsSeen,
                double(timer.nsecsElapsed()) / 1e6 / passes);

    // The main thread sleeps without turning its event loop, so the difference between the two
    // readings is almost wholly the work of this process's other threads. 0.05 s used in 10 s
    // prints as 0.500 %.
    const double before = cpuSeconds();
    QThread::sleep(idleSeconds);
    const double used = cpuSeconds() - before;
    std::printf("connection idle with 10 playing streams: %.3f s CPU in %d s (%.3f %%)\n", used, idleSeconds,
                100.0 * used / idleSeconds);
    // The players go while the server they play to is still running.
    players.clear();
    server.stop();
    return 0;
}
