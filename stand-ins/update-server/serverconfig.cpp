/*
 * Builds the answers and faults to use from a built-in set and a JSON file laid over it by key,
 * then looks faults up for a request. load() starts from defaults(), so an empty path or a file
 * that cannot be used still yields a complete configuration. faultFor() and refuses() read the
 * same hash, keyed by an endpoint alone or by endpoint, slash and key.
 */
#include "serverconfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject versionInfo(const char *version, const char *notes, const char *notesEn)
{
    return QJsonObject{{"f_ver", QString::fromUtf8(version)},
                       {"f_remark", QString::fromUtf8(notes)},
                       {"f_remark_en", QString::fromUtf8(notesEn)}};
}

ServerFault faultFrom(const QJsonObject &object)
{
    ServerFault fault;
    fault.mode = object.value("mode").toString();
    // The struct's own value is the fallback, so a missing or non-numeric member keeps it:
    // {"mode":"late"} gives 2500 with hasDelay false, and "delayMs": 300 gives 300 with hasDelay
    // true.
    fault.delayMs = object.value("delayMs").toInt(fault.delayMs);
    fault.hasDelay = object.contains("delayMs");
    fault.status = object.value("status").toInt(fault.status);
    fault.fileNumber = object.value("fileNumber").toInt(fault.fileNumber);
    return fault;
}

} // namespace

ServerConfig ServerConfig::defaults()
{
    // The PC part newer than the simulated N6's (PC 1.1.4, OTG 1.1.2), the OTG part the same: the
    // firmware panel offers an upgrade that runs to its end without the OTG cable step (it
    // refuses a device below 1.1.1). The application's newer than 1.0.0.
    ServerConfig config;
    config.versions.insert("N5MCU", versionInfo("1.1.5", "优化音频稳定性。", "Improves audio stability."));
    config.versions.insert("N5OTG", versionInfo("1.1.2", "改进手机连接。", "Improves the phone connection."));
    config.versions.insert("N6MCU", versionInfo("1.1.5", "优化音频稳定性。", "Improves audio stability."));
    config.versions.insert("N6OTG", versionInfo("1.1.2", "改进手机连接。", "Improves the phone connection."));
    config.versions.insert("KavroVelmorix2x2",
                           versionInfo("1.1.0", "新增功能并修复已知问题。", "New features and fixes."));
    config.modelImageVersions.insert("13", "1.0.1");
    config.modelImageVersions.insert("14", "1.0.1");
    return config;
}

ServerConfig ServerConfig::load(const QString &path, QString *error)
{
    ServerConfig config = defaults();
    if (path.isEmpty())
        return config;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return config;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.errorString();
        return config;
    }
    const QJsonObject root = document.object();
    const QJsonObject versions = root.value("versions").toObject();
    // An entry replaces the whole element and is not merged into it: {"f_ver":"2.0.0"} for N6MCU
    // leaves that project without f_remark.
    for (auto it = versions.begin(); it != versions.end(); ++it)
        config.versions.insert(it.key(), it.value().toObject());
    const QJsonObject images = root.value("modelImageVersions").toObject();
    for (auto it = images.begin(); it != images.end(); ++it)
        config.modelImageVersions.insert(it.key(), it.value().toString());
    const QJsonObject faults = root.value("faults").toObject();
    for (auto it = faults.begin(); it != faults.end(); ++it)
        config.faults.insert(it.key(), faultFrom(it.value().toObject()));
    return config;
}

ServerFault ServerConfig::faultFor(const QString &endpoint, const QString &key) const
{
    // With both "dnfile" and "dnfile/153" set, 153 gets its own fault and 154 the general one.
    // With neither, the default ServerFault has an empty mode.
    const auto specific = faults.constFind(endpoint + '/' + key);
    if (specific != faults.constEnd())
        return *specific;
    return faults.value(endpoint);
}

bool ServerConfig::refuses(const QString &endpoint) const
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        // A fault for one key counts for the whole endpoint. The slash keeps a longer endpoint
        // name with the same beginning from matching.
        if (it->mode == "refuse" && (it.key() == endpoint || it.key().startsWith(endpoint + '/')))
            return true;
    }
    return false;
}
