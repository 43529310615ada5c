/*
 * Serves HTTP or HTTPS on the loopback interface and answers each target with a preset response,
 * which may be late, cut short, endless, missing or raw bytes. HostileHttpServer is the side a
 * test talks to; HostileHttpWorker does the socket work on a thread of its own. The worker asks
 * the owner for the response to each request and reports requests, body bytes and connections
 * back. Both threads use those maps and counters, so m_mutex guards them. start() or startTls()
 * has to succeed before base() holds a usable URL.
 */
#include "hostilehttpserver.h"
#include "testpaths.h"

#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

// Limits both an unfinished request head and the bytes kept while an answer is under way.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr qsizetype kFillerChunk = 1024 * 1024;
// endless bodies are written only while less than this waits in the socket: with the kernel's
// buffers behind it, enough to keep the client's side of the connection full, as a fast sender
// does. The server runs in the test's process, so what waits here (twice over TLS, plain and
// encrypted) counts as the client's memory: more would measure the server.
constexpr qint64 kMaxPendingBytes = 1024 * 1024;

// The size is in hex: 26 bytes are headed "1a". Empty input would give the zero chunk that ends a
// body, so callers must keep it out.
QByteArray asChunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

} // namespace

// Its sockets live on the server's thread, and the state of each connection is kept in properties
// of its socket: "head" for unread bytes, "answering" and "answered". They are used on that thread
// alone and need no lock.
class HostileHttpWorker : public QObject
{
public:
    explicit HostileHttpWorker(HostileHttpServer *owner) : m_owner(owner) {}

    // Returns the port, or 0 on failure. It has to run on the worker's thread, since the server
    // object it creates becomes a child of the worker.
    quint16 listen(const QString &certificatePath, const QString &keyPath)
    {
        if (!certificatePath.isEmpty()) {
            QFile certificate(certificatePath);
            QFile key(keyPath);
            if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
                return 0;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificateChain(QSslCertificate::fromData(certificate.readAll(), QSsl::Pem));
            tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
            // Clients are not asked for a certificate.
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            auto *server = new QSslServer(this);
            server->setSslConfiguration(tls);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        // Port 0 lets the system choose a free one, so servers can run side by side.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        // QSslServer queues a connection after its TLS handshake, so serve() gets a socket ready
        // for plain reads and writes. The loop empties the queue, as several may be waiting.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
        return m_server->serverPort();
    }

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        m_owner->connectionCountChanged(1);
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_owner->connectionCountChanged(-1);
            // Deleted later because this runs inside a signal of the same socket.
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { takeRequests(socket); });
    }

    // Answers the requests that have arrived whole, one at a time: a connection kept alive takes
    // the next once its answer is out.
    void takeRequests(QTcpSocket *socket)
    {
        // A head may arrive in pieces, so what an earlier call left over goes in front of the new
        // bytes.
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        // With two requests in one read, a kept-alive answer sent without delay clears "answering"
        // within answer(), and the loop goes on to the second. Otherwise the flag stays set and
        // the rest waits.
        while (socket->state() == QAbstractSocket::ConnectedState && !socket->property("answering").toBool()) {
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (head.size() > kMaxRequestHead)
                    socket->abort();
                break;
            }
            const QByteArray request = head.left(end);
            head.remove(0, end + 4);
            // Zero for the first request of a connection; from the second on the request counts as
            // reuse.
            const int answered = socket->property("answered").toInt();
            socket->setProperty("answered", answered + 1);
            socket->setProperty("answering", true);
            const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
            const QString target = QString::fromLatin1(requestLine.value(1));
            // Recorded before the answer, so a test that has the answer also finds its request in
            // the list.
            m_owner->noteRequest(target, request, answered > 0);
            answer(socket, m_owner->responseFor(target));
        }
        // the next request waits for the answer to this one; a client that floods is not heard
        socket->setProperty("head", head.size() > kMaxRequestHead ? QByteArray() : head);
    }

    // A kept-alive connection whose answer is out takes the next request.
    void answerOut(QTcpSocket *socket)
    {
        socket->setProperty("answering", false);
        // Queued, because takeRequests may still be running and has not stored its remaining bytes
        // yet. A direct call would read the old "head".
        QMetaObject::invokeMethod(socket, [this, socket] { takeRequests(socket); }, Qt::QueuedConnection);
    }

    void answer(QTcpSocket *socket, const std::optional<HostileHttpServer::Response> &chosen)
    {
        using Mode = HostileHttpServer::Mode;
        if (!chosen) {
            writeAll(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0);
            socket->disconnectFromHost();
            return;
        }
        // The response is copied here, so a later setResponse does not change an answer that is
        // waiting for its delay.
        const HostileHttpServer::Response response = *chosen;
        // The socket may be deleted before a delayed answer is due.
        QPointer<QTcpSocket> alive(socket);
        const auto send = [this, alive, response] {
            if (!alive)
                return;
            QTcpSocket *socket = alive;
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + response.contentType + "\r\n";
            const QByteArray close = response.keepAlive ? QByteArray() : QByteArray("Connection: close\r\n");
            const bool chunked = response.chunked;
            // The length is that of the whole body, even in modes that send just part of it.
            const QByteArray length = chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                              : "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            // Empty input passes through unframed, as an empty chunk would end the body early.
            const auto framed = [chunked](const QByteArray &bytes) {
                return chunked && !bytes.isEmpty() ? asChunk(bytes) : bytes;
            };
            switch (response.mode) {
            case Mode::Answer:
                head += length + close + "\r\n";
                // The byte count takes the body alone, without headers or chunk framing.
                writeAll(socket, head + framed(response.body) + (chunked ? "0\r\n\r\n" : ""), response.body.size());
                if (response.keepAlive)
                    answerOut(socket);
                else
                    socket->disconnectFromHost();
                break;
            // Promises the whole body and sends half: of 10 bytes, 5 go out. The connection stays
            // open with "answering" set, so the client waits and further requests on it are not
            // taken.
            case Mode::Stall: {
                const QByteArray half = response.body.left(response.body.size() / 2);
                head += length + close + "\r\n";
                writeAll(socket, head + framed(half), half.size());
                break;
            }
            case Mode::EndlessBody: {
                // Without chunking there is no length header either, so the client has to read
                // until the connection closes.
                head += (chunked ? QByteArray("Transfer-Encoding: chunked\r\n") : QByteArray()) + close + "\r\n";
                writeAll(socket, head + framed(response.body), response.body.size());
                const QByteArray filler = framed(QByteArray(kFillerChunk, 'a'));
                // Tops up the socket until 1 MiB waits in it. One filler from empty reaches that
                // limit, and the next goes out once sending has brought the amount below it.
                const auto more = [this, socket, filler] {
                    while (socket->state() == QAbstractSocket::ConnectedState && pending(socket) < kMaxPendingBytes)
                        writeAll(socket, filler, kFillerChunk);
                };
                connect(socket, &QTcpSocket::bytesWritten, socket, more);
                // pending() also counts encrypted bytes, so their leaving must wake the writer
                // too.
                if (auto *tls = qobject_cast<QSslSocket *>(socket))
                    connect(tls, &QSslSocket::encryptedBytesWritten, socket, more);
                more();
                break;
            }
            // The request is recorded, but nothing is sent and the connection stays open.
            case Mode::Silent:
                break;
            // The body is sent exactly as given, status line and headers included, and none of it
            // counts as body bytes.
            case Mode::Raw:
                writeAll(socket, response.body, 0);
                socket->disconnectFromHost();
                break;
            }
        };
        // Without a delay the answer is written before answer() returns.
        if (response.delayMs > 0 && response.mode != Mode::Silent)
            QTimer::singleShot(response.delayMs, Qt::PreciseTimer, socket, send);
        else
            send();
    }

    static qint64 pending(QTcpSocket *socket)
    {
        if (auto *tls = qobject_cast<QSslSocket *>(socket))
            return tls->bytesToWrite() + tls->encryptedBytesToWrite();
        return socket->bytesToWrite();
    }

    // Counts bytes when they are handed to the socket, so the total can run ahead of what the
    // client has received.
    void writeAll(QTcpSocket *socket, const QByteArray &bytes, qint64 bodyBytes)
    {
        socket->write(bytes);
        m_owner->addBodyBytes(bodyBytes);
    }

    HostileHttpServer *m_owner;
    QTcpServer *m_server = nullptr;
};

HostileHttpServer::HostileHttpServer() = default;

// The worker is deleted on its own thread, where its sockets belong, while the event loop still
// runs to do it. Then the loop is stopped and the thread joined. The blocking call would deadlock
// if made from the server's thread.
HostileHttpServer::~HostileHttpServer()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool HostileHttpServer::start(const QString &certificatePath, const QString &keyPath)
{
    m_thread = new QThread;
    m_worker = new HostileHttpWorker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    quint16 port = 0;
    // Blocks until listen() has returned, which is what makes capturing port and the paths by
    // reference valid.
    QMetaObject::invokeMethod(
        m_worker, [&] { port = m_worker->listen(certificatePath, keyPath); }, Qt::BlockingQueuedConnection);
    // The thread keeps running after a failure; the destructor ends it.
    if (port == 0)
        return false;
    m_base = QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(certificatePath.isEmpty() ? "http" : "https").arg(port));
    return true;
}

QList<HostileHttpServer::BodyForm> HostileHttpServer::bodyForms()
{
    return {{"close-delimited", false, false, false},
            {"chunked", false, true, false},
            {"chunked keep-alive", false, true, true},
            {"TLS", true, false, false},
            {"TLS chunked", true, true, false},
            {"TLS chunked keep-alive", true, true, true}};
}

bool HostileHttpServer::startTls()
{
    // Runs once in the process, and its result, failure included, holds for later calls. It adds
    // the test authority to the default TLS configuration, so a client has to take its
    // configuration from there afterwards to accept this server.
    static const bool trusted = [] {
        const QList<QSslCertificate> authority =
            QSslCertificate::fromPath(TestPaths::sourceFile(QStringLiteral("stand-ins/update-server/tls/test-ca.pem")), QSsl::Pem);
        if (authority.isEmpty())
            return false;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
        return true;
    }();
    return trusted
           && start(TestPaths::sourceFile(QStringLiteral("stand-ins/update-server/tls/server.pem")),
                    TestPaths::sourceFile(QStringLiteral("stand-ins/update-server/tls/server.key")));
}

QUrl HostileHttpServer::base() const
{
    return m_base;
}

void HostileHttpServer::setResponse(const QString &target, const Response &response)
{
    QMutexLocker locker(&m_mutex);
    // Replaces an earlier response for the same target and applies to requests answered from now
    // on.
    m_responses.insert(target, response);
}

std::optional<HostileHttpServer::Response> HostileHttpServer::responseFor(const QString &target) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_responses.constFind(target);
    if (found == m_responses.constEnd())
        return std::nullopt;
    // Returned as a copy, so the worker can use it after the lock is released.
    return *found;
}

QStringList HostileHttpServer::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

qint64 HostileHttpServer::bodyBytesSent() const
{
    QMutexLocker locker(&m_mutex);
    return m_bodyBytes;
}

int HostileHttpServer::openConnections() const
{
    QMutexLocker locker(&m_mutex);
    // Falls when a socket disconnects, which may be shortly after the client has its answer.
    return m_connections;
}

int HostileHttpServer::reusedConnectionRequests() const
{
    QMutexLocker locker(&m_mutex);
    return m_reusedRequests;
}

QList<QByteArray> HostileHttpServer::requestHeads() const
{
    QMutexLocker locker(&m_mutex);
    return m_requestHeads;
}

void HostileHttpServer::noteRequest(const QString &target, const QByteArray &head, bool reused)
{
    QMutexLocker locker(&m_mutex);
    // Target and head are added under one lock, so equal positions in the two lists belong to the
    // same request.
    m_requests.append(target);
    m_requestHeads.append(head);
    if (reused)
        ++m_reusedRequests;
}

void HostileHttpServer::addBodyBytes(qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    m_bodyBytes += bytes;
}

void HostileHttpServer::connectionCountChanged(int delta)
{
    QMutexLocker locker(&m_mutex);
    m_connections += delta;
}
