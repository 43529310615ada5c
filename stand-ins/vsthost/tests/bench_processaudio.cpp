// What processAudio adds to a plug-in's own work: Gain on 480 stereo frames, called through the
// library and straight through the plug-in's entry, while another thread loads and unloads
// other plug-ins. Run by hand: build/bin/bench_processaudio [blocks]
#include "dynamiclibrary.h"
#include "vsthostplugin.h"
#include "vsthosttestsupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

template<typename Call>
double nanosecondsPerBlock(int blocks, Call call)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < blocks; ++i)
        call();
    return double(timer.nsecsElapsed()) / blocks;
}

} // namespace

int main(int argc, char **argv)
{
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 200000;
    TestBlock block(2);

    DynamicLibrary library;
    if (!library.load(testPluginPath("Gain")))
        return 1;
    const auto entry = reinterpret_cast<VstHostPluginEntry>(library.resolve(VSTHOST_PLUGIN_ENTRY));
    const VstHostPluginDescriptor *descriptor = entry();
    void *direct = descriptor->create();
    const VstHandle handle = loadPlugin(testPluginPath8("Gain").constData());
    if (!direct || handle <= 0)
        return 1;

    std::atomic<bool> churn{true};
    std::atomic<long> loads{0};
    std::thread loader([&] {
        const QByteArray offset = testPluginPath8("Offset");
        const QByteArray noParams = testPluginPath8("NoParams");
        while (churn) {
            unloadPlugin(loadPlugin(offset.constData()));
            unloadPlugin(loadPlugin(noParams.constData()));
            loads += 2;
        }
    });

    // warm up both paths, then alternate rounds so that both see the same load
    double directNs = 0, libraryNs = 0;
    for (int round = 0; round < 6; ++round) {
        const double d = nanosecondsPerBlock(blocks / 6, [&] {
            descriptor->process(direct, block.input.data(), block.output.data(), TestBlock::kFrames, 2);
        });
        const double l = nanosecondsPerBlock(blocks / 6, [&] { block.process(handle); });
        if (round > 0) {
            directNs += d / 5;
            libraryNs += l / 5;
        }
    }
    churn = false;
    loader.join();

    std::printf("Gain, 480 stereo frames, %d blocks, %ld loads/unloads meanwhile\n", blocks, loads.load());
    std::printf("plug-in called directly: %.1f ns per block\n", directNs);
    std::printf("through processAudio:    %.1f ns per block (%.1f ns more)\n", libraryNs, libraryNs - directNs);
    descriptor->destroy(direct);
    unloadPlugin(handle);
    return 0;
}
