#include "boundedtransfer.h"

#include <QDebug>
#include <QNetworkReply>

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
        if (m_limits.idleTimeoutMs > 0)
            m_idle.start(m_limits.idleTimeoutMs);
    };
    connect(reply, &QNetworkReply::requestSent, this, requestOut);
    connect(reply, &QNetworkReply::metaDataChanged, this, requestOut);
    connect(reply, &QNetworkReply::downloadProgress, this, &BoundedTransfer::onBytes);
    // progress reports come at most every so often; what waits unread is known at every arrival
    connect(reply, &QNetworkReply::readyRead, this, [this] { onBytes(m_reply->bytesAvailable(), -1); });
    connect(reply, &QNetworkReply::finished, this, &BoundedTransfer::stopTimers);

    if (m_limits.connectTimeoutMs > 0)
        m_connect.start(m_limits.connectTimeoutMs);
    if (m_limits.deadlineMs > 0)
        m_deadline.start(m_limits.deadlineMs);
}

BoundedTransfer *BoundedTransfer::watch(QNetworkReply *reply, const TransferLimits &limits)
{
    return new BoundedTransfer(reply, limits);
}

BoundedTransfer::Breach BoundedTransfer::breachOf(const QNetworkReply *reply)
{
    const auto *guard = reply ? reply->findChild<BoundedTransfer *>(QStringLiteral("BoundedTransfer"), Qt::FindDirectChildrenOnly)
                              : nullptr;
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

void BoundedTransfer::onBytes(qint64 received, qint64 total)
{
    if (m_limits.maxBytes > 0 && (received > m_limits.maxBytes || total > m_limits.maxBytes)) {
        fail(Breach::TooLarge);
        return;
    }
    if (m_limits.idleTimeoutMs > 0 && m_reply->isRunning())
        m_idle.start(m_limits.idleTimeoutMs);
}

void BoundedTransfer::fail(Breach breach)
{
    if (m_breach != Breach::None || !m_reply->isRunning())
        return;
    m_breach = breach;
    stopTimers();
    qWarning().noquote() << "[Transfer]" << m_reply->url().toString() << "ended:" << describe(breach);
    m_reply->abort();
}

void BoundedTransfer::stopTimers()
{
    m_connect.stop();
    m_idle.stop();
    m_deadline.stop();
}
