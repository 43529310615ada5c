#pragma once

// What the test plug-ins share: adjustable parameters with defaults, and, as the last
// (read-only) parameter of every plug-in that has parameters, the number of blocks it has
// processed, so that tests can count calls. Each plug-in's source defines kDescriptor.

#include "vsthostplugin.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#define VSTHOST_TEST_PLUGIN_ENTRY                                                                  \
    extern "C" __attribute__((visibility("default"))) const VstHostPluginDescriptor *vsthostPluginEntry() \
    {                                                                                              \
        return &kDescriptor;                                                                       \
    }

namespace {

extern const VstHostPluginDescriptor kDescriptor;

struct TestPluginState
{
    TestPluginState()
        : values(new std::atomic<float>[kDescriptor.parameterCount > 0 ? kDescriptor.parameterCount : 1])
    {
        for (int i = 0; i < kDescriptor.parameterCount; ++i)
            values[i].store(kDescriptor.parameterDefaults[i]);
    }

    float value(int index) const { return values[index].load(std::memory_order_relaxed); }
    // Counts the block; returns how many came before it.
    std::uint64_t countBlock() { return blocks.fetch_add(1, std::memory_order_relaxed); }

    std::unique_ptr<std::atomic<float>[]> values;
    std::atomic<std::uint64_t> blocks{0};
};

TestPluginState *stateOf(void *instance)
{
    return static_cast<TestPluginState *>(instance);
}

void *createState()
{
    return new TestPluginState;
}

void destroyState(void *instance)
{
    delete stateOf(instance);
}

bool isBlockCounter(int index)
{
    return index == kDescriptor.parameterCount - 1;
}

float getStateParameter(void *instance, int index)
{
    if (isBlockCounter(index))
        return float(stateOf(instance)->blocks.load(std::memory_order_relaxed));
    return stateOf(instance)->value(index);
}

void setStateParameter(void *instance, int index, float value)
{
    if (!isBlockCounter(index))
        stateOf(instance)->values[index].store(value, std::memory_order_relaxed);
}

bool copyInput(void *instance, const float *input, float *output, int frames, int channels)
{
    stateOf(instance)->countBlock();
    for (int i = 0; i < frames * channels; ++i)
        output[i] = input[i];
    return true;
}

// A whole number from the environment, or the fallback when unset or not a number.
long environmentNumber(const char *name, long fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' ? value : fallback;
}

void sleepMs(long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A write through a null pointer that the compiler cannot see coming or turn into a trap (nor
// the undefined-behaviour checker report before it faults). The store itself is volatile: with
// only the pointer volatile, an optimising build drops the store as one to nothing.
[[maybe_unused]] __attribute__((no_sanitize("undefined"))) void writeThroughNull()
{
    volatile int *volatile pointer = nullptr;
    *pointer = 1;
}

} // namespace
