#include "singleinstanceactivation.h"

#include "singleinstancelock.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSharedMemory>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <utility>

namespace {

constexpr qsizetype kMarkerBytes = 1;

// Each user of the machine has a single instance of their own: the server lives beside the
// lock in the user's runtime folder, and the marker's key names that folder.
QString perUserName(const char *name)
{
    return SingleInstanceLock::defaultFolder() + QLatin1Char('/') + QLatin1String(name);
}

// Whoever creates it is the first instance. A segment can outlive a crashed owner here, so
// the lock decides; a marker left behind by a dead owner is cleared and made anew. The segment
// goes only once nothing is attached to it, and a killed owner's memory can be torn down a
// little after its lock was released (while another process reads its /proc entries): until
// then the clearing is tried again.
void createMarker()
{
    // Qt keeps a marker's key file in the shared temporary folder and has no lock for a key
    // given as a path: the key names the user's runtime folder instead.
    static QSharedMemory marker(perUserName(SingleInstanceActivation::kKey));
    const QDeadlineTimer deadline(SingleInstanceActivation::kStaleMarkerWaitMs);
    for (bool firstTry = true; !marker.create(kMarkerBytes); firstTry = false) {
        if (marker.error() != QSharedMemory::AlreadyExists || deadline.hasExpired()) {
            qWarning("[SingleInstanceActivation] Instance marker not created: %s",
                     qPrintable(marker.errorString()));
            return;
        }
        if (!firstTry)
            QThread::msleep(SingleInstanceActivation::kStaleMarkerRetryMs);
        if (marker.attach())
            marker.detach(); // the last process to detach removes the segment
    }
}

} // namespace

QString SingleInstanceActivation::serverPath()
{
    return perUserName(kServerName);
}

QLocalServer *SingleInstanceActivation::claimFirstInstance(QObject *serverParent)
{
    static SingleInstanceLock lock(QString::fromLatin1(kKey));
    switch (lock.tryLock()) {
    case SingleInstanceLock::State::HeldElsewhere:
        activateRunningInstance();
        return nullptr;
    case SingleInstanceLock::State::Unavailable:
        // Nothing tells whether another instance lives: only its answer does.
        if (activateRunningInstance())
            return nullptr;
        qWarning("[SingleInstanceActivation] Instance lock unavailable (%s) and no running instance "
                 "answered; starting as the first instance",
                 qPrintable(lock.errorString()));
        break;
    case SingleInstanceLock::State::Acquired:
        break;
    }

    createMarker();
    const QString serverName = serverPath();
    QLocalServer::removeServer(serverName);
    auto *server = new QLocalServer(serverParent);
    server->listen(serverName);
    return server;
}

bool SingleInstanceActivation::activateRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(serverPath(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kRequest, qsizetype(sizeof(kRequest) - 1));
    socket.flush();
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstanceActivation::connectActivationHandler(QLocalServer *server, QWindow *mainWindow)
{
    struct Connections
    {
        QList<QPointer<QLocalSocket>> open; // oldest first
        bool warned = false;                // once per flood, until all have closed
    };
    auto connections = std::make_shared<Connections>();
    QObject::connect(server, &QLocalServer::newConnection, mainWindow, [server, mainWindow, connections] {
        const QPointer<QWindow> window(mainWindow);
        while (server->hasPendingConnections()) {
            QLocalSocket *connection = server->nextPendingConnection();
            if (!connection)
                continue;
            QList<QPointer<QLocalSocket>> &open = connections->open;
            open.removeAll(QPointer<QLocalSocket>());
            if (open.size() >= kMaxConnections && !std::exchange(connections->warned, true))
                qWarning("[SingleInstanceActivation] More than %d activation connections: the oldest are closed",
                         kMaxConnections);
            while (open.size() >= kMaxConnections) {
                QLocalSocket *oldest = open.takeFirst();
                oldest->abort();
                oldest->deleteLater();
            }
            open.append(connection);
            connection->setReadBufferSize(kReadBufferBytes);
            const auto close = [connection, connections] {
                connections->open.removeAll(connection);
                if (connections->open.isEmpty())
                    connections->warned = false;
                connection->deleteLater();
            };
            QTimer::singleShot(kConnectionLifetimeMs, connection, [connection, close] {
                connection->abort();
                close();
            });
            // Each read is examined on its own; a request split across reads is not seen.
            QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, window] {
                if (connection->readAll().contains(kRequest))
                    bringMainWindowToFront(window);
            });
            QObject::connect(connection, &QLocalSocket::disconnected, connection, close);
            QObject::connect(connection, &QLocalSocket::errorOccurred, connection, close);
        }
    });
}

void SingleInstanceActivation::bringMainWindowToFront(QWindow *window)
{
    if (!window)
        return;
    // The restore command: out of minimised or maximised, back to the normal size.
    if (window->handle())
        window->showNormal();
    if (window->visibility() == QWindow::Minimized)
        window->showNormal();
    window->raise();
    window->requestActivate();
}
