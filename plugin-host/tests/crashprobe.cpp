// Crashes in the ways a plug-in host can, for tests of the crash files, and writes
// "CrashVst.json" as hosts do. Usage: crashprobe <mode> <info file> [argument]
//   plugin-fault  Faulting's processing faults on a processing thread (path = argument)
//   host-fault    a null write in the main thread's own code after a plug-in call ended there,
//                 while another thread is inside a plug-in call
//   trap | divide | illegal | recursion   the fault of that kind on the main thread
//   no-plugin     a null write before any plug-in was named
//   deep          a null write 80 frames deep
//   guarded       Faulting's processing fails 10000 times inside the guard, then faults outside it
//   write-plugins <n>  two threads: n plug-in paths then "final"; stages alternating meanwhile
//   write-stages <n>   n stages, alternating
// The info file receives the crashing thread's id (and, for guarded, "<failures> <RSS growth kB>").
#include "appdatafolder.h"
#include "crashcapture.h"
#include "crashcontext.h"
#include "vsthost.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {

// the deliberate faults are left to the signal, not reported first by the undefined-behaviour checker
__attribute__((noinline, no_sanitize("undefined"))) void crashprobeFaultHere()
{
    volatile int *volatile pointer = nullptr;
    *pointer = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) void crashprobeDivide()
{
    volatile int zero = 0;
    volatile int seven = 7; // a constant 1 / x would be folded into a comparison
    volatile int result = seven / zero;
    (void)result;
}

__attribute__((noinline)) int crashprobeDescend(int depth)
{
    if (depth == 0) {
        crashprobeFaultHere();
        return 0;
    }
    const int below = crashprobeDescend(depth - 1);
    // used after the call: an optimising compiler cannot turn the recursion into a loop
    asm volatile("" : : "r"(below) : "memory");
    return below + 1;
}

__attribute__((noinline)) int crashprobeRecurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    return crashprobeRecurse(depth + 1) + pad[0];
}

} // extern "C"

namespace {

QString infoFile;

void writeInfo(const QByteArray &text)
{
    QFile file(infoFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(text + '\n');
}

void noteThread()
{
    writeInfo(QByteArray::number(::gettid()));
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Block
{
    VstHandle handle = 0;
    std::vector<float> input = std::vector<float>(960, 0.25f);
    std::vector<float> output = std::vector<float>(960);
    void operator()() { processAudio(handle, input.data(), output.data(), 480, 2); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    infoFile = QString::fromLocal8Bit(argv[2]);
    const QByteArray argument = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    CrashContext *context = CrashContext::instance();
    context->setLogDirectory(AppDataFolder::logFolder());
    context->install();

    if (mode == "plugin-fault") {
        std::thread worker([&] {
            CrashCapture::prepareThread();
            noteThread();
            Block block;
            const PluginCallScope call(QString::fromUtf8(argument));
            block.handle = loadPlugin(argument.constData());
            writeCrashStage("before_safeProcessAudio");
            block();
        });
        worker.join();
    } else if (mode == "trap") {
        noteThread();
        asm volatile("int3");
    } else if (mode == "divide") {
        noteThread();
        crashprobeDivide();
    } else if (mode == "illegal") {
        noteThread();
        asm volatile("ud2");
    } else if (mode == "recursion") {
        noteThread();
        return crashprobeRecurse(0);
    } else if (mode == "host-fault") {
        noteThread();
        { const PluginCallScope call(QStringLiteral("/plugins/Called.dll")); }
        std::promise<void> entered;
        std::thread([&entered] {
            const PluginCallScope call(QStringLiteral("/plugins/Busy.dll"));
            entered.set_value();
            for (;;)
                ::pause();
        }).detach();
        entered.get_future().wait();
        crashprobeFaultHere();
    } else if (mode == "no-plugin") {
        noteThread();
        crashprobeFaultHere();
    } else if (mode == "deep") {
        noteThread();
        const PluginCallScope call(QStringLiteral("/deep/Plugin.dll"));
        return crashprobeDescend(79);
    } else if (mode == "guarded") {
        noteThread();
        Block block;
        const PluginCallScope call(QString::fromUtf8(argument));
        block.handle = loadPlugin(argument.constData());
        int failures = 0;
        long before = 0;
        // measured after the first calls have settled (under AddressSanitizer after some hundred)
        constexpr int kSettlingCalls = 1000;
        for (int i = 0; i < kSettlingCalls + 10000; ++i) {
            if (i == kSettlingCalls)
                before = residentKb();
            if (CrashCapture::guarded(block) == CrashCapture::kAccessViolation && i >= kSettlingCalls)
                ++failures;
        }
        writeInfo(QByteArray::number(failures) + ' ' + QByteArray::number(residentKb() - before));
        block(); // outside the guard: a crash
    } else if (mode == "write-plugins") {
        const int count = argument.toInt();
        std::thread stages([count] {
            for (int i = 0; i < count; ++i)
                writeCrashStage(i % 2 ? "before_loadPlugin" : "before_safeProcessAudio");
        });
        for (int i = 0; i < count; ++i)
            writeCrashPlugin(QByteArray("/plugins/" + QByteArray::number(i) + ".dll").constData());
        stages.join();
        writeCrashPlugin("final");
        waitForCrashFileWrites();
        return 0;
    } else if (mode == "write-stages") {
        for (int i = 0, count = argument.toInt(); i < count; ++i)
            writeCrashStage(i % 2 ? "before_loadPlugin" : "before_safeProcessAudio");
        waitForCrashFileWrites();
        return 0;
    } else if (mode == "write-plugin") {
        writeCrashPlugin(argument.constData());
        waitForCrashFileWrites();
        return 0;
    } else if (mode == "load-fault") {
        // a loading thread faults while the processing thread has entered its own stage since
        std::promise<void> entered;
        std::promise<void> processed;
        std::thread loader([&] {
            CrashCapture::prepareThread();
            writeCrashStage("before_loadPlugin");
            entered.set_value();
            processed.get_future().wait();
            noteThread();
            crashprobeFaultHere();
        });
        entered.get_future().wait();
        writeCrashStage("before_safeProcessAudio");
        waitForCrashFileWrites();
        processed.set_value();
        loader.join();
    } else if (mode == "load-fault-amid-writes") {
        // a loading thread faults while the processing thread keeps changing its stage, so that
        // the file's writer is in the middle of a write when the crash comes
        std::atomic<bool> loading{false};
        std::thread processing([&] {
            for (int i = 0;; ++i) {
                writeCrashStage(i % 2 ? "before_processReplacing" : "before_safeProcessAudio");
                if (i == 20)
                    loading.store(true);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        processing.detach();
        while (!loading.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread loader([&] {
            CrashCapture::prepareThread();
            CrashCapture::setThreadStage("before_loadPlugin");
            noteThread();
            crashprobeFaultHere();
        });
        loader.join();
    }
    return 3; // nothing crashed
}
