// A measured run, not a test: the flashing tool as a real process against the simulated device's
// daemon with the largest image the simulated device takes (its image format holds the image's
// length in 16 bits: 65 535 bytes; in records of 4 bytes that is 16 364 packets), and the cost of
// one status-file write, measured on a window in this process.
//   bash scripts/test-env.sh build/bin/bench_flashtoolrun [writes]

#include "appdatafolder.h"
#include "childprocess.h"
#include "devoperator.h"
#include "dfu_windows.h"
#include "firmwarefile.h"
#include "firmwareimage.h"
#include "testpaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace KavroFirmwareUpdata;

namespace {

QString statusFile()
{
    return AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
}

QByteArray statusText()
{
    QFile file(statusFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void silence(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int writes = argc > 1 ? atoi(argv[1]) : 20000;
    qInstallMessageHandler(silence);

    const QString tmp = qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath());
    const QString socket = QDir(tmp).filePath(QStringLiteral("bench.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(socket));
    qputenv("VELMORIX_HID_BACKEND", "simulated");
    QDir().mkpath(QFileInfo(statusFile()).path());
    ChildProcess daemon;
    daemon.setChannelMode(QProcess::MergedChannels);
    if (!daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}))
        return 1;
    for (int i = 0; i < 500 && !QFile::exists(socket); ++i)
        QThread::msleep(10);

    const int body = FirmwareImage::kMaxImageLength - FirmwareImage::kHeaderLength - FirmwareImage::kFirstRecordLength;
    const QByteArray image = FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {9, 9, 9}, body, 4);
    const qsizetype packets = FirmwareFile::packets(FirmwareFile::parse(image)).size();
    const QString path = QDir(tmp).filePath(QStringLiteral("largest.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return 1;
    file.close();

    // the whole run, timed from outside as the firmware widget sees it
    QFile::remove(statusFile());
    ChildProcess tool;
    // its debug output (a line per packet) goes nowhere: an unread pipe would stop it
    tool.setChannelMode(QProcess::SeparateChannels);
    tool.process().setStandardOutputFile(QProcess::nullDevice());
    tool.process().setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    if (!tool.start(TestPaths::binFile("KavroFirmwareUpdata"), {path, "--pid", "000e"}))
        return 1;
    qint64 firstLine = -1;
    QByteArray text;
    while (clock.elapsed() < 600000) {
        text = statusText();
        if (firstLine < 0 && text.contains('%'))
            firstLine = clock.elapsed();
        if (text.contains("success"))
            break;
        if (clock.elapsed() / 10000 != (clock.elapsed() + 5) / 10000)
            std::fprintf(stderr, "%lld s: %lld lines\n", qlonglong(clock.elapsed() / 1000), qlonglong(text.count('%')));
        QThread::msleep(5);
    }
    const qint64 total = clock.elapsed();
    const double cpu = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(tool.pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1.0;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        return (fields.value(12).toDouble() + fields.value(13).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }();
    tool.stop();
    const int lines = int(text.count("%\r\n"));
    // fixed waits of a long image's transfer after its first line: the pause after the header's
    // answer and the pause after packets 1 and 2
    const qint64 fixedMs = DevOperator::kHeaderAnsweredPauseMs + DevOperator::kFirstPacketsPauseMs;
    std::printf("image: %lld bytes, %lld packets, result \"%s\", %d progress lines\n", qlonglong(image.size()),
                qlonglong(packets), text.mid(text.lastIndexOf("success")).constData(), lines);
    std::printf("whole run: %lld ms (start to the first line %lld ms, of which the reset pause %d ms)\n",
                qlonglong(total), qlonglong(firstLine), DevOperator::kResetPauseMs);
    std::printf("transfer: %lld ms from the first line, %lld ms of it beyond the fixed pauses (%lld ms); "
                "%.1f us a packet\n",
                qlonglong(total - firstLine), qlonglong(total - firstLine - fixedMs), qlonglong(fixedMs),
                1000.0 * double(total - firstLine - fixedMs) / double(packets));
    std::printf("tool CPU over the run: %.2f s\n", cpu);

    // one status-file write, on a window of this process (its own short run first)
    const QString small = QDir(tmp).filePath(QStringLiteral("small.bin"));
    QFile smallFile(small);
    if (!smallFile.open(QIODevice::WriteOnly))
        return 1;
    smallFile.write(FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {1, 1, 1}));
    smallFile.close();
    QFile::remove(statusFile());
    DFU_windows window(small, 1, false, 0x000E);
    for (int i = 0; i < 6000 && !statusText().contains("success"); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QElapsedTimer writeClock;
    writeClock.start();
    for (int i = 0; i < writes; ++i)
        window.writeStatus(QString::number(i % 100) + QStringLiteral("%\n"));
    const qint64 writeNs = writeClock.nsecsElapsed();
    std::printf("status-file write: %.1f us each (%d writes, file of %lld bytes at the end)\n",
                double(writeNs) / 1000.0 / writes, writes, qlonglong(QFileInfo(statusFile()).size()));
    std::printf("status-file writes of the whole run: about %.0f ms\n",
                double(writeNs) / 1e6 / writes * lines);
    std::fflush(stdout);
    daemon.stop();
    window.endProcess();
}
