#pragma once

#include <QString>

class QLocalServer;
class QObject;
class QWindow;

// Only one main application runs per user session; a later start asks the running one to
// bring its window to the front and ends.
class SingleInstanceActivation
{
public:
    static constexpr char kKey[] = "KavroVelmorix2x2";
    static constexpr char kServerName[] = "KavroVelmorix2x2.ActivateServer";
    static constexpr char kRequest[] = "ACTIVATE_MAIN_WINDOW"; // sent raw, without terminator
    static constexpr int kConnectTimeoutMs = 300;
    static constexpr int kWriteTimeoutMs = 300;
    // How long a marker segment left by a dead owner may stay attached while it is cleared,
    // and the pause between tries.
    static constexpr int kStaleMarkerWaitMs = 2000;
    static constexpr int kStaleMarkerRetryMs = 10;
    // The activation server's limits: connections open at once (a new one closes the oldest),
    // a connection's whole life on the server (a request takes well under a second), and the
    // bytes one read takes.
    static constexpr int kMaxConnections = 16;
    static constexpr int kConnectionLifetimeMs = 5000;
    static constexpr qint64 kReadBufferBytes = 4096;

    // The activation server's full name: kServerName in the user's runtime folder, beside the
    // instance lock, so that each user of the machine has their own.
    static QString serverPath();

    // Decides the role of this process, right after the application object is made.
    // First instance: takes the instance lock and the one-byte marker segment for the rest of
    // the process, and returns the activation server (child of serverParent; a failed listen
    // is ignored). Later instance: sends the activation request and returns nullptr; the
    // caller then asks the application to quit and returns 0 from main.
    static QLocalServer *claimFirstInstance(QObject *serverParent);

    // The requesting side: true once the request was written, false when no server answered
    // in time.
    static bool activateRunningInstance();

    // The activation handler: every request that reaches the server brings the window to the
    // front. The window is the context of the connection. At most kMaxConnections stay open,
    // none longer than kConnectionLifetimeMs.
    static void connectActivationHandler(QLocalServer *server, QWindow *mainWindow);

    // Restores (also from maximised), raises and activates the window.
    static void bringMainWindowToFront(QWindow *window);
};
