#pragma once

#include "testpaths.h"
#include "vsthost.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The folder of the test plug-ins and a plug-in's path in it.
inline QString testPluginPath(const QString &name)
{
    return TestPaths::binFile("vst-plugins/") + name + QStringLiteral(".dll");
}

inline QByteArray testPluginPath8(const QString &name)
{
    return testPluginPath(name).toUtf8();
}

// One block of 480 interleaved frames, every sample the same value.
struct TestBlock
{
    static constexpr int kFrames = 480;
    explicit TestBlock(int channels, float value = 0.25f)
        : channels(channels), input(size_t(kFrames * channels), value), output(input.size(), -9.0f)
    {
    }
    bool process(VstHandle handle) { return processAudio(handle, input.data(), output.data(), kFrames, channels); }
    bool outputIsAll(float value) const
    {
        for (float sample : output) {
            if (qAbs(sample - value) > 1e-6f)
                return false;
        }
        return true;
    }

    int channels;
    std::vector<float> input;
    std::vector<float> output;
};
