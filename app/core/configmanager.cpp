/*
 * Keeps the settings of one device model, plus a few global ones, in memory behind one read-write
 * lock, and stores them in a JSON file per model and a global one. Setters that announce a change
 * emit only after releasing the lock, so a directly connected slot can call back into the store.
 * Loading parses into a separate object and swaps it in, and saving works from a copy, so no file
 * is read or written under the lock. A file that could not be read is remembered in m_unreadFiles,
 * and both save methods refuse to replace it until a later load clears the entry.
 */
#include "configmanager.h"

#include "appdatafolder.h"
#include "boundedfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QReadLocker>
#include <QSaveFile>
#include <QWriteLocker>

#include <algorithm>

namespace {


// per-model file keys
constexpr char kChannelsKey[] = "channels";
constexpr char kVstsKey[] = "vsts";
// Same text as kVstIndexKey but at another level: here it is a member of the file's root and holds
// the plug-in order per channel, there it is one plug-in's position.
constexpr char kVstOrderKey[] = "vstIndex";
constexpr char kAsioKey[] = "asio";
constexpr char kHeadphoneKey[] = "headphoneStatus";
constexpr char kOtgKey[] = "otgStatus";
constexpr char kSoloKey[] = "soloChannel";
constexpr char kDefaultInputKey[] = "defaultinput";
constexpr char kDefaultOutputKey[] = "defaultoutput";
constexpr char kAudioModeKey[] = "audioMode";

// VstInfo keys, in the file and in the QML map form
constexpr char kVstIdKey[] = "vstId";
constexpr char kVstNameKey[] = "vstName";
constexpr char kVstFilePathKey[] = "vstFilePath";
constexpr char kVstIndexKey[] = "vstIndex";
constexpr char kVstStateKey[] = "vstState";
constexpr char kVstViewKey[] = "vstView";

// global file keys
constexpr char kLanguageKey[] = "language";
constexpr char kLastVstDirectoryKey[] = "lastVstDirectory";
constexpr char kSoundpadVisibleKey[] = "soundpadVisible";

QString key(const char *name) { return QLatin1String(name); }

bool hasNul(const QString &s) { return s.contains(QChar(u'\0')); }

// The DAW and mobile modes are kept; the older 2 and anything else is the normal mode.
int normalisedAudioMode(int mode)
{
    return (mode == ConfigManager::kAudioModeDaw || mode == ConfigManager::kAudioModeMobile)
        ? mode
        : ConfigManager::kAudioModeNormal;
}

// Ids travel as decimal strings because a JSON or QML number is a double, exact only up to 2^53:
// 9007199254740993 would come back as 9007199254740992. A value that is not a string, or does not
// parse as a 64-bit number, gives 0.
qint64 idFromVariant(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return 0;
    bool ok = false;
    const qint64 id = value.toString().toLongLong(&ok, 10);
    return ok ? id : 0;
}

// The path is a separate argument because the file gets the trimmed form while vstToMap passes the
// path exactly as stored.
QJsonObject vstToJson(const VstInfo &info, const QString &trimmedPath)
{
    QJsonObject o;
    o.insert(key(kVstIdKey), QString::number(info.vstId));
    o.insert(key(kVstNameKey), info.vstName);
    o.insert(key(kVstFilePathKey), trimmedPath);
    o.insert(key(kVstIndexKey), info.vstIndex);
    o.insert(key(kVstStateKey), info.vstState);
    o.insert(key(kVstViewKey), info.vstView);
    return o;
}

VstInfo vstFromJson(const QJsonObject &o)
{
    VstInfo info;
    info.vstId = idFromVariant(o.value(key(kVstIdKey)).toVariant());
    info.vstName = o.value(key(kVstNameKey)).toString();
    info.vstFilePath = o.value(key(kVstFilePathKey)).toString();
    // A missing or non-integer index becomes -1, which loadConfig sorts ahead of the entries
    // numbered from 0.
    info.vstIndex = o.value(key(kVstIndexKey)).toInt(-1);
    info.vstState = o.value(key(kVstStateKey)).toInt(0);
    info.vstView = o.value(key(kVstViewKey)).toBool(false);
    return info;
}

// The QML map form is the file's form.
QVariantMap vstToMap(const VstInfo &info) { return vstToJson(info, info.vstFilePath).toVariantMap(); }

VstInfo vstFromMap(const QVariantMap &map) { return vstFromJson(QJsonObject::fromVariantMap(map)); }

// Collects the plug-ins of a file: a usable path is non-empty, free of NUL, names something
// that exists and is not taken yet.
class VstCollector
{
public:
    void add(VstInfo info, const QString &fallbackPath = QString())
    {
        QString path = info.vstFilePath.trimmed();
        if (path.isEmpty())
            path = fallbackPath.trimmed();
        // The first entry with a given path wins. A plug-in whose file does not exist at load time
        // is dropped here, so the next saveConfig writes the list without it.
        if (path.isEmpty() || hasNul(path) || m_seen.contains(path) || !QFileInfo::exists(path))
            return;
        m_seen.insert(path);
        info.vstFilePath = path;
        list.append(info);
    }
    QList<VstInfo> list;

private:
    QSet<QString> m_seen;
};

QList<VstInfo> readVsts(const QJsonValue &value)
{
    VstCollector collector;
    if (value.isArray()) {
        for (const QJsonValue element : value.toArray()) {
            if (element.isObject())
                collector.add(vstFromJson(element.toObject()));
        }
    } else if (value.isObject()) {
        // older files: an object of plug-ins, the member name standing in for a missing path
        const QJsonObject older = value.toObject();
        // QJsonObject iterates in key order, not in the order of the text; loadConfig's sort by
        // vstIndex restores the intended sequence.
        for (auto it = older.begin(); it != older.end(); ++it) {
            if (it.value().isObject())
                collector.add(vstFromJson(it.value().toObject()), it.key());
        }
    }
    return collector.list;
}

// Accepts two forms per channel: an array of objects that each hold a path and an index, or an
// object that maps a path straight to its position, such as {"a.dll": 2}. A position that is not
// an integer becomes 0, and a channel without a usable entry is left out.
QHash<QString, QHash<QString, int>> readVstOrder(const QJsonValue &value)
{
    QHash<QString, QHash<QString, int>> result;
    const QJsonObject channels = value.toObject();
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const QString channelName = it.key().trimmed();
        if (channelName.isEmpty())
            continue;
        QHash<QString, int> order;
        // A path that occurs twice keeps its last position, since insert overwrites; VstCollector,
        // in contrast, keeps the first entry.
        auto take = [&order](const QString &path, int position) {
            if (!path.isEmpty() && !hasNul(path))
                order.insert(path, position);
        };
        if (it.value().isArray()) {
            for (const QJsonValue element : it.value().toArray()) {
                if (!element.isObject())
                    continue;
                const QJsonObject entry = element.toObject();
                take(entry.value(key(kVstFilePathKey)).toString().trimmed(),
                     entry.value(key(kVstIndexKey)).toInt(0));
            }
        } else if (it.value().isObject()) {
            const QJsonObject entries = it.value().toObject();
            for (auto e = entries.begin(); e != entries.end(); ++e)
                take(e.key().trimmed(), e.value().toInt(0));
        }
        if (!order.isEmpty())
            result.insert(channelName, order);
    }
    return result;
}

// Writes the array form. A QHash has no fixed order, so the sequence of the array means nothing
// and each entry carries its position itself. A channel with an empty order is not written, which
// reads back the same, because vstIndex returns an empty hash for an unknown channel.
QJsonObject vstOrderToJson(const QHash<QString, QHash<QString, int>> &vstOrder)
{
    QJsonObject result;
    for (auto it = vstOrder.cbegin(); it != vstOrder.cend(); ++it) {
        if (it.key().trimmed().isEmpty() || hasNul(it.key()))
            continue;
        QJsonArray entries;
        for (auto e = it.value().cbegin(); e != it.value().cend(); ++e) {
            const QString path = e.key().trimmed();
            if (path.isEmpty() || hasNul(path))
                continue;
            entries.append(QJsonObject{{key(kVstFilePathKey), path}, {key(kVstIndexKey), e.value()}});
        }
        if (!entries.isEmpty())
            result.insert(it.key(), entries);
    }
    return result;
}

// setVst stores what it is given unchecked, so empty, NUL-bearing and repeated paths are filtered
// here. The first of two equal trimmed paths is written. Whether the file exists is tested on
// loading, not here.
QJsonArray vstsToJson(const QList<VstInfo> &vsts)
{
    QJsonArray result;
    QSet<QString> written;
    for (const VstInfo &info : vsts) {
        const QString path = info.vstFilePath.trimmed();
        if (path.isEmpty())
            continue;
        if (hasNul(info.vstFilePath)) {
            qWarning() << "[ConfigManager::saveConfig] skip vst path with embedded null:" << info.vstFilePath;
            continue;
        }
        if (written.contains(path)) {
            qWarning() << "[ConfigManager::saveConfig] duplicate vst path skipped:" << info.vstFilePath;
            continue;
        }
        written.insert(path);
        // The entry keeps info.vstIndex, and loadConfig sorts by that number rather than by the
        // place in this array.
        result.append(vstToJson(info, path));
    }
    return result;
}

// The callers treat each failure differently. Missing means defaults that may be saved, Unreadable
// leaves the file in place and blocks saving, and Corrupt moves the file aside so that a new one
// can be written.
enum class ReadResult { Ok, Missing, Unreadable, Corrupt };

ReadResult readJsonObject(const QString &path, QJsonObject *object)
{
    const BoundedFile::Result file = BoundedFile::read(path, ConfigManager::kMaxFileBytes);
    switch (file.status) {
    case BoundedFile::Status::Ok:
        break;
    case BoundedFile::Status::Missing:
        return ReadResult::Missing;
    // A file over the size limit counts as unreadable, not corrupt, so it stays where it is and is
    // not renamed.
    case BoundedFile::Status::NotRegular:
    case BoundedFile::Status::TooLarge:
    case BoundedFile::Status::Unreadable:
        qWarning() << "[ConfigManager] cannot read" << path << file.error;
        return ReadResult::Unreadable;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    // Valid JSON whose top level is an array is Corrupt too, and so is an empty file. The output
    // object is assigned only on Ok, so callers must not use it after another result.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning() << "[ConfigManager] not a JSON object:" << path << error.errorString();
        return ReadResult::Corrupt;
    }
    *object = document.object();
    return ReadResult::Ok;
}

// Replaces the file as a whole: readers see the old or the new content, and a crash while
// writing leaves the old file.
bool writeJsonAtomically(const QString &path, const QJsonObject &object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[ConfigManager] cannot write" << path << file.errorString();
        return false;
    }
    // The result of write needs no check: QSaveFile remembers a write error and commit then
    // returns false, leaving the existing file untouched.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning() << "[ConfigManager] writing failed:" << path << file.errorString();
        return false;
    }
    return true;
}

// Keeps a file that does not parse beside the real one, replacing an older copy.
bool moveAside(const QString &path)
{
    const QString aside = path + QLatin1String(ConfigManager::kBadFileSuffix);
    // QFile::rename does not overwrite an existing target, so an older copy has to be removed
    // first. On false the bad file is still at its original path, and the callers then block
    // saving to it.
    if (QFile::exists(aside) && !QFile::remove(aside))
        return false;
    return QFile::rename(path, aside);
}

// Numbers come back as doubles, whether the file held them with a fraction or not.
QVariant variantFromJson(const QJsonValue &value)
{
    // QJsonValue::toVariant can turn a whole number into an integer variant, so numbers are
    // converted by hand, at every depth of nested arrays and maps. A stored 48000 becomes the
    // double 48000.0.
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue element : value.toArray())
            list.append(variantFromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), variantFromJson(it.value()));
        return map;
    }
    default:
        return value.toVariant();
    }
}

QString modelFilePath(const QString &deviceType)
{
    return ConfigManager::dataFolder() + QDir::separator() + deviceType + QDir::separator()
           + QLatin1String(ConfigManager::kConfigFileName);
}

QString globalFilePath()
{
    return ConfigManager::dataFolder() + QDir::separator() + QLatin1String(ConfigManager::kGlobalConfigFileName);
}

} // namespace

ConfigManager::ConfigManager()
{
    registerAudioChannelInfoMetaType();
    registerVstInfoMetaTypes();
}

ConfigManager *ConfigManager::instance()
{
    // Built on the first call, and just once even when several threads get here together. The
    // object has static storage, so callers must not delete the pointer.
    static ConfigManager store;
    return &store;
}

QString ConfigManager::dataFolder()
{
    return AppDataFolder::path();
}

// --- channels ---------------------------------------------------------------------------

void ConfigManager::setChannel(const QString &channelName, AudioChannelInfo info)
{
    {
        QWriteLocker locker(&m_lock);
        const auto it = m_model.channels.constFind(channelName);
        if (it != m_model.channels.constEnd()) {
            // a strip update never overwrites the routed applications or the active plug-ins
            info.processInfoList = it->processInfoList;
            // For a known channel both lists change only through their own setters, and the lists
            // inside the passed info are ignored. This covers setChannelMap too, which comes
            // through here. A new channel takes the lists as given.
            info.vstPlugsList = it->vstPlugsList;
        }
        m_model.channels.insert(channelName, info);
    }
    emit changed();
}

void ConfigManager::setChannelVstPlugsList(const QString &channelName, const QStringList &list)
{
    {
        QWriteLocker locker(&m_lock);
        // operator[] creates a default channel when the name is unknown, so a list may arrive
        // before the first setChannel, which then preserves it. setChannelProcessInfoList works
        // the same way.
        m_model.channels[channelName].vstPlugsList = list;
    }
    emit changed();
}

void ConfigManager::setChannelProcessInfoList(const QString &channelName, const QStringList &list)
{
    {
        QWriteLocker locker(&m_lock);
        m_model.channels[channelName].processInfoList = list;
    }
    emit changed();
}

bool ConfigManager::containsChannel(const QString &channelName) const
{
    QReadLocker locker(&m_lock);
    return m_model.channels.contains(channelName);
}

AudioChannelInfo ConfigManager::channel(const QString &channelName) const
{
    QReadLocker locker(&m_lock);
    // An unknown name gives a default-constructed value, which looks like a real channel with
    // default settings; containsChannel tells the two apart.
    return m_model.channels.value(channelName);
}

bool ConfigManager::removeChannel(const QString &channelName)
{
    bool removed = false;
    {
        QWriteLocker locker(&m_lock);
        removed = m_model.channels.remove(channelName);
    }
    if (removed)
        emit changed();
    return removed;
}

QStringList ConfigManager::channelKeys() const
{
    QReadLocker locker(&m_lock);
    return m_model.channels.keys();
}

// --- plug-ins ---------------------------------------------------------------------------

bool ConfigManager::validVstPosition(const ModelSettings &s, const QString &path)
{
    const auto it = s.vstPositions.constFind(path);
    return it != s.vstPositions.constEnd() && *it >= 0 && *it < s.vsts.size();
}

// Rebuilds vstPositions and every vstIndex from the list order, which is the authority. After B is
// removed from A, B, C, A stays at 0 and C moves from 2 to 1. If two entries share a path, the map
// points to the later one. The caller must hold the write lock, unless the settings are still
// private to it as in loadConfig.
void ConfigManager::renumber(ModelSettings &s, bool skipEmptyPaths)
{
    s.vstPositions.clear();
    for (int i = 0; i < s.vsts.size(); ++i) {
        VstInfo &info = s.vsts[i];
        info.vstIndex = i;
        if (!skipEmptyPaths || !info.vstFilePath.isEmpty())
            s.vstPositions.insert(info.vstFilePath, i);
    }
}

QList<VstInfo> ConfigManager::vstList() const
{
    QReadLocker locker(&m_lock);
    return m_model.vsts;
}

void ConfigManager::setVst(const QString &vstFilePath, const VstInfo &info)
{
    {
        QWriteLocker locker(&m_lock);
        // Replaces in place or appends. vstFilePath should equal info.vstFilePath: renumber
        // rebuilds the map from the latter, so an entry stored under another key would no longer
        // be found by it after a removal or move.
        if (validVstPosition(m_model, vstFilePath)) {
            m_model.vsts[m_model.vstPositions.value(vstFilePath)] = info;
        } else {
            m_model.vsts.append(info);
            m_model.vstPositions.insert(vstFilePath, int(m_model.vsts.size()) - 1);
        }
    }
    emit changed();
}

bool ConfigManager::containsVst(const QString &vstFilePath) const
{
    QReadLocker locker(&m_lock);
    return validVstPosition(m_model, vstFilePath);
}

VstInfo ConfigManager::vst(const QString &vstFilePath) const
{
    QReadLocker locker(&m_lock);
    if (!validVstPosition(m_model, vstFilePath))
        return VstInfo();
    return m_model.vsts.at(m_model.vstPositions.value(vstFilePath));
}

bool ConfigManager::removeVst(const QString &vstFilePath)
{
    {
        QWriteLocker locker(&m_lock);
        if (!validVstPosition(m_model, vstFilePath))
            return false;
        // Removal shifts the later entries down by one, so the positions must be rebuilt before
        // the lock is released.
        m_model.vsts.removeAt(m_model.vstPositions.value(vstFilePath));
        renumber(m_model, false);
    }
    emit changed();
    return true;
}

void ConfigManager::moveVst(int from, int to)
{
    {
        QWriteLocker locker(&m_lock);
        const int size = int(m_model.vsts.size());
        if (from < 0 || from >= size || to < 0 || to >= size || from == to)
            return;
        // The target is the index after the move: moving 0 to 2 in A, B, C, D gives B, C, A, D. An
        // invalid or equal pair returned above without a signal.
        m_model.vsts.move(from, to);
        renumber(m_model, true);
    }
    emit changed();
}

QHash<QString, int> ConfigManager::vstIndex(const QString &channelName) const
{
    // Trimmed as in setVstIndex and readVstOrder, so that the stored and requested names match.
    const QString name = channelName.trimmed();
    if (name.isEmpty())
        return {};
    QReadLocker locker(&m_lock);
    return m_model.vstOrder.value(name);
}

void ConfigManager::setVstIndex(const QString &channelName, const QHash<QString, int> &order)
{
    const QString name = channelName.trimmed();
    if (name.isEmpty())
        return;
    // changed() is not emitted here, nor by the setters for headphoneStatus, otgStatus,
    // soloChannel, the default devices, the audio mode and the last plug-in folder. Code that
    // follows changed() does not hear of these values.
    QWriteLocker locker(&m_lock);
    m_model.vstOrder.insert(name, order);
}

// --- plain values -----------------------------------------------------------------------

std::optional<bool> ConfigManager::storedFlag(const QVariantMap &map, const char *name)
{
    const QVariant value = map.value(QLatin1String(name));
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Numbers loaded from the file are doubles, while values set at run time may be integers,
        // so both are compared as double. 1 and 1.0 give true, 0 gives false, and 2, a string or a
        // missing key gives nullopt, which leaves the default to the caller.
        const double number = value.toDouble();
        if (number == 0.0 || number == 1.0)
            return number == 1.0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QVariantMap ConfigManager::asioInfo() const
{
    QReadLocker locker(&m_lock);
    return m_model.asio;
}

void ConfigManager::setAsioInfo(const QVariantMap &map)
{
    {
        QWriteLocker locker(&m_lock);
        m_model.asio = map;
    }
    emit changed();
}

void ConfigManager::mergeAsioInfo(const QVariantMap &values)
{
    // Goes through updateAsioInfo so that the whole merge happens under one write lock and no
    // concurrent edit is lost. Keys absent from values stay as they are; setAsioInfo, by contrast,
    // replaces the map.
    updateAsioInfo([&values](QVariantMap &stored) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            stored.insert(it.key(), it.value());
        return true;
    });
}

void ConfigManager::updateAsioInfo(const std::function<bool(QVariantMap &)> &edit)
{
    bool edited = false;
    {
        QWriteLocker locker(&m_lock);
        // The callback runs with the write lock held, so it must not call methods of this class
        // that take the lock, or it would deadlock. Its result decides only whether changed() is
        // emitted; edits made before it returns false stay in the map.
        edited = edit(m_model.asio);
    }
    if (edited)
        emit changed();
}

int ConfigManager::headphoneStatus() const
{
    QReadLocker locker(&m_lock);
    return m_model.headphoneStatus;
}

void ConfigManager::setHeadphoneStatus(int status)
{
    QWriteLocker locker(&m_lock);
    m_model.headphoneStatus = status;
}

int ConfigManager::otgStatus() const
{
    QReadLocker locker(&m_lock);
    return m_model.otgStatus;
}

void ConfigManager::setOtgStatus(int status)
{
    QWriteLocker locker(&m_lock);
    m_model.otgStatus = status;
}

QString ConfigManager::soloChannel() const
{
    QReadLocker locker(&m_lock);
    return m_model.soloChannel;
}

void ConfigManager::setSoloChannel(const QString &channelName)
{
    QWriteLocker locker(&m_lock);
    m_model.soloChannel = channelName;
}

QString ConfigManager::defaultInput() const
{
    QReadLocker locker(&m_lock);
    return m_model.defaultInput;
}

void ConfigManager::setDefaultInput(const QString &device)
{
    QWriteLocker locker(&m_lock);
    m_model.defaultInput = device;
}

QString ConfigManager::defaultOutput() const
{
    QReadLocker locker(&m_lock);
    return m_model.defaultOutput;
}

void ConfigManager::setDefaultOutput(const QString &device)
{
    QWriteLocker locker(&m_lock);
    m_model.defaultOutput = device;
}

void ConfigManager::setAudioMode(int mode)
{
    QWriteLocker locker(&m_lock);
    // loadConfig applies the same mapping, so neither a caller nor a file can bring in a mode
    // outside the three known ones.
    m_model.audioMode = normalisedAudioMode(mode);
}

int ConfigManager::audioMode() const
{
    QReadLocker locker(&m_lock);
    return m_model.audioMode;
}

// The last plug-in folder, the language and the soundpad flag live outside m_model, so loading
// another model's file leaves them alone.
QString ConfigManager::lastVstDirectory() const
{
    QReadLocker locker(&m_lock);
    return m_lastVstDirectory;
}

void ConfigManager::setLastVstDirectory(const QString &folder)
{
    QWriteLocker locker(&m_lock);
    m_lastVstDirectory = folder;
}

QString ConfigManager::language() const
{
    QReadLocker locker(&m_lock);
    return m_language;
}

void ConfigManager::setLanguage(const QString &language)
{
    {
        QWriteLocker locker(&m_lock);
        m_language = language;
    }
    emit globalConfigChanged();
}

bool ConfigManager::soundpadVisible() const
{
    QReadLocker locker(&m_lock);
    return m_soundpadVisible;
}

void ConfigManager::setSoundpadVisible(bool visible)
{
    {
        QWriteLocker locker(&m_lock);
        m_soundpadVisible = visible;
    }
    emit globalConfigChanged();
}

// --- QML map forms ----------------------------------------------------------------------

QVariantMap ConfigManager::channelMap(const QString &key) const
{
    return audioChannelInfoToMap(channel(key));
}

void ConfigManager::setChannelMap(const QString &key, const QVariantMap &map)
{
    setChannel(key, audioChannelInfoFromMap(map));
}

QVariantMap ConfigManager::vstMap(const QString &key) const
{
    return vstToMap(vst(key));
}

void ConfigManager::setVstMap(const QString &key, const QVariantMap &map)
{
    setVst(key, vstFromMap(map));
}

// --- files ------------------------------------------------------------------------------

QString ConfigManager::configPath(const QString &deviceType) const
{
    // Asking for the path also creates the folder, which the later write needs because QSaveFile
    // does not create folders. A failure is not reported here and shows up when the file is
    // written.
    QDir().mkpath(dataFolder() + QDir::separator() + deviceType);
    return modelFilePath(deviceType);
}

QString ConfigManager::globalConfigPath() const
{
    QDir().mkpath(dataFolder());
    return globalFilePath();
}

// Replaces the model settings with defaults and records whether the file may be overwritten:
// keepFile true makes saveConfig refuse the path until a later load clears it. The signals are the
// same as after a successful load, so listeners drop the previous model's data.
void ConfigManager::startEmpty(const QString &path, bool keepFile)
{
    {
        QWriteLocker locker(&m_lock);
        m_model = ModelSettings();
        if (keepFile)
            m_unreadFiles.insert(path);
        else
            m_unreadFiles.remove(path);
    }
    emit changed();
    emit initVstList();
}

bool ConfigManager::loadConfig(const QString &deviceType)
{
    const QString model = deviceType.trimmed();
    {
        QWriteLocker locker(&m_lock);
        // Set before reading, so even after a failed load a saveConfig call with an empty name
        // refers to this model and not the previous one.
        m_currentModel = model;
    }
    const QString path = configPath(model);

    // Whatever goes wrong, the store must not keep the previous model's settings: the next
    // save would write them into this model's file.
    QJsonObject root;
    switch (readJsonObject(path, &root)) {
    case ReadResult::Missing:
        startEmpty(path, false);
        return true;
    case ReadResult::Unreadable:
        // it may still be a good file: start empty, but never save over it
        startEmpty(path, true);
        return false;
    case ReadResult::Corrupt: {
        // Once the bad file is moved aside its path is free and saving may create a new file
        // there. If the move fails, the file is still in place and saving stays blocked. Both
        // cases return false, whereas a missing file counts as success.
        const bool keptAside = moveAside(path);
        if (!keptAside)
            qWarning() << "[ConfigManager::loadConfig] cannot move aside" << path;
        startEmpty(path, !keptAside);
        return false;
    }
    case ReadResult::Ok:
        break;
    }

    // parse without the lock, then swap everything in at once
    ModelSettings loaded;
    // A missing or wrongly typed member converts to an empty object, string or 0, so a partial
    // file still loads.
    const QJsonObject channels = root.value(key(kChannelsKey)).toObject();
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const QString name = it.key().trimmed();
        if (!name.isEmpty() && it.value().isObject())
            loaded.channels.insert(name, audioChannelInfoFromJson(it.value().toObject()));
    }
    loaded.vsts = readVsts(root.value(key(kVstsKey)));
    // The stable sort keeps entries with equal indexes in the order they were read, and renumber
    // then closes the gaps: stored indexes 5, 2, 2 come out as 2, 2, 5 and become 0, 1, 2.
    std::stable_sort(loaded.vsts.begin(), loaded.vsts.end(),
                     [](const VstInfo &a, const VstInfo &b) { return a.vstIndex < b.vstIndex; });
    renumber(loaded, false);
    loaded.vstOrder = readVstOrder(root.value(key(kVstOrderKey)));
    loaded.asio = variantFromJson(root.value(key(kAsioKey)).toObject()).toMap();
    loaded.headphoneStatus = root.value(key(kHeadphoneKey)).toInt(0);
    loaded.otgStatus = root.value(key(kOtgKey)).toInt(0);
    loaded.soloChannel = root.value(key(kSoloKey)).toString();
    loaded.defaultInput = root.value(key(kDefaultInputKey)).toString();
    loaded.defaultOutput = root.value(key(kDefaultOutputKey)).toString();
    loaded.audioMode = normalisedAudioMode(root.value(key(kAudioModeKey)).toInt(0));

    {
        QWriteLocker locker(&m_lock);
        m_model = std::move(loaded);
        // The file has now been read properly, so an earlier block on saving to it is lifted.
        m_unreadFiles.remove(path);
    }
    emit changed();
    emit initVstList();
    return true;
}

bool ConfigManager::saveConfig(const QString &deviceType)
{
    QString model = deviceType.trimmed();
    ModelSettings s;
    {
        QReadLocker locker(&m_lock);
        if (model.isEmpty())
            model = m_currentModel.trimmed();
        if (model.isEmpty())
            return false;
        // deviceType only selects the file; the content is whatever the store holds now. The copy
        // is cheap because Qt containers share their data until one side changes, and it lets the
        // JSON be built without blocking writers.
        s = m_model;
    }

    QJsonObject channels;
    for (auto it = s.channels.cbegin(); it != s.channels.cend(); ++it) {
        if (!it.key().trimmed().isEmpty())
            channels.insert(it.key(), audioChannelInfoToJson(it.value()));
    }
    QJsonObject root;
    root.insert(key(kChannelsKey), channels);
    root.insert(key(kVstsKey), vstsToJson(s.vsts));
    root.insert(key(kAsioKey), QJsonObject::fromVariantMap(s.asio));
    root.insert(key(kHeadphoneKey), s.headphoneStatus);
    root.insert(key(kOtgKey), s.otgStatus);
    root.insert(key(kSoloKey), s.soloChannel);
    root.insert(key(kDefaultInputKey), s.defaultInput);
    root.insert(key(kDefaultOutputKey), s.defaultOutput);
    root.insert(key(kAudioModeKey), s.audioMode);
    root.insert(key(kVstOrderKey), vstOrderToJson(s.vstOrder));

    // The global file is saved along with the model file. Its result is not passed on, so a
    // refused or failed global save neither stops the model file from being written nor changes
    // the return value.
    saveGlobalConfig();

    const QString path = configPath(model);
    {
        QReadLocker locker(&m_lock);
        if (m_unreadFiles.contains(path)) {
            qWarning() << "[ConfigManager::saveConfig] not replacing a file that could not be read:" << path;
            return false;
        }
    }
    return writeJsonAtomically(path, root);
}

bool ConfigManager::loadGlobalConfig()
{
    const QString path = globalConfigPath();
    QJsonObject root;
    switch (readJsonObject(path, &root)) {
    case ReadResult::Missing: {
        // A missing file is a normal start: the language gets its default and m_globalLoaded lets
        // the next save create the file. The other two global values keep what they hold.
        QWriteLocker locker(&m_lock);
        m_language = QLatin1String(kDefaultLanguage);
        m_unreadFiles.remove(path);
        m_globalLoaded = true;
        break;
    }
    case ReadResult::Unreadable: {
        // may hold good settings: the next save must not replace it with the defaults
        QWriteLocker locker(&m_lock);
        // The values in memory and m_globalLoaded stay as they were, and no signal is sent because
        // nothing visible changed.
        m_unreadFiles.insert(path);
        return false;
    }
    case ReadResult::Corrupt: {
        // kept aside for the user; the defaults take its place
        const bool keptAside = moveAside(path);
        if (!keptAside)
            qWarning() << "[ConfigManager::loadGlobalConfig] cannot move aside" << path;
        {
            QWriteLocker locker(&m_lock);
            m_language = QLatin1String(kDefaultLanguage);
            m_lastVstDirectory.clear();
            m_soundpadVisible = true;
            // Saving is allowed only when the bad file was really moved away; otherwise the
            // defaults are used in memory while the file on disk stays protected.
            if (keptAside) {
                m_unreadFiles.remove(path);
                m_globalLoaded = true;
            } else {
                m_unreadFiles.insert(path);
            }
        }
        emit globalConfigChanged();
        return false;
    }
    case ReadResult::Ok: {
        QString language = root.value(key(kLanguageKey)).toString();
        // An empty language counts as absent, so a successful load never leaves the language empty
        // unless the default itself is.
        if (language.isEmpty())
            language = QLatin1String(kDefaultLanguage);
        const QString lastVstDirectory = root.value(key(kLastVstDirectoryKey)).toString();
        const QJsonValue visible = root.value(key(kSoundpadVisibleKey));
        // absent: shown; present but not a boolean: hidden
        const bool soundpadVisible = visible.isUndefined() ? true : visible.toBool(false);
        // The braces of this case end the lock's scope before globalConfigChanged is emitted
        // below. Without them a directly connected slot that calls language() could deadlock.
        QWriteLocker locker(&m_lock);
        m_language = language;
        m_lastVstDirectory = lastVstDirectory;
        m_soundpadVisible = soundpadVisible;
        m_unreadFiles.remove(path);
        m_globalLoaded = true;
        break;
    }
    }
    emit globalConfigChanged();
    return true;
}

bool ConfigManager::saveGlobalConfig()
{
    const QString path = globalConfigPath();
    QJsonObject root;
    {
        QReadLocker locker(&m_lock);
        if (m_unreadFiles.contains(path)) {
            qWarning() << "[ConfigManager::saveGlobalConfig] not replacing a file that could not be read:" << path;
            return false;
        }
        // what this run holds was never read from the file: writing it would replace the
        // user's settings with the defaults
        if (!m_globalLoaded)
            return false;
        // The three values are copied under a single lock, so the file holds one consistent state;
        // the slower write follows after the lock is released.
        root.insert(key(kLanguageKey), m_language);
        root.insert(key(kLastVstDirectoryKey), m_lastVstDirectory);
        root.insert(key(kSoundpadVisibleKey), m_soundpadVisible);
    }
    return writeJsonAtomically(path, root);
}
