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
// get() makes every transfer a BoundedHttpReply: its connection is read on the caller's thread
// from a socket buffer bounded before the first byte, one connection per transfer, closed after
// the answer. Whatever form the body comes in (a length, chunks, TLS, up to the connection's
// end), what the process holds of it is that buffer and what the guard read. The guard reads the
// body as it arrives and counts the size limit on what it read; callers take the body with
// take() (from readyRead, or once at finished), never from the reply itself.
class BoundedTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Breach { None, TooLarge, ConnectTimeout, IdleTimeout, Deadline };

    // Starts a GET of request (manager is the reply's parent; a request without a redirect policy
    // takes the manager's), watched by a guard with limits. Connect to the reply's signals after
    // this: the guard reads at readyRead and finished ahead of them.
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
