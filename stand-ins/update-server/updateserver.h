#pragma once

#include "serverconfig.h"

#include <QFile>
#include <QObject>
#include <QString>

class QTcpServer;
class QSslServer;

// The update server stand-in: the version and file service over HTTP and the installer host
// over HTTPS, on loopback. Every request is appended to the request log; the configuration
// file is read again for every request, so its versions and faults apply at once. A "refuse"
// fault is taken at start: its port is bound but never listened on.
class UpdateServer : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString configPath;
        QString requestLogPath;
        QString installerPath;
        QString certificatePath;
        QString privateKeyPath;
        quint16 httpPort = 0;   // 0: any free port
        quint16 httpsPort = 0;
    };

    explicit UpdateServer(Options options, QObject *parent = nullptr);
    ~UpdateServer() override;

    bool start(QString *error);
    quint16 httpPort() const { return m_httpPort; }
    quint16 httpsPort() const { return m_httpsPort; }

    struct Request
    {
        QString scheme;
        QByteArray method;
        QString path;
        QString query;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

private:
    friend class HttpExchange;
    void handle(class HttpExchange *exchange, const Request &request);
    void logRequest(const Request &request);
    // A transfer the client ended before the whole declared body had been sent.
    void logAborted(const Request &request, qint64 sent, qint64 declared);
    QString httpBase() const;
    QString httpsBase() const;

    Options m_options;
    QTcpServer *m_http = nullptr;
    QSslServer *m_https = nullptr;
    int m_refusingSockets[2] = {-1, -1};
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
    QFile m_requestLog;
};
