/*
 * Converts a channel record to and from JSON for the configuration file, and to and from the
 * variant map handed to QML. Five tables pair each key with a pointer to the member it fills, and
 * the four converters loop over them, so both directions and both forms share one set of keys. A
 * new field needs a row in the table of its kind; a member without a row is silently dropped by
 * the conversions. The readers start from a default-constructed record and put fallbacks in place
 * of unusable values instead of reporting an error.
 */
#include "audiochannelinfo.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// The fields by kind, each with its key and the value a missing or mistyped key reads as.
struct StringField { const char *key; QString AudioChannelInfo::*member; };
struct IntField { const char *key; int AudioChannelInfo::*member; int whenMissing; };
struct BoolField { const char *key; bool AudioChannelInfo::*member; bool whenMissing; };
struct DoubleField { const char *key; double AudioChannelInfo::*member; };
struct ListField { const char *key; QStringList AudioChannelInfo::*member; };

// Named because two places must agree on it: the kStrings row and inMapForm(), which keeps this
// one field out of the map form.
constexpr char kRecordingPathKey[] = "recordingPath";

const StringField kStrings[] = {
    {"channelName", &AudioChannelInfo::channelName},
    {"bindAliasName", &AudioChannelInfo::bindAliasName},
    {"leftAliasName", &AudioChannelInfo::leftAliasName},
    {"rightAliasName", &AudioChannelInfo::rightAliasName},
    {kRecordingPathKey, &AudioChannelInfo::recordingPath},
};

// The gains read as 0, not as the constructor's 100, when the key is missing.
const IntField kInts[] = {
    {"leftChannelId", &AudioChannelInfo::leftChannelId, -1},
    {"rightChannelId", &AudioChannelInfo::rightChannelId, -1},
    {"streamGain", &AudioChannelInfo::streamGain, 0},
    {"chatGain", &AudioChannelInfo::chatGain, 0},
    {"outputGain", &AudioChannelInfo::outputGain, 0},
};

// isVisible is the one flag that reads as true when its key is absent, so a record written without
// it still shows its strip.
const BoolField kBools[] = {
    {"allMute", &AudioChannelInfo::allMute, false},
    {"streamMute", &AudioChannelInfo::streamMute, false},
    {"chatMute", &AudioChannelInfo::chatMute, false},
    {"isSolo", &AudioChannelInfo::isSolo, false},
    {"isVisible", &AudioChannelInfo::isVisible, true},
    {"isLink", &AudioChannelInfo::isLink, false},
    {"isBind", &AudioChannelInfo::isBind, false},
    {"isInput", &AudioChannelInfo::isInput, false},
    {"isVirtual", &AudioChannelInfo::isVirtual, false},
};

const DoubleField kDoubles[] = {
    {"leftLevel", &AudioChannelInfo::leftLevel},
    {"rightLevel", &AudioChannelInfo::rightLevel},
};

const ListField kLists[] = {
    {"processInfoList", &AudioChannelInfo::processInfoList},
    {"vstPlugsList", &AudioChannelInfo::vstPlugsList},
};

// Both map converters ask this, so a recordingPath entry in an incoming map is ignored and the
// member stays empty.
bool inMapForm(const char *key) { return qstrcmp(key, kRecordingPathKey) != 0; }

// The ok flag tells a real 0 from an unreadable value: "80" reads as 80 and "0" as 0, but "abc"
// gives whenMissing.
int intFromVariant(const QVariant &value, int whenMissing)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : whenMissing;
}

double doubleFromVariant(const QVariant &value)
{
    bool ok = false;
    const double result = value.toDouble(&ok);
    return ok ? result : 0.0;
}

} // namespace

QJsonObject audioChannelInfoToJson(const AudioChannelInfo &info)
{
    QJsonObject object;
    for (const auto &f : kStrings)
        object.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kInts)
        object.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kBools)
        object.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kDoubles)
        object.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kLists)
        object.insert(QLatin1String(f.key), QJsonArray::fromStringList(info.*f.member));
    return object;
}

AudioChannelInfo audioChannelInfoFromJson(const QJsonObject &object)
{
    AudioChannelInfo info;
    for (const auto &f : kStrings)
        info.*f.member = object.value(QLatin1String(f.key)).toString();
    // toInt() returns its default for a number with a fraction too, so a leftChannelId of 2.5
    // reads as -1, not as 2.
    for (const auto &f : kInts)
        info.*f.member = object.value(QLatin1String(f.key)).toInt(f.whenMissing);
    for (const auto &f : kBools)
        info.*f.member = object.value(QLatin1String(f.key)).toBool(f.whenMissing);
    for (const auto &f : kDoubles)
        info.*f.member = object.value(QLatin1String(f.key)).toDouble(0.0);
    for (const auto &f : kLists) {
        const QJsonValue value = object.value(QLatin1String(f.key));
        // A value of another kind, such as a single string, leaves the list empty. The map reader
        // differs: its toStringList() turns a single string into a list of one.
        if (!value.isArray())
            continue;
        // an element that is not a string is kept, as an empty string
        for (const QJsonValue element : value.toArray())
            (info.*f.member).append(element.toString());
    }
    return info;
}

QVariantMap audioChannelInfoToMap(const AudioChannelInfo &info)
{
    QVariantMap map;
    for (const auto &f : kStrings) {
        if (inMapForm(f.key))
            map.insert(QLatin1String(f.key), info.*f.member);
    }
    for (const auto &f : kInts)
        map.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kBools)
        map.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kDoubles)
        map.insert(QLatin1String(f.key), info.*f.member);
    for (const auto &f : kLists) {
        QVariantList list;
        for (const QString &s : info.*f.member)
            list.append(s);
        map.insert(QLatin1String(f.key), list);
    }
    return map;
}

AudioChannelInfo audioChannelInfoFromMap(const QVariantMap &map)
{
    AudioChannelInfo info;
    for (const auto &f : kStrings) {
        if (inMapForm(f.key))
            info.*f.member = map.value(QLatin1String(f.key)).toString();
    }
    for (const auto &f : kInts) {
        const auto it = map.constFind(QLatin1String(f.key));
        info.*f.member = it == map.constEnd() ? f.whenMissing : intFromVariant(*it, f.whenMissing);
    }
    // toBool() has no success flag, so whenMissing covers only an absent key; a value that is
    // present counts as toBool() converts it.
    for (const auto &f : kBools) {
        const auto it = map.constFind(QLatin1String(f.key));
        info.*f.member = it == map.constEnd() ? f.whenMissing : it->toBool();
    }
    for (const auto &f : kDoubles) {
        const auto it = map.constFind(QLatin1String(f.key));
        if (it != map.constEnd())
            info.*f.member = doubleFromVariant(*it);
    }
    for (const auto &f : kLists) {
        const auto it = map.constFind(QLatin1String(f.key));
        if (it != map.constEnd())
            info.*f.member = it->toStringList();
    }
    return info;
}

// Queued signals copy their arguments through the meta-type system, so both types must be known
// before the first such signal is posted. AudioChannelManage therefore calls this first in its
// constructor.
void registerAudioChannelInfoMetaType()
{
    qRegisterMetaType<AudioChannelInfo>("AudioChannelInfo");
    qRegisterMetaType<QList<AudioChannelInfo>>("QList<AudioChannelInfo>");
}
