// A measured run, not a test: the CPU that the model selector's 30 ms presence poll costs while
// the selector is shown, with the device daemon and three model devices plugged (RV200, LQ350,
// TZS300): the selector's process and the daemon, each as a share of one core; then the presence
// check alone at the same cadence.
//   bash scripts/test-env.sh build/bin/bench_selectorpoll [seconds]
#include "childprocess.h"
#include "devicestate.h"
#include "devoperator.h"
#include "devicetestsupport.h"
#include "mainwindow.h"
#include "testpaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

using namespace DeviceTestSupport;

namespace {

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// user + system time of another process, from /proc/<pid>/stat
double processCpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // fields from the state on: utime and stime are the 12th and 13th
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 20;
    const QString socket = tempPath(QStringLiteral("bench-selector.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(socket));
    qputenv("VELMORIX_HID_BACKEND", "simulated");
    ChildProcess daemon;
    if (!daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket, "--unplugged"}))
        return 1;
    for (int i = 0; i < 500 && !QFile::exists(socket); ++i)
        QThread::msleep(10);
    for (const QStringList &ids : {QStringList{"0x3a9e", "0x0100"}, QStringList{"0x3a9e", "0x0101"},
                                   QStringList{"0x31b2", "0x0011"}}) {
        if (runControl(socket, QStringList{"hid-plug"} + ids) != 0)
            return 2;
    }

    int polls = 0;
    {
        KavroFirmwareUpdata::MainWindow window;
        window.show();
        QObject::connect(window.poll_timer, &QTimer::timeout, [&polls] { ++polls; });
        // settle: the first polls lay out the cards
        // exit rather than quit: quitting closes the windows, and this one deletes itself on close
        QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(0); });
        app.exec();
        polls = 0;

        const double ownBefore = ownCpuSeconds();
        const double daemonBefore = processCpuSeconds(daemon.pid());
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
        app.exec();
        const double elapsed = wall.nsecsElapsed() / 1e9;
        const double own = ownCpuSeconds() - ownBefore;
        const double daemonCpu = processCpuSeconds(daemon.pid()) - daemonBefore;
        std::printf("%d table rows present; %d polls in %.1f s (%.1f ms apart)\n", int(window.present_pids.size()),
                    polls, elapsed, polls ? elapsed * 1000 / polls : 0.0);
        std::printf("selector process: %.2f %% of a core (%.0f us per poll); daemon: %.2f %% of a core\n",
                    100 * own / elapsed, polls ? own * 1e6 / polls : 0.0, 100 * daemonCpu / elapsed);
    }

    // the presence check alone at the same cadence, without the window: what the poll costs
    // beyond it is the selector's own work
    {
        KavroFirmwareUpdata::DevOperator op;
        op.createDeviceManager();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&op] { op.presentDevicePids(); });
        poll.start(KavroFirmwareUpdata::MainWindow::kPollIntervalMs);
        const double ownBefore = ownCpuSeconds();
        const double daemonBefore = processCpuSeconds(daemon.pid());
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
        app.exec();
        const double elapsed = wall.nsecsElapsed() / 1e9;
        std::printf("presence check alone every %d ms: process %.2f %% of a core; daemon: %.2f %% of a core\n",
                    KavroFirmwareUpdata::MainWindow::kPollIntervalMs, 100 * (ownCpuSeconds() - ownBefore) / elapsed,
                    100 * (processCpuSeconds(daemon.pid()) - daemonBefore) / elapsed);
    }
    daemon.stop();
    return 0;
}
