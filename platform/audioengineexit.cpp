#include "audioengineexit.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

struct pa_threaded_mainloop;

namespace {

// far more than the process ever has: Qt's engine, GStreamer's sinks, our own audio system
constexpr std::size_t kMaxLoops = 64;

std::mutex g_loopsMutex;
std::array<pa_threaded_mainloop *, kMaxLoops> g_loops{};

template<typename Function>
Function libpulse(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void stopLiveLoops()
{
    using Stop = void (*)(pa_threaded_mainloop *);
    // the function the program itself would call
    static const Stop stop = reinterpret_cast<Stop>(dlsym(RTLD_DEFAULT, "pa_threaded_mainloop_stop"));
    std::array<pa_threaded_mainloop *, kMaxLoops> loops;
    {
        std::lock_guard lock(g_loopsMutex);
        loops = g_loops;
    }
    // stopping a loop that is not running does nothing; its owner's later stop does nothing either
    for (pa_threaded_mainloop *loop : loops)
        if (loop && stop)
            stop(loop);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) pa_threaded_mainloop *pa_threaded_mainloop_new(void)
{
    using New = pa_threaded_mainloop *(*)();
    static const New create = libpulse<New>("pa_threaded_mainloop_new");
    pa_threaded_mainloop *loop = create ? create() : nullptr;
    if (loop) {
        std::lock_guard lock(g_loopsMutex);
        auto free = std::find(g_loops.begin(), g_loops.end(), nullptr);
        if (free != g_loops.end())
            *free = loop;
    }
    return loop;
}

__attribute__((visibility("default"))) void pa_threaded_mainloop_free(pa_threaded_mainloop *loop)
{
    using Free = void (*)(pa_threaded_mainloop *);
    static const Free release = libpulse<Free>("pa_threaded_mainloop_free");
    {
        std::lock_guard lock(g_loopsMutex);
        std::replace(g_loops.begin(), g_loops.end(), loop, static_cast<pa_threaded_mainloop *>(nullptr));
    }
    if (release)
        release(loop);
}

} // extern "C"

namespace AudioEngineExit {

void install()
{
    // Exit handlers run in the reverse order of their registration, and Qt Multimedia registers
    // the teardown of an engine when it first makes it, which may be long after this call. The
    // stop is registered again when the application object goes, after every engine of its life
    // was made, so that it runs before all of their teardowns; the first registration serves a
    // program without an application object.
    static const bool installed = [] {
        qAddPostRoutine([] { std::atexit(stopLiveLoops); });
        return std::atexit(stopLiveLoops) == 0;
    }();
    (void)installed;
}

int liveLoops()
{
    std::lock_guard lock(g_loopsMutex);
    return int(std::count_if(g_loops.begin(), g_loops.end(), [](auto *loop) { return loop != nullptr; }));
}

} // namespace AudioEngineExit
