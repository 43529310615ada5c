// A measured run, not a test: the operator's CPU while idle with a device open (the pump's 1 ms
// cycle, the receive thread's 2 ms cycle) and during a transfer, and the transfer's rate against
// the simulated device's daemon.
//   bash scripts/test-env.sh build/bin/bench_firmwaretransfer [idle seconds]

#include "childprocess.h"
#include "devicestate.h"
#include "firmwareimage.h"
#include "firmwaretestsupport.h"
#include "operatorfixture.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <cstdio>
#include <ctime>

using namespace KavroFirmwareUpdata;

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void silence(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// runs the event loop (the device's plug notifications) for ms
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? atoi(argv[1]) : 5;
    qInstallMessageHandler(silence);

    const QString socket = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("bench.sock");
    qputenv("VELMORIX_DEVICE", QFile::encodeName(socket));
    qputenv("VELMORIX_HID_BACKEND", "simulated");
    ChildProcess daemon;
    daemon.setChannelMode(QProcess::MergedChannels);
    if (!daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}))
        return 1;
    for (int i = 0; i < 500 && !QFile::exists(socket); ++i)
        QThread::msleep(10);
    // from DFU mode, so that the numbers do not include a re-enumeration
    QProcess::execute(TestPaths::binFile("velmorix-device-ctl"), {"--socket", socket, "part", "pc", "dfu"});

    OperatorRun run;
    DevOperator &op = *run.op;
    if (!op.openDeviceWithPid(0x00FF)) {
        fprintf(stderr, "no device\n");
        return 1;
    }
    device_connected = true;
    is_modelconnect = true;
    QElapsedTimer wall;
    double cpu = 0;
    const auto idleShare = [&] {
        cpu = cpuSeconds();
        wall.restart();
        runEvents(idleSeconds * 1000);
        return (cpuSeconds() - cpu) / (wall.elapsed() / 1000.0);
    };
    wall.start();
    // idle with the device open: nothing running, the pump alone, the pump and the receive thread
    const double openCpu = idleShare();
    run.startPump();
    const double pumpCpu = idleShare();
    run.startReceiver();
    const double idleCpu = idleShare();

    // a transfer of the largest image
    const QByteArray image = FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {9, 9, 9},
                                                  60000, 64);
    const QList<QByteArray> packets = FirmwareTestSupport::toolPackets(image);
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
    QSignalSpy progress(&op, &DevOperator::rv200_progress_current_value);
    op.sent_count = 0;
    op.packet_list.assign(packets);
    cpu = cpuSeconds();
    wall.restart();
    qint64 groupsStartMs = -1;
    while (ends.isEmpty() && wall.elapsed() < 120000) {
        runEvents(10);
        if (groupsStartMs < 0 && !progress.isEmpty() && progress.last()[0].toInt() >= 3)
            groupsStartMs = wall.elapsed();
    }
    const double transferSeconds = wall.elapsed() / 1000.0;
    const double transferCpu = (cpuSeconds() - cpu) / transferSeconds;
    const double groupSeconds = (wall.elapsed() - groupsStartMs) / 1000.0;

    printf("idle with the device open, %d s each: no threads %.1f %%, the pump %.1f %%, the pump and the receive "
           "thread %.1f %% of one core\n", idleSeconds, openCpu * 100, pumpCpu * 100, idleCpu * 100);
    printf("transfer of %lld packets: %.2f s in all, result %d\n", qlonglong(packets.size()), transferSeconds,
           ends.isEmpty() ? 0 : ends[0][0].toInt());
    printf("  CPU during the transfer: %.1f %% of one core\n", transferCpu * 100);
    printf("  after the fixed waits (packets 3..%lld): %.2f s, %.0f packets/s\n", qlonglong(packets.size() - 1),
           groupSeconds, (packets.size() - 3) / groupSeconds);
    return 0;
}
