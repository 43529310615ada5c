#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Limits of one HTTP transfer. A value of 0 leaves that limit unwatched.
struct TransferLimits
{
    qint64 maxBytes = 0;      // body bytes accepted
    int connectTimeoutMs = 0; // from the request until it has been sent (connection and TLS included)
    int idleTimeoutMs = 0;    // no bytes for this long once the request is out
    int deadlineMs = 0;       // the whole transfer
};

// Watches one reply and aborts it when it passes one of its limits; the guard is the reply's
// child, so it lives exactly as long as the reply. The reply then finishes as an aborted one
// (OperationCanceledError) and breach() tells which limit ended it.
//
// The reply's read buffer is bounded, so Qt's network thread waits for the body to be read
// instead of holding it whole, whatever form the body comes in (a length, chunks, TLS, up to
// the connection's end). The guard reads the body as it arrives and counts the size limit on
// what it read; callers take the body with take() (from readyRead, or once at finished), never
// from the reply itself.
//
// Every transfer is a one-shot on a connection of its own: the request asks the server to close
// after the answer, and the manager drops its connection to that server (closing every socket
// of it) as soon as no transfer uses it. A connection that ended badly, an aborted one above all,
// is never handed a later request, and nothing of it outlives the transfers that used it.
class BoundedTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Breach { None, TooLarge, ConnectTimeout, IdleTimeout, Deadline };

    // the most the network thread holds for a reply before the body is read
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    // Starts a GET of request on manager, watched by a guard with limits. Connect to the reply's
    // signals after this: the guard reads at readyRead and finished ahead of them.
    static QNetworkReply *get(QNetworkAccessManager *manager, QNetworkRequest request, const TransferLimits &limits);
    // The breach that ended reply, None when it was not ended by its guard (or has none).
    static BoundedTransfer::Breach breachOf(const QNetworkReply *reply);
    static QString describe(Breach breach);
    // The body bytes read since the last take (all that is readable, for a reply without guard).
    // Empty once a limit has been passed.
    static QByteArray take(QNetworkReply *reply);

    Breach breach() const { return m_breach; }

private:
    BoundedTransfer(QNetworkReply *reply, const TransferLimits &limits);
    static BoundedTransfer *guardOf(const QNetworkReply *reply);
    void readArrived();
    void fail(Breach breach);
    void onProgress(qint64 total);
    void restartIdle();
    void stopTimers();

    QNetworkReply *m_reply;
    TransferLimits m_limits;
    Breach m_breach = Breach::None;
    qint64 m_taken = 0;   // body bytes read from the reply so far
    QByteArray m_pending; // read, not taken by the caller yet
    QTimer m_connect;
    QTimer m_idle;
    QTimer m_deadline;
};
