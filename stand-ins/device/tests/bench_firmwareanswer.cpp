// Run by hand (a measured run, not a test): the time from a firmware packet's write to its
// answer at the reader, through a daemon of its own and Parlox's simulated back end.
//   bench_firmwareanswer [rounds]
// Each round: the reset frame, packet 0 (answered), packets 1 to 6, packet 7 (answered); the
// part keeps its mode. Prints the figures with the answer delay 0 and with the default delay.
#include "childprocess.h"
#include "firmwareimage.h"
#include "firmwarepart.h"
#include "firmwaretestsupport.h"
#include "hidapi.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace FirmwareTestSupport;

namespace {

bool control(const QString &socket, const QStringList &arguments)
{
    QProcess ctl;
    ctl.start(TestPaths::binFile("velmorix-device-ctl"), QStringList{"--socket", socket} + arguments);
    return ctl.waitForFinished(10000) && ctl.exitCode() == 0;
}

qint64 writeAndWait(hid_device *dev, const QByteArray &packet)
{
    QElapsedTimer timer;
    timer.start();
    hid_write(dev, reinterpret_cast<const unsigned char *>(packet.constData()), size_t(packet.size()));
    unsigned char buffer[64];
    if (hid_read_timeout(dev, buffer, sizeof buffer, 2000) <= 0)
        return -1;
    return timer.nsecsElapsed() / 1000;
}

void print(const char *what, QList<qint64> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros.value(qMin(micros.size() - 1, qsizetype(q * micros.size()))); };
    std::printf("%-34s n=%lld median %lld us, 95%% %lld us, max %lld us\n", what, qlonglong(micros.size()), at(0.5),
                at(0.95), micros.isEmpty() ? 0 : micros.last());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(socket));
    qputenv("VELMORIX_HID_BACKEND", "simulated");
    ChildProcess daemon;
    if (!daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}))
        return 1;
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
        QThread::msleep(20);
    if (!control(socket, {"fw-reenumerate", "off"}))
        return 1;

    const QList<QByteArray> packets = toolPackets(
        FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {1, 2, 3}));
    hid_device *dev = hid_open(0x3A9E, 0x000E, nullptr, 0);
    if (!dev)
        return 1;
    for (const int delay : {0, FirmwareScenario::kDefaultAnswerDelayMs}) {
        control(socket, {"fw-answer-delay", QString::number(delay)});
        QList<qint64> header, group;
        for (int round = 0; round < rounds; ++round) {
            const QByteArray reset = resetFrame();
            hid_write(dev, reinterpret_cast<const unsigned char *>(reset.constData()), 12);
            header << writeAndWait(dev, packets[0]);
            for (int i = 1; i < 7; ++i)
                hid_write(dev, reinterpret_cast<const unsigned char *>(packets[i].constData()), 65);
            group << writeAndWait(dev, packets[7]);
        }
        std::printf("answer delay %d ms:\n", delay);
        print("  packet 0 write to its answer", header);
        print("  packet 7 write to its answer", group);
    }
    hid_close(dev);
    daemon.stop();
    return 0;
}
