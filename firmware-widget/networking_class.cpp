/*
 * Runs two independent kinds of transfer over one network manager. An image download streams its
 * bytes from readyRead into a file and is judged when it finishes, using the file, reply and byte
 * count kept as members, so these describe one download at a time. A version query keeps its state
 * in its own callbacks instead, so several can run side by side; its collected body is parsed at
 * the end and the text handed to the asker. Both take their bytes through BoundedTransfer and
 * treat a breach of its limits as failure.
 */
#include "networking_class.h"

#include "boundedtransfer.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <atomic>
#include <mutex>

namespace {

// Accepts "1.3.0" or "7", and refuses "v1.3", "1..3" and an empty text. The pattern's $ would also
// match before a final line feed, so the text must be trimmed beforehand.
bool isVersionText(const QString &text)
{
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return text.size() <= networking_class::kMaxVersionLength && version.match(text).hasMatch();
}

} // namespace

networking_class::networking_class()
    : m_manager(new QNetworkAccessManager(this))
{
}

// Creates the object on first use with double-checked locking, and no code here deletes it. The
// acquire load pairs with the release store, so a thread that sees the pointer also sees the
// constructed object.
networking_class *networking_class::instance()
{
    static std::atomic<networking_class *> created{nullptr};
    static std::mutex mutex;
    networking_class *object = created.load(std::memory_order_acquire);
    if (!object) {
        std::lock_guard<std::mutex> locker(mutex);
        // Another thread may have created the object while this one waited for the mutex. The
        // mutex already orders the two, so a relaxed load is enough.
        object = created.load(std::memory_order_relaxed);
        if (!object) {
            object = new networking_class;
            created.store(object, std::memory_order_release);
        }
    }
    return object;
}

void networking_class::download(QUrl url, QString fileName)
{
    m_fileName = fileName;
    qDebug() << "ggxxxxxxxxx" << m_fileName;
    m_file = new QFile(m_fileName);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete m_file;
        m_file = nullptr;
        return;
    }
    // The count must start at zero for each download, because httpFinished compares it with the
    // announced length.
    m_bytesWritten = 0;
    start_request(url);
}

void networking_class::start_request(QUrl url)
{
    m_reply = BoundedTransfer::get(m_manager, QNetworkRequest(url),
                                   {imageMaxBytes, imageConnectTimeoutMs, imageIdleTimeoutMs, imageDeadlineMs});
    connect(m_reply, &QNetworkReply::readyRead, this, &networking_class::httpReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &networking_class::updateDataReadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &networking_class::httpFinished);
}

void networking_class::httpReadyRead()
{
    if (!m_file || !m_reply)
        return;
    // the guard has read it, within the image's size limit
    m_bytesWritten += m_file->write(BoundedTransfer::take(m_reply));
}

void networking_class::httpFinished()
{
    // Taken from sender() so that the reply that finished is handled, even if m_reply is no longer
    // that one. A direct call has no sender and falls back to m_reply.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        reply = m_reply;
    if (m_file && reply == m_reply) {
        // Fetches bytes that arrived after the last readyRead. This must come before the length
        // check, or a complete image could count as short.
        if (reply->error() == QNetworkReply::NoError)
            httpReadyRead();
        // A failed transfer leaves no file: the widget would flash an error page or half an image.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // A reply without an HTTP status reads as 0 and fails the range test. The length is
        // compared only when the server announced one: 4000 bytes written of 4096 announced is a
        // failure.
        const bool failed = reply->error() != QNetworkReply::NoError
                         || BoundedTransfer::breachOf(reply) != BoundedTransfer::Breach::None || status < 200 || status > 299
                         || (announced.isValid() && m_bytesWritten < announced.toLongLong());
        m_file->close();
        if (failed) {
            qWarning() << "[Download] failed:" << reply->url().toString() << "status" << status << reply->errorString()
                       << "bytes" << m_bytesWritten << "of" << announced.toLongLong();
            m_file->remove();
        }
        delete m_file;
        m_file = nullptr;
    }
    if (reply == m_reply)
        m_reply = nullptr;
    if (reply)
        reply->deleteLater();
    // Emitted after failures too and without a result, so a receiver has to look at whether the
    // file exists.
    emit network_finish_download();
}

void networking_class::updateDataReadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    qDebug() << "22222xxxxxxxxx" << bytesReceived << bytesTotal;
}

// The callbacks share the body through a shared pointer, since both outlive this call. They are
// bound to this object rather than to context, so the notes are stored even if the asker is gone.
void networking_class::getVersion(const QString &url, QObject *context, std::function<void(const QString &)> done)
{
    QNetworkReply *reply = BoundedTransfer::get(m_manager, QNetworkRequest(QUrl(url)),
                                                {kVersionMaxBytes, versionQueryTimeoutMs, versionQueryTimeoutMs, versionQueryTimeoutMs});
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] { *body += BoundedTransfer::take(reply); });
    const QPointer<QObject> asker(context);
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, asker, done = std::move(done)] {
        reply->deleteLater();
        // An error is only logged, and the body is still parsed. An empty or non-JSON body then
        // ends as kFailureMarker, so done gets its call in this case as well.
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "request protobufHttp handle errors here";
            qDebug("request protobufHttp found error ....code: %d %d\n",
                   reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), int(reply->error()));
            qDebug() << reply->errorString();
        }
        // an answer cut off by its limits is no answer
        if (BoundedTransfer::breachOf(reply) != BoundedTransfer::Breach::None)
            body->clear();
        else
            *body += BoundedTransfer::take(reply);
        const QString version = parseVersionAnswer(*body, &m_remark, &m_remarkEn);
        if (asker)
            done(version);
    });
}

QString networking_class::parseVersionAnswer(const QByteArray &body, QString *remark, QString *remarkEn)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return kFailureMarker;
    // A JSON document that is an object yields an empty array here, so it fails in the same way as
    // "[]".
    const QJsonArray array = document.array();
    if (array.isEmpty())
        return kFailureMarker;
    const QJsonObject element = array.at(0).toObject();
    // The version goes into file names and the flashing tool's command line.
    const QString version = element.value(QStringLiteral("f_ver")).toString().trimmed();
    // An empty or absent "f_ver" is not a failure: it returns an empty text and still sets the
    // notes. " 1.3.0 " is trimmed and passes, while "1.3.0-beta" gives "104" and leaves the notes
    // alone.
    if (!version.isEmpty() && !isVersionText(version)) {
        qWarning() << "[VersionRead] unreadable version in the answer:" << version.left(kMaxVersionLength * 2);
        return kFailureMarker;
    }
    *remark = element.value(QStringLiteral("f_remark")).toString();
    *remarkEn = element.value(QStringLiteral("f_remark_en")).toString();
    return version;
}
