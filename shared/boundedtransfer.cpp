/*
 * Puts a size limit and three time limits on a network reply. A guard object, a child of the reply
 * found by its object name, moves arriving data into its own buffer, from which take() hands it
 * out. The first limit broken is recorded and the reply is aborted if still running, so a caller
 * can tell such an end from an ordinary cancellation. A limit of 0 or less is switched off.
 */
#include "boundedtransfer.h"
#include "boundedhttpreply.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

BoundedTransfer::BoundedTransfer(QNetworkReply *reply, const TransferLimits &limits)
    : QObject(reply), m_reply(reply), m_limits(limits)
{
    setObjectName(QStringLiteral("BoundedTransfer"));
    for (QTimer *timer : {&m_connect, &m_idle, &m_deadline}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_connect, &QTimer::timeout, this, [this] { fail(Breach::ConnectTimeout); });
    connect(&m_idle, &QTimer::timeout, this, [this] { fail(Breach::IdleTimeout); });
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(Breach::Deadline); });

    // the connect stage ends when the request is out; from then on silence counts
    const auto requestOut = [this] {
        m_connect.stop();
        restartIdle();
    };
    connect(reply, &QNetworkReply::requestSent, this, requestOut);
    // The answer's head also proves that the request is out, in case the reply has not signalled
    // that.
    connect(reply, &QNetworkReply::metaDataChanged, this, requestOut);
    // an announced length over the limit ends the transfer before its body
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) { onProgress(total); });
    connect(reply, &QNetworkReply::readyRead, this, &BoundedTransfer::readArrived);
    connect(reply, &QNetworkReply::finished, this, [this] {
        // Picks up what arrived with the end. This can still break the size limit on a reply that
        // reports no error, so callers need to check breachOf() as well as error().
        if (m_reply->error() == QNetworkReply::NoError)
            readArrived();
        stopTimers();
    });

    if (m_limits.connectTimeoutMs > 0)
        m_connect.start(m_limits.connectTimeoutMs);
    if (m_limits.deadlineMs > 0)
        m_deadline.start(m_limits.deadlineMs);
}

// With a null manager the reply has no parent, and the caller has to delete it.
QNetworkReply *BoundedTransfer::get(QNetworkAccessManager *manager, QNetworkRequest request, const TransferLimits &limits)
{
    // a request without a redirect policy of its own follows the manager's, as with its own replies
    if (!request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid() && manager)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, manager->redirectPolicy());
    // read on this thread, from a bounded socket buffer; the manager owns it as it owns its replies
    QNetworkReply *reply = new BoundedHttpReply(request, manager);
    // Owned by the reply and deleted with it. It connects before the caller gets the reply, so its
    // finished handler runs ahead of the caller's and the last bytes are ready for take().
    new BoundedTransfer(reply, limits);
    return reply;
}

BoundedTransfer *BoundedTransfer::guardOf(const QNetworkReply *reply)
{
    return reply ? reply->findChild<BoundedTransfer *>(QStringLiteral("BoundedTransfer"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

BoundedTransfer::Breach BoundedTransfer::breachOf(const QNetworkReply *reply)
{
    const BoundedTransfer *guard = guardOf(reply);
    return guard ? guard->breach() : Breach::None;
}

QString BoundedTransfer::describe(Breach breach)
{
    switch (breach) {
    case Breach::None: return QStringLiteral("none");
    case Breach::TooLarge: return QStringLiteral("body over its size limit");
    case Breach::ConnectTimeout: return QStringLiteral("no connection in time");
    case Breach::IdleTimeout: return QStringLiteral("no data in time");
    case Breach::Deadline: return QStringLiteral("transfer over its deadline");
    }
    return {};
}

// Each call returns what came since the last one. A guarded reply must be read through here, since
// the guard has already emptied the reply itself.
QByteArray BoundedTransfer::take(QNetworkReply *reply)
{
    BoundedTransfer *guard = guardOf(reply);
    if (!guard)
        return reply && reply->isOpen() ? reply->readAll() : QByteArray();
    return std::exchange(guard->m_pending, QByteArray());
}

void BoundedTransfer::readArrived()
{
    if (m_breach != Breach::None || !m_reply->isOpen())
        return;
    // what waits is at most the reply's read buffer
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    // Counts all bytes received, including those take() has handed out. With a limit of 1000,
    // pieces of 600 and 400 pass and one more byte ends the transfer.
    m_taken += chunk.size();
    if (m_limits.maxBytes > 0 && m_taken > m_limits.maxBytes) {
        m_pending.clear();
        fail(Breach::TooLarge);
        return;
    }
    m_pending += chunk;
    restartIdle();
}

void BoundedTransfer::onProgress(qint64 total)
{
    // An unknown length is reported as -1 and passes; readArrived then enforces the limit on the
    // bytes themselves.
    if (m_limits.maxBytes > 0 && total > m_limits.maxBytes) {
        fail(Breach::TooLarge);
        return;
    }
    restartIdle();
}

void BoundedTransfer::restartIdle()
{
    // A finished reply must not start the timer again, as a late data signal otherwise could.
    if (m_limits.idleTimeoutMs > 0 && m_reply->isRunning())
        m_idle.start(m_limits.idleTimeoutMs);
}

void BoundedTransfer::fail(Breach breach)
{
    if (m_breach != Breach::None)
        return;
    // a body over its limit counts even when the reply had already finished
    if (!m_reply->isRunning() && breach != Breach::TooLarge)
        return;
    // Recorded before the abort, which can emit finished at once; slots asking breachOf() then get
    // the reason. Later breaches do not replace it.
    m_breach = breach;
    stopTimers();
    qWarning().noquote() << "[Transfer]" << m_reply->url().toString() << "ended:" << describe(breach);
    if (m_reply->isRunning())
        m_reply->abort();
}

void BoundedTransfer::stopTimers()
{
    m_connect.stop();
    m_idle.stop();
    m_deadline.stop();
}
