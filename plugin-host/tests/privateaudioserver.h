#pragma once

// A private audio server of the test's own (stand-ins/audio), for tests that add and remove
// devices; started before the multimedia back end first connects, stopped at the end.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

class PrivateAudioServer
{
public:
    bool start()
    {
        QProcess process;
        process.start(QStringLiteral(AUDIO_STANDIN_DIR "/start-audio-server.sh"), {stateDir()});
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            return false;
        qputenv("PULSE_SERVER", process.readAllStandardOutput().trimmed());
        return true;
    }
    void stop() { QProcess::execute(QStringLiteral(AUDIO_STANDIN_DIR "/stop-audio-server.sh"), {stateDir()}); }

    // pactl against this server; false when it fails.
    static bool pactl(const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return false;
        if (output)
            *output = process.readAllStandardOutput();
        return true;
    }
    static QByteArray pactlOutput(const QStringList &arguments)
    {
        QByteArray output;
        pactl(arguments, &output);
        return output;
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
        return pactl({QStringLiteral("unload-module"), QString::number(module)});
    }
    // Names of the sources (or sinks) that streams of this process record from (play into).
    static QStringList streamDevicesOfThisProcess(const QString &streamKind, const QString &deviceKind)
    {
        QHash<qint64, QString> names;
        const QJsonArray devices = QJsonDocument::fromJson(pactlOutput({"-f", "json", "list", deviceKind})).array();
        for (const QJsonValue &device : devices)
            names.insert(device[QStringLiteral("index")].toInteger(), device[QStringLiteral("name")].toString());
        QStringList found;
        const QString field = deviceKind == QLatin1String("sources") ? QStringLiteral("source") : QStringLiteral("sink");
        const QJsonArray streams = QJsonDocument::fromJson(pactlOutput({"-f", "json", "list", streamKind})).array();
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
        const QByteArray out = pactlOutput(QStringList{QStringLiteral("load-module")} + arguments);
        bool ok = false;
        const int module = out.trimmed().toInt(&ok);
        return ok ? module : -1;
    }
    static QString stateDir() { return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-own"; }
};
