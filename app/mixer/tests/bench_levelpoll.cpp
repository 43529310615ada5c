// Measures the CPU that the level poll costs: the controller with its worker polling an
// in-process simulated N6 every 70 ms, with a receiver per channel list that keeps the strips'
// levels as the channel models do. Prints the process's CPU time over the run (all threads:
// worker, GUI thread, simulated device) as a share of one core.
//
//   bench_levelpoll [seconds]     (default 20)
#include "audiochannelmanage.h"
#include "mixertestenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QThread>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace {

// Keeps one list's strips and their levels, as a channel model would.
class LevelReceiver : public QObject
{
    Q_OBJECT
public:
    int updates = 0;

public slots:
    void initChannelList(const QList<AudioChannelInfo> &list) { strips = list; }
    void onLevelUpdated(const QString &channelId, double leftLevel, double rightLevel)
    {
        ++updates;
        for (qsizetype row = 0; row < strips.size(); ++row) {
            AudioChannelInfo &strip = strips[row];
            if (strip.channelName != channelId)
                continue;
            if (strip.leftLevel != leftLevel || strip.rightLevel != rightLevel) {
                strip.leftLevel = leftLevel;
                strip.rightLevel = rightLevel;
                emit levelChanged(int(row));
            }
            return;
        }
    }

signals:
    void levelChanged(int row);

private:
    QList<AudioChannelInfo> strips;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The CPU clock of the thread that runs the worker.
clockid_t workerClock(AudioChannelManage &manage)
{
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    auto *probe = new QObject;
    probe->moveToThread(manage.findChild<QThread *>());
    QMetaObject::invokeMethod(
        probe,
        [&clock, probe] {
            pthread_getcpuclockid(pthread_self(), &clock);
            probe->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    return clock;
}

} // namespace

int main(int argc, char **argv)
{
    // everything the run writes stays in a folder of its own
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toLocal8Bit());
    qunsetenv("XDG_DATA_HOME"); // the data folder under that home
    qputenv("VELMORIX_TEST_TMP", folder.path().toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;

    if (!DriverTestEnv::setUp())
        return 1;
    auto device = DriverTestEnv::makeDevice(true);
    // moving meters on every input and output
    for (int id = 0; id < 22; ++id)
        MixerTestEnv::control(*device, {"level", "in", "2", QString::number(id), QString::number(-300 * (id + 1))});
    for (int id = 0; id < 4; ++id)
        MixerTestEnv::control(*device, {"level", "in", "1", QString::number(id), "-1500"});
    for (int id = 0; id < 4; ++id)
        MixerTestEnv::control(*device, {"level", "out", "6", QString::number(id), "-900"});

    AudioChannelManage manage;
    LevelReceiver hardware, virtuals, outputs;
    QObject::connect(&manage, &AudioChannelManage::hardwareChannelsUpdated, &hardware, &LevelReceiver::initChannelList);
    QObject::connect(&manage, &AudioChannelManage::virtualChannelsUpdated, &virtuals, &LevelReceiver::initChannelList);
    QObject::connect(&manage, &AudioChannelManage::outputChannelsUpdated, &outputs, &LevelReceiver::initChannelList);
    QObject::connect(&manage, &AudioChannelManage::hardwareLevelUpdated, &hardware, &LevelReceiver::onLevelUpdated);
    QObject::connect(&manage, &AudioChannelManage::fxLevelUpdated, &hardware, &LevelReceiver::onLevelUpdated);
    QObject::connect(&manage, &AudioChannelManage::virtualLevelUpdated, &virtuals, &LevelReceiver::onLevelUpdated);
    QObject::connect(&manage, &AudioChannelManage::outputLevelUpdated, &outputs, &LevelReceiver::onLevelUpdated);

    // settle: the lists, the routing and the first ASIO information
    QElapsedTimer wait;
    wait.start();
    while (manage.hardwareChannels().isEmpty() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    app.exec();

    const clockid_t worker = workerClock(manage);
    const int updatesBefore = hardware.updates + virtuals.updates + outputs.updates;
    const double cpuBefore = cpuSeconds();
    const double workerBefore = threadCpuSeconds(worker);
    const double guiBefore = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = double(clock.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const double workerCpu = threadCpuSeconds(worker) - workerBefore;
    const double guiCpu = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - guiBefore;
    const int updates = hardware.updates + virtuals.updates + outputs.updates - updatesBefore;
    const int strips = int(manage.hardwareChannels().size() + manage.virtualChannels().size()
                           + manage.outputChannels().size() + manage.fxChannels().size());
    const double polls = strips > 0 ? double(updates) / strips : 0.0;

    manage.shutdown();
    std::printf("strips %d, level updates received %d (%.0f polls, one per %.1f ms)\n", strips, updates, polls,
                polls > 0 ? wall * 1000.0 / polls : 0.0);
    std::printf("process CPU %.1f ms over %.1f s wall = %.3f %% of one core; %.1f us per poll\n", cpu * 1000.0,
                wall, 100.0 * cpu / wall, polls > 0 ? cpu * 1e6 / polls : 0.0);
    std::printf("  worker thread (poll, driver, simulated device, emits) %.3f %%, GUI thread (relay, receivers) %.3f %%\n",
                100.0 * workerCpu / wall, 100.0 * guiCpu / wall);
    return 0;
}

#include "bench_levelpoll.moc"
