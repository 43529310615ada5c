#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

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
class BoundedTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Breach { None, TooLarge, ConnectTimeout, IdleTimeout, Deadline };

    static BoundedTransfer *watch(QNetworkReply *reply, const TransferLimits &limits);
    // The breach that ended reply, None when it was not ended by its guard (or has none).
    static Breach breachOf(const QNetworkReply *reply);
    static QString describe(Breach breach);

    Breach breach() const { return m_breach; }

private:
    BoundedTransfer(QNetworkReply *reply, const TransferLimits &limits);
    void fail(Breach breach);
    void onBytes(qint64 received, qint64 total);
    void stopTimers();

    QNetworkReply *m_reply;
    TransferLimits m_limits;
    Breach m_breach = Breach::None;
    QTimer m_connect;
    QTimer m_idle;
    QTimer m_deadline;
};
