/*
 * Holds one list of mixer strips as rows for a view, and turns each edit of a row into a stored
 * record and, where the edit is audible, a device call. bind() attaches the model to an
 * AudioChannelManage: the first list resets the model, later ones are merged row by row. Edits
 * pass through changeField(), which updates the row and the store; the caller then tells the
 * device and the view. A strip with an active plug-in chain is heard through an effects return
 * channel, so gains, mutes and levels are redirected by m_PluginReturnMap. Rows are found by name
 * through index hashes that must match the lists.
 */
#include "channellistmodel.h"

#include "audiochannelmanage.h"
#include "configmanager.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinGainPercent = 0;
// Upper end of what roundedGain() lets through, and also the gain a return channel is set back to
// when its chain ends.
constexpr int kMaxGainPercent = 100;
// Link states kept for the headphone and OTG outputs, in the store as well as in the model, so the
// numbers must not be reassigned.
constexpr int kLinkNone = 0;
constexpr int kLinkStream = 1;
constexpr int kLinkChat = 2;

// Decides by name which output an output strip drives: a name containing this text, in this exact
// case, means the stream output, any other name the second one.
const QString kStreamMarker = QStringLiteral("Stream");

ConfigManager *store() { return ConfigManager::instance(); }

const QList<int> &allRoles()
{
    static const QList<int> roles = [] {
        QList<int> list;
        // Relies on the role enum running without gaps from ChannelNameRole to RightLevelRole; a
        // role placed outside that range would not be announced when a whole row is replaced.
        for (int role = ChannelListModel::ChannelNameRole; role <= ChannelListModel::RightLevelRole; ++role)
            list << role;
        return list;
    }();
    return roles;
}

// Names, aliases, ids, gains and the nine flags; levels, the recording path and the two lists
// are not part of what a new channel list can change on a row.
bool sameStrip(const AudioChannelInfo &a, const AudioChannelInfo &b)
{
    return a.channelName == b.channelName && a.bindAliasName == b.bindAliasName
           && a.leftAliasName == b.leftAliasName && a.rightAliasName == b.rightAliasName
           && a.leftChannelId == b.leftChannelId && a.rightChannelId == b.rightChannelId
           && a.streamGain == b.streamGain && a.chatGain == b.chatGain && a.outputGain == b.outputGain
           && a.allMute == b.allMute && a.streamMute == b.streamMute && a.chatMute == b.chatMute
           && a.isSolo == b.isSolo && a.isVisible == b.isVisible && a.isLink == b.isLink
           && a.isBind == b.isBind && a.isInput == b.isInput && a.isVirtual == b.isVirtual;
}

// A mix is silent while the strip is hidden, all-muted or muted in that mix.
bool effectiveMute(const AudioChannelInfo &strip, bool isStream)
{
    return !strip.isVisible || strip.allMute || (isStream ? strip.streamMute : strip.chatMute);
}

} // namespace

ChannelListModel::ChannelListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    registerAudioChannelInfoMetaType();
}

int ChannelListModel::rowCount(const QModelIndex &parent) const
{
    // A list model is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_ChannelList.size());
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_ChannelList.size())
        return {};
    const AudioChannelInfo &c = m_ChannelList.at(index.row());
    switch (role) {
    case ChannelNameRole: return c.channelName;
    case BindAliasNameRole: return c.bindAliasName;
    // A strip without an alias shows its channel name; the stored alias stays empty. get() uses
    // the same fallback.
    case LeftAliasNameRole: return c.leftAliasName.isEmpty() ? c.channelName : c.leftAliasName;
    case RightAliasNameRole: return c.rightAliasName;
    case LeftChannelIdRole: return c.leftChannelId;
    case RightChannelIdRole: return c.rightChannelId;
    case StreamGainRole: return c.streamGain;
    case ChatGainRole: return c.chatGain;
    case OutputGainRole: return c.outputGain;
    case AllMuteRole: return c.allMute;
    case StreamMuteRole: return c.streamMute;
    case ChatMuteRole: return c.chatMute;
    case IsSoloRole: return c.isSolo;
    case IsVisibleRole: return c.isVisible;
    case IsLinkRole: return c.isLink;
    case IsBindRole: return c.isBind;
    case IsInputRole: return c.isInput;
    case IsVirtualRole: return c.isVirtual;
    case LeftLevelRole: return c.leftLevel;
    case RightLevelRole: return c.rightLevel;
    default: return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks them without a compile error.
    // get() uses the same keys for the same values.
    return {
        {ChannelNameRole, "channelName"},   {BindAliasNameRole, "bindAliasName"},
        {LeftAliasNameRole, "leftAliasName"}, {RightAliasNameRole, "rightAliasName"},
        {LeftChannelIdRole, "leftChannelId"}, {RightChannelIdRole, "rightChannelId"},
        {StreamGainRole, "streamGain"},     {ChatGainRole, "chatGain"},
        {OutputGainRole, "outputGain"},     {AllMuteRole, "allMute"},
        {StreamMuteRole, "streamMute"},     {ChatMuteRole, "chatMute"},
        {IsSoloRole, "isSolo"},             {IsVisibleRole, "isVisible"},
        {IsLinkRole, "isLink"},             {IsBindRole, "isBind"},
        {IsInputRole, "isInput"},           {IsVirtualRole, "isVirtual"},
        {LeftLevelRole, "leftLevel"},       {RightLevelRole, "rightLevel"},
    };
}

// While this is false the next list replaces the whole model; once it is true, lists are merged
// into the existing rows.
void ChannelListModel::setIsInit(bool isInit)
{
    if (m_isInit == isInit)
        return;
    m_isInit = isInit;
    emit isInitChanged();
}

// Counts visible strips, not rows: five rows with two hidden give 3 here and 5 from rowCount().
// This is why updateVisibleState() emits countChanged although no row comes or goes.
int ChannelListModel::count() const
{
    return int(std::count_if(m_ChannelList.cbegin(), m_ChannelList.cend(),
                             [](const AudioChannelInfo &c) { return c.isVisible; }));
}

// The order of the tests matters, since each is looser than the one before. "OTG Input 1/2" would
// also pass the second test and "In 1/2" the third, so the OTG and stereo cases come first. "In
// 1/2" gives "Fx 3/4", "In 1" gives "Fx 3". A name that fits no test gives an empty string, which
// callers take as having no return channel.
QString ChannelListModel::pluginReturnChannelName(const QString &channelName)
{
    const auto has = [&channelName](const char *part) { return channelName.contains(QLatin1String(part)); };
    if (has("OTG") && has("Input") && has("1"))
        return QStringLiteral("Fx 5/6");
    if (has("In") && has("1") && has("2"))
        return QStringLiteral("Fx 3/4");
    if (has("In") && has("1"))
        return QStringLiteral("Fx 3");
    if (has("In") && has("2"))
        return QStringLiteral("Fx 4");
    return {};
}

int ChannelListModel::roundedGain(float value)
{
    // half away from zero, in single precision
    const float rounded = value >= 0.0f ? std::trunc(value + 0.5f) : std::trunc(value - 0.5f);
    // Clamping happens before the conversion, as a float too large for an int has no defined
    // result. Examples: 49.5 gives 50, -0.4 gives 0 and 120.3 gives 100. NaN would pass through
    // the clamp, so callers check finiteGain() first.
    return int(std::clamp(rounded, float(kMinGainPercent), float(kMaxGainPercent)));
}

// --- binding

void ChannelListModel::connectHardwareChannelsUpdated(QObject *audioManager)
{
    bind(audioManager, Kind::Hardware);
}

void ChannelListModel::connectVirtualChannelsUpdated(QObject *audioManager)
{
    bind(audioManager, Kind::Virtual);
}

void ChannelListModel::connectOutputChannelsUpdated(QObject *audioManager)
{
    bind(audioManager, Kind::Output);
}

// Reads what the manager already has and then subscribes, so a model bound after the device was
// found still shows its strips. Only the signals of the chosen kind are connected.
void ChannelListModel::bind(QObject *audioManager, Kind kind)
{
    if (!audioManager)
        return;
    // An object of another class leaves the pointer null, and edits that need the device are then
    // refused.
    m_AudioManager = qobject_cast<AudioChannelManage *>(audioManager);
    AudioChannelManage *manager = m_AudioManager;
    if (!manager)
        return;

    // the effects returns first: a strip loaded with an active chain needs its return channel
    if (kind == Kind::Hardware) {
        m_FxChannelList = manager->fxChannels();
        rebuildFxIndex();
    }

    const QList<AudioChannelInfo> current = kind == Kind::Hardware ? manager->hardwareChannels()
                                            : kind == Kind::Virtual ? manager->virtualChannels()
                                                                    : manager->outputChannels();
    // An empty list is not loaded, as that would mark the model as initialised before any strip is
    // known.
    if (!current.isEmpty())
        initChannelList(current);

    // Direct connections run the slots inside the manager's emit, on the emitting thread, so those
    // signals have to be raised on the model's thread. Unique connections keep a second bind() to
    // the same manager from running each slot twice.
    const auto type = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    switch (kind) {
    case Kind::Hardware:
        connect(manager, &AudioChannelManage::hardwareChannelsUpdated, this, &ChannelListModel::initChannelList, type);
        connect(manager, &AudioChannelManage::hardwareLevelUpdated, this, &ChannelListModel::onLevelUpdated, type);
        connect(manager, &AudioChannelManage::fxChannelsUpdated, this, &ChannelListModel::onFxChannelsUpdated, type);
        connect(manager, &AudioChannelManage::channelVstStateChanged, this,
                &ChannelListModel::onChannelVstStateChanged, type);
        // Return channel levels go to the same slot as the strips' own, which maps them back to
        // the strip that uses the return.
        connect(manager, &AudioChannelManage::fxLevelUpdated, this, &ChannelListModel::onLevelUpdated, type);
        break;
    case Kind::Virtual:
        connect(manager, &AudioChannelManage::virtualChannelsUpdated, this, &ChannelListModel::initChannelList, type);
        connect(manager, &AudioChannelManage::virtualLevelUpdated, this, &ChannelListModel::onLevelUpdated, type);
        break;
    case Kind::Output:
        connect(manager, &AudioChannelManage::outputChannelsUpdated, this, &ChannelListModel::initChannelList, type);
        connect(manager, &AudioChannelManage::outputLevelUpdated, this, &ChannelListModel::onLevelUpdated, type);
        break;
    }
}

// --- loading

AudioChannelInfo ChannelListModel::rowRecord(const AudioChannelInfo &incoming)
{
    AudioChannelInfo row = AudioChannelManage::storedRecord(incoming);
    // Levels are live readings, so a record never brings them along; a new row starts at zero
    // until the next level signal.
    row.leftLevel = 0.0;
    row.rightLevel = 0.0;
    return row;
}

// Loads the first list by a full reset, or hands over to the incremental path once the model is
// initialised. An empty first list still counts as initialisation and leaves no rows.
void ChannelListModel::initChannelList(QList<AudioChannelInfo> channelList)
{
    if (m_isInit) {
        updateChannelListIncremental(channelList);
        return;
    }
    if (channelList.isEmpty())
        qDebug() << "initChannelList is NULL";

    // Makes onLevelUpdated() drop readings while the rows and the index are being rebuilt.
    m_resetting = true;
    beginResetModel();
    m_ChannelList.clear();
    m_ChannelIndex.clear();
    for (const AudioChannelInfo &incoming : std::as_const(channelList)) {
        // The name is the key of the index, the store and the plug-in map, so a record without one
        // cannot be a row.
        if (incoming.channelName.isEmpty())
            continue;
        const AudioChannelInfo row = rowRecord(incoming);
        m_ChannelList.append(row);
        m_ChannelIndex.insert(row.channelName, int(m_ChannelList.size() - 1));
        // Must follow the index insert, because the call looks the strip up by name. The return
        // channel must be listed too, which is why bind() loads the returns first.
        if (!row.vstPlugsList.isEmpty())
            onChannelVstStateChanged(row.channelName, true);
    }
    // Read before the signals below, so that their handlers see the new values.
    m_headphoneStatus = store()->headphoneStatus();
    m_otgStatus = store()->otgStatus();
    endResetModel();

    setIsInit(true);
    emit finishedInit();
    emit countChanged();
    emit headphoneStatusChanged();
    emit otgStatusChanged();
    // Cleared last, so levels that arrive from within a handler of the signals above are dropped
    // as well.
    m_resetting = false;
}

// Merges a new list into the rows in four steps: remove strips that left, replace changed ones in
// place, insert new ones at the front, then re-apply the plug-in chains. Rows that stay the same
// cause no signal, so views keep their selection and scroll position.
void ChannelListModel::updateChannelListIncremental(const QList<AudioChannelInfo> &channelList)
{
    const int headphone = store()->headphoneStatus();
    const int otg = store()->otgStatus();
    const bool headphoneChanged = headphone != m_headphoneStatus;
    const bool otgChanged = otg != m_otgStatus;
    m_headphoneStatus = headphone;
    m_otgStatus = otg;
    // Called on both ways out: the members are already updated, and the signals wait until the
    // rows are settled.
    const auto emitStatusChanges = [&] {
        if (headphoneChanged)
            emit headphoneStatusChanged();
        if (otgChanged)
            emit otgStatusChanged();
    };

    if (channelList.isEmpty()) {
        if (!m_ChannelList.isEmpty()) {
            beginRemoveRows(QModelIndex(), 0, int(m_ChannelList.size() - 1));
            m_ChannelList.clear();
            m_ChannelIndex.clear();
            endRemoveRows();
            emit countChanged();
        }
        // the properties still follow the store
        emitStatusChanges();
        return;
    }

    // If a name occurs twice in the list, its first record wins.
    QHash<QString, AudioChannelInfo> incomingByName;
    for (const AudioChannelInfo &incoming : channelList) {
        if (!incoming.channelName.isEmpty() && !incomingByName.contains(incoming.channelName))
            incomingByName.insert(incoming.channelName, incoming);
    }

    // rows that left, the highest first so that each removal keeps the later rows in place
    QList<int> leaving;
    for (int row = 0; row < m_ChannelList.size(); ++row) {
        if (!incomingByName.contains(m_ChannelList.at(row).channelName))
            leaving << row;
    }
    std::sort(leaving.begin(), leaving.end(), std::greater<int>());
    for (const int row : std::as_const(leaving)) {
        // Done before remove(), since the name is read from the row that is about to go. Left in
        // the map, the entry would keep sending the return channel's levels to a strip that no
        // longer exists.
        m_PluginReturnMap.remove(m_ChannelList.at(row).channelName);
        remove(row);
    }

    bool replaced = false;
    QSet<QString> present;
    for (int row = 0; row < m_ChannelList.size(); ++row) {
        AudioChannelInfo &current = m_ChannelList[row];
        present.insert(current.channelName);
        AudioChannelInfo updated = rowRecord(incomingByName.value(current.channelName));
        // rowRecord() zeroes the levels, so the current ones are carried over; otherwise the
        // meters would drop to zero with every new list.
        updated.leftLevel = current.leftLevel;
        updated.rightLevel = current.rightLevel;
        if (sameStrip(updated, current))
            continue;
        // The row is replaced before the signal, because views read the new values while handling
        // it.
        current = updated;
        emitRowChanged(row, allRoles());
        replaced = true;
    }

    QList<AudioChannelInfo> arriving;
    for (const AudioChannelInfo &incoming : channelList) {
        if (incoming.channelName.isEmpty() || present.contains(incoming.channelName))
            continue;
        // Marking the name at once keeps a duplicate later in the same list from being inserted
        // again.
        present.insert(incoming.channelName);
        arriving << rowRecord(incoming);
    }
    if (!arriving.isEmpty()) {
        // new strips go ahead of the existing ones, in the list's order
        beginInsertRows(QModelIndex(), 0, int(arriving.size() - 1));
        // With rows A, B and arriving C, D the result is C, D, A, B. Every old row moves down by
        // two, so the index is rebuilt before endInsertRows(), when views start to read again.
        m_ChannelList = arriving + m_ChannelList;
        rebuildIndex();
        endInsertRows();
        emit countChanged();
    }

    // A new list follows a reconnect (or a re-read): the device was routed from the records
    // and its return channels lost what the strips' chains had put there.
    reapplyChains();

    if (replaced)
        emit finishedUpdate();
    emitStatusChanges();
}

// Has to run after each insert or removal; with a stale index an edit would land on another strip.
void ChannelListModel::rebuildIndex()
{
    m_ChannelIndex.clear();
    for (int row = 0; row < m_ChannelList.size(); ++row)
        m_ChannelIndex.insert(m_ChannelList.at(row).channelName, row);
}

void ChannelListModel::rebuildFxIndex()
{
    m_FxChannelIndex.clear();
    for (int row = 0; row < m_FxChannelList.size(); ++row)
        m_FxChannelIndex.insert(m_FxChannelList.at(row).channelName, row);
}

// An index out of range is ignored. The name index is rebuilt before endRemoveRows(), so handlers
// of that signal already find the right rows.
void ChannelListModel::remove(int index)
{
    if (index < 0 || index >= m_ChannelList.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_ChannelList.removeAt(index);
    rebuildIndex();
    endRemoveRows();
    emit countChanged();
}

// --- levels and plug-in returns

void ChannelListModel::onLevelUpdated(QString channelId, double leftLevel, double rightLevel)
{
    // a strip with an active chain shows its return channel's levels instead of its own
    if (m_resetting || channelId.isEmpty() || m_PluginReturnMap.contains(channelId))
        return;

    // Reverse lookup from the return channel to its strip: with "In 1/2" mapped to "Fx 3/4", a
    // reading for "Fx 3/4" lands on the "In 1/2" row. A reading for a channel without a row here,
    // such as an unused return, is dropped without a warning.
    const QString strip = m_PluginReturnMap.key(channelId);
    const int row = m_ChannelIndex.value(strip.isEmpty() ? channelId : strip, -1);
    if (row < 0)
        return;
    if (row >= m_ChannelList.size()) {
        qWarning() << "Invalid index for channel ID" << channelId;
        return;
    }

    AudioChannelInfo &c = m_ChannelList[row];
    QList<int> roles;
    // Each side is compared on its own, so a steady level sends no change to the view.
    if (c.leftLevel != leftLevel) {
        c.leftLevel = leftLevel;
        roles << LeftLevelRole;
    }
    if (c.rightLevel != rightLevel) {
        c.rightLevel = rightLevel;
        roles << RightLevelRole;
    }
    if (!roles.isEmpty())
        emitRowChanged(row, roles);
}

void ChannelListModel::reapplyChains()
{
    // each strip with an active chain re-applies its values to its return channel, as a fader
    // move would; a return channel not listed yet gets them with the effects-return list
    for (const AudioChannelInfo &row : std::as_const(m_ChannelList)) {
        // A chain counts as active when it was switched on earlier or when the record lists
        // plug-ins. The second case catches strips that were loaded before their return channel
        // was known.
        const bool chainActive = m_PluginReturnMap.contains(row.channelName) || !row.vstPlugsList.isEmpty();
        const QString returnName = pluginReturnChannelName(row.channelName);
        if (chainActive && m_FxChannelIndex.contains(returnName))
            onChannelVstStateChanged(row.channelName, true);
    }
}

void ChannelListModel::onFxChannelsUpdated(QList<AudioChannelInfo> channelList)
{
    // An empty list is ignored and the return channels known so far are kept.
    if (channelList.isEmpty())
        return;
    m_FxChannelList = channelList;
    rebuildFxIndex();
    // a stereo switch lists the strips before their new return channels
    reapplyChains();
}

// Moves a strip's sound between its raw input and its return channel. It changes the plug-in map
// and the device, not the row or the store. If the strip or its return channel is not listed, it
// changes nothing, so both lists have to be loaded first.
void ChannelListModel::onChannelVstStateChanged(QString channelName, bool state)
{
    if (channelName.isEmpty())
        return;
    const int row = m_ChannelIndex.value(channelName, -1);
    if (row < 0 || row >= m_ChannelList.size()) {
        qWarning() << "Invalid index for channel ID" << channelName;
        return;
    }
    const QString returnName = pluginReturnChannelName(channelName);
    const int fxRow = returnName.isEmpty() ? -1 : m_FxChannelIndex.value(returnName, -1);
    if (fxRow < 0 || fxRow >= m_FxChannelList.size()) {
        qWarning() << "Invalid index for channel ID" << returnName;
        return;
    }

    // Both are copies, so they stay valid even if a call below leads to a change of either list.
    const AudioChannelInfo strip = m_ChannelList.at(row);
    const AudioChannelInfo returnChannel = m_FxChannelList.at(fxRow);
    // hidden or all-muted strips stay silent on whichever channel carries them
    const bool streamMute = effectiveMute(strip, true);
    const bool chatMute = effectiveMute(strip, false);
    if (state) {
        // Repeating this for an active chain just writes the same entry again, which lets
        // reapplyChains() call it freely. The raw input is then muted in both mixes, or it would
        // be heard beside the processed sound. A strip with gains 80 and 60 and only its chat mix
        // muted puts 80, 60, unmuted and muted on the return.
        m_PluginReturnMap.insert(channelName, returnName);
        if (m_AudioManager) {
            m_AudioManager->setChannelMutes(strip, true, true);
            m_AudioManager->applyInputState(returnChannel, strip.streamGain, strip.chatGain, streamMute, chatMute);
        }
    } else {
        m_PluginReturnMap.remove(channelName);
        if (m_AudioManager) {
            // the faders moved the return channel meanwhile: the raw input takes their values back
            m_AudioManager->applyInputState(strip, strip.streamGain, strip.chatGain, streamMute, chatMute);
            // The return goes back to full gain and unmuted, so no value of this strip stays
            // behind on it.
            m_AudioManager->applyInputState(returnChannel, kMaxGainPercent, kMaxGainPercent, false, false);
        }
    }
}

// Gives -1 both when no chain is active and when the return channel is not listed at present.
// Callers that need to tell the two apart check the map first.
int ChannelListModel::pluginReturnRow(const QString &channelName) const
{
    const auto it = m_PluginReturnMap.constFind(channelName);
    if (it == m_PluginReturnMap.constEnd())
        return -1;
    const int fxRow = m_FxChannelIndex.value(*it, -1);
    return fxRow < m_FxChannelList.size() ? fxRow : -1;
}

// --- changing a value

int ChannelListModel::rowOf(const QString &channelName) const
{
    const auto it = m_ChannelIndex.constFind(channelName);
    if (it == m_ChannelIndex.constEnd()) {
        qWarning() << "Channel" << channelName << "not found";
        return -1;
    }
    if (*it < 0 || *it >= m_ChannelList.size()) {
        qWarning() << "Invalid index for channel ID" << channelName;
        return -1;
    }
    return *it;
}

// First step of every edit. It gives the row only if the value really changed, and -1 for an
// unknown name, an equal value or a missing manager; callers stop at -1, so nothing is sent or
// announced. Callers that pass reachesDevice as true may use m_AudioManager afterwards without a
// check of their own.
template <typename T>
int ChannelListModel::changeField(const QString &channelName, T AudioChannelInfo::*field, const T &value,
                                  bool reachesDevice)
{
    const int row = rowOf(channelName);
    if (row < 0)
        return -1;
    // Checked before the row is touched, so that the row and the store never show a value the
    // device could not be given.
    if (reachesDevice && !m_AudioManager) {
        qWarning() << "No audio manager bound; channel" << channelName << "left unchanged";
        return -1;
    }
    AudioChannelInfo &strip = m_ChannelList[row];
    if (strip.*field == value)
        return -1;
    strip.*field = value;
    // the store holds the change before the device hears of it
    store()->setChannel(channelName, strip);
    return row;
}

void ChannelListModel::emitRowChanged(int row, const QList<int> &roles)
{
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}

// Keeps NaN and infinities away from roundedGain(), where NaN would reach the conversion to int.
bool ChannelListModel::finiteGain(const QString &channelName, float value)
{
    if (std::isfinite(value))
        return true;
    qWarning() << "Gain" << value << "for channel" << channelName << "ignored";
    return false;
}

void ChannelListModel::updateGain(const QString &channelName, float value, bool isStream)
{
    if (!finiteGain(channelName, value))
        return;
    // Rounding comes before the comparison in changeField(): a fader going from 72.6 to 73.2 gives
    // 73 both times, and the second move is neither stored nor sent.
    const int gain = roundedGain(value);
    const int row = changeField(channelName, isStream ? &AudioChannelInfo::streamGain : &AudioChannelInfo::chatGain,
                                gain, true);
    if (row < 0)
        return;

    // With an active chain the row and the store keep the gain under the strip, but the device
    // gets it on the return channel. If that return is not listed, nothing is sent now and
    // reapplyChains() passes the value on later.
    if (m_PluginReturnMap.contains(channelName)) {
        const int fxRow = pluginReturnRow(channelName);
        if (fxRow >= 0)
            m_AudioManager->setChannelGain(m_FxChannelList.at(fxRow), gain, isStream);
    } else {
        m_AudioManager->setChannelGain(m_ChannelList.at(row), gain, isStream);
    }
    emitRowChanged(row, {isStream ? StreamGainRole : ChatGainRole});
}

void ChannelListModel::updateStreamVolume(QString channelName, float streamValue)
{
    updateGain(channelName, streamValue, true);
}

void ChannelListModel::updateChatVolume(QString channelName, float monitorValue)
{
    updateGain(channelName, monitorValue, false);
}

void ChannelListModel::updateOutputVolume(QString channelName, float monitorValue)
{
    if (!finiteGain(channelName, monitorValue))
        return;
    const int gain = roundedGain(monitorValue);
    const int row = changeField(channelName, &AudioChannelInfo::outputGain, gain, true);
    if (row < 0)
        return;
    m_AudioManager->setOutputChannelGain(gain, channelName.contains(kStreamMarker));
    emitRowChanged(row, {OutputGainRole});
}

// Hiding a strip silences it in both mixes without touching its mute flags, so showing it again
// brings back the mutes it had. It also works without a manager; the change is then only stored.
void ChannelListModel::updateVisibleState(QString channelName, bool isVisible)
{
    const int row = changeField(channelName, &AudioChannelInfo::isVisible, isVisible, false);
    if (row < 0)
        return;
    const AudioChannelInfo &strip = m_ChannelList.at(row);
    const bool streamMute = effectiveMute(strip, true);
    const bool chatMute = effectiveMute(strip, false);
    if (m_AudioManager) {
        if (m_PluginReturnMap.contains(channelName)) {
            // the processed sound is what the strip shows; its raw input stays muted
            const int fxRow = pluginReturnRow(channelName);
            if (fxRow >= 0)
                m_AudioManager->setChannelMutes(m_FxChannelList.at(fxRow), streamMute, chatMute);
        } else {
            m_AudioManager->setChannelMutes(strip, streamMute, chatMute);
        }
    }

    emit countChanged();
    // Raised before its signal, so a binding on the revision sees a new number each time and
    // evaluates again.
    ++m_visibleRevision;
    emit visibleRevisionChanged();
    emit finishedUpdate();
    emitRowChanged(row, {IsVisibleRole});
}

// The link flag is stored and shown only; no device call follows.
void ChannelListModel::updateLinkState(QString channelName, bool isChecked)
{
    const int row = changeField(channelName, &AudioChannelInfo::isLink, isChecked, false);
    if (row >= 0)
        emitRowChanged(row, {IsLinkRole});
}

void ChannelListModel::updateInputMuteState(QString channelName, bool isStream, bool isChecked)
{
    const int row = changeField(channelName, isStream ? &AudioChannelInfo::streamMute : &AudioChannelInfo::chatMute,
                                isChecked, true);
    if (row < 0)
        return;

    if (m_PluginReturnMap.contains(channelName)) {
        const int fxRow = pluginReturnRow(channelName);
        if (fxRow >= 0) {
            // The return channel's own record takes the flag too, in the list and in the store,
            // before the device is told.
            AudioChannelInfo &returnChannel = m_FxChannelList[fxRow];
            (isStream ? returnChannel.streamMute : returnChannel.chatMute) = isChecked;
            store()->setChannel(returnChannel.channelName, returnChannel);
            m_AudioManager->setChannelMute(returnChannel, isChecked, isStream);
        }
    } else {
        m_AudioManager->setChannelMute(m_ChannelList.at(row), isChecked, isStream);
    }
    emitRowChanged(row, {isStream ? StreamMuteRole : ChatMuteRole});
}

void ChannelListModel::updateOutputMuteState(QString channelName, bool isChecked)
{
    // Output strips have a single mute, kept in streamMute whichever output the strip drives.
    const int row = changeField(channelName, &AudioChannelInfo::streamMute, isChecked, true);
    if (row < 0)
        return;
    m_AudioManager->setOutputChannelMute(isChecked, channelName.contains(kStreamMarker));
    emitRowChanged(row, {StreamMuteRole});
}

void ChannelListModel::updateAllMuteState(QString channelName, bool isChecked)
{
    const int row = changeField(channelName, &AudioChannelInfo::allMute, isChecked, true);
    if (row < 0)
        return;
    // The strip's own mix mutes are combined here and not overwritten. With stream muted and chat
    // open, switching all-mute on sends true and true, and switching it off sends true and false
    // again.
    const bool streamMute = isChecked || m_ChannelList.at(row).streamMute;
    const bool chatMute = isChecked || m_ChannelList.at(row).chatMute;
    if (m_PluginReturnMap.contains(channelName)) {
        const int fxRow = pluginReturnRow(channelName);
        if (fxRow >= 0) {
            AudioChannelInfo &returnChannel = m_FxChannelList[fxRow];
            returnChannel.allMute = isChecked;
            store()->setChannel(returnChannel.channelName, returnChannel);
            m_AudioManager->setChannelMutes(returnChannel, streamMute, chatMute);
        }
    } else {
        m_AudioManager->setChannelMutes(m_ChannelList.at(row), streamMute, chatMute);
    }
    emitRowChanged(row, {AllMuteRole});
}

// Links the headphone or the OTG output to one of the two mixes, or unlinks it. The order is
// store, device, then signal.
void ChannelListModel::setOutputChannel(bool isStream, bool isOtg, bool isConnect)
{
    if (!m_AudioManager)
        return;
    // Without a connection the state is none, whatever isStream says.
    const int status = !isConnect ? kLinkNone : isStream ? kLinkStream : kLinkChat;
    // the store holds the new link before the device is told
    int &kept = isOtg ? m_otgStatus : m_headphoneStatus;
    const bool changed = status != kept;
    if (changed) {
        kept = status;
        if (isOtg)
            store()->setOtgStatus(status);
        else
            store()->setHeadphoneStatus(status);
    }
    // Sent even when the state is unchanged, so a repeated call reaches the device again; only the
    // store and the signal depend on a change.
    m_AudioManager->setOutputChannel(isStream, isOtg, isConnect);
    if (changed) {
        if (isOtg)
            emit otgStatusChanged();
        else
            emit headphoneStatusChanged();
    }
}

// An empty alias is allowed and makes the view fall back to the channel name.
void ChannelListModel::updateAliasName(QString channelName, QString aliasName)
{
    const int row = changeField(channelName, &AudioChannelInfo::leftAliasName, aliasName, false);
    if (row >= 0)
        emitRowChanged(row, {LeftAliasNameRole});
}

// --- reading

QVariantMap ChannelListModel::get(QString channelName) const
{
    if (channelName.isEmpty())
        return {};
    // The result is a snapshot that does not follow later changes. An unknown name gives an empty
    // map without a warning, unlike the edits.
    const int row = m_ChannelIndex.value(channelName, -1);
    if (row < 0 || row >= m_ChannelList.size())
        return {};
    const AudioChannelInfo &c = m_ChannelList.at(row);
    return {
        {QStringLiteral("channelName"), c.channelName},
        {QStringLiteral("leftAliasName"), c.leftAliasName.isEmpty() ? c.channelName : c.leftAliasName},
        {QStringLiteral("rightAliasName"), c.rightAliasName},
        {QStringLiteral("leftChannelId"), c.leftChannelId},
        {QStringLiteral("rightChannelId"), c.rightChannelId},
        {QStringLiteral("streamGain"), c.streamGain},
        {QStringLiteral("chatGain"), c.chatGain},
        {QStringLiteral("outputGain"), c.outputGain},
        {QStringLiteral("allMute"), c.allMute},
        {QStringLiteral("streamMute"), c.streamMute},
        {QStringLiteral("chatMute"), c.chatMute},
        {QStringLiteral("isSolo"), c.isSolo},
        {QStringLiteral("isVisible"), c.isVisible},
        {QStringLiteral("isLink"), c.isLink},
        {QStringLiteral("isBind"), c.isBind},
        {QStringLiteral("isInput"), c.isInput},
        {QStringLiteral("isVirtual"), c.isVirtual},
        {QStringLiteral("leftLevel"), c.leftLevel},
        {QStringLiteral("rightLevel"), c.rightLevel},
    };
}

// Finds the last visible row: for visible, hidden, visible, hidden it gives 2. It also gives 0
// when no strip is visible or the list is empty, so 0 alone does not prove that row 0 is visible.
int ChannelListModel::getVisibleEndIndex() const
{
    for (qsizetype row = m_ChannelList.size() - 1; row >= 0; --row) {
        if (m_ChannelList.at(row).isVisible)
            return m_ChannelIndex.value(m_ChannelList.at(row).channelName, 0);
    }
    return 0;
}
