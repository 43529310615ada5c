#pragma once

// A server of the test's own: writes its configuration, starts velmorix-update-server through
// ChildProcess and reads its addresses.

#include "childprocess.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

class TestUpdateServer
{
public:
    // config: the configuration file's object ("versions", "faults", ...).
    bool start(const QJsonObject &config = {}, const QString &installerPath = {})
    {
        static int serial = 0;
        m_folder = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()))
                       .filePath(QStringLiteral("update-server-%1").arg(++serial));
        QDir().mkpath(m_folder);
        writeConfig(config);
        QStringList arguments{"--tls-folder", TestPaths::sourceFile("stand-ins/update-server/tls"),
                              "--config", path("config.json"), "--request-log", path("requests.log"),
                              "--ready-file", path("ready")};
        if (!installerPath.isEmpty())
            arguments << "--installer" << installerPath;
        if (!m_process.start(TestPaths::binFile("velmorix-update-server"), arguments))
            return false;
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(path("ready"))) {
            if (deadline.hasExpired() || !m_process.isRunning())
                return false;
            QThread::msleep(10);
        }
        QFile ready(path("ready"));
        if (!ready.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : ready.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                m_variables.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        return m_variables.size() == 3;
    }

    // Takes effect at the next request. Replaced whole, so that the server never reads half a file.
    void writeConfig(const QJsonObject &config)
    {
        QSaveFile file(path("config.json"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(config).toJson());
            file.commit();
        }
    }

    bool stop() { return m_process.stop(); }
    qint64 pid() const { return m_process.pid(); }

    // VELMORIX_UPDATE_SERVER, VELMORIX_INSTALLER_HOST, VELMORIX_TEST_CA
    QString variable(const QString &name) const { return m_variables.value(name); }
    QUrl versionService() const { return QUrl(variable("VELMORIX_UPDATE_SERVER")); }
    QUrl installerHost() const { return QUrl(variable("VELMORIX_INSTALLER_HOST")); }
    // Points this process's address helper at the server.
    void exportVariables() const
    {
        for (auto it = m_variables.begin(); it != m_variables.end(); ++it)
            qputenv(it.key().toUtf8(), it.value().toUtf8());
    }

    // The requests the server has taken so far, oldest first.
    QList<QJsonObject> requests() const { return logEntries(false); }
    // The events of the log ({"event": "aborted", "path", "sent", "length"}: a transfer the
    // client ended early), oldest first.
    QList<QJsonObject> events() const { return logEntries(true); }
    QStringList requestTargets() const
    {
        QStringList targets;
        for (const QJsonObject &entry : requests()) {
            const QString query = entry.value("query").toString();
            targets << entry.value("path").toString() + (query.isEmpty() ? QString() : '?' + query);
        }
        return targets;
    }

    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }

    // One fault for an endpoint ("upinfo", "dnfile", "installer", optionally "/" and a key).
    static QJsonObject faultConfig(const QString &endpoint, const QJsonObject &fault)
    {
        return QJsonObject{{"faults", QJsonObject{{endpoint, fault}}}};
    }
    // Versions of projects, each as {"f_ver", "f_remark", "f_remark_en"}.
    static QJsonObject versionConfig(const QJsonObject &versions) { return QJsonObject{{"versions", versions}}; }

private:
    QList<QJsonObject> logEntries(bool events) const
    {
        QList<QJsonObject> entries;
        QFile log(path("requests.log"));
        if (!log.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.contains("event") == events)
                entries.append(entry);
        }
        return entries;
    }

    ChildProcess m_process;
    QString m_folder;
    QHash<QString, QString> m_variables;
};
