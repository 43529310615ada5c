// Loads one plug-in and processes blocks with it, for tests of plug-ins that bring their
// process down. Usage: vsthostprobe <plug-in> <blocks>. Exit 0 when all went well, 3 when the
// load failed, 4 when a block failed.
#include "vsthost.h"

#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const VstHandle handle = loadPlugin(argv[1]);
    if (handle <= 0)
        return 3;
    constexpr int kFrames = 480;
    constexpr int kChannels = 2;
    std::vector<float> input(kFrames * kChannels, 0.25f);
    std::vector<float> output(input.size());
    for (int block = 0, blocks = std::atoi(argv[2]); block < blocks; ++block) {
        if (!processAudio(handle, input.data(), output.data(), kFrames, kChannels))
            return 4;
    }
    unloadPlugin(handle);
    return 0;
}
