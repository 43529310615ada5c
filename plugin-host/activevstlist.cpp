/*
 * Works out which plug-ins are active for a channel and where each stands in the chain. load()
 * answers from memory when the model and channel are those of the last successful load; otherwise
 * it reads the model's configuration file, and parse() sorts the known plug-ins, numbers them and
 * keeps the ones the channel lists. The memory has no lock, which is why its use is tied to one
 * thread.
 */
#include "activevstlist.h"

#include "appdatafolder.h"
#include "boundedfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>

namespace {

struct KnownVst
{
    QString path;
    int index;
};

// Drops a record whose path is not an existing file, so missing plug-ins take up no chain
// position. A record without a usable integer index gets -1 and sorts ahead of those numbered from
// 0.
void addKnown(QList<KnownVst> &known, const QJsonObject &record, const QString &fallbackPath)
{
    QString path = record.value(QStringLiteral("vstFilePath")).toString().trimmed();
    if (path.isEmpty())
        path = fallbackPath;
    if (path.isEmpty() || path.contains(QChar(0)) || !QFileInfo(path).isFile())
        return;
    known.append({path, record.value(QStringLiteral("vstIndex")).toInt(-1)});
}

} // namespace

ActiveVstList::Parse ActiveVstList::parse(const QByteArray &json, const QString &channel, QHash<QString, int> &list,
                                          int *jsonError)
{
    list.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    *jsonError = int(error.error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Parse::NotJson;
    const QJsonObject root = document.object();
    const QJsonValue channels = root.value(QStringLiteral("channels"));
    if (!channels.isObject())
        return Parse::NoChannels;
    if (!channels.toObject().contains(channel))
        return Parse::NoChannel;

    QList<KnownVst> known;
    const QJsonValue vsts = root.value(QStringLiteral("vsts"));
    if (vsts.isArray()) {
        for (const QJsonValue &value : vsts.toArray())
            if (value.isObject())
                addKnown(known, value.toObject(), QString());
    } else if (vsts.isObject()) {
        // In this form the key serves as the path when the record names none; the array form has
        // no such fallback.
        const QJsonObject byPath = vsts.toObject();
        for (auto it = byPath.begin(); it != byPath.end(); ++it)
            if (it.value().isObject())
                addKnown(known, it.value().toObject(), it.key().trimmed());
    }
    // Positions are places in the sorted list, not the stored indexes: indexes 5, 2 and 9 give
    // positions 1, 0 and 2. The stable sort keeps records with equal indexes in the order they
    // were read.
    std::stable_sort(known.begin(), known.end(), [](const KnownVst &a, const KnownVst &b) { return a.index < b.index; });
    QHash<QString, int> positions;
    for (int i = 0; i < known.size(); ++i)
        positions.insert(known.at(i).path, i); // a repeated path takes the later place

    // A channel entry of the wrong type, or one without this list, yields an empty array, so the
    // result is Ok with no active plug-ins.
    const QJsonArray active = channels.toObject().value(channel).toObject().value(QStringLiteral("vstPlugsList")).toArray();
    for (const QJsonValue &value : active) {
        const QString vstPath = value.toString().trimmed();
        if (!vstPath.isEmpty() && positions.contains(vstPath))
            list.insert(vstPath, positions.value(vstPath));
    }
    return Parse::Ok;
}

ActiveVstList *ActiveVstList::instance()
{
    static ActiveVstList list;
    return &list;
}

QString ActiveVstList::configFilePath(const QString &deviceType)
{
    return AppDataFolder::path() + QDir::separator() + deviceType + QDir::separator() + QLatin1String(kConfigFileName);
}

bool ActiveVstList::load(const QString &deviceType, const QString &channelName, QHash<QString, int> &list)
{
    const QString model = deviceType.trimmed();
    const QString channel = channelName.trimmed();
    if (model.isEmpty() || channel.isEmpty())
        return false;
    // The file is not looked at here, so a change to it goes unseen until other names have been
    // loaded in between.
    if (m_valid && model == m_deviceType && channel == m_channelName) {
        list = m_list;
        return true;
    }
    // The memory is marked invalid before the file is read, so a failure below leaves nothing to
    // answer from and the next call reads again. Both lists are emptied too, so no plug-ins of the
    // previous channel remain.
    m_deviceType = model;
    m_channelName = channel;
    m_valid = false;
    m_list.clear();
    list.clear();

    const QString path = configFilePath(model);
    const BoundedFile::Result file = BoundedFile::read(path, kMaxConfigBytes);
    if (!file.ok()) {
        qWarning() << "[PluginHostProcess] Config file not found:" << path << file.error;
        return false;
    }
    int jsonError = 0;
    switch (parse(file.bytes, channel, m_list, &jsonError)) {
    case Parse::NotJson:
        qWarning() << "[PluginHostProcess] Failed to parse config json:" << path << "error=" << jsonError;
        return false;
    case Parse::NoChannels:
        qWarning() << "[PluginHostProcess] Invalid config: missing channels object:" << path;
        return false;
    case Parse::NoChannel:
        qWarning() << "[PluginHostProcess] No config matched channelName:" << channel << "in deviceType:" << model;
        return false;
    case Parse::Ok:
        break;
    }
    m_valid = true;
    qDebug() << "[PluginHostProcess] Loaded active VST list from config." << "deviceType=" << model
             << "channelName=" << channel << "activeCount=" << m_list.size();
    list = m_list;
    return true;
}
