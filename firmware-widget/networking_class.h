#pragma once

#include "firmwarefile.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// The firmware widget's client of the update server: downloads an image into a file, and asks
// for the latest version of one firmware part. Every transfer is bounded in size and time
// (BoundedTransfer). One instance per process.
class networking_class : public QObject
{
    Q_OBJECT

public:
    // A version query that has not finished by then is aborted (its connection and silence
    // limits are the same figure). Tests whose subject is not this deadline lengthen it here.
    static constexpr int kVersionQueryTimeoutMs = 2000;
    Q_DECL_EXPORT static inline int versionQueryTimeoutMs = kVersionQueryTimeoutMs;
    // A version answer: an array with one object of a version and two release notes.
    static constexpr qint64 kVersionMaxBytes = 256 * 1024;
    // An image download: the parts' images are a few KB (records of at most 64 KB each).
    // Tests shorten these here; visible, so that a test reaches the copy inside the widget's
    // library too.
    Q_DECL_EXPORT static inline qint64 imageMaxBytes = FirmwareFile::kMaxImageBytes;
    Q_DECL_EXPORT static inline int imageConnectTimeoutMs = 10000;
    Q_DECL_EXPORT static inline int imageIdleTimeoutMs = 15000;
    Q_DECL_EXPORT static inline int imageDeadlineMs = 120000;
    // Returned whenever no version could be read.
    static inline const QString kFailureMarker = QStringLiteral("104");
    // A usable "f_ver": dot-separated decimal numbers of at most this length.
    static constexpr int kMaxVersionLength = 32;

    static networking_class *instance();

    // Writes the body of url into fileName (truncated first) and emits network_finish_download
    // once at the end. When the file cannot be opened nothing happens (no request, no signal).
    // A transfer that fails (an error, a status outside 2xx, fewer bytes than announced) leaves
    // no file behind.
    void download(QUrl url, QString fileName);
    void start_request(QUrl url);

    // Asks url for its version and calls done with the answer's "f_ver", or "104" when none
    // could be read, at most versionQueryTimeoutMs later; done is not called once context is
    // gone. Keeps the answer's release notes.
    void getVersion(const QString &url, QObject *context, std::function<void(const QString &)> done);

    // Reads a version answer's body: "f_ver" (trimmed), or "104" for a body that is not an array
    // with an element or whose "f_ver" is not a version. The notes are set only when a version
    // (possibly empty) is read.
    static QString parseVersionAnswer(const QByteArray &body, QString *remark, QString *remarkEn);

    // Release notes of the latest successful version answer (Chinese, English).
    QString m_remark;
    QString m_remarkEn;

signals:
    void network_finish_download();

private slots:
    void httpFinished();
    void httpReadyRead();
    void updateDataReadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    networking_class();

    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
    QString m_fileName;
    qint64 m_bytesWritten = 0;
};
