// Runs the application's start-up up to the single-instance decision, as main does: log handler
// first, then the application object, then the role. A first instance shows a minimised window
// and stays; each time a request restores the window, it notes "activated", minimises it again
// and notes "minimised". What happens goes to the file named by VELMORIX_PROBE_EVENTS, one word a line.
// SIGTERM ends it normally, so its log is flushed and its marker released.

#include "logmessagehandler.h"
#include "singleinstanceactivation.h"

#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Long enough for the platform's own late report of the restore to arrive first.
constexpr int kMinimiseAgainMs = 100;

int g_termPipe[2] = {-1, -1};

void note(const char *event)
{
    QFile events(qEnvironmentVariable("VELMORIX_PROBE_EVENTS"));
    if (events.open(QIODevice::Append))
        events.write(QByteArray(event) + ' ' + QByteArray::number(qint64(::getpid())) + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    installLogMessageHandler();
    QGuiApplication app(argc, argv);
    qInfo("[probe] started %lld", qint64(::getpid()));

    QLocalServer *server = SingleInstanceActivation::claimFirstInstance(&app);
    if (!server) {
        note("later");
        app.quit();
        return 0;
    }

    QWindow window;
    window.showMinimized();
    SingleInstanceActivation::connectActivationHandler(server, &window);
    // The platform reports a state change again later; count each way out of minimised once.
    bool minimised = true;
    QObject::connect(&window, &QWindow::windowStateChanged, &window, [&window, &minimised](Qt::WindowState state) {
        if (state == Qt::WindowMinimized) {
            if (!minimised)
                note("minimised"); // ready to show the next request
            minimised = true;
        } else if (minimised) {
            minimised = false;
            note("activated");
            QTimer::singleShot(kMinimiseAgainMs, &window, &QWindow::showMinimized);
        }
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPipe) != 0)
        return 2;
    std::signal(SIGTERM, [](int) { [[maybe_unused]] auto n = ::write(g_termPipe[1], "t", 1); });
    QSocketNotifier terminate(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    note("first");
    return app.exec();
}
