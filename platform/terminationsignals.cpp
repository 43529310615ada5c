/*
 * Carries a signal out of its handler and into the Qt event loop: onTerminationSignal() writes to
 * end 1 of a socket pair, and a notifier on end 0 runs the caller's handler.
 */
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool watchTerminationSignals(std::initializer_list<int> signalNumbers, QObject *context,
                             std::function<void()> handler)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, handler = std::move(handler)] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        // Later signals still write their byte but no longer wake the notifier, even if the
        // handler runs an event loop of its own.
        notifier->setEnabled(false);
        handler();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, so that a signal always finds an open socket to write to.
    for (int number : signalNumbers)
        ::sigaction(number, &action, nullptr);
    return true;
}
