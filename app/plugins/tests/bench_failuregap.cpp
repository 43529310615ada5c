// The silence after a failure in a plug-in host, through the real manager, proxies, chain model
// and hosts (build/bin) on a private audio server of its own: a tone into "In 1/2", Gain at half
// switched on for "In 1", the left channel of "Fx 3/4" recorded from its probe source and cut
// into 5 ms windows. Each round makes one failure and gives the gap, the longest run of windows
// more than 6 dB under Gain's level, the windows off Gain's level outside it (dropouts beside the
// failure's gap), and the proxy's steps on the way (milliseconds after the failure). A round
// begins and ends with a second of steady state, every window of it at Gain's level. Run by hand:
// bash scripts/test-env.sh build/bin/bench_failuregap [rounds] [failure...]
// failures: faulting (Faulting switched on beside Gain), kill (the host killed), segv (SIGSEGV
// in the host's main thread, outside any plug-in call); all three by default.
#include "../../../plugin-host/tests/audiotestsupport.h"
#include "appdatafolder.h"
#include "audiowindows.h"
#include "configmanager.h"
#include "privateaudio.h"
#include "testpaths.h"
#include "vsthostproxy.h"
#include "vstlistmodel.h"
#include "vstlistmodeltesting.h"
#include "vstmanage.h"

#include <QApplication>
#include <QAudioSink>
#include <QAudioSource>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using VstListModelTesting::record;
using VstListModelTesting::rowOf;

constexpr double kAmplitude = 0.4;
constexpr double kGainLevel = 0.5 * kAmplitude / M_SQRT2; // RMS of the left channel through Gain
constexpr qsizetype kWindowFrames = 240;                  // 5 ms at 48 kHz
constexpr int kChannels = 2;
constexpr int kRoundLimitMs = 15000; // a round without recovery by then counts as failed
constexpr qsizetype kSteadyWindows = 200;    // 1 s, every window of it at Gain's level
constexpr double kGainToleranceDb = 1.0;
constexpr qsizetype kFailureWindows = 40;    // a run of 200 ms or more of low windows is the failure's

QString testPlugin(const char *name)
{
    return TestPaths::binFile(QStringLiteral("vst-plugins/%1.dll").arg(QLatin1String(name)));
}


// RMS of the left channel of every whole 5 ms window.
QList<double> windowLevels(const QByteArray &pcm)
{
    return AudioWindows::levels(pcm, kChannels, 0, kWindowFrames);
}

bool isLow(double level)
{
    return level < kGainLevel / 2;
}

// Whether every window of [from, to), a second at least, is at Gain's level.
bool steady(const QList<double> &levels, qsizetype from, qsizetype to)
{
    if (from < 0 || to > levels.size() || to - from < kSteadyWindows)
        return false;
    return AudioWindows::checkLevel(levels.mid(from, to - from), kGainLevel, kGainToleranceDb).allWithin();
}

// The longest run of low windows: its first window and its length.
std::pair<qsizetype, qsizetype> longestLowRun(const QList<double> &levels)
{
    std::pair<qsizetype, qsizetype> longest{-1, 0};
    qsizetype start = -1;
    for (qsizetype i = 0; i <= levels.size(); ++i) {
        const bool low = i < levels.size() && isLow(levels.at(i));
        if (low && start < 0)
            start = i;
        if (!low && start >= 0) {
            if (i - start > longest.second)
                longest = {start, i - start};
            start = -1;
        }
    }
    return longest;
}

struct Round
{
    bool recovered = false;
    double gapMs = -1; // the longest run of low windows
    double gapStartMs = -1; // where it lies in the recording, which starts at the failure
    qsizetype offOutsideGap = 0; // windows off Gain's level before or after the gap
    QStringList steps; // "<event> <ms>"
};

class Bench
{
public:
    bool setUp()
    {
        if (!m_state.isValid())
            return false;
        m_server = std::make_unique<PrivateAudioServer>(TestPaths::sourceFile("stand-ins/audio"), m_state.filePath("pulse"));
        if (!m_server->start())
            return false;

        const QString presets = AppDataFolder::path() + QStringLiteral("/vst/In_1");
        QDir().mkpath(presets);
        QFile file(presets + QStringLiteral("/presets.json"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral(R"({"presets": {"%1": [0.5, 0]}})").arg(m_gain).toUtf8());
        file.close();

        ConfigManager *store = ConfigManager::instance();
        if (!store->loadConfig(QStringLiteral("N6")))
            return false;
        store->setChannel(QStringLiteral("In 1"), AudioChannelInfo());
        store->setVst(m_gain, record(m_gain));
        store->setVst(m_faulting, record(m_faulting));

        m_manager = std::make_unique<VstManage>();
        m_manager->startUp();
        if (!waitFor([&] { return m_manager->vstList().size() == 2; }, 10000))
            return false;
        if (!waitFor([&] { return m_manager->hostForChannel(QStringLiteral("In 1"))->isHostReady(); }, 20000))
            return false;

        m_format.setSampleRate(48000);
        m_format.setChannelCount(kChannels);
        m_format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice feed = findDescription(QMediaDevices::audioOutputs(), QStringLiteral("Feed a"));
        const QAudioDevice probe = findDescription(QMediaDevices::audioInputs(), QStringLiteral("Tap fx34"));
        if (feed.isNull() || probe.isNull())
            return false;
        m_tone = std::make_unique<SineSource>(m_format, QList<double>{kAmplitude, kAmplitude});
        m_player = std::make_unique<QAudioSink>(feed, m_format);
        m_player->start(m_tone.get());
        m_probe = std::make_unique<QAudioSource>(probe, m_format);
        m_probed = m_probe->start();
        if (!m_probed)
            return false;
        QObject::connect(m_probed, &QIODevice::readyRead, [this] { m_captured += m_probed->readAll(); });

        m_model = std::make_unique<VstListModel>();
        m_model->connectVstManage(m_manager.get());
        m_model->setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        if (!m_model->setData(m_model->index(rowOf(*m_model, m_gain)), 1, VstListModel::vstState))
            return false;
        return waitForGainLevel(30000);
    }

    void tearDown()
    {
        m_model.reset();
        if (m_probe)
            m_probe->stop();
        if (m_player)
            m_player->stop();
        m_manager.reset();
    }

    Round run(const QString &failure)
    {
        Round round;
        if (!waitForGainLevel(30000))
            return round;
        VstHostProxy *host = m_model->boundProxy();
        QElapsedTimer clock;
        QList<QMetaObject::Connection> watches;
        const auto step = [&](const QString &name) { round.steps.append(QStringLiteral("%1 %2").arg(name).arg(clock.elapsed())); };
        watches << QObject::connect(host, &VstHostProxy::processStateChanged, [&](bool running) {
            step(running ? QStringLiteral("started") : QStringLiteral("ended"));
        });
        watches << QObject::connect(host, &VstHostProxy::connectionStateChanged, [&](bool connected) {
            if (connected)
                step(QStringLiteral("connected"));
        });
        watches << QObject::connect(host, &VstHostProxy::hostRestarted, [&] { step(QStringLiteral("restored")); });
        // connected after the model's: by then its forced restart has stopped the host
        watches << QObject::connect(host, &VstHostProxy::pluginError, [&] { step(QStringLiteral("plugin-error")); });
        watches << QObject::connect(host, &VstHostProxy::hostCrashed, [&] { step(QStringLiteral("crash")); });
        watches << QObject::connect(host, &VstHostProxy::vstStateAck, [&](const QString &path, int state) {
            if (path == m_gain && state == 1)
                step(QStringLiteral("gain-loaded"));
        });

        m_captured.clear();
        clock.start();
        const qint64 pid = host->hostProcessId();
        if (failure == QLatin1String("faulting"))
            m_model->setData(m_model->index(rowOf(*m_model, m_faulting)), 1, VstListModel::vstState);
        else if (failure == QLatin1String("kill"))
            ::kill(pid_t(pid), SIGKILL);
        else
            ::syscall(SYS_tgkill, pid_t(pid), pid_t(pid), SIGSEGV);

        // until the last second, after the failure's gap, is at Gain's level, or the limit (windows
        // off level between the gap and that second are given with the round)
        round.recovered = waitFor(
            [&] {
                const QList<double> levels = windowLevels(m_captured);
                const auto [start, length] = longestLowRun(levels);
                const qsizetype lastSecond = levels.size() - kSteadyWindows;
                return length >= kFailureWindows && lastSecond >= start + length && steady(levels, lastSecond, levels.size());
            },
            kRoundLimitMs);
        for (const QMetaObject::Connection &watch : std::as_const(watches))
            QObject::disconnect(watch);

        const QList<double> levels = windowLevels(m_captured);
        const auto [start, length] = longestLowRun(levels);
        if (start >= 0) {
            round.gapMs = double(length) * 5.0;
            round.gapStartMs = double(start) * 5.0;
            round.offOutsideGap = AudioWindows::checkLevel(levels.mid(0, start), kGainLevel, kGainToleranceDb).outside
                + AudioWindows::checkLevel(levels.mid(start + length), kGainLevel, kGainToleranceDb).outside;
        }
        return round;
    }

private:
    template<typename Condition>
    static bool waitFor(Condition condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ::usleep(5000);
        }
        return true;
    }

    bool waitForGainLevel(int timeoutMs)
    {
        m_captured.clear();
        return waitFor(
            [&] {
                const QList<double> levels = windowLevels(m_captured);
                return steady(levels, levels.size() - kSteadyWindows, levels.size());
            },
            timeoutMs);
    }

    const QString m_gain = testPlugin("Gain");
    const QString m_faulting = testPlugin("Faulting");
    QTemporaryDir m_state;
    std::unique_ptr<PrivateAudioServer> m_server;
    std::unique_ptr<VstManage> m_manager;
    std::unique_ptr<VstListModel> m_model;
    QAudioFormat m_format;
    std::unique_ptr<SineSource> m_tone;
    std::unique_ptr<QAudioSink> m_player;
    std::unique_ptr<QAudioSource> m_probe;
    QIODevice *m_probed = nullptr;
    QByteArray m_captured;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const int rounds = arguments.isEmpty() ? 5 : std::max(1, arguments.first().toInt());
    QStringList failures = arguments.mid(1);
    if (failures.isEmpty())
        failures = {QStringLiteral("faulting"), QStringLiteral("kill"), QStringLiteral("segv")};

    Bench bench;
    if (!bench.setUp()) {
        std::fprintf(stderr, "set-up failed: no Gain level on Fx 3/4\n");
        return 1;
    }
    int failed = 0;
    for (const QString &failure : std::as_const(failures)) {
        QList<double> gaps;
        for (int i = 0; i < rounds; ++i) {
            const Round round = bench.run(failure);
            std::printf("%s round %d: %s, gap %.0f ms (%.0f to %.0f), %lld windows off level beside it; %s\n",
                        qPrintable(failure), i + 1, round.recovered ? "recovered" : "NOT RECOVERED", round.gapMs,
                        round.gapStartMs, round.gapStartMs + round.gapMs, qlonglong(round.offOutsideGap),
                        qPrintable(round.steps.join(QStringLiteral(", "))));
            std::fflush(stdout);
            if (round.recovered)
                gaps.append(round.gapMs);
            else
                ++failed;
        }
        std::sort(gaps.begin(), gaps.end());
        if (!gaps.isEmpty())
            std::printf("%s: gap min %.0f ms, median %.0f ms, max %.0f ms over %lld rounds\n", qPrintable(failure),
                        gaps.first(), gaps.at(gaps.size() / 2), gaps.last(), qlonglong(gaps.size()));
    }
    bench.tearDown();
    return failed == 0 ? 0 : 1;
}
