#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// What the update server stand-in answers, and how it fails. Read from a JSON file
// (CONFIG.md) merged over the defaults; the server reads it again for every request.
struct ServerFault
{
    QString mode;          // empty: answer normally
    int delayMs = 2500;    // "late"; "stall" only when given
    bool hasDelay = false; // "delayMs" was given
    int status = 500;      // "status"
    int fileNumber = 0;    // "other-image"
};

struct ServerConfig
{
    // project name ("N6MCU", "KavroVelmorix2x2", ...) -> the FirmwareVersionInfo element
    QHash<QString, QJsonObject> versions;
    // "13", "14" -> version of the model images
    QHash<QString, QString> modelImageVersions;
    // "upinfo", "dnfile", "installer", or one of them with "/" and the project or file number
    QHash<QString, ServerFault> faults;

    static ServerConfig defaults();
    // The defaults with the file's entries over them; *error set when the file is unreadable.
    static ServerConfig load(const QString &path, QString *error = nullptr);

    // The fault for a request: the one of endpoint/key, else the endpoint's own.
    ServerFault faultFor(const QString &endpoint, const QString &key) const;
    // True when a "refuse" fault names this endpoint or one of its keys.
    bool refuses(const QString &endpoint) const;
};
