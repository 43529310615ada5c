// A measured run, not a test: one presence check of the model selector (the operator's
// presentDevicePids, one enumeration of all HID devices and a walk of the device table) through a
// daemon with five devices present (the N6's PC interface, RV200, LQ350, an AX310-like 3a9e:0102
// and the TZS300).
//   bash scripts/test-env.sh build/bin/bench_presencecheck [rounds]
#include "childprocess.h"
#include "devicetestsupport.h"
#include "devoperator.h"
#include "hidapi.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace DeviceTestSupport;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    const QString socket = tempPath(QStringLiteral("bench-presence.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(socket));
    qputenv("VELMORIX_HID_BACKEND", "simulated");
    ChildProcess daemon;
    if (!daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}))
        return 1;
    for (int i = 0; i < 500 && !QFile::exists(socket); ++i)
        QThread::msleep(10);
    for (const QStringList &ids : {QStringList{"0x3a9e", "0x0100"}, QStringList{"0x3a9e", "0x0101"},
                                   QStringList{"0x3a9e", "0x0102"}, QStringList{"0x31b2", "0x0011"}}) {
        if (runControl(socket, QStringList{"hid-plug"} + ids) != 0)
            return 2;
    }
    KavroFirmwareUpdata::DevOperator op;
    op.createDeviceManager();
    const qsizetype present = op.presentDevicePids().size();
    std::vector<double> us;
    us.reserve(rounds);
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        clock.start();
        op.presentDevicePids();
        us.push_back(clock.nsecsElapsed() / 1000.0);
    }
    std::sort(us.begin(), us.end());
    std::printf("%d table rows present, %d presence checks: median %.0f us, 95%% %.0f us, max %.0f us\n", int(present), rounds,
                us[us.size() / 2], us[us.size() * 95 / 100], us.back());
    daemon.stop();
    return 0;
}
