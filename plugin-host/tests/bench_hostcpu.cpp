// Two plug-in host programs with three plug-ins each (Gain, Offset, NoParams) on live audio of
// a private audio server of its own: "In 1/2" to "Fx 3/4" (style 2) and "OTG Input 1/2" to
// "Fx 5/6", tones played into both inputs' feeds; the hosts' CPU use over the run. Run by hand:
// bash scripts/test-env.sh build/bin/bench_hostcpu [seconds]
#include "childprocess.h"
#include "hostlog.h"
#include "privateaudio.h"
#include "protocoltestclient.h"
#include "testpaths.h"
#include "vsthostprotocol.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace VstHostProtocol;

namespace {

QString plugin(const char *name) { return TestPaths::binFile("vst-plugins/") + QLatin1String(name) + ".dll"; }

// user + system time of a process, in clock ticks
qint64 cpuTicks(qint64 pid)
{
    // The kernel's stat file is one line of fields separated by spaces, and its times count up
    // over the process's whole life, so a load figure needs two readings. When the file cannot be
    // opened, -1 sets a process that is gone apart from one that used no time.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces or a ')',
    // so the split begins two characters past the last ')'. The list then starts at field 3, which
    // puts field 14 at index 11.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // fields 14 and 15
}

// An endless 1 kHz sine in 16-bit stereo that an audio sink pulls from, so an input stays fed
// however long the run is.
class Tone : public QIODevice
{
public:
    // A sink can only pull from a device that is already open.
    Tone() { open(QIODevice::ReadOnly); }
    qint64 readData(char *data, qint64 maxSize) override
    {
        auto *out = reinterpret_cast<qint16 *>(data);
        // Four bytes make one frame of two 16-bit samples, and only whole frames are filled: a
        // request for 962 bytes gives 240 frames and returns 960. m_frame carries on between
        // calls, so the sine has no jump where two reads meet.
        const qint64 frames = maxSize / 4;
        for (qint64 f = 0; f < frames; ++f, ++m_frame)
            out[2 * f] = out[2 * f + 1] = qint16(std::lround(std::sin(2 * M_PI * 1000.0 * m_frame / 48000) * 8000));
        return frames * 4;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    // The tone has no end, so the same 1 MiB is reported at each call and the reader does not take
    // it for drained.
    qint64 bytesAvailable() const override { return 1 << 20; }

private:
    qint64 m_frame = 0;
};

QAudioDevice output(const QString &description)
{
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        if (device.description() == description)
            return device;
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, which is raised to 1 so that the run has a length.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-bench");
    if (!server.start()) {
        std::fprintf(stderr, "could not start a private audio server\n");
        return 1;
    }
    int rc = 0;
    {
        // This block's end destroys the sinks, clients, hosts and application before the server
        // they depend on is stopped below.
        QCoreApplication app(argc, argv);
        const struct
        {
            const char *input;
            const char *output;
            const char *channel;
        } channels[2] = {{"In 1/2", "Fx 3/4", "In 1/2"}, {"OTG Input 1/2", "Fx 5/6", "OTG"}};
        ChildProcess hosts[2];
        TestClient clients[2];
        for (int i = 0; i < 2; ++i) {
            // The process id and index keep the names of two hosts, or of two runs at once, apart.
            // The host gets this name as its argument and the client connects by it.
            const QString name = QStringLiteral("VstHostBench_%1_%2").arg(QCoreApplication::applicationPid()).arg(i);
            hosts[i].setChannelMode(QProcess::MergedChannels); // its debug output is not measured here
            if (!hosts[i].start(TestPaths::binFile("PluginHostProcess"), {name, QString::number(QCoreApplication::applicationPid())})) {
                std::fprintf(stderr, "host %d did not start\n", i);
                return 1;
            }
            bool connected = false;
            for (int round = 0; round < 100 && !connected; ++round) {
                QTest::qWait(50);
                connected = clients[i].connectTo(name);
            }
            if (!connected) {
                std::fprintf(stderr, "host %d did not answer\n", i);
                return 1;
            }
            AudioDevicesPayload devices;
            devices.inputDeviceName = QLatin1String(channels[i].input);
            devices.outputDeviceName = QLatin1String(channels[i].output);
            devices.channelStyle = 2;
            devices.sampleRate = 48000;
            // 480 frames at 48000 Hz are 10 ms of audio.
            devices.bufferSize = 480;
            devices.channelName = QLatin1String(channels[i].channel);
            devices.deviceType = "N6";
            clients[i].send(SetAudioDevices, 1, devices.encode());
            VstStateListPayload list;
            list.seq = 1;
            list.list = {{plugin("Gain"), 0}, {plugin("Offset"), 1}, {plugin("NoParams"), 2}};
            clients[i].send(VstStateList, 2, list.encode());
        }
        QFile log(HostLog::logFilePath());
        int started = 0;
        for (int round = 0; round < 200 && started < 2; ++round) {
            QTest::qWait(50);
            if (log.open(QIODevice::ReadOnly)) {
                // Both hosts' starts are counted in this one log, read afresh every 50 ms for
                // about 10 s at least.
                started = int(log.readAll().count("Audio started"));
                log.close();
            }
        }
        if (started < 2) {
            std::fprintf(stderr, "the hosts' streams did not start\n");
            return 1;
        }
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        // Each sink needs a tone of its own, as a shared one would split its frames between them.
        // Declared first, the tones outlive the sinks that read them.
        Tone toneA, toneB;
        QAudioSink feedA(output("Feed a"), format), feedB(output("Feed b"), format);
        feedA.start(&toneA);
        feedB.start(&toneB);
        QTest::qWait(2000); // past the streams' start

        const qint64 before[2] = {cpuTicks(hosts[0].pid()), cpuTicks(hosts[1].pid())};
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(seconds * 1000);
        // The measured time is the divisor, since the wait can run past the seconds asked for.
        const double elapsed = clock.elapsed() / 1000.0;
        const double tick = double(sysconf(_SC_CLK_TCK));
        std::printf("%.1f s of live audio, two hosts with 3 plug-ins each (Debug build)\n", elapsed);
        for (int i = 0; i < 2; ++i) {
            const qint64 after = cpuTicks(hosts[i].pid());
            // A failed reading at either end makes the difference meaningless, so this host fails
            // the run while the other is still reported.
            if (before[i] < 0 || after < 0) {
                std::printf("host %d (%s): ended early\n", i, channels[i].input);
                rc = 1;
                continue;
            }
            // With 100 ticks a second, 150 ticks over 60 s are 1.5 s of work, printed as 2.50 %.
            std::printf("host %d (%s -> %s): %.2f %% of one core\n", i, channels[i].input, channels[i].output,
                        100.0 * (after - before[i]) / tick / elapsed);
        }
        feedA.stop();
        feedB.stop();
        for (ChildProcess &host : hosts)
            host.stop();
    }
    server.stop();
    return rc;
}
