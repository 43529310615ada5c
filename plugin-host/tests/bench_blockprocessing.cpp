// One live block (480 stereo frames, Float in and out, channel style 2) through a chain of three
// Gains, as the capture callback runs it: the time per block, and the files read and written
// meanwhile (none: the crash stage does not change). Run by hand with a HOME of its own:
// bash scripts/test-env.sh build/bin/bench_blockprocessing [blocks]
#include "testpaths.h"
#include "vsthost.h"
#include "vstworkerisolated.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// read and write calls of this process so far (/proc/self/io: syscr, syscw)
QPair<qint64, qint64> ioCalls()
{
    QFile file(QStringLiteral("/proc/self/io"));
    qint64 reads = -1, writes = -1;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("syscr:"))
                reads = line.mid(6).trimmed().toLongLong();
            else if (line.startsWith("syscw:"))
                writes = line.mid(6).trimmed().toLongLong();
        }
    }
    return {reads, writes};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int frames = VstWorkerIsolated::kBlockFrames;

    VstWorkerIsolated worker;
    auto chain = std::make_shared<VstChainSnapshot>();
    chain->channelStyle = 2;
    for (int i = 0; i < 3; ++i) {
        const QString path = TestPaths::binFile("vst-plugins/Gain.dll#%1").arg(i);
        const qint64 handle = loadPlugin(TestPaths::binFile("vst-plugins/Gain.dll").toUtf8().constData());
        if (handle <= 0) {
            std::fprintf(stderr, "Gain did not load\n");
            return 1;
        }
        setParameter(handle, 0, 0.9f);
        chain->order.append(path);
        chain->indexByPath.insert(path, i);
        chain->handleByPath.insert(path, handle);
    }
    worker.publishSnapshot(chain);
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    worker.setFormatsForTest(format, format);

    std::vector<float> input(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(i % 200) / 200.0f - 0.5f;
    // the first block writes the crash stage and the once-per-process diagnostics
    worker.processOneBlock(input.data(), frames);
    worker.takePendingOutput();

    // what reading /proc/self/io itself costs, taken off below
    const auto probe = ioCalls();
    const auto probed = ioCalls();
    const qint64 probeReads = probed.first - probe.first;
    const qint64 probeWrites = probed.second - probe.second;
    const auto before = ioCalls();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < blocks; ++i) {
        worker.processOneBlock(input.data(), frames);
        worker.takePendingOutput(); // an output that takes everything
    }
    const double ns = double(timer.nsecsElapsed()) / blocks;
    const auto after = ioCalls();

    std::printf("%d blocks of %d stereo frames through 3 Gains (Float in and out)\n", blocks, frames);
    std::printf("processOneBlock: %.1f us per block (%.2f %% of the block's %d ms)\n", ns / 1000, ns / 1e5,
                frames * 1000 / 48000);
    std::printf("read calls: %lld, write calls: %lld\n", after.first - before.first - probeReads,
                after.second - before.second - probeWrites);
    return 0;
}
