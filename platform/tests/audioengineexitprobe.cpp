// A program that lists the audio outputs through Qt Multimedia and exits; with "install" it
// calls AudioEngineExit::install() first. It watches libpulse's threaded main loops on its own:
// a context torn down from outside a running loop's thread without the loop's lock ends the
// process with exit code 3 ("unlocked teardown"), the race that can abort a program at its end.
#include "audioengineexit.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <algorithm>
#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

struct pa_threaded_mainloop;
struct pa_context;

namespace {

std::mutex g_mutex;
std::array<pa_threaded_mainloop *, 16> g_running{};
thread_local int t_lockDepth = 0;

void setRunning(pa_threaded_mainloop *loop, bool running)
{
    std::lock_guard lock(g_mutex);
    auto slot = std::find(g_running.begin(), g_running.end(), running ? nullptr : loop);
    if (slot != g_running.end())
        *slot = running ? loop : nullptr;
}

bool anyRunning()
{
    std::lock_guard lock(g_mutex);
    return std::any_of(g_running.begin(), g_running.end(), [](auto *loop) { return loop != nullptr; });
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int pa_threaded_mainloop_start(pa_threaded_mainloop *loop)
{
    static const auto start = next<int (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_start");
    const int result = start(loop);
    if (result >= 0)
        setRunning(loop, true);
    return result;
}

__attribute__((visibility("default"))) void pa_threaded_mainloop_stop(pa_threaded_mainloop *loop)
{
    static const auto stop = next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_stop");
    stop(loop);
    setRunning(loop, false);
}

__attribute__((visibility("default"))) void pa_threaded_mainloop_lock(pa_threaded_mainloop *loop)
{
    static const auto lock = next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_lock");
    lock(loop);
    ++t_lockDepth;
}

__attribute__((visibility("default"))) void pa_threaded_mainloop_unlock(pa_threaded_mainloop *loop)
{
    static const auto unlock = next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_unlock");
    --t_lockDepth;
    unlock(loop);
}

__attribute__((visibility("default"))) void pa_context_disconnect(pa_context *context)
{
    static const auto disconnect = next<void (*)(pa_context *)>("pa_context_disconnect");
    if (anyRunning() && t_lockDepth <= 0) {
        std::fputs("unlocked teardown\n", stderr);
        _exit(3);
    }
    disconnect(context);
}

} // extern "C"

int main(int argc, char **argv)
{
    const bool install = argc > 1 && qstrcmp(argv[1], "install") == 0;
    if (install)
        AudioEngineExit::install();
    QCoreApplication app(argc, argv);
    const qsizetype outputs = QMediaDevices::audioOutputs().size();
    std::printf("outputs %lld loops %d\n", static_cast<long long>(outputs), AudioEngineExit::liveLoops());
    std::fflush(stdout);
    return 0;
}
