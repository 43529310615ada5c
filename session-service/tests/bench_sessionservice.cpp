// The real service on a private audio server with 10 test players (10 program names, so 10
// records) for a while: its CPU over the run and the size of one SessionsList message.
// Run: bash scripts/test-env.sh build/bin/bench_sessionservice [seconds]
#include "privateaudio.h"
#include "processcpu.h"
#include "sessionclient.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

// Each set-up step that fails ends the run with 1. Once set up, the program times the service
// between two CPU readings, prints the results and then closes everything in turn.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const QString tmp = qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath());
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"), tmp + "/bench-pulse");
    if (!server.start())
        return 1;
    QDir().mkpath(tmp + "/players");
    std::vector<std::unique_ptr<AudioTestPlayer>> players;
    for (int i = 0; i < 10; ++i) {
        const QString program = tmp + QStringLiteral("/players/player%1").arg(i);
        // QFile::copy does not overwrite, so a later run in the same directory goes on with the
        // copies already there.
        QFile::copy(TestPaths::binFile("velmorix-test-player"), program);
        auto player = std::make_unique<AudioTestPlayer>(program);
        if (!player->start() || player->open("a", "sink=velmorix_playback12").isEmpty())
            return 1;
        players.push_back(std::move(player));
    }
    // Process id and time in milliseconds keep the socket names of two runs apart.
    const QString name = QStringLiteral("AudioSession_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch());
    ChildProcess service;
    if (!service.start(QCoreApplication::applicationDirPath() + "/Velmorix2_AudioSession", {name, tmp + "/log"}))
        return 1;
    Client client;
    if (!client.connectTo(name))
        return 1;
    // Wait until all ten are listed, then measure.
    qsizetype listBytes = 0;
    QElapsedTimer timer;
    timer.start();
    // Each turn asks for one message more than there are and then looks through everything
    // received. Lists with fewer than ten sessions are passed over, and after 10 s the size stays
    // 0.
    while (timer.elapsed() < 10000 && listBytes == 0) {
        client.waitFor(client.received.size() + 1, 200);
        for (const IpcEnvelope &envelope : client.received) {
            if (envelope.type == AudioSessionProtocol::SessionsList
                && AudioSessionProtocol::decodeSessionsList(envelope.payload).size() == 10)
                listBytes = IpcFrame::frame(envelope).size();
        }
    }
    // Taken only now, so that the service's start-up is not in the difference.
    const double before = cpuSecondsOf(service.pid());
    timer.restart();
    while (timer.elapsed() < seconds * 1000)
        client.waitFor(client.received.size() + 1000, 1000); // keep reading what it sends
    const double used = cpuSecondsOf(service.pid()) - before;
    std::printf("one SessionsList frame with 10 sessions: %lld bytes\n", static_cast<long long>(listBytes));
    // 100 % is one core fully used: 0.6 s over 60 s prints 1.0 %.
    std::printf("service CPU with 10 players over %d s: %.2f s (%.1f %%)\n", seconds, used, 100.0 * used / seconds);
    // The service is asked to end while the players and the audio server still run.
    client.send(AudioSessionProtocol::message(AudioSessionProtocol::Shutdown));
    service.waitForEnd(10000);
    players.clear();
    server.stop();
    return 0;
}
