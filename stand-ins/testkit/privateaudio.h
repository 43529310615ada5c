#pragma once

// Helpers for tests on a private audio server of their own: the server (started with the
// stand-in's scripts, PULSE_SERVER set for the test and what it starts), the server's
// command-line client, and test players (velmorix-test-player) driven line by line.
#include "childprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class PrivateAudioServer
{
public:
    // scripts: the folder of start-audio-server.sh; state: a folder of the test's own.
    PrivateAudioServer(QString scripts, QString state) : m_scripts(std::move(scripts)), m_state(std::move(state)) {}
    ~PrivateAudioServer() { stop(); }

    bool start()
    {
        QProcess start;
        start.start(m_scripts + "/start-audio-server.sh", {m_state});
        if (!start.waitForFinished(10000) || start.exitCode() != 0)
            return false;
        const QByteArray server = start.readAllStandardOutput().trimmed();
        if (server.isEmpty())
            return false;
        qputenv("PULSE_SERVER", server);
        return true;
    }
    void stop() { QProcess::execute(m_scripts + "/stop-audio-server.sh", {m_state}); }
    qint64 pid() const
    {
        QFile file(m_state + "/pulse.pid");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    // The server's command-line client; its standard output.
    static QString pactl(const QStringList &arguments)
    {
        QProcess process;
        process.start("pactl", arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The index of the loaded module whose arguments contain the text.
    static QString moduleOf(const QString &argumentText)
    {
        for (const QString &line : pactl({"list", "short", "modules"}).split('\n')) {
            if (line.contains(argumentText))
                return line.section('\t', 0, 0);
        }
        return {};
    }
    // Loads a null sink with the description; returns the module index, or -1.
    static int addSink(const QString &name, const QString &description)
    {
        return loadModule({QStringLiteral("module-null-sink"), "sink_name=" + name,
                           "sink_properties=\"device.description='" + description + "'\""});
    }
    // A source remapped from a sink's monitor, with the description; the module index, or -1.
    static int addSource(const QString &name, const QString &master, const QString &description)
    {
        return loadModule({QStringLiteral("module-remap-source"), "source_name=" + name, "master=" + master + ".monitor",
                           "source_properties=\"device.description='" + description + "'\""});
    }
    static bool unloadModule(int module)
    {
        return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(module)}) == 0;
    }
    // The properties of every entry of the kind ("clients", "sink-inputs", ...) of the process.
    static QList<QJsonObject> propertiesOfProcess(const QString &kind, qint64 pid)
    {
        QList<QJsonObject> found;
        const QJsonArray entries = QJsonDocument::fromJson(pactl({"-f", "json", "list", kind}).toUtf8()).array();
        for (const QJsonValue &entry : entries) {
            const QJsonObject properties = entry[QStringLiteral("properties")].toObject();
            if (properties.value(QStringLiteral("application.process.id")).toString().toLongLong() == pid)
                found.append(properties);
        }
        return found;
    }
    // Names of the sources (or sinks) that streams of this process record from (play into).
    static QStringList streamDevicesOfThisProcess(const QString &streamKind, const QString &deviceKind)
    {
        QHash<qint64, QString> names;
        const QJsonArray devices = QJsonDocument::fromJson(pactl({"-f", "json", "list", deviceKind}).toUtf8()).array();
        for (const QJsonValue &device : devices)
            names.insert(device[QStringLiteral("index")].toInteger(), device[QStringLiteral("name")].toString());
        QStringList found;
        const QString field = deviceKind == QLatin1String("sources") ? QStringLiteral("source") : QStringLiteral("sink");
        const QJsonArray streams = QJsonDocument::fromJson(pactl({"-f", "json", "list", streamKind}).toUtf8()).array();
        for (const QJsonValue &stream : streams) {
            const QString pid = stream[QStringLiteral("properties")][QStringLiteral("application.process.id")].toString();
            if (pid.toLongLong() == QCoreApplication::applicationPid())
                found.append(names.value(stream[field].toInteger()));
        }
        return found;
    }

private:
    static int loadModule(const QStringList &arguments)
    {
        bool ok = false;
        const int module = pactl(QStringList{QStringLiteral("load-module")} + arguments).toInt(&ok);
        return ok ? module : -1;
    }

    QString m_scripts;
    QString m_state;
};

// A test player process: commands in, one answer line each (see the player's source).
class AudioTestPlayer
{
public:
    explicit AudioTestPlayer(QString program) : m_program(std::move(program)) {}

    bool start()
    {
        m_child.setChannelMode(QProcess::ForwardedErrorChannel);
        return m_child.start(m_program) && !read("ready").isEmpty();
    }
    // Sends a command and returns the answer that starts with `expect` (empty on an error).
    QString send(const QString &command, const QString &expect)
    {
        m_child.process().write((command + '\n').toUtf8());
        return read(expect);
    }
    // Opens a stream; its stream index, empty when it failed.
    QString open(const QString &id, const QString &options = {})
    {
        return send("open " + id + ' ' + options, "opened").section(' ', 2);
    }
    QString where(const QString &id) { return send("where " + id, "at").section(' ', 2); }
    uint32_t pid() const { return uint32_t(m_child.pid()); }
    ChildProcess &child() { return m_child; }

private:
    QString read(const QString &expect)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            while (m_child.process().canReadLine()) {
                const QString line = QString::fromUtf8(m_child.process().readLine()).trimmed();
                if (line.startsWith(expect))
                    return line;
                if (line.startsWith("error"))
                    return {};
            }
            m_child.process().waitForReadyRead(100);
        }
        return {};
    }

    QString m_program;
    ChildProcess m_child;
};
