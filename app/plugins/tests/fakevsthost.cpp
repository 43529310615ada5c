// A stand-in for PluginHostProcess that a test scripts. Command line as the host's: server name,
// parent process id. Every start behaves as VELMORIX_FAKEHOST_MODE says (words separated by
// blanks, all optional):
//   nolisten        never listen; run until ended
//   noaccept        listen, but with a full backlog: connects never complete
//   noready         do not send Ready on a connection (a "ready" command sends it later)
//   noheartbeat     send no Heartbeat
//   exit <code>     end with that code at once, without listening
// A Shutdown frame ends it, as it ends the host.
// VELMORIX_FAKEHOST_HEARTBEAT_MS sets the heartbeat period (default 3000 ms, as the host's).
// Standard input takes commands, one a line, while the process runs:
//   send <type> [<payload base64>]   one frame to the client
//   raw <bytes base64> [<bytes base64> ...]   written one piece after the other, 50 ms apart
//   ready | heartbeat on | heartbeat off
//   exit <code>
//   crash <plug-in path base64> <report text base64>   writes a crash report and
//       "last_crash_plugin.txt" into the log folder as the host does, then ends by SIGSEGV
// What happens is appended to the file named by VELMORIX_FAKEHOST_RECORD, one line each:
//   start <pid> <server name> <parent pid> <ms> | connect <pid> | recv <pid> <ms> <type> <requestId> <payload base64>
//   | gone <pid>
#include "appdatafolder.h"
#include "ipcchannel.h"
#include "ipcframe.h"
#include "vsthostprotocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void record(const QString &line)
{
    QFile file(qEnvironmentVariable("VELMORIX_FAKEHOST_RECORD"));
    if (file.open(QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

class FakeHost : public QObject
{
public:
    explicit FakeHost(const QStringList &mode)
        : m_sendReady(!mode.contains(QStringLiteral("noready")))
        , m_heartbeats(!mode.contains(QStringLiteral("noheartbeat")))
    {
        m_heartbeat.setInterval(qEnvironmentVariableIntValue("VELMORIX_FAKEHOST_HEARTBEAT_MS") > 0
                                    ? qEnvironmentVariableIntValue("VELMORIX_FAKEHOST_HEARTBEAT_MS")
                                    : 3000);
        connect(&m_heartbeat, &QTimer::timeout, this, [this] {
            if (m_heartbeats)
                send(VstHostProtocol::Heartbeat);
        });
        connect(&m_server, &QLocalServer::newConnection, this, &FakeHost::accept);
    }

    bool listen(const QString &name) { return m_server.listen(name); }

    void command(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == QLatin1String("send")) {
            send(words.value(1).toUInt(), QByteArray::fromBase64(words.value(2).toLatin1()));
        } else if (verb == QLatin1String("raw")) {
            QList<QByteArray> pieces;
            for (int i = 1; i < words.size(); ++i)
                pieces.append(QByteArray::fromBase64(words.at(i).toLatin1()));
            writePieces(pieces);
        } else if (verb == QLatin1String("ready")) {
            send(VstHostProtocol::Ready);
        } else if (verb == QLatin1String("heartbeat")) {
            m_heartbeats = words.value(1) == QLatin1String("on");
        } else if (verb == QLatin1String("exit")) {
            ::_exit(words.value(1).toInt());
        } else if (verb == QLatin1String("crash")) {
            crash(QString::fromUtf8(QByteArray::fromBase64(words.value(1).toLatin1())),
                  QByteArray::fromBase64(words.value(2).toLatin1()));
        }
    }

private:
    void accept()
    {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            if (m_socket)
                m_socket->deleteLater();
            m_socket = socket;
            m_channel = new IpcChannel(socket, socket);
            const qint64 pid = QCoreApplication::applicationPid();
            record(QStringLiteral("connect %1").arg(pid));
            connect(m_channel, &IpcChannel::messageReceived, this, [pid](const IpcEnvelope &envelope) {
                record(QStringLiteral("recv %1 %2 %3 %4 %5")
                           .arg(pid)
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(envelope.type)
                           .arg(envelope.requestId)
                           .arg(QString::fromLatin1(envelope.payload.toBase64())));
                // as the host does: it quits, and its server goes with it
                if (envelope.type == VstHostProtocol::Shutdown)
                    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            });
            connect(socket, &QLocalSocket::disconnected, this, [pid] { record(QStringLiteral("gone %1").arg(pid)); });
            m_heartbeat.start();
            if (m_sendReady)
                send(VstHostProtocol::Ready);
        }
    }

    void send(quint32 type, const QByteArray &payload = QByteArray())
    {
        if (m_channel)
            m_channel->send(IpcEnvelope{type, ++m_requestId, payload});
    }

    void writePieces(QList<QByteArray> pieces)
    {
        if (pieces.isEmpty() || !m_socket)
            return;
        m_socket->write(pieces.takeFirst());
        m_socket->flush();
        QTimer::singleShot(50, this, [this, pieces] { writePieces(pieces); });
    }

    void crash(const QString &plugin, const QByteArray &report)
    {
        QDir().mkpath(AppDataFolder::logFolder());
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
        QFile log(AppDataFolder::logFolder() + QStringLiteral("/crash_%1.log").arg(stamp));
        if (log.open(QIODevice::WriteOnly))
            log.write(report);
        log.close();
        QFile last(AppDataFolder::logFolder() + QStringLiteral("/last_crash_plugin.txt"));
        if (last.open(QIODevice::WriteOnly))
            last.write(plugin.toUtf8() + "\r\n");
        last.close();
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }

    QLocalServer m_server;
    QPointer<QLocalSocket> m_socket;
    QPointer<IpcChannel> m_channel;
    QTimer m_heartbeat;
    quint64 m_requestId = 1000;
    bool m_sendReady;
    bool m_heartbeats;
};

// A listening socket whose backlog one connection of our own fills, never accepted: every
// further connect is refused for now, as from a server that never answers.
bool listenWithoutAnswering(const QString &name)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path, path.constData(), path.size());
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int filler = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(path.constData());
    return server >= 0 && filler >= 0 && ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
           && ::listen(server, 0) == 0
           && ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 1;
    record(QStringLiteral("start %1 %2 %3 %4")
               .arg(QCoreApplication::applicationPid())
               .arg(arguments.at(1), arguments.at(2))
               .arg(QDateTime::currentMSecsSinceEpoch()));

    const QStringList mode = qEnvironmentVariable("VELMORIX_FAKEHOST_MODE").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (const qsizetype at = mode.indexOf(QStringLiteral("exit")); at >= 0)
        return mode.value(at + 1).toInt();

    FakeHost host(mode);
    if (mode.contains(QStringLiteral("noaccept"))) {
        if (!listenWithoutAnswering(arguments.at(1)))
            return 2;
    } else if (!mode.contains(QStringLiteral("nolisten")) && !host.listen(arguments.at(1))) {
        return 2;
    }

    // Commands on standard input; its end (the proxy gone) ends the host as the parent watch would.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            host.command(line);
        }
    });
    return app.exec();
}
