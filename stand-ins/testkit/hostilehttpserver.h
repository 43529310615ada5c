#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QThread;
class HostileHttpWorker;

// An HTTP server of a test's own on 127.0.0.1 that answers as a hostile or broken server would.
// It runs on a thread of its own, so it keeps sending (or keeps silent) whatever the test's
// thread does. Each request target ("/upinfo_test.aspx?proj_name=N6MCU", path and query as
// sent) gets the response set for it; others a 404. With a certificate it speaks HTTPS.
class HostileHttpServer
{
public:
    enum class Mode {
        Answer,      // the body whole (after delayMs), then the connection closes (or serves the next request)
        EndlessBody, // the body, then filler for ever, without a length
        Stall,       // the head with the body's length and half the body, then nothing
        Silent,      // reads the request and never answers
        Raw,         // the body as it is, head included, then the connection closes
    };
    struct Response
    {
        Mode mode = Mode::Answer;
        QByteArray body;
        int delayMs = 0;
        QByteArray contentType = "application/octet-stream";
        // in chunked transfer encoding (a stalled body: half of it as one chunk), not with a
        // length or up to the connection's end
        bool chunked = false;
        // HTTP/1.1 without "Connection: close": the connection stays open after an answer and
        // serves the next request on it
        bool keepAlive = false;
    };

    // The forms a body can take on its way, for running a client's table against each.
    struct BodyForm
    {
        const char *name;
        bool tls;
        bool chunked;
        bool keepAlive;
    };
    static QList<BodyForm> bodyForms();

    HostileHttpServer();
    ~HostileHttpServer();

    bool start(const QString &certificatePath = {}, const QString &keyPath = {});
    // HTTPS with the update server stand-in's certificate, whose authority this process then
    // trusts (added to the default TLS configuration).
    bool startTls();
    // "http://127.0.0.1:<port>/" (https with a certificate)
    QUrl base() const;
    void setResponse(const QString &target, const Response &response);

    // Targets of the requests taken so far, oldest first.
    QStringList requests() const;
    // The heads of those requests as they came (request line and headers, without the blank line).
    QList<QByteArray> requestHeads() const;
    // Body bytes written to clients so far, over all connections.
    qint64 bodyBytesSent() const;
    // Connections that are open now.
    int openConnections() const;
    // Requests taken on a connection that had answered one before.
    int reusedConnectionRequests() const;

private:
    friend class HostileHttpWorker;
    std::optional<Response> responseFor(const QString &target) const;
    void noteRequest(const QString &target, const QByteArray &head, bool reused);
    void addBodyBytes(qint64 bytes);
    void connectionCountChanged(int delta);

    mutable QMutex m_mutex;
    QHash<QString, Response> m_responses;
    QStringList m_requests;
    QList<QByteArray> m_requestHeads;
    qint64 m_bodyBytes = 0;
    int m_connections = 0;
    int m_reusedRequests = 0;
    QUrl m_base;
    QThread *m_thread = nullptr;
    HostileHttpWorker *m_worker = nullptr;
};
