// The real service on a private audio server: its CPU with the interface present (a monitor
// pass every 500 ms) and with the interface's playback sinks unloaded (cold restarts), and the
// time from a routing request to its confirmation and to the first list that shows the player's
// record on the target, for a player's first arrival on an endpoint and for later ones.
// Run: bash scripts/test-env.sh build/bin/bench_sessionrouting [seconds per CPU phase] [players]
#include "privateaudio.h"
#include "processcpu.h"
#include "sessionclient.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace AudioSessionProtocol;

namespace {

const QStringList kPlaybackSinks = {"velmorix_playback12", "velmorix_playback34", "velmorix_playback56"};
const QStringList kPlaybackNames = {"Playback 1/2", "Playback 3/4", "Playback 5/6"};

class Service
{
public:
    bool start(const QString &logDir)
    {
        const QString name = QStringLiteral("AudioSession_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentMSecsSinceEpoch());
        m_logDir = logDir;
        return m_process.start(QCoreApplication::applicationDirPath() + "/Velmorix2_AudioSession", {name, logDir})
               && m_client.connectTo(name);
    }
    void stop()
    {
        m_client.send(message(Shutdown));
        m_process.waitForEnd(10000);
    }
    qint64 pid() const { return m_process.pid(); }
    void send(const IpcEnvelope &envelope) { m_client.send(envelope); }

    // Waits for the next message; false when none came within the time.
    bool next(IpcEnvelope *envelope, int timeoutMs)
    {
        if (m_seen >= m_client.received.size() && !m_client.waitFor(m_client.received.size() + 1, timeoutMs))
            return false;
        *envelope = m_client.received[m_seen++];
        return true;
    }
    // Reads and drops what arrives for a while.
    void drain(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        IpcEnvelope ignored;
        while (timer.elapsed() < ms)
            next(&ignored, int(ms - timer.elapsed()));
    }
    int coldRestarts() const
    {
        QFile file(m_logDir + "/AudioSessionProcessLog.txt");
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("Cold restart begin")) : 0;
    }

private:
    ChildProcess m_process;
    Client m_client;
    int m_seen = 0;
    QString m_logDir;
};

struct Move
{
    qint64 confirmedMs = -1; // request -> confirmation
    qint64 recordMs = -1;    // request -> first list with the player's record on the target
    ProcessEndpointConfirmation confirmation;
};

// One routing request and what follows it, for up to timeoutMs.
Move route(Service &service, uint32_t pid, const QString &playerName, const QString &target, int timeoutMs = 6000)
{
    Move move;
    QElapsedTimer timer;
    timer.start();
    service.send(message(SetProcessEndpoint, 0, encodeSetProcessEndpoint({pid, target, true})));
    IpcEnvelope envelope;
    while (timer.elapsed() < timeoutMs && (move.confirmedMs < 0 || move.recordMs < 0)) {
        if (!service.next(&envelope, int(timeoutMs - timer.elapsed())))
            break;
        if (envelope.type == ProcessEndpointConfirmed && move.confirmedMs < 0) {
            move.confirmedMs = timer.elapsed();
            move.confirmation = decodeProcessEndpointConfirmed(envelope.payload);
        } else if (envelope.type == SessionsList && move.recordMs < 0) {
            for (const AudioSession &session : decodeSessionsList(envelope.payload)) {
                if (session.sessionName == playerName && session.curDeviceName == target)
                    move.recordMs = timer.elapsed();
            }
        }
    }
    return move;
}

void report(const char *what, const std::vector<Move> &moves)
{
    std::vector<qint64> confirmed, recorded;
    int missing = 0;
    for (const Move &m : moves) {
        if (m.confirmedMs >= 0)
            confirmed.push_back(m.confirmedMs);
        if (m.recordMs >= 0)
            recorded.push_back(m.recordMs);
        else
            ++missing;
    }
    auto line = [](const char *label, std::vector<qint64> values) {
        if (values.empty()) {
            std::printf("    %s: none\n", label);
            return;
        }
        std::sort(values.begin(), values.end());
        std::printf("    %s: min %lld, median %lld, max %lld ms (%zu)\n", label, static_cast<long long>(values.front()),
                    static_cast<long long>(values[values.size() / 2]), static_cast<long long>(values.back()),
                    values.size());
    };
    std::printf("%s (%zu moves)\n", what, moves.size());
    line("request -> confirmation", confirmed);
    line("request -> record on the target", recorded);
    std::printf("    no record on the target within 6 s: %d\n", missing);
    for (const Move &m : moves) {
        std::printf("    confirmation: sessionName \"%s\" curDeviceName \"%s\" success %d hrOk %d\n",
                    qPrintable(m.confirmation.sessionName), qPrintable(m.confirmation.curDeviceName),
                    int(m.confirmation.success), int(m.confirmation.hrOk));
    }
}

double measureCpu(Service &service, int seconds)
{
    const double before = cpuSecondsOf(service.pid());
    service.drain(seconds * 1000);
    return cpuSecondsOf(service.pid()) - before;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int playerCount = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString tmp = qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath());
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"), tmp + "/bench-pulse");
    if (!server.start())
        return 1;
    PrivateAudioServer::pactl({"set-default-sink", "builtin_speakers"});

    Service service;
    if (!service.start(tmp + "/log"))
        return 1;
    service.drain(1500);

    // the interface present, nothing playing: the monitor pass every 500 ms
    const double present = measureCpu(service, seconds);
    std::printf("service CPU, interface present, no player, over %d s: %.2f s (%.1f %%)\n", seconds, present,
                100.0 * present / seconds);

    // players on "Playback 1/2", each a program of its own name
    QDir().mkpath(tmp + "/players");
    std::vector<std::unique_ptr<AudioTestPlayer>> players;
    QStringList names;
    for (int i = 0; i < playerCount; ++i) {
        const QString name = QStringLiteral("routeplayer%1").arg(i);
        QFile::copy(TestPaths::binFile("velmorix-test-player"), tmp + "/players/" + name);
        auto player = std::make_unique<AudioTestPlayer>(tmp + "/players/" + name);
        if (!player->start() || player->open("a", "sink=velmorix_playback12").isEmpty())
            return 1;
        players.push_back(std::move(player));
        names << name;
    }
    service.drain(2500); // every player recorded on "Playback 1/2"
    const double playing = measureCpu(service, seconds);
    std::printf("service CPU, interface present, %d players, over %d s: %.2f s (%.1f %%)\n", playerCount, seconds,
                playing, 100.0 * playing / seconds);

    // first arrival on "Playback 3/4", then back to "Playback 1/2" and again to "Playback 3/4":
    // endpoints where the process has had a session before
    std::vector<Move> first, later;
    for (int i = 0; i < playerCount; ++i) {
        const uint32_t pid = players[i]->pid();
        first.push_back(route(service, pid, names[i], "Playback 3/4"));
        service.drain(1500);
        later.push_back(route(service, pid, names[i], "Playback 1/2"));
        service.drain(1500);
        later.push_back(route(service, pid, names[i], "Playback 3/4"));
        service.drain(1500);
    }
    report("first arrival on an endpoint", first);
    report("later arrival (the process had a session there before)", later);

    // the interface's playback sinks gone: cold restarts every third monitor pass
    for (const QString &sink : kPlaybackSinks)
        PrivateAudioServer::pactl({"unload-module", PrivateAudioServer::moduleOf("sink_name=" + sink + " ")});
    service.drain(2000);
    const int restartsBefore = service.coldRestarts();
    const double away = measureCpu(service, seconds);
    std::printf("service CPU, interface away, over %d s: %.2f s (%.1f %%), %d cold restarts\n", seconds, away,
                100.0 * away / seconds, service.coldRestarts() - restartsBefore);

    service.stop();
    players.clear();
    server.stop();
    return 0;
}
