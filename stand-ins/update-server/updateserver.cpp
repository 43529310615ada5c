/*
 * Answers GET requests for version entries, images and an installer with either the right content
 * or a deliberately broken variant. start() settles which ports listen and which refuse. Accepted
 * sockets are wrapped in an HttpExchange, which gathers the request head and passes it to
 * UpdateServer::handle(). That logs the request, works out the correct answer, applies the
 * configured fault and writes back through the same exchange, which deletes itself after the
 * disconnect. Both classes share the request log: handle() adds requests, and the exchange's
 * disconnect handler adds aborted transfers.
 */
#include "updateserver.h"

#include "servedimages.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Tested only while the blank line that ends the head is still missing, so it bounds how much an
// unfinished request can pile up in m_head.
constexpr qsizetype kMaxRequestHead = 64 * 1024;
// A whole answer's connection that has not closed this long after the server's close is cut.
constexpr int kCloseGraceMs = 2000;
constexpr char kVersionPath[] = "/upinfo_test.aspx";
constexpr char kFilePath[] = "/dnfile_test.aspx";
constexpr char kInstallerPath[] = "/upgrade/KavroVelmorix2x2/KavroVelmorix2x2_Installer.exe";
// A redirect points at the same path under this prefix, served without faults.
constexpr char kMovedPrefix[] = "/moved";

// A fault may configure a status outside this list; it then gets the phrase "Status", so the
// status line keeps its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray htmlPage(int status)
{
    return "<!DOCTYPE html><html><head><title>" + QByteArray::number(status) + ' ' + reasonPhrase(status)
         + "</title></head><body><h1>" + reasonPhrase(status) + "</h1></body></html>\n";
}

// A socket bound to a loopback port and never listened on: connections to it are refused.
int boundRefusingSocket(quint16 port, quint16 *boundPort)
{
    // SOCK_CLOEXEC keeps the descriptor out of programs this process may exec, which would
    // otherwise hold the port after it is closed here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free port during bind, so getsockname has to follow to learn
    // the number. If either call fails, the descriptor is closed and the caller gets -1.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *boundPort = ntohs(address.sin_port);
    // The caller owns the descriptor and must keep it open for as long as the port should stay
    // reserved; UpdateServer closes it in its destructor.
    return fd;
}

} // namespace

// One connection: reads one request head, lets the server answer it, then closes.
class HttpExchange : public QObject
{
public:
    // Belongs to the server but normally ends earlier, through deleteLater() on disconnect or
    // error. The timers and signal handlers use the exchange as their context, so none of them
    // runs after it is gone.
    HttpExchange(UpdateServer *server, QTcpSocket *socket, QString scheme)
        : QObject(server), m_server(server), m_socket(socket), m_scheme(std::move(scheme))
    {
        // A pending socket starts as a child of its listener; moving it here makes it die with the
        // exchange.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { readHead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            // Logs only an answer that promised more than it was given and that this side had not
            // begun to close, as with "stall". A client that leaves before any answer is not
            // logged, since both counts are still 0.
            if (!m_closing && m_declared > m_sent)
                m_server->logAborted(m_request, m_sent, m_declared);
            // Cleared so that another disconnected signal before the deferred deletion cannot log
            // the same transfer twice.
            m_declared = 0;
            deleteLater();
        });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // When the peer ends its side but the socket is not yet unconnected, the exchange
            // stays alive, so the disconnected handler can still run and log the transfer.
            if (error != QAbstractSocket::RemoteHostClosedError || m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
            else if (m_closing)
                m_socket->abort(); // the answer is whole and the peer has ended: nothing is left to send
        });
        // Data that arrived before readyRead was connected would raise no signal here. The read
        // waits for the event loop, so no request is handled inside the constructor; m_headDone
        // keeps a second call from answering again.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { readHead(); });
    }

    // Head with Content-Length = declaredLength (the body's own size when negative), then the body.
    void send(int status, const QByteArray &contentType, const QByteArray &body,
              const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {}, qsizetype declaredLength = -1)
    {
        // Writes the answer but does not close. The caller either follows with closeWhenWritten()
        // or, as "stall" does, leaves the connection open on purpose.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        if (!contentType.isEmpty())
            head += "Content-Type: " + contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(declaredLength < 0 ? body.size() : declaredLength) + "\r\n";
        for (const auto &header : extraHeaders)
            head += header.first + ": " + header.second + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        m_socket->write(body);
        // Counts bytes handed to the socket, not bytes the peer has received. For a 1001-byte body
        // cut in half, m_sent is 500 and m_declared is 1001.
        m_sent = body.size();
        m_declared = declaredLength < 0 ? body.size() : declaredLength;
    }

    void sendComplete(int status, const QByteArray &contentType, const QByteArray &body,
                      const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {})
    {
        send(status, contentType, body, extraHeaders);
        closeWhenWritten();
    }

    // Closes the connection once everything written has left. (A reset would make the peer's
    // kernel drop what it has not read yet.)
    void closeWhenWritten()
    {
        // Runs from several signals and a timer, so it must tolerate repeated calls: it returns
        // while bytes are pending and, through m_closing, starts the close only once.
        auto finish = [this] {
            if (m_closing || bytesPending() > 0)
                return;
            // Set before disconnectFromHost(), which may emit disconnected at once; otherwise a
            // deliberately short answer would be logged as aborted by the client.
            m_closing = true;
            m_socket->disconnectFromHost();
            // "Connection: close" holds even when the close does not complete (a peer that
            // keeps its end, a TLS close that is not answered)
            QTimer::singleShot(kCloseGraceMs, this, [this] {
                if (m_socket->state() != QAbstractSocket::UnconnectedState)
                    m_socket->abort();
            });
        };
        connect(m_socket, &QTcpSocket::bytesWritten, this, finish);
        if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, this, finish);
        // Covers the case where everything was written before the signals were connected, or there
        // is nothing left to write, so that no further signal would trigger the close.
        QTimer::singleShot(0, this, finish);
    }

private:
    qint64 bytesPending() const
    {
        // TLS data passes through two buffers: plain bytes waiting for encryption, then encrypted
        // bytes waiting for the network. Counting only the first would report zero too early and
        // start the close with data still queued.
        if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
            return tls->bytesToWrite() + tls->encryptedBytesToWrite();
        return m_socket->bytesToWrite();
    }

    void readHead()
    {
        // One connection carries one request, so whatever arrives after the head is left unread.
        if (m_headDone)
            return;
        // A head may come in several pieces. They are collected until the blank line appears, and
        // an incomplete head simply waits for the next readyRead.
        m_head += m_socket->readAll();
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > kMaxRequestHead) {
                m_headDone = true;
                sendComplete(400, "text/html", htmlPage(400));
            }
            return;
        }
        m_headDone = true;
        const QList<QByteArray> lines = m_head.left(end).split('\n');
        // Exactly three parts are required. Two spaces in a row give an empty fourth part and so a
        // 400. Requests rejected here never reach handle() and are not logged.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            sendComplete(400, "text/html", htmlPage(400));
            return;
        }
        UpdateServer::Request request;
        request.scheme = m_scheme;
        request.method = requestLine[0];
        const QByteArray target = requestLine[1];
        // "/a?x=1?y" gives path "/a" and query "x=1?y": only the first question mark splits.
        // Neither part is percent-decoded here.
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(target.left(question < 0 ? target.size() : question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Kept because the disconnect handler may need it long after handle() has returned.
        m_request = request;
        m_server->handle(this, request);
    }

    UpdateServer *m_server;
    QTcpSocket *m_socket;
    QString m_scheme;
    QByteArray m_head;
    bool m_headDone = false;
    bool m_closing = false;
    UpdateServer::Request m_request;
    qint64 m_sent = 0;
    qint64 m_declared = 0;
};

UpdateServer::UpdateServer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

UpdateServer::~UpdateServer()
{
    // These are plain descriptors with no QObject owner, unlike the listeners, which are children
    // of this object. -1 marks a slot that was never bound.
    for (int fd : m_refusingSockets) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool UpdateServer::start(QString *error)
{
    QString configError;
    // This copy only decides which ports refuse. A configuration error stops the start here,
    // whereas handle() loads the file without asking for the error.
    const ServerConfig config = ServerConfig::load(m_options.configPath, &configError);
    if (!configError.isEmpty()) {
        *error = "configuration " + m_options.configPath + ": " + configError;
        return false;
    }
    if (!m_options.requestLogPath.isEmpty()) {
        m_requestLog.setFileName(m_options.requestLogPath);
        // Append keeps the entries of an earlier run that used the same path.
        if (!m_requestLog.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = "request log: " + m_requestLog.errorString();
            return false;
        }
    }

    // version and file service
    if (config.refuses("upinfo") || config.refuses("dnfile")) {
        // Both services share this port, so refusing either one refuses both.
        m_refusingSockets[0] = boundRefusingSocket(m_options.httpPort, &m_httpPort);
        if (m_refusingSockets[0] < 0) {
            *error = "cannot bind the HTTP port";
            return false;
        }
    } else {
        m_http = new QTcpServer(this);
        if (!m_http->listen(QHostAddress::LocalHost, m_options.httpPort)) {
            *error = "HTTP: " + m_http->errorString();
            return false;
        }
        m_httpPort = m_http->serverPort();
        connect(m_http, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Takes all waiting connections, since one signal may find more than one in the queue.
            while (QTcpSocket *socket = m_http->nextPendingConnection())
                new HttpExchange(this, socket, QStringLiteral("http"));
        });
    }

    // installer host
    if (config.refuses("installer")) {
        m_refusingSockets[1] = boundRefusingSocket(m_options.httpsPort, &m_httpsPort);
        if (m_refusingSockets[1] < 0) {
            *error = "cannot bind the HTTPS port";
            return false;
        }
        // Returns before the certificate and key are read, so a refusing installer host needs
        // neither.
        return true;
    }
    QFile certificateFile(m_options.certificatePath);
    QFile keyFile(m_options.privateKeyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = "cannot read the certificate or key";
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_https = new QSslServer(this);
    m_https->setSslConfiguration(tls);
    if (!m_https->listen(QHostAddress::LocalHost, m_options.httpsPort)) {
        *error = "HTTPS: " + m_https->errorString();
        return false;
    }
    m_httpsPort = m_https->serverPort();
    // QSslServer queues a socket once its handshake is done, so the exchange reads decrypted data
    // just as it does over HTTP.
    connect(m_https, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_https->nextPendingConnection())
            new HttpExchange(this, socket, QStringLiteral("https"));
    });
    return true;
}

QString UpdateServer::httpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString UpdateServer::httpsBase() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort);
}

void UpdateServer::logRequest(const Request &request)
{
    if (!m_requestLog.isOpen())
        return;
    QJsonObject headers;
    for (const auto &[name, value] : request.headers) {
        const QString key = QString::fromLatin1(name);
        // JSON keys are unique, so repeated headers are joined: "Accept: a" and "Accept: b" become
        // "a, b". Names that differ in case stay separate.
        const QString previous = headers.value(key).toString();
        headers.insert(key, previous.isEmpty() ? QString::fromLatin1(value) : previous + ", " + QString::fromLatin1(value));
    }
    const QJsonObject entry{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                            {"scheme", request.scheme},
                            {"method", QString::fromLatin1(request.method)},
                            {"path", request.path},
                            {"query", request.query},
                            {"headers", headers}};
    // Compact JSON holds no line breaks, so each entry is one line. The flush lets another process
    // read it right away.
    m_requestLog.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    m_requestLog.flush();
}

void UpdateServer::logAborted(const Request &request, qint64 sent, qint64 declared)
{
    if (!m_requestLog.isOpen())
        return;
    // The "event" key is what tells this entry from a request; request entries must not carry one
    // at the top level.
    const QJsonObject entry{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                            {"event", "aborted"},
                            {"scheme", request.scheme},
                            {"path", request.path},
                            {"query", request.query},
                            {"sent", sent},
                            {"length", declared}};
    m_requestLog.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    m_requestLog.flush();
}

// First finds the correct answer, then lets a fault alter it. A request that would end in 400 or
// 404 is answered before faults are looked up, so a fault on an unknown project has no effect.
void UpdateServer::handle(HttpExchange *exchange, const Request &request)
{
    // The configuration is read before the request is logged: a test that sees the request in the
    // log may change the configuration without changing this request's answer.
    const ServerConfig config = ServerConfig::load(m_options.configPath);
    logRequest(request);

    QString path = request.path;
    const bool moved = path.startsWith(QLatin1String(kMovedPrefix) + '/');
    // Cuts the prefix but keeps the slash: "/moved/dnfile_test.aspx" becomes "/dnfile_test.aspx".
    // "/movedx" does not match.
    if (moved)
        path = path.mid(qstrlen(kMovedPrefix));
    const QUrlQuery query(request.query);

    // what to answer, before faults
    QString endpoint;
    QString key;
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    if (request.method != "GET") {
        exchange->sendComplete(400, "text/html", htmlPage(400));
        return;
    }
    if (path == kVersionPath && request.scheme == "http") {
        endpoint = "upinfo";
        key = query.queryItemValue("proj_name");
        if (config.versions.contains(key))
            body = QJsonDocument(QJsonArray{config.versions.value(key)}).toJson(QJsonDocument::Compact);
        else
            status = 404;
    } else if (path == kFilePath && request.scheme == "http") {
        endpoint = "dnfile";
        key = query.queryItemValue("f_sn");
        contentType = "application/octet-stream";
        // A missing or non-numeric f_sn becomes 0.
        body = ServedImages::image(key.toInt(), config);
        if (body.isEmpty())
            status = 404;
    } else if (path == kInstallerPath) {
        // Unlike the other two endpoints this one accepts either scheme, which "redirect-to-http"
        // needs: its target is the installer path on the HTTP port. The key stays empty.
        endpoint = "installer";
        contentType = "application/octet-stream";
        // Opened anew for each request, so a replaced installer is served from the next request
        // on. An empty file still gives 200, while an empty image gives 404.
        QFile installer(m_options.installerPath);
        if (!m_options.installerPath.isEmpty() && installer.open(QIODevice::ReadOnly))
            body = installer.readAll();
        else
            status = 404;
    } else {
        status = 404;
    }
    if (status != 200) {
        exchange->sendComplete(status, "text/html", htmlPage(status));
        return;
    }

    // Without the exception for moved paths, a redirect fault would apply to its own target and
    // redirect without end.
    const ServerFault fault = moved ? ServerFault{} : config.faultFor(endpoint, key);
    const QString &mode = fault.mode;
    if (mode == "late") {
        // The lambda holds its own copies of the content type and body, because the locals are
        // gone when it fires. If the client leaves first, the exchange is deleted and the timer is
        // dropped with it.
        QTimer::singleShot(fault.delayMs, Qt::PreciseTimer, exchange, [exchange, contentType, body] {
            exchange->sendComplete(200, contentType, body);
        });
    } else if (mode == "never") {
        // keep the connection open, answer nothing
    } else if (mode == "status") {
        exchange->sendComplete(fault.status, "text/html", htmlPage(fault.status));
    } else if (mode == "html") {
        exchange->sendComplete(200, "text/html", htmlPage(200));
    } else if (mode == "empty-body") {
        exchange->sendComplete(200, contentType, QByteArray());
    } else if (mode == "close-mid-body") {
        // A 1001-byte body sends 500 bytes under a Content-Length of 1001, then closes, leaving
        // the client 501 bytes short.
        exchange->send(200, contentType, body.left(body.size() / 2), {}, body.size());
        exchange->closeWhenWritten();
    } else if (mode == "short-body") {
        // Here the whole body arrives, but 1024 further bytes are promised that never come before
        // the close.
        exchange->send(200, contentType, body, {}, body.size() + 1024);
        exchange->closeWhenWritten();
    } else if (mode == "stall") {
        // a delay only when asked: a client reports progress no sooner than some time after its start
        const qint64 delayMs = fault.hasDelay ? fault.delayMs : 0;
        // Sends the same half as "close-mid-body" but never closes, so the client has to give up.
        // Its disconnect then produces the "aborted" log entry.
        QTimer::singleShot(delayMs, Qt::PreciseTimer, exchange, [exchange, contentType, body] {
            exchange->send(200, contentType, body.left(body.size() / 2), {}, body.size());
        });
    } else if (mode == "object" && endpoint == "upinfo") {
        // Sends the bare object where the normal answer wraps it in an array.
        exchange->sendComplete(200, contentType, QJsonDocument(config.versions.value(key)).toJson(QJsonDocument::Compact));
    } else if (mode == "empty-array" && endpoint == "upinfo") {
        exchange->sendComplete(200, contentType, "[]");
    } else if (mode == "no-f_ver" && endpoint == "upinfo") {
        QJsonObject element = config.versions.value(key);
        element.remove("f_ver");
        exchange->sendComplete(200, contentType, QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact));
    } else if (mode == "corrupt-image" && endpoint == "dnfile") {
        exchange->sendComplete(200, contentType, ServedImages::corrupted(body));
    } else if (mode == "truncated-image" && endpoint == "dnfile") {
        // a complete transfer of a cut image: its last record runs past the end
        exchange->sendComplete(200, contentType, body.left(body.size() - 1));
    } else if (mode == "other-image" && endpoint == "dnfile") {
        // The number comes from the fault, so the client gets a well-formed answer for a file it
        // did not ask for.
        exchange->sendComplete(200, contentType, ServedImages::image(fault.fileNumber, config));
    } else if (mode == "redirect" || mode == "redirect-to-http") {
        // "redirect" keeps the scheme of the request; "redirect-to-http" sends even an HTTPS
        // request to the HTTP port.
        const QString base = (mode == "redirect" && request.scheme == "https") ? httpsBase() : httpBase();
        QString location = base + kMovedPrefix + path;
        if (!request.query.isEmpty())
            location += '?' + request.query;
        exchange->sendComplete(302, "text/html", htmlPage(302), {{"Location", location.toUtf8()}});
    } else {
        // Reached by unknown modes and by modes meant for another endpoint: the normal answer is
        // sent, with a warning. "refuse" stays quiet because it works only at start; set later, it
        // leaves the running service answering normally.
        if (!mode.isEmpty() && mode != "refuse")
            qWarning("velmorix-update-server: fault \"%s\" does not apply to %s", qPrintable(mode), qPrintable(endpoint));
        exchange->sendComplete(200, contentType, body);
    }
}
