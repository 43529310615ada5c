/*
 * Runs transfers of BoundedTransfer against local servers that send prepared, often broken,
 * answers, and checks what a caller sees through the QNetworkReply. Most tests go through fetch(),
 * which makes one request, gathers the body as it arrives and returns the reply's final state with
 * the number of signals it sent. The answer table pairs raw HTTP bytes with the expected error,
 * status, body and path; separate tests cover the request as sent, failed connections, the
 * time-out and abort(). Throughout, a transfer has to end in exactly one finished signal, with one
 * error signal if it failed and none otherwise.
 */
#include "boundedtransfer.h"

#include "hostilehttpserver.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>

#include <optional>

using Mode = HostileHttpServer::Mode;
using Answers = QList<QPair<QString, QByteArray>>; // target, the answer as sent
// Makes the alias known to the meta-type system, so that it can be the type of a test data column.
Q_DECLARE_METATYPE(Answers)

namespace {

// The defaults stand for a transfer that never finished: finished stays 0, so the tests check that
// count before the other fields.
struct Outcome
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    int status = 0;
    QByteArray body;
    QUrl url;
    QVariant redirectTarget;
    qsizetype finished = 0;
    qsizetype errorSignals = 0;
    qint64 elapsedMs = 0;
};

// One transfer through BoundedTransfer, as the callers make it: the body taken as it comes.
Outcome fetch(const QNetworkRequest &request, const TransferLimits &limits = {1024 * 1024, 5000, 5000, 10000})
{
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = BoundedTransfer::get(&manager, request, limits);
    Outcome outcome;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&outcome, reply] { outcome.body += BoundedTransfer::take(reply); });
    // The spies are attached after get() has returned but before the event loop runs. Whatever the
    // reply reports from the loop is counted, whereas a signal sent inside get() itself would be
    // missed.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    // On a time-out the outcome goes back with finished still 0, and the caller's check for 1
    // fails.
    if (!finished.wait(15000))
        return outcome;
    // Read before the extra wait below, so those 50 ms do not count as part of the transfer.
    outcome.elapsedMs = clock.elapsed();
    QTest::qWait(50); // a second finished would come now
    // Picks up bytes that were still in the reply without another readyRead. Those already taken
    // are not returned again, or the bodies compared in the tests would be doubled.
    outcome.body += BoundedTransfer::take(reply);
    outcome.error = reply->error();
    outcome.errorString = reply->errorString();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.url = reply->url();
    outcome.redirectTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    outcome.finished = finished.size();
    outcome.errorSignals = errors.size();
    return outcome;
}

QByteArray answer(const QByteArray &statusLine, const QByteArray &headers, const QByteArray &body)
{
    // Each header passed in must end in its own line break, because the Connection line follows it
    // directly.
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

QByteArray withLength(const QByteArray &statusLine, const QByteArray &body, const QByteArray &headers = {})
{
    // The length is taken from the body itself, so "hello" gives 5. Rows that need a wrong or
    // missing length call answer() directly.
    return answer(statusLine, headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
}

} // namespace

class TstBoundedTransfer : public QObject
{
    Q_OBJECT

private slots:
    void requestAsSent();
    void answers_data();
    void answers();
    void connectionFailures_data();
    void connectionFailures();
    void transferTimeoutCancels();
    void abortEndsAtOnce();
};

// The server sees a GET of the path and query, the host with its port, the caller's headers, a
// request to close after the answer, and no header forged by a line break.
void TstBoundedTransfer::requestAsSent()
{
    HostileHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/upinfo_test.aspx?proj_name=N6MCU&x=a%20b", {Mode::Answer, "[]", 0, "application/json"});
    // The fragment "#part" belongs to the client and must not appear in the request line, while
    // the query and its "%20" go out as written.
    QNetworkRequest request(server.base().resolved(QUrl("upinfo_test.aspx?proj_name=N6MCU&x=a%20b#part")));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("KavroVelmorix2x2-Updater"));
    request.setRawHeader("X-Asked", "yes");
    // The value holds a line break that would start a header of its own. The whole header has to
    // disappear, not just the part after the break.
    request.setRawHeader("X-Forged", "a\r\nInjected: 1");
    // Asks for the opposite of what must be sent: the request has to carry one "Connection: close"
    // and not the caller's value, neither instead of it nor beside it.
    request.setRawHeader("Connection", "keep-alive");
    const Outcome outcome = fetch(request);
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.body, QByteArray("[]"));
    QCOMPARE(server.requestHeads().size(), 1);
    // Splitting at the line feed and trimming removes the regular carriage return at each line's
    // end. A carriage return found in the loop below therefore stands inside a line.
    const QList<QByteArray> lines = server.requestHeads().first().split('\n');
    QList<QByteArray> trimmed;
    for (const QByteArray &line : lines)
        trimmed.append(line.trimmed());
    QCOMPARE(trimmed.first(), QByteArray("GET /upinfo_test.aspx?proj_name=N6MCU&x=a%20b HTTP/1.1"));
    QVERIFY(trimmed.contains("Host: 127.0.0.1:" + QByteArray::number(server.base().port())));
    QVERIFY(trimmed.contains("User-Agent: KavroVelmorix2x2-Updater"));
    QVERIFY(trimmed.contains("X-Asked: yes"));
    QVERIFY(trimmed.contains("Connection: close"));
    QCOMPARE(trimmed.count("Connection: close"), 1);
    QVERIFY(!trimmed.contains("Connection: keep-alive"));
    for (const QByteArray &line : trimmed) {
        QVERIFY2(!line.startsWith("Injected") && !line.startsWith("X-Forged"), line.constData());
        QVERIFY2(!line.contains('\r'), line.constData());
    }
}

// tls: asked of the TLS server ("{plain}" in an answer: the plain server's address); policy: the
// request's redirect policy (none: the manager's, which follows redirects no less safe by default)
void TstBoundedTransfer::answers_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QVariant>("policy");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("finalPath");

    using E = QNetworkReply;
    const QByteArray page = "<html>page</html>";
    // Rows that do not name a final path expect the transfer to end at "/a", where it began. With
    // follow false the policy is set to manual explicitly, because leaving it out would mean
    // following.
    const auto row = [](const char *name, const Answers &answers, bool tls, bool follow, E::NetworkError error, int status,
                        const QByteArray &body, const QString &finalPath = "/a") {
        const QVariant policy(follow ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
        QTest::newRow(name) << answers << tls << policy << error << status << body << finalPath;
    };
    row("200 with a length", {{"/a", withLength("200 OK", "hello")}}, false, false, E::NoError, 200, "hello");
    // With neither a length nor chunks, the end of the connection marks the end of the body, so
    // closing is a success here. In the rows that announce a length or chunks, the same close
    // comes too early.
    row("200 up to the connection's end", {{"/a", answer("200 OK", {}, "until the end")}}, false, false, E::NoError, 200,
        "until the end");
    // The chunk size line carries an extension, ";x=y", and a trailer header follows the last
    // chunk. Neither may show up in the body, which is the 5 bytes "hello".
    row("200 chunked", {{"/a", answer("200 OK", "Transfer-Encoding: chunked\r\n", "5;x=y\r\nhello\r\n0\r\nX-T: 1\r\n\r\n")}},
        false, false, E::NoError, 200, "hello");
    row("200 over TLS", {{"/a", withLength("200 OK", "secure")}}, true, false, E::NoError, 200, "secure");
    // From here on, a 4xx or 5xx status ends in Qt's matching error while the status stays
    // readable. Codes without an error of their own, such as 422 and 502, get the general one for
    // their class. The body column is empty because answers() compares bodies only on success.
    row("401", {{"/a", withLength("401 Unauthorized", page)}}, false, false, E::AuthenticationRequiredError, 401, {});
    row("403", {{"/a", withLength("403 Forbidden", page)}}, false, false, E::ContentAccessDenied, 403, {});
    row("404", {{"/a", withLength("404 Not Found", page)}}, false, false, E::ContentNotFoundError, 404, {});
    row("another 4xx", {{"/a", withLength("422 Unprocessable", page)}}, false, false, E::UnknownContentError, 422, {});
    row("500", {{"/a", withLength("500 Internal Server Error", page)}}, false, false, E::InternalServerError, 500, {});
    row("503", {{"/a", withLength("503 Service Unavailable", page)}}, false, false, E::ServiceUnavailableError, 503, {});
    row("another 5xx", {{"/a", withLength("502 Bad Gateway", page)}}, false, false, E::UnknownServerError, 502, {});
    // The status holds two letters O instead of zeros, so no status is ever known and it reads as
    // 0.
    row("a bad status line", {{"/a", "HTTP/1.1 2OO OK\r\n\r\nhello"}}, false, false, E::ProtocolFailure, 0, {});
    // The head was complete before the chunk size failed, so the status 200 is kept beside the
    // error.
    row("a bad chunk size", {{"/a", answer("200 OK", "Transfer-Encoding: chunked\r\n", "xyz\r\nhello\r\n")}}, false, false,
        E::ProtocolFailure, 200, {});
    // The status line did arrive whole, but the head never ended, so the status still reads as 0.
    row("closed before the head", {{"/a", "HTTP/1.1 200 OK\r\nContent-"}}, false, false, E::RemoteHostClosedError, 0, {});
    // 100 bytes are announced and 5 sent. The shortfall must come out as an error, otherwise a
    // caller would take a cut-off download for a complete one.
    row("closed before the length", {{"/a", answer("200 OK", "Content-Length: 100\r\n", "hello")}}, false, false,
        E::RemoteHostClosedError, 200, {});
    // The 5 bytes are complete, but the closing chunk of size 0 is missing, so the end of the body
    // is unconfirmed.
    row("closed before the last chunk", {{"/a", answer("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n")}}, false,
        false, E::RemoteHostClosedError, 200, {});
    row("closed before the length, TLS", {{"/a", answer("200 OK", "Content-Length: 100\r\n", "hello")}}, true, false,
        E::RemoteHostClosedError, 200, {});
    // redirects
    row("a redirect, not asked to follow", {{"/a", withLength("302 Found", {}, "Location: /b\r\n")}, {"/b", withLength("200 OK", "moved")}},
        false, false, E::NoError, 302, {});
    // Written without the row helper, which always sets a policy. The invalid QVariant tells
    // answers() to leave the attribute unset.
    QTest::newRow("a redirect, the request without a policy")
        << Answers{{"/a", withLength("302 Found", {}, "Location: /b\r\n")}, {"/b", withLength("200 OK", "moved")}} << false
        << QVariant() << E::NoError << 200 << QByteArray("moved") << QString("/b");
    // "b?q=1" is resolved against "/a" and gives "/b?q=1". The expected path is only "/b", since
    // answers() compares the path without the query. The redirect's own page must not end up in
    // the body.
    row("a relative redirect followed", {{"/a", withLength("302 Found", page, "Location: b?q=1\r\n")}, {"/b?q=1", withLength("200 OK", "moved")}},
        false, true, E::NoError, 200, "moved", "/b");
    // Four hops, one for each status code, lead from /a to /e, and only the last answer's body and
    // status remain.
    row("redirects of every kind followed",
        {{"/a", withLength("301 Moved", {}, "Location: /b\r\n")},
         {"/b", withLength("303 See Other", {}, "Location: /c\r\n")},
         {"/c", withLength("307 Temporary", {}, "Location: /d\r\n")},
         {"/d", withLength("308 Permanent", {}, "Location: /e\r\n")},
         {"/e", answer("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nfifth\r\n0\r\n\r\n")}},
        false, true, E::NoError, 200, "fifth", "/e");
    row("a redirect within TLS followed", {{"/a", withLength("302 Found", {}, "Location: /b\r\n")}, {"/b", withLength("200 OK", "moved")}},
        true, true, E::NoError, 200, "moved", "/b");
    // The plain server has an answer ready at /b, so nothing but the refusal keeps the transfer
    // from getting there. The outcome keeps the redirect's status 302 and the address /a.
    row("a redirect from TLS to plain HTTP refused",
        {{"/a", withLength("302 Found", {}, "Location: {plain}b\r\n")}, {"/b", withLength("200 OK", "moved")}}, true, true,
        E::InsecureRedirectError, 302, {});
    // The answer points to itself, so only a limit on the number of redirects can end it.
    row("a redirect loop", {{"/a", withLength("302 Found", {}, "Location: /a\r\n")}}, false, true, E::TooManyRedirectsError, 302, {});
    row("a redirect to another protocol", {{"/a", withLength("302 Found", {}, "Location: ftp://127.0.0.1/b\r\n")}}, false, true,
        E::ProtocolUnknownError, 302, {});
}

// Each ends in one finished, with the error, status and body a caller of Qt's own reply gets.
void TstBoundedTransfer::answers()
{
    QFETCH(Answers, answers);
    QFETCH(bool, tls);
    QFETCH(QVariant, policy);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, finalPath);

    // Both servers get the same answers, and the row decides which one is asked. The other then
    // shows whether a request went astray.
    HostileHttpServer plain;
    HostileHttpServer secure;
    QVERIFY(plain.start());
    QVERIFY(secure.startTls());
    for (const auto &[target, raw] : answers) {
        // A copy, because the placeholder can only be filled in now: the plain server's address is
        // known once it has started.
        QByteArray sent = raw;
        sent.replace("{plain}", plain.base().toEncoded());
        for (HostileHttpServer *server : {&plain, &secure})
            server->setResponse(target, {Mode::Raw, sent});
    }
    HostileHttpServer &server = tls ? secure : plain;
    QNetworkRequest request(server.base().resolved(QUrl("a")));
    if (policy.isValid())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    const Outcome outcome = fetch(request);
    qInfo("%s: %s", QTest::currentDataTag(), qPrintable(outcome.errorString));
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.error, error);
    // A failure must be announced once by errorOccurred, and a success not at all.
    QCOMPARE(outcome.errorSignals, error == QNetworkReply::NoError ? 0 : 1);
    QCOMPARE(outcome.status, status);
    if (error == QNetworkReply::NoError)
        QCOMPARE(outcome.body, body);
    QCOMPARE(outcome.url.path(), finalPath);
    QCOMPARE(outcome.url.scheme(), tls ? "https" : "http");
    // For redirects that were not followed, whether by choice or by refusal, the caller must still
    // be able to read where they pointed.
    if (status >= 300 && status < 400)
        QVERIFY(outcome.redirectTarget.toUrl().isValid());
    // nothing was asked of the plain server on the way from a secure one
    if (tls)
        QCOMPARE(plain.requests().size(), 0);
}

void TstBoundedTransfer::connectionFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::newRow("refused") << "refused" << QNetworkReply::ConnectionRefusedError;
    QTest::newRow("unknown host") << "unknown host" << QNetworkReply::HostNotFoundError;
    QTest::newRow("certificate of an authority not trusted") << "untrusted" << QNetworkReply::SslHandshakeFailedError;
    QTest::newRow("another protocol") << "ftp" << QNetworkReply::ProtocolUnknownError;
}

void TstBoundedTransfer::connectionFailures()
{
    QFETCH(QString, kind);
    QFETCH(QNetworkReply::NetworkError, error);
    HostileHttpServer server;
    std::optional<QSslConfiguration> trusted;
    // The default TLS configuration belongs to the whole process. The guard puts it back on every
    // way out, including a failed check that returns early, and does nothing in the rows that
    // never changed it.
    const auto restore = qScopeGuard([&trusted] {
        if (trusted)
            QSslConfiguration::setDefaultConfiguration(*trusted);
    });
    QUrl url;
    if (kind == "refused") {
        // Listening picks a free port, and the server goes away at the end of this block. By the
        // time of the request nothing listens on that port, so the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QUrl(QString("http://127.0.0.1:%1/a").arg(closed.serverPort()));
    } else if (kind == "unknown host") {
        // The top-level name "invalid" is reserved and never resolves, so the row does not depend
        // on which hosts exist.
        url = QUrl("http://no-such-host.invalid/a");
    } else if (kind == "untrusted") {
        QVERIFY(server.startTls());
        server.setResponse("/a", {Mode::Answer, "hello"});
        // the system's authorities only: the test authority is not among them
        trusted = QSslConfiguration::defaultConfiguration();
        QSslConfiguration configuration = *trusted;
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(configuration);
        url = server.base().resolved(QUrl("a"));
    } else {
        // No connection is needed to reject this scheme. Since fetch() attaches its spies only
        // after get() returns, the error must be reported later and not from within the call.
        url = QUrl("ftp://127.0.0.1/a");
    }
    const Outcome outcome = fetch(QNetworkRequest(url));
    qInfo("%s: %s", QTest::currentDataTag(), qPrintable(outcome.errorString));
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.errorSignals, 1);
    QVERIFY(outcome.body.isEmpty());
    // Matters for the untrusted certificate: the handshake fails before the request is sent, so
    // the server must not have seen one. In the other rows this server is never started.
    QCOMPARE(server.requests().size(), 0);
}

// Silence for the request's transfer time-out cancels the transfer, as Qt's own replies do.
void TstBoundedTransfer::transferTimeoutCancels()
{
    HostileHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/a", {Mode::Stall, QByteArray(1000, 'x')});
    QNetworkRequest request(server.base().resolved(QUrl("a")));
    // The 300 ms set on the request itself are what should end this transfer, so fetch() is given
    // an empty set of limits in place of its defaults.
    request.setTransferTimeout(300);
    const Outcome outcome = fetch(request, {});
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    // The lower bound shows that the transfer was not cancelled early. The upper one leaves room
    // for a slow machine but is far below the 15 seconds fetch() would wait.
    QVERIFY2(outcome.elapsedMs >= 300 && outcome.elapsedMs < 1500, qPrintable(QString::number(outcome.elapsedMs)));
}

// abort() finishes the reply within the call, once, and closes the connection.
void TstBoundedTransfer::abortEndsAtOnce()
{
    HostileHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/a", {Mode::EndlessBody, "start", 0, "application/octet-stream", true});
    QNetworkAccessManager manager;
    QNetworkReply *reply = BoundedTransfer::get(&manager, QNetworkRequest(server.base().resolved(QUrl("a"))), {});
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    QSignalSpy readyRead(reply, &QNetworkReply::readyRead);
    // Waits for the first bytes, so that abort() meets a transfer in progress with its connection
    // open.
    QVERIFY(readyRead.wait(5000));
    QCOMPARE(server.openConnections(), 1);
    reply->abort();
    // Checked without returning to the event loop: finished must have been sent inside abort()
    // itself, and a queued signal would still count 0 here.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(reply->isFinished());
    QVERIFY(!reply->isRunning());
    // A second abort() on a finished reply must change nothing.
    reply->abort();
    // The server learns of the close through its own socket, so this has to wait with the event
    // loop running. The wait also gives an unwanted second finished time to arrive before the next
    // check.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
    QCOMPARE(finished.size(), 1);
    // The reply is deleted while its manager, declared earlier in this function, still exists.
    delete reply;
}

QTEST_GUILESS_MAIN(TstBoundedTransfer)
#include "tst_boundedtransfer.moc"
