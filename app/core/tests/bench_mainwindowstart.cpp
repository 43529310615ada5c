// Measures, under the X server of DISPLAY (run it with scripts/test-env.sh --xvfb), how long
// KavroVelmorix2x2 takes from its start to the first frame of its main window and to the N6's
// strips, against a simulated device daemon of its own and an audio server of its own (unless
// PULSE_SERVER names one); then the CPU of the program and its children while the work deferred
// past the first frame runs, while the meters move, while idle with the device plugged and
// silent, and while idle with the device unplugged; and the resident memory of the program and
// of it with its children. A peer program, when named, is started as often on the same display
// and audio server and measured the same way (first frame, idle CPU, resident memory).
//
//   bench_mainwindowstart [starts] [cpu seconds] [peer program]     (defaults 10 and 10)
#include "configmanager.h"
#include "mainprocessfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QMultiHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

using namespace MainProcess;

namespace {

// Points of the window at its first size, placed at the screen's top left (no window manager):
// the title bar, the menu bar and the middle; and the handle of "In 1"'s stream fader.
constexpr int kWindowPoints[][2] = {{20, 12}, {200, 40}, {600, 400}};
constexpr int kIn1StreamFader[2] = {71, 202};
constexpr unsigned long kMaskBox = 0x1F2028; // the no-device mask's box, above its text
constexpr int kMaskBoxPoint[2] = {625, 360};

unsigned long pixelAt(Display *display, int x, int y)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

bool windowDrawn(Display *display)
{
    return std::any_of(std::begin(kWindowPoints), std::end(kWindowPoints),
                       [display](const int *p) { return pixelAt(display, p[0], p[1]) != 0; });
}

bool stripsShown(Display *display)
{
    return pixelAt(display, kIn1StreamFader[0], kIn1StreamFader[1]) != 0
           && pixelAt(display, kMaskBoxPoint[0], kMaskBoxPoint[1]) != kMaskBox;
}

// The fields of /proc/<pid>/stat after the command's closing parenthesis: state ppid ...
// utime(14) stime(15) are [11] and [12]; empty when the process is gone.
QList<QByteArray> statFields(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// A process and every process below it; each /proc/<pid>/stat is read once.
std::vector<qint64> processTree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!entry.front().isDigit())
            continue;
        const QList<QByteArray> fields = statFields(entry);
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), entry.toLongLong());
    }
    std::vector<qint64> tree{root};
    for (size_t next = 0; next < tree.size(); ++next) {
        for (const qint64 child : children.values(tree[next]))
            tree.push_back(child);
    }
    return tree;
}

// CPU ticks (user + system) of a process and of every process below it.
long long treeTicks(qint64 root)
{
    long long ticks = 0;
    for (qint64 pid : processTree(root)) {
        const QList<QByteArray> fields = statFields(QString::number(pid));
        if (fields.size() >= 13)
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return ticks;
}

// Resident memory in kB of a process, and with every process below it.
long long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

long long treeResidentKb(qint64 root)
{
    long long kb = 0;
    for (qint64 pid : processTree(root))
        kb += residentKb(pid);
    return kb;
}

double cpuShare(qint64 pid, int seconds, const std::function<void()> &during)
{
    const long long before = treeTicks(pid);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000)
        during();
    const long long after = treeTicks(pid);
    return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / (double(timer.elapsed()) / 1000.0);
}

void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s min %6.0f ms  median %6.0f ms  max %6.0f ms  (%zu starts)\n", what, ms.front(),
                ms[ms.size() / 2], ms.back(), ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int cpuSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const QString peer = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (run under scripts/test-env.sh --xvfb)\n");
        return 1;
    }
    // an audio server of the bench's own, which the program's session service and a peer mixer
    // use; the device's environment is taken after it is set
    const QString audioState = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/bench-audio");
    const QString audioScripts = kSource + QStringLiteral("/stand-ins/audio/");
    const bool ownAudioServer = qEnvironmentVariableIsEmpty("PULSE_SERVER");
    if (ownAudioServer) {
        QProcess start;
        start.start(QStringLiteral("bash"), {audioScripts + QStringLiteral("start-audio-server.sh"), audioState});
        if (!start.waitForFinished(10000) || start.exitCode() != 0) {
            std::fprintf(stderr, "the audio server did not start\n");
            return 1;
        }
        qputenv("PULSE_SERVER", start.readAllStandardOutput().trimmed());
    }
    const auto stopAudioServer = qScopeGuard([&] {
        if (ownAudioServer)
            QProcess::execute(QStringLiteral("bash"), {audioScripts + QStringLiteral("stop-audio-server.sh"), audioState});
    });
    Fixture device;
    if (!device.startDevice()) {
        std::fprintf(stderr, "the simulated device did not start\n");
        return 1;
    }
    std::vector<double> firstFrame, strips;
    int result = 0;
    for (int run = 0; run < starts && result == 0; ++run) {
        QTest::qWait(500); // the previous window gone from the screen
        if (windowDrawn(display)) {
            std::fprintf(stderr, "the screen is not empty before start %d\n", run + 1);
            result = 1;
            break;
        }
        ChildProcess program;
        QElapsedTimer timer;
        timer.start();
        if (!program.start(MainProcess::program(), {}, device.env)) {
            result = 1;
            break;
        }
        while (!windowDrawn(display) && timer.elapsed() < kStartTimeoutMs)
            usleep(500);
        firstFrame.push_back(double(timer.nsecsElapsed()) / 1e6);
        while (!stripsShown(display) && timer.elapsed() < kStartTimeoutMs)
            usleep(500);
        strips.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (timer.elapsed() >= kStartTimeoutMs) {
            std::fprintf(stderr, "start %d: no window within %d ms\n", run + 1, kStartTimeoutMs);
            result = 1;
        }

        if (run == starts - 1 && result == 0) {
            // the start-up's work after the first frame: the session service, the plug-in hosts
            // and their scan, the update check; measured apart so that it is not taken for the
            // meters' cost
            const double settling = cpuShare(program.pid(), cpuSeconds, [] { QTest::qWait(100); });
            // meters moving: the device's levels swing between full and silence five times a second
            bool full = false;
            const double moving = cpuShare(program.pid(), cpuSeconds, [&] {
                device.control({QStringLiteral("level"), QStringLiteral("in"), QStringLiteral("1"),
                                QStringLiteral("0"), QString::fromLatin1(full ? "-6000" : "0")});
                full = !full;
                QTest::qWait(200);
            });
            device.control({QStringLiteral("level"), QStringLiteral("in"), QStringLiteral("1"), QStringLiteral("0"),
                            QStringLiteral("-6000")});
            QTest::qWait(3000); // the meters fallen back to silence
            const double idleDevice = cpuShare(program.pid(), cpuSeconds, [] { QTest::qWait(100); });
            const long long rss = residentKb(program.pid());
            const long long treeRss = treeResidentKb(program.pid());
            device.control({QStringLiteral("unplug")});
            QTest::qWait(3000); // the mask shown, the device's links closed
            const double idle = cpuShare(program.pid(), cpuSeconds, [] { QTest::qWait(100); });
            device.control({QStringLiteral("plug"), QStringLiteral("n6")});
            std::printf("CPU (program and its children, %% of one core, %d s each): the first %d s after the "
                        "strips %.1f %%, then meters moving %.1f %%, idle with the device %.1f %%, idle without "
                        "a device %.1f %%\n",
                        cpuSeconds, cpuSeconds, settling, moving, idleDevice, idle);
            std::printf("resident memory with the device: program %.1f MB, with its children %.1f MB\n",
                        double(rss) / 1024.0, double(treeRss) / 1024.0);
        }
        int exitCode = 0;
        Fixture::quit(program, &exitCode);
    }
    if (!firstFrame.empty()) {
        report("start to first frame", firstFrame);
        report("start to the N6's strips", strips);
    }

    std::vector<double> peerFrame;
    for (int run = 0; !peer.isEmpty() && run < starts && result == 0; ++run) {
        QTest::qWait(500);
        ChildProcess peerProgram;
        QElapsedTimer timer;
        timer.start();
        if (!peerProgram.start(peer, {}, device.env)) {
            std::fprintf(stderr, "the peer program %s did not start\n", qPrintable(peer));
            result = 1;
            break;
        }
        while (!windowDrawn(display) && timer.elapsed() < kStartTimeoutMs)
            usleep(500);
        peerFrame.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (run == starts - 1) {
            QTest::qWait(3000);
            const double idle = cpuShare(peerProgram.pid(), cpuSeconds, [] { QTest::qWait(100); });
            std::printf("peer %s: idle CPU %.1f %% of one core, resident memory %.1f MB\n", qPrintable(peer), idle,
                        double(residentKb(peerProgram.pid())) / 1024.0);
        }
        peerProgram.stop();
    }
    if (!peerFrame.empty())
        report("peer: start to first frame", peerFrame);
    device.stopDevice();
    QDir(ConfigManager::dataFolder()).removeRecursively();
    XCloseDisplay(display);
    return result;
}
