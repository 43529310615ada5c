/*
 * Parses the device's JSON array in one pass: the first channel of a name starts a strip, and a
 * later channel of that name joins or splits it. An unbound split pair becomes two mono strips
 * with store records of their own; other pairs become one strip with both ids. The first half's
 * mono name is settled when the second half arrives, so its channel object may have to wait until
 * then. Stored settings are merged into a strip before its gains and mutes are written to a
 * channel object, so the returned strips and the routing agree.
 */
#include "channellistparser.h"

#include "audioworker.h"
#include "configmanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <algorithm>

namespace {

constexpr char kLoopbackName[] = "Loopback 1/2";
constexpr char kFxMarker[] = "Fx";
// Pairs that are two mono strips unless bound, and the ids of their left channels.
constexpr const char *kSplitPairs[] = {"In 1/2", "Fx 3/4"};
constexpr int kSplitPairLeftIds[] = {0, 18};

// Matches by substring: "OTG Input 1/2" is no split pair, since its "In" is followed by "put". A
// mono name such as "In 2" does not match either, so a renamed second half is not held back.
bool isSplitPair(const QString &name)
{
    return std::any_of(std::begin(kSplitPairs), std::end(kSplitPairs),
                       [&name](const char *pair) { return name.contains(QLatin1String(pair)); });
}

bool isSplitPairLeftId(int id)
{
    return std::find(std::begin(kSplitPairLeftIds), std::end(kSplitPairLeftIds), id) != std::end(kSplitPairLeftIds);
}

// Mutes of inputs (and of physical outputs) are the mix mutes; a virtual output's is its own.
bool usesMixMutes(const QJsonObject &object)
{
    // parse() and writeBack() both ask this, so a mute goes back under the key it was read from.
    // An object with neither flag counts as a physical output.
    return object.value(QLatin1String("isInput")).toBool(false) || !object.value(QLatin1String("isVirtual")).toBool(false);
}

qsizetype indexOfName(const QList<AudioChannelInfo> &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).channelName == name)
            return i;
    }
    return -1;
}

} // namespace

QByteArray ChannelListParser::cut(const QByteArray &text)
{
    // Text around the array is dropped, so "ok [1,2] x" gives "[1,2]". An array wrapped in an
    // object is cut out too, and then parses as the root.
    const qsizetype first = text.indexOf('[');
    const qsizetype last = text.lastIndexOf(']');
    if (first < 0 || last < 0 || first >= last)
        return text;
    return text.mid(first, last - first + 1);
}

QString ChannelListParser::monoName(const QString &pairName, bool left)
{
    // The last blank separates the prefix, so "OTG Input 1/2" splits into "OTG Input" and "1/2". A
    // trailing blank leaves no numbers after it and gives an empty result, as does "In 1/" with
    // its single part.
    const qsizetype blank = pairName.lastIndexOf(QLatin1Char(' '));
    if (blank < 0 || !pairName.contains(QLatin1Char('/')))
        return {};
    const QString prefix = pairName.left(blank).trimmed();
    const QStringList parts = pairName.mid(blank + 1).trimmed().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return {};
    return prefix + QLatin1Char(' ') + parts.at(left ? 0 : 1).trimmed();
}

void ChannelListParser::writeBack(QJsonObject &object, const AudioChannelInfo &record)
{
    object.insert(QLatin1String("outputGain"), record.outputGain);
    object.insert(QLatin1String("toChatGain"), record.chatGain);
    object.insert(QLatin1String("toStreamGain"), record.streamGain);
    object.insert(QLatin1String(usesMixMutes(object) ? "toStreamMute" : "outputMute"), record.streamMute);
    object.insert(QLatin1String("toChatMute"), record.chatMute);
    // hidden, all-muted or processed by plug-ins: the raw channel reaches neither mix
    if (!record.isVisible || record.allMute || !record.vstPlugsList.isEmpty()) {
        // This has to follow the inserts above, which would otherwise put the record's own mutes
        // back. The record is left as it is, so the user's mutes survive while the channel is
        // silenced.
        object.insert(QLatin1String("toStreamMute"), true);
        object.insert(QLatin1String("toChatMute"), true);
    }
}

void ChannelListParser::mergeStored(AudioChannelInfo &record, const ConfigManager &store)
{
    // The lookup goes by name, so a half of a split pair must have its mono name before this call.
    // Ids and the input and virtual flags are not taken over; they stay as the device listed them.
    if (!store.containsChannel(record.channelName))
        return;
    const AudioChannelInfo stored = store.channel(record.channelName);
    record.bindAliasName = stored.bindAliasName;
    record.leftAliasName = stored.leftAliasName;
    record.rightAliasName = stored.rightAliasName;
    record.recordingPath = stored.recordingPath;
    record.streamGain = stored.streamGain;
    record.chatGain = stored.chatGain;
    record.outputGain = stored.outputGain;
    record.allMute = stored.allMute;
    record.streamMute = stored.streamMute;
    record.chatMute = stored.chatMute;
    record.isVisible = stored.isVisible;
    record.isLink = stored.isLink;
    record.isBind = stored.isBind;
    record.processInfoList = stored.processInfoList;
    record.vstPlugsList = stored.vstPlugsList;
    // Solo is derived from the store's one solo name rather than copied, so a stale flag in a
    // stored record has no effect.
    record.isSolo = store.soloChannel() == record.channelName;
    record.leftLevel = 0.0;
    record.rightLevel = 0.0;
}

ChannelListParser::Result ChannelListParser::parse(const QByteArray &text, ConfigManager *store)
{
    Result result;

    const qsizetype end = text.indexOf('\0');
    const QByteArray json = cut(end < 0 ? text : text.left(end));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "JSON parse error:" << error.errorString() << "--size=" << json.size();
    else if (!document.isArray())
        qWarning() << "Root is not an array";
    // After a parse error or with another root this array is empty, so the loop adds nothing, but
    // the bind flag below is still filled in.
    const QJsonArray channels = document.array();

    // Read before the loop because it decides how pairs are treated there; a missing flag means
    // unbound.
    result.isBind = ConfigManager::storedFlag(store->asioInfo(), AudioWorker::kIsBindKey).value_or(false);

    // The left channel of an unbound split pair, sent once its right channel has renamed it.
    QJsonObject heldBack;
    // names met so far: a second channel under one is the other half of a pair
    QSet<QString> seenNames;

    for (const QJsonValue element : channels) {
        if (!element.isObject())
            continue;
        QJsonObject object = element.toObject();
        QString name = object.value(QLatin1String("deviceName")).toString();
        const int id = object.value(QLatin1String("id")).toInt(-1);
        const bool isInput = object.value(QLatin1String("isInput")).toBool(false);
        const bool isVirtual = object.value(QLatin1String("isVirtual")).toBool(false);
        // A missing or non-integer id reads as -1. Such an entry gets no strip and is not sent
        // back.
        if (name.isEmpty() || id == -1)
            continue;
        if (name.contains(QLatin1String(kLoopbackName))) {
            // No strip and no record: it goes back as the device listed it, which restores a
            // route that a cleared mode left at zero.
            result.routing.append(object);
            continue;
        }

        QList<AudioChannelInfo> &list = !isInput ? result.output
                                        : !isVirtual ? result.hardware
                                        : name.contains(QLatin1String(kFxMarker)) ? result.fx
                                                                                   : result.virtualChannels;

        // The search covers the chosen list alone, so the same name in another list starts a strip
        // of its own. Once a pair has been split its shared name is gone from the list, and a
        // further channel under it would start a new strip.
        const qsizetype first = seenNames.contains(name) ? indexOfName(list, name) : -1;
        if (first >= 0) {
            // the second channel of a pair
            AudioChannelInfo &rec2 = list[first];
            // The lower id is the left side, whichever comes first. With "In 1/2" listed as ids 0
            // and 1, the strip already in the list becomes "In 1" and the current channel goes on
            // below as "In 2".
            const bool firstIsLeft = rec2.leftChannelId < id;
            if (isSplitPair(name) && !result.isBind) {
                const QString pairName = name;
                const QString ownName = monoName(pairName, !firstIsLeft);
                const QString firstName = monoName(rec2.channelName, firstIsLeft);
                if (!firstName.isEmpty()) {
                    rec2.channelName = firstName;
                    rec2.leftAliasName = firstName;
                }
                // The first half was looked up under the pair name, so its settings are fetched
                // again under the mono name. If that name is new, the device's values are stored
                // and a held-back object is not sent.
                if (store->containsChannel(rec2.channelName)) {
                    mergeStored(rec2, *store);
                    // only the held-back channel of this very pair, and only once
                    if (!heldBack.isEmpty() && heldBack.value(QLatin1String("deviceName")).toString() == pairName) {
                        writeBack(heldBack, rec2);
                        result.routing.append(heldBack);
                        heldBack = QJsonObject();
                    }
                } else {
                    store->setChannel(rec2.channelName, rec2);
                }
                // Control falls through from here, so the second half gets its own strip and store
                // lookup under the mono name.
                name = ownName.isEmpty() ? pairName : ownName;
            } else {
                const int otherId = rec2.leftChannelId;
                rec2.leftChannelId = std::min(otherId, id);
                rec2.rightChannelId = std::max(otherId, id);
                // The second channel takes the gains and mutes of the shared strip, not the ones
                // it was listed with.
                writeBack(object, rec2);
                result.routing.append(object);
                continue;
            }
        }

        AudioChannelInfo strip;
        strip.channelName = name;
        strip.leftAliasName = name;
        strip.leftChannelId = id;
        strip.isInput = isInput;
        strip.isVirtual = isVirtual;
        // A gain that is missing or not a whole number becomes 0.
        strip.outputGain = object.value(QLatin1String("outputGain")).toInt(0);
        strip.chatGain = object.value(QLatin1String("toChatGain")).toInt(0);
        strip.streamGain = object.value(QLatin1String("toStreamGain")).toInt(0);
        strip.streamMute = object.value(QLatin1String(usesMixMutes(object) ? "toStreamMute" : "outputMute")).toBool(false);
        strip.chatMute = object.value(QLatin1String("toChatMute")).toBool(false);

        if (store->containsChannel(name)) {
            // Merging now would apply the "In 1/2" record to a channel about to become "In 1".
            // Channel 0 therefore waits, and its strip keeps the device's values until channel 1
            // arrives and the "In 1" record can be merged.
            const bool holdBack = isSplitPair(name) && !result.isBind && isSplitPairLeftId(id);
            if (holdBack) {
                heldBack = object;
            } else {
                mergeStored(strip, *store);
                writeBack(object, strip);
                result.routing.append(object);
            }
        } else {
            store->setChannel(name, strip);
        }

        list.append(strip);
        seenNames.insert(name);
    }
    return result;
}
