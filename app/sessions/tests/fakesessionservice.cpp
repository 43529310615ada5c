// A stand-in for the session service whose behaviour a test scripts, one line per start, in the
// file named by VELMORIX_FAKE_SERVICE_SCRIPT (the first line is consumed while more follow, so the
// last line answers every later start). Each line is one of:
//   serve [send <file>] [split] [hold] [drop <ms>]
//       listen on the server name, accept one client, log every message it receives as
//       "recv <type> <requestId>"; on connection write the file's bytes (in two writes 300 ms
//       apart with split), keep the connection open in a child process that outlives this one
//       (hold), or close the connection after <ms> (drop); end with 0 when the client goes
//   exit <code> [after <ms>]   end with that code, at once or after a while, without listening
//   silent                     never listen; run until ended
//   impostor                   never listen, but start another process that takes the server
//                              name first, accepts clients and logs "impostor recv <type>
//                              <requestId>" (it ends with this one); run until ended
//   taken                      start such a process that outlives this one (it ends with the
//                              parent of this one), then end with 1 as a service that cannot
//                              listen on its name
// What happens is appended to the file named by VELMORIX_FAKE_SERVICE_LOG ("start <pid>
// <server name> <log folder>", "holding", "recv ...", "client gone", "impostor <pid>").
#include "ipcframe.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

void logLine(const QString &line)
{
    QFile file(qEnvironmentVariable("VELMORIX_FAKE_SERVICE_LOG"));
    if (file.open(QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

QStringList takeScriptLine()
{
    QFile file(qEnvironmentVariable("VELMORIX_FAKE_SERVICE_SCRIPT"));
    if (!file.open(QIODevice::ReadWrite))
        return {QStringLiteral("serve")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {QStringLiteral("serve")};
    const QString line = lines.first();
    if (lines.size() > 1) {
        lines.removeFirst();
        file.resize(0);
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

constexpr char kImpostorArgument[] = "--impostor";

// Another process on the name: listens, logs what it receives, ends with its parent or with the
// process `watched` when that is not 0.
int runImpostor(QCoreApplication &app, const QString &serverName, pid_t watched)
{
    QLocalServer server;
    QLocalServer::removeServer(serverName);
    if (!server.listen(serverName))
        return 2;
    logLine(QStringLiteral("impostor %1").arg(QCoreApplication::applicationPid()));
    IpcFrameReader reader;
    QObject::connect(&server, &QLocalServer::newConnection, &app, [&] {
        while (QLocalSocket *client = server.nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::readyRead, &app, [&reader, client] {
                reader.feed(client->readAll(), [](const IpcEnvelope &envelope) {
                    logLine(QStringLiteral("impostor recv %1 %2").arg(envelope.type).arg(envelope.requestId));
                });
            });
        }
    });
    const pid_t parent = ::getppid();
    QTimer parentWatch;
    QObject::connect(&parentWatch, &QTimer::timeout, &app, [parent, watched] {
        if (watched > 0 ? ::kill(watched, 0) != 0 : ::getppid() != parent)
            QCoreApplication::exit(0);
    });
    parentWatch.start(100);
    // the parent waits for this line before it goes on
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 1;
    const QString serverName = arguments.at(1);
    if (arguments.value(3) == QLatin1String(kImpostorArgument))
        return runImpostor(app, serverName, pid_t(arguments.value(4).toLongLong()));
    logLine(QStringLiteral("start %1 %2 %3").arg(QCoreApplication::applicationPid()).arg(serverName, arguments.at(2)));

    const QStringList script = takeScriptLine();
    const QString mode = script.value(0);
    if (mode == QLatin1String("exit")) {
        QThread::msleep(script.value(3).toULong());
        return script.value(1).toInt();
    }
    if (mode == QLatin1String("silent"))
        return app.exec();
    if (mode == QLatin1String("taken")) {
        QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                {serverName, arguments.at(2), QLatin1String(kImpostorArgument),
                                 QString::number(::getppid())});
        for (int wait = 0; wait < 250; ++wait) {
            QLocalSocket probe;
            probe.connectToServer(serverName);
            if (probe.waitForConnected(20))
                return 1;
            QThread::msleep(20);
        }
        return 1;
    }
    if (mode == QLatin1String("impostor")) {
        QProcess impostor;
        impostor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        impostor.start(QCoreApplication::applicationFilePath(),
                       {serverName, arguments.at(2), QLatin1String(kImpostorArgument)});
        while (impostor.waitForReadyRead(5000) && !impostor.canReadLine()) {
        }
        return app.exec();
    }

    QLocalServer server;
    QLocalServer::removeServer(serverName);
    if (!server.listen(serverName))
        return 2;

    QByteArray toSend;
    if (const int at = script.indexOf(QStringLiteral("send")); at >= 0) {
        QFile file(script.value(at + 1));
        if (file.open(QIODevice::ReadOnly))
            toSend = file.readAll();
    }
    const bool split = script.contains(QStringLiteral("split"));
    const bool hold = script.contains(QStringLiteral("hold"));
    const int dropIndex = script.indexOf(QStringLiteral("drop"));
    const int dropMs = dropIndex >= 0 ? script.value(dropIndex + 1).toInt() : -1;

    IpcFrameReader reader;
    QObject::connect(&server, &QLocalServer::newConnection, &app, [&] {
        QLocalSocket *client = server.nextPendingConnection();
        server.close();
        QObject::connect(client, &QLocalSocket::readyRead, &app, [&reader, client] {
            reader.feed(client->readAll(), [](const IpcEnvelope &envelope) {
                logLine(QStringLiteral("recv %1 %2").arg(envelope.type).arg(envelope.requestId));
            });
        });
        QObject::connect(client, &QLocalSocket::disconnected, &app, [] {
            logLine(QStringLiteral("client gone"));
            QCoreApplication::exit(0);
        });
        if (hold) {
            if (::fork() == 0) {
                // the child only keeps the connection's descriptor open for a while
                ::sleep(4);
                ::_exit(0);
            }
            logLine(QStringLiteral("holding"));
        }
        if (split && toSend.size() > 1) {
            client->write(toSend.left(toSend.size() / 2));
            client->flush();
            QTimer::singleShot(300, client, [client, rest = toSend.mid(toSend.size() / 2)] {
                client->write(rest);
                client->flush();
            });
        } else if (!toSend.isEmpty()) {
            client->write(toSend);
            client->flush();
        }
        if (dropMs >= 0)
            QTimer::singleShot(dropMs, client, [client] { client->disconnectFromServer(); });
    });
    return app.exec();
}
