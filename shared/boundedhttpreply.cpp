/*
 * Carries out one HTTP GET over its own socket and presents it as a network reply. A queued start
 * opens the connection, the request head goes out once it is up, and arriving bytes pass through
 * the parser into m_body, from which the reader is served. Reading from the socket pauses while
 * too much waits in m_body and resumes when the reader has taken some. A followed redirect repeats
 * this with a new socket and parser. Whatever ends the transfer passes through finishWith, which
 * acts once. Slots may abort or delete the reply, hence the checks after signals.
 */
#include "boundedhttpreply.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>

namespace {

// The statuses that can carry a new target. 300 and 304 are not among them and are delivered as
// plain answers.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString text(const char *source)
{
    return QCoreApplication::translate("QNetworkReply", source);
}

} // namespace

BoundedHttpReply::BoundedHttpReply(const QNetworkRequest &request, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setOperation(QNetworkAccessManager::GetOperation);
    setUrl(request.url());
    // Unbuffered, so that QIODevice keeps no second copy and reads go straight to readData, where
    // the count of waiting bytes is kept.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_transferTimer.setSingleShot(true);
    m_transferTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_transferTimer, &QTimer::timeout, this, [this] { abort(); });
    QMetaObject::invokeMethod(this, &BoundedHttpReply::start, Qt::QueuedConnection);
}

BoundedHttpReply::~BoundedHttpReply()
{
    // The socket is a child and would otherwise be deleted by the base destructor, when its
    // signals could still reach members that are already gone.
    dropSocket();
}

QNetworkReply::NetworkError BoundedHttpReply::errorOfStatus(int status)
{
    switch (status) {
    case 400: return ProtocolInvalidOperationError;
    case 401: return AuthenticationRequiredError;
    case 403: return ContentAccessDenied;
    case 404: return ContentNotFoundError;
    case 405: return ContentOperationNotPermittedError;
    case 407: return ProxyAuthenticationRequiredError;
    case 409: return ContentConflictError;
    case 410: return ContentGoneError;
    case 418: return ProtocolInvalidOperationError;
    case 500: return InternalServerError;
    case 501: return OperationNotImplementedError;
    case 503: return ServiceUnavailableError;
    // Codes without an entry fall into their class: 422 gives UnknownContentError and 502 gives
    // UnknownServerError. Anything below 400 is no error, a redirect that is not followed
    // included.
    default:
        if (status >= 400 && status < 500)
            return UnknownContentError;
        if (status >= 500 && status < 600)
            return UnknownServerError;
        return NoError;
    }
}

QByteArray BoundedHttpReply::requestHead(const QNetworkRequest &request, const QUrl &url)
{
    // The request line takes path and query only. A URL without a path but with the query q=1
    // gives "?q=1" here, and the slash put in front makes it "/?q=1".
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal comes from host() without its brackets; they are needed to tell its colons
    // from the one before the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    // The port is named only when it differs from the scheme's own: https on 8443 gives
    // "host:8443", https on 443 just "host".
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        const QByteArray lower = name.toLower();
        // the framing and the connection's use are this client's; a line break would forge headers
        if (lower == "host" || lower == "connection" || lower == "accept-encoding" || lower == "content-length"
            || lower == "transfer-encoding" || name.contains('\r') || name.contains('\n') || value.contains('\r')
            || value.contains('\n'))
            continue;
        head += name + ": " + value + "\r\n";
    }
    // no content coding is decoded here; one connection per transfer
    head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    return head;
}

void BoundedHttpReply::start()
{
    // abort() may have ended the reply between its construction and this queued call.
    if (!m_done)
        connectTo(url());
}

// Opens the connection for the first target and for each redirect followed. It expects no socket
// to be held: a redirect drops the old one first.
void BoundedHttpReply::connectTo(const QUrl &target)
{
    // From here url() is the current hop. The request head, the resolving of a relative redirect
    // and the error texts rely on it.
    setUrl(target);
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        finishWith(ProtocolUnknownError, text("Protocol \"%1\" is unknown").arg(scheme));
        return;
    }
    if (target.host().isEmpty()) {
        finishWith(HostNotFoundError, text("Host %1 not found").arg(target.host()));
        return;
    }
    const bool secure = scheme == QLatin1String("https");
    QTcpSocket *socket = nullptr;
    if (secure) {
        auto *tls = new QSslSocket(this);
        // the default configuration, with the authorities added to it; any certificate error
        // ends the handshake
        tls->setSslConfiguration(QSslConfiguration::defaultConfiguration());
        // With TLS the request waits for the finished handshake, not just for the TCP connection.
        connect(tls, &QSslSocket::encrypted, this, &BoundedHttpReply::sendRequest);
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &BoundedHttpReply::sendRequest);
    }
    // before the connection exists: what this process holds of it is bounded from its first byte
    socket->setReadBufferSize(kReadBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, [this] { pull(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        restartTransferTimer();
        // The request counts as sent when the socket's write queue has drained, and the flag keeps
        // this to one signal per connection. The emit comes last because a slot may delete the
        // reply.
        if (m_socket && m_socket->bytesToWrite() == 0 && !m_requestSent) {
            m_requestSent = true;
            emit requestSent();
        }
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, &BoundedHttpReply::socketFailed);
    connect(socket, &QAbstractSocket::disconnected, this, &BoundedHttpReply::connectionEnded);
    // Stored before connecting, since the handlers connected above look at m_socket and return
    // without doing anything when it is null.
    m_socket = socket;
    m_requestSent = false;
    restartTransferTimer();
    const quint16 port = quint16(target.port(secure ? 443 : 80));
    if (secure)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(target.host(), port);
    else
        socket->connectToHost(target.host(), port);
}

void BoundedHttpReply::sendRequest()
{
    // url() is already this hop's target, so after a redirect the path and Host are the new ones
    // while the caller's other headers come from the original request.
    if (m_socket && !m_done)
        m_socket->write(requestHead(request(), url()));
}

qint64 BoundedHttpReply::bytesAvailable() const
{
    // Only the unread part of m_body counts; bytes still in the socket are left out because they
    // are not decoded yet.
    return m_body.size() - m_bodyRead + QNetworkReply::bytesAvailable();
}

qint64 BoundedHttpReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_body.size() - m_bodyRead);
    // With nothing to hand out, 0 means that more may come and -1 that the body is over.
    if (count <= 0)
        return m_done ? -1 : 0;
    std::memcpy(data, m_body.constData() + m_bodyRead, size_t(count));
    m_bodyRead += count;
    if (m_bodyRead == m_body.size()) {
        m_body.clear();
        // Read bytes are cut off only once 64 KiB of them have gathered, so small reads do not
        // move the rest each time. With 80000 bytes held and 65536 read, 14464 remain and counting
        // starts again at 0.
        m_bodyRead = 0;
    } else if (m_bodyRead >= kReadBufferBytes) {
        m_body.remove(0, m_bodyRead);
        m_bodyRead = 0;
    }
    // The reader has made room, so a paused pull may go on.
    pullLater();
    return count;
}

// The socket does not signal again for bytes it already holds, so without this call a transfer
// paused at the bound would stand still. The pull is queued because the reader may be inside a
// readyRead slot that pull itself called; m_pullQueued keeps several small reads down to one
// queued call.
void BoundedHttpReply::pullLater()
{
    if (m_pullQueued || m_done || !m_socket || m_socket->bytesAvailable() == 0)
        return;
    m_pullQueued = true;
    QMetaObject::invokeMethod(this, [this] { pull(); }, Qt::QueuedConnection);
}

// Reads the socket while what waits for the reader is under the bound; at the connection's end
// all that is left of it (no more than the socket's bounded buffer).
void BoundedHttpReply::pull(bool ended)
{
    m_pullQueued = false;
    // Slots called below may delete this reply or move it to another socket. self and the
    // remembered socket show both, and no member may be touched before they are checked.
    const QPointer<BoundedHttpReply> self(this);
    QTcpSocket *const socket = m_socket;
    while (self && !m_done && m_socket == socket && socket
           && (ended || m_body.size() - m_bodyRead < kReadBufferBytes)) {
        // The bound is checked before each piece, so m_body may pass it by what one piece of 16
        // KiB decodes to.
        char buffer[16 * 1024];
        const qint64 got = socket->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        restartTransferTimer();
        const qsizetype before = m_body.size();
        m_parser.feed(buffer, qsizetype(got), &m_body);
        // Handled before the body is announced, so that status and headers are set when the first
        // readyRead arrives. A piece may hold the head and the start of the body together.
        if (!m_headSeen && m_parser.headComplete()) {
            headArrived();
            if (!self || m_done || m_socket != socket)
                return; // ended, or gone on to a redirect's target
        }
        if (m_parser.state() == HttpResponseParser::State::Failed) {
            finishWith(ProtocolFailure, text("Error reading the answer: %1").arg(QString::fromLatin1(m_parser.failureText())));
            return;
        }
        if (m_body.size() > before) {
            emit readyRead();
            if (!self || m_done)
                return;
            emit downloadProgress(m_parser.bodyBytes(), m_parser.contentLength());
            if (!self || m_done)
                return;
        }
        // The parser knows the end of the body, so the transfer finishes without waiting for the
        // server to close.
        if (m_parser.state() == HttpResponseParser::State::Done) {
            finishBody();
            return;
        }
    }
    if (!self || m_done || !ended || m_socket != socket)
        return;
    // What the close means is up to the parser: it may complete the answer, cut it short
    // (ClosedEarly) or leave it malformed.
    m_parser.connectionClosed();
    if (m_parser.state() == HttpResponseParser::State::Done)
        finishBody();
    else if (m_parser.failure() == HttpResponseParser::Failure::ClosedEarly)
        finishWith(RemoteHostClosedError, text("Connection closed"));
    else
        finishWith(ProtocolFailure, text("Error reading the answer: %1").arg(QString::fromLatin1(m_parser.failureText())));
}

void BoundedHttpReply::connectionEnded()
{
    // A closing socket can still hold the answer's last bytes, so they are read regardless of the
    // bound before the outcome is decided. A close may be reported as an error and as a
    // disconnect; the first one that finishes the reply also disconnects the socket from it.
    pull(true);
}

void BoundedHttpReply::socketFailed()
{
    if (m_done || !m_socket)
        return;
    // Copied first, because finishWith lets go of the socket.
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString detail = m_socket->errorString();
    switch (error) {
    // Not a failure in itself: a server may mark the end of the body by closing. The names passed
    // to finishWith are the reply's errors, even where a socket error is spelled the same.
    case QAbstractSocket::RemoteHostClosedError:
        connectionEnded();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        finishWith(ConnectionRefusedError, text("Connection refused"));
        return;
    case QAbstractSocket::HostNotFoundError:
        finishWith(HostNotFoundError, text("Host %1 not found").arg(url().host()));
        return;
    case QAbstractSocket::SocketTimeoutError:
        finishWith(TimeoutError, text("Socket operation timed out"));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        finishWith(SslHandshakeFailedError, text("SSL handshake failed: %1").arg(detail));
        return;
    case QAbstractSocket::TemporaryError:
        finishWith(TemporaryNetworkFailureError, detail);
        return;
    default:
        finishWith(UnknownNetworkError, detail);
        return;
    }
}

// The redirect policy of the request decides; without one, a redirect is the answer.
void BoundedHttpReply::headArrived()
{
    m_headSeen = true;
    const int status = m_parser.statusCode();
    const QByteArray location = m_parser.header("Location");
    NetworkError refused = NoError;
    QString refusal;
    if (isRedirectStatus(status) && !location.isEmpty()) {
        const auto policy = QNetworkRequest::RedirectPolicy(
            request().attribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy).toInt());
        if (policy == QNetworkRequest::NoLessSafeRedirectPolicy || policy == QNetworkRequest::SameOriginRedirectPolicy) {
            const QUrl from = url();
            // A relative Location is resolved against the current hop, not against the first URL.
            const QUrl to = from.resolved(QUrl::fromEncoded(location));
            const QString scheme = to.scheme().toLower();
            // Five redirects are followed and the sixth is refused, as the count is raised before
            // it is compared.
            if (++m_redirects > kMaxRedirects) {
                refused = TooManyRedirectsError;
                refusal = text("Too many redirects");
            } else if (!to.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
                refused = ProtocolUnknownError;
                refusal = text("Unsupported redirect");
            } else if ((from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
                       || (policy == QNetworkRequest::SameOriginRedirectPolicy
                           && (to.scheme().toLower() != from.scheme().toLower() || to.host() != from.host()
                               || to.port(-1) != from.port(-1)))) {
                refused = InsecureRedirectError;
                refusal = text("Insecure redirect");
            } else {
                // Everything of the old hop goes, so neither the redirect's own body nor its
                // parser state reaches the new answer. pull sees the changed socket and returns.
                dropSocket();
                m_parser = HttpResponseParser();
                m_body.clear();
                m_bodyRead = 0;
                m_headSeen = false;
                emit redirected(to);
                // A slot on redirected may have called abort().
                if (!m_done)
                    connectTo(to);
                return;
            }
        }
    }
    // A refused redirect gets this far too: its status and headers are published before it ends in
    // its error.
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_parser.reasonPhrase()));
    if (isRedirectStatus(status) && !location.isEmpty())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));
    // setRawHeader replaces an earlier value, so a name that occurs more than once, in whatever
    // case, is set once with what the parser returns for it.
    QList<QByteArray> names;
    for (const auto &header : m_parser.headers()) {
        const QByteArray lower = header.first.toLower();
        if (!names.contains(lower)) {
            names.append(lower);
            setRawHeader(header.first, m_parser.header(header.first));
        }
    }
    const QPointer<BoundedHttpReply> self(this);
    emit metaDataChanged();
    if (!self || m_done)
        return;
    if (refused != NoError) {
        finishWith(refused, refusal);
        return;
    }
    // an announced length is known before the body
    if (m_parser.contentLength() >= 0)
        emit downloadProgress(0, m_parser.contentLength());
}

void BoundedHttpReply::finishBody()
{
    const int status = m_parser.statusCode();
    // The body is judged only when complete. On an error status it stays in m_body, so the text of
    // a 404 page can still be read after finished.
    const NetworkError error = errorOfStatus(status);
    if (error != NoError) {
        finishWith(error, text("Error transferring %1 - server replied: %2")
                              .arg(url().toString(), QString::fromLatin1(m_parser.reasonPhrase())));
        return;
    }
    finishWith(NoError, {});
}

void BoundedHttpReply::abort()
{
    if (m_done)
        return;
    // Unlike the other endings, this one throws away what has not been read. finished is emitted
    // before abort() returns.
    m_body.clear();
    m_bodyRead = 0;
    QNetworkReply::close();
    finishWith(OperationCanceledError, text("Operation canceled"));
}

void BoundedHttpReply::finishWith(NetworkError error, const QString &errorText)
{
    if (m_done)
        return;
    // Set before any signal, so an abort() from a slot returns at once and readData reports the
    // end of the body.
    m_done = true;
    m_transferTimer.stop();
    dropSocket();
    // Before the signals, so that slots already see the reply as finished.
    setFinished(true);
    if (error != NoError) {
        setError(error, errorText);
        emit errorOccurred(error);
    } else {
        emit readChannelFinished();
    }
    emit finished();
}

void BoundedHttpReply::dropSocket()
{
    QTcpSocket *socket = m_socket;
    // The order matters: with m_socket cleared and the signals disconnected, the abort below
    // cannot lead back into connectionEnded. Deletion is deferred because this often runs inside
    // one of the socket's own signals.
    m_socket = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void BoundedHttpReply::restartTransferTimer()
{
    // The request's own time-out goes first, then that of the manager, if the parent is one; 0
    // from both means none. It measures silence, not total time: with 30000 ms, an answer read in
    // pieces 20 seconds apart does not time out.
    int timeoutMs = request().transferTimeout();
    if (timeoutMs <= 0) {
        if (const auto *manager = qobject_cast<const QNetworkAccessManager *>(parent()))
            timeoutMs = manager->transferTimeout();
    }
    if (timeoutMs > 0 && !m_done)
        m_transferTimer.start(timeoutMs);
}
