#pragma once

#include "httpresponseparser.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

// A GET over HTTP/1.1 (or HTTPS) whose connection is read on the caller's thread, as a
// QNetworkReply. The socket's read buffer is bounded before it connects, and the socket is read
// only while what waits here for the reader is under that bound: a fast or endless body waits
// in the kernel, never in this process. One connection per transfer, closed after the answer.
//
// As QNetworkAccessManager's replies: HTTP 4xx/5xx end in their NetworkError (with the status
// attribute set), certificates are checked with the default TLS configuration, redirects are
// followed when the request's redirect policy asks, the request's transfer time-out ends a
// silent transfer as cancelled, and abort() finishes at once as OperationCanceledError.
class BoundedHttpReply : public QNetworkReply
{
    Q_OBJECT

public:
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;

    // Starts from the event loop, so that the caller connects to the signals first.
    BoundedHttpReply(const QNetworkRequest &request, QObject *parent);
    ~BoundedHttpReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;

    // the request as it goes out for url
    static QByteArray requestHead(const QNetworkRequest &request, const QUrl &url);
    static QNetworkReply::NetworkError errorOfStatus(int status);

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void start();
    void connectTo(const QUrl &url);
    void sendRequest();
    void pull(bool ended = false);
    void pullLater();
    void connectionEnded();
    void socketFailed();
    void headArrived();
    void finishBody();
    void finishWith(NetworkError error, const QString &text);
    void dropSocket();
    void restartTransferTimer();

    QPointer<QTcpSocket> m_socket;
    HttpResponseParser m_parser;
    QByteArray m_body;         // decoded, not read yet
    qsizetype m_bodyRead = 0;  // of m_body, read already
    bool m_done = false;
    bool m_pullQueued = false;
    bool m_headSeen = false;
    bool m_requestSent = false;
    int m_redirects = 0;
    QTimer m_transferTimer;
};
