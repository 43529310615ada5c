// A measured run, not a test: the RV200 window's GUI-thread CPU while the simulated RV200 sends
// level reports at 50 per second (bin/bench_rv200window [seconds], default 20).
#include "common_funtion.h"
#include "devicestate.h"
#include "devoperator.h"
#include "micwindowfixture.h"
#include "rv200state.h"
#include "window_rv200.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <ctime>

using namespace KavroFirmwareUpdata;
using namespace MicTestSupport;

namespace {

// Seconds as a double, so that two readings of the same CPU clock can be subtracted.
double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    DevOperator::paramReadPauseMs = 1;
    common_funtion().save_language(0);
    MicDaemon daemon;
    if (!daemon.start() || !daemon.plug(kRv200)) {
        std::fprintf(stderr, "no daemon\n");
        return 1;
    }
    // The inner scope destroys the selector and the translator before the daemon stops. A failed
    // connection sets the result and still passes through the same cleanup.
    int result = 0;
    {
        SelectorOperator selector;
        QTranslator translator;
        installStoredLanguage(translator);
        auto *window = new window_rv200;
        window->show();
        window->initDevice();
        window->initUI();
        // Waits up to 20 seconds with the event loop running, and takes the enabled basic button
        // as the sign of a connection.
        if (!QTest::qWaitFor([window] { return window->basic_button->isEnabled(); }, 20000)) {
            std::fprintf(stderr, "the window did not connect\n");
            result = 1;
        } else {
            QSignalSpy reports(selector.op.get(), &DevOperator::rv200_sysreceive_datasignal);
            daemon.control({"model-level", interfaceName(kRv200), "20"});
            QTest::qWait(1000); // the rate settles
            // Drops the reports counted while the rate settled, so the count covers the measured
            // span alone.
            reports.clear();
            const double guiStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            // Processes events while it waits; a plain sleep would leave the GUI thread with no
            // reports to handle.
            QTest::qWait(seconds * 1000);
            // Both clocks are read before the reports are switched off and the results printed,
            // which keeps that work out of the figures.
            const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - guiStart;
            const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
            daemon.control({"model-level", interfaceName(kRv200), "off"});
            std::printf("level reports handled: %lld in %d s (%.1f per second)\n", qlonglong(reports.size()), seconds,
                        reports.size() / double(seconds));
            std::printf("GUI thread CPU: %.3f s = %.2f %% of a core\n", gui, 100.0 * gui / seconds);
            // This clock adds up all threads, so the share can exceed 100 %; 0.5 s of CPU over 20
            // s is 2.5 %.
            std::printf("whole process CPU (GUI, pump, receive thread): %.3f s = %.2f %% of a core\n", process,
                        100.0 * process / seconds);
        }
        // The window has no parent to delete it, and it has to go while the selector still exists.
        delete window;
    }
    daemon.stop();
    return result;
}
