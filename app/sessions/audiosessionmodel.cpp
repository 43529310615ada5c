/*
 * Lists the audio sessions for one channel, with a tick on those that belong to it, and turns
 * ticks into routing requests. Session lists from the manager are held back briefly, then merged
 * into the rows by session name; in both the first fill and the merges, each row's tick is worked
 * out from where it plays now and from the names stored in the configuration. A click goes through
 * setData(), which updates the stored names, sends the request and leaves the outcome to
 * onProcessEndpointConfirmed(). Models of other channels learn of a tick through the manager and
 * drop theirs. Set the channel before connecting the manager, because connecting may fill the rows
 * at once.
 */
#include "audiosessionmodel.h"

#include "audiochannelinfo.h"
#include "audiosessionmanager.h"
#include "configmanager.h"

#include <QDebug>
#include <QTimer>

namespace {

// The values index kToasts, so both must keep the same order.
enum Toast { AlreadyDefault, SettingFailed, SetTakesEffect, CancelFailed, Canceled };

struct ToastText
{
    const char *type;
    const char *english;
    const char *chinese;
};

constexpr ToastText kToasts[] = {
    {"success", "Already using system default output device", "当前已使用系统默认输出设备"},
    {"error", "Setting failed", "设置失败"},
    {"success", "Set to take effect", "设置生效"},
    {"error", "Canceled failed", "取消失败"},
    {"success", "Canceled settings", "已取消设置"},
};

// Keeps the low 32 bits of the session id, which serve as the process id in requests to the
// manager. For example, 0x0000000500001234 gives 0x1234, which is 4660.
qint64 lowPid(quint64 sessionId)
{
    return qint64(quint32(sessionId));
}

// Removes every entry equal to name without regard to case; true when any went.
bool removeIgnoringCase(QStringList &list, const QString &name)
{
    return list.removeIf([&](const QString &entry) { return entry.compare(name, Qt::CaseInsensitive) == 0; }) > 0;
}

} // namespace

AudioSessionModel::AudioSessionModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_virtualChannels{QStringLiteral("Playback 5/6"), QStringLiteral("Playback 3/4"), QStringLiteral("Playback 1/2")}
    , m_updateTimer(new QTimer(this))
{
    // Queued connections carry their arguments as meta types, so the protocol's types are
    // registered before connectSessionManage() can make any.
    AudioSessionProtocol::registerMetaTypes();
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &AudioSessionModel::flushPendingSessionsUpdate);
}

int AudioSessionModel::rowCount(const QModelIndex &parent) const
{
    // a flat list: no row has children
    return parent.isValid() ? 0 : int(m_sessionList.size());
}

QVariant AudioSessionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_sessionList.size())
        return QVariant();
    const AudioSession &row = m_sessionList.at(index.row());
    switch (role) {
    case sessionId:
        // The view gets the process id part, not the full 64-bit session id.
        return QVariant::fromValue<qlonglong>(lowPid(row.sessionId));
    case sessionName:
        return row.sessionName;
    case sessionAliasName:
        return row.sessionAliasName;
    case deviceName:
        return row.deviceName;
    case curDeviceName:
        return row.curDeviceName;
    case deviceType:
        return row.deviceType;
    case isCheck:
        return row.isCheck;
    case isFailed:
        return row.isFailed;
    case isPending:
        return row.isPending;
    case audioSessionState:
        return row.audioSessionState;
    case appIcon:
        return row.appIcon;
    case firstIconChannelName:
        return row.firstIconChannelName;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AudioSessionModel::roleNames() const
{
    return {
        {sessionId, "sessionId"},
        {sessionName, "sessionName"},
        {sessionAliasName, "sessionAliasName"},
        {deviceName, "deviceName"},
        {curDeviceName, "curDeviceName"},
        {deviceType, "deviceType"},
        {isCheck, "isCheck"},
        {isFailed, "isFailed"},
        {isPending, "isPending"},
        {audioSessionState, "audioSessionState"},
        {appIcon, "appIcon"},
        {firstIconChannelName, "firstIconChannelName"},
    };
}

// Takes the first icon in the service's order that plays in this channel and isn't blank; an empty
// result means that there is none.
QString AudioSessionModel::firstIconUrl() const
{
    for (const AudioSessionProtocol::ActiveSessionIconInfo &icon : m_activeSessionIcons)
        if (icon.curDeviceName == m_currentDevice && !icon.appIcon.isEmpty())
            return icon.appIcon;
    return QString();
}

void AudioSessionModel::connectSessionManage(QObject *sessionManager)
{
    auto *manager = qobject_cast<AudioSessionManager *>(sessionManager);
    if (!manager)
        return;
    m_sessionManager = manager;
    // Being queued, a signal that the manager emits during setData() is handled after setData()
    // has finished, so no handler changes a row halfway through a click.
    connect(manager, &AudioSessionManager::sessionsListUpdated, this, &AudioSessionModel::updateSessions, Qt::QueuedConnection);
    connect(manager, &AudioSessionManager::defaultAudioDevicesUpdated, this, &AudioSessionModel::updateDefaultAudioDevices, Qt::QueuedConnection);
    connect(manager, &AudioSessionManager::activeSessionIconListUpdated, this, &AudioSessionModel::onActiveSessionIconListUpdated, Qt::QueuedConnection);
    connect(manager, &AudioSessionManager::sessionSelectionChanged, this, &AudioSessionModel::onSessionSelectionChanged, Qt::QueuedConnection);
    connect(manager, &AudioSessionManager::processEndpointConfirmed, this, &AudioSessionModel::onProcessEndpointConfirmed, Qt::QueuedConnection);
    connect(this, &AudioSessionModel::sendMessage, manager, &AudioSessionManager::sendMessage, Qt::QueuedConnection);
    // A model made late finds the manager's list here and fills at once. With an empty list it
    // stays unfilled until the first update, which mergeSessionList() then treats as the initial
    // one.
    const QList<AudioSession> sessions = manager->sessions();
    if (!sessions.isEmpty())
        initSessionList(sessions);
}

void AudioSessionModel::setCurrenDevice(QString name)
{
    if (name.isEmpty())
        return;
    // Rows already listed are not judged again here; the next merge does that with the new channel
    // and names.
    m_currentDevice = name;
    ConfigManager *config = ConfigManager::instance();
    if (config->containsChannel(name))
        m_checkedNames = config->channel(name).processInfoList;
    emit firstIconUrlChanged();
}

// Looks for the name in the stored lists of the virtual channels other than the current one,
// ignoring case. Without remove it answers at the first hit. With remove it goes through all of
// them, takes the name out, saves each changed list and returns false, so the result means
// something only for a plain query.
bool AudioSessionModel::otherChannelsContain(const QString &name, bool remove)
{
    ConfigManager *config = ConfigManager::instance();
    for (const QString &channel : std::as_const(m_virtualChannels)) {
        if (channel == m_currentDevice || !config->containsChannel(channel))
            continue;
        QStringList list = config->channel(channel).processInfoList;
        if (list.isEmpty() || !list.contains(name, Qt::CaseInsensitive))
            continue;
        if (!remove)
            return true;
        removeIgnoringCase(list, name);
        config->setChannelProcessInfoList(channel, list);
    }
    return false;
}

void AudioSessionModel::saveProcessInfoList()
{
    ConfigManager *config = ConfigManager::instance();
    if (config->containsChannel(m_currentDevice))
        config->setChannelProcessInfoList(m_currentDevice, m_checkedNames);
}

// Decides the tick of a new row. A session playing in this channel is ticked unless another
// channel claims it; otherwise a stored name ticks it, and the other channels lose their claim.
// For example, in "Playback 1/2", a stored session now playing in "Playback 3/4" is ticked, a move
// is requested and the row is pending.
void AudioSessionModel::evaluateRow(AudioSession &row)
{
    const QString &channel = m_currentDevice;
    if (channel.isEmpty()) {
        row.isCheck = m_checkedNames.contains(row.sessionName, Qt::CaseInsensitive);
    } else if (row.curDeviceName == channel && !otherChannelsContain(row.sessionAliasName, false)) {
        row.isCheck = true; // it already plays in this channel
    } else if (m_checkedNames.contains(row.sessionAliasName, Qt::CaseInsensitive)) {
        if (otherChannelsContain(row.sessionAliasName, false))
            otherChannelsContain(row.sessionAliasName, true);
        row.isCheck = true;
        if (row.curDeviceName != channel && m_sessionManager) {
            // The last argument, false, keeps the outcome quiet: the user did not click, so the
            // confirmation shows no toast.
            m_sessionManager->setProcessEndpoint(ulong(lowPid(row.sessionId)), channel, false);
            row.isPending = true;
        }
    } else {
        row.isCheck = false;
    }
    // This is the device the model expects the session to reach; confirmations are checked against
    // it.
    row.deviceName = row.isCheck && !channel.isEmpty() ? channel : QString();
    // A pending row is not yet failed, as its request may still succeed. The mark also needs audio
    // session state 1.
    row.isFailed = row.isCheck && !row.isPending && row.curDeviceName != channel && row.audioSessionState == 1;
}

// Both maps are filled anew from the list, because removing a row shifts the numbers of those
// below it.
void AudioSessionModel::rebuildIndexes()
{
    m_rowByName.clear();
    m_pidByName.clear();
    for (int i = 0; i < m_sessionList.size(); ++i) {
        m_rowByName.insert(m_sessionList.at(i).sessionName, i);
        m_pidByName.insert(m_sessionList.at(i).sessionName, lowPid(m_sessionList.at(i).sessionId));
    }
}

// Fills the model in one reset, judging each row on the way. It also runs for an empty list, after
// which the model counts as initialized and later lists are merged.
void AudioSessionModel::initSessionList(const QList<AudioSession> &list)
{
    if (list.isEmpty() || !m_sessionManager)
        qDebug() << "initSessionList/m_sessionManager is NULL";
    beginResetModel();
    m_sessionList = list;
    if (m_sessionManager)
        m_defaultOutputDevice = m_sessionManager->defaultOutputDevice();
    m_rowByName.clear();
    m_pidByName.clear();
    for (int i = 0; i < m_sessionList.size(); ++i) {
        AudioSession &row = m_sessionList[i];
        // The row is a copy of the service's entry, and this field starts out blank in each fill.
        row.firstIconChannelName.clear();
        evaluateRow(row);
        m_rowByName.insert(row.sessionName, i);
        m_pidByName.insert(row.sessionName, lowPid(row.sessionId));
    }
    qDebug() << "InitSessionList size: " << m_sessionList.size() << m_pidByName;
    endResetModel();
    emit countChanged();
    emit firstIconUrlChanged();
    saveProcessInfoList();
    m_initialized = true;
}

void AudioSessionModel::updateSessions(QList<AudioSession> sessionsList)
{
    // A newer list replaces a waiting one. Nothing is lost, since each list is treated as
    // complete: the merge removes rows that it doesn't contain.
    m_pendingSessions = sessionsList;
    m_hasPendingUpdate = true;
    // not restarted by later lists: a burst is applied at most one wait after its first list
    if (!m_updateTimer->isActive() && !m_flushing)
        m_updateTimer->start(updateCoalesceMs);
}

void AudioSessionModel::flushPendingSessionsUpdate()
{
    // The flag guards against reentry. A slot reacting to the merge's signals may bring a new list
    // while the rows are half updated; that list is just stored, and the timer is started for it
    // once the merge is done.
    if (!m_hasPendingUpdate || m_flushing)
        return;
    m_flushing = true;
    // The waiting list is taken and cleared before the merge, so one arriving meanwhile is kept
    // for the next round and not wiped out.
    const QList<AudioSession> list = m_pendingSessions;
    m_pendingSessions.clear();
    m_hasPendingUpdate = false;
    mergeSessionList(list);
    m_flushing = false;
    if (m_hasPendingUpdate)
        m_updateTimer->start(updateCoalesceMs);
}

// Brings the rows in line with the new list in three passes: remove, insert, update. The session
// name is the key. Unlike a reset, this lets a view keep its items and scroll position. The order
// matters: the update pass relies on each row having an entry in the list.
void AudioSessionModel::mergeSessionList(const QList<AudioSession> &list)
{
    if (!m_initialized) {
        initSessionList(list);
        return;
    }
    const QString &channel = m_currentDevice;
    // When a name occurs twice, the later entry wins.
    QHash<QString, AudioSession> incoming;
    for (const AudioSession &session : list)
        incoming.insert(session.sessionName, session);

    // removal, from the last row
    bool removed = false;
    // Going backwards keeps the rows still to be visited at their numbers. With A, B, C, D and
    // both B and D gone, row 3 goes first, then row 1, and A remains at 0.
    for (int i = int(m_sessionList.size()) - 1; i >= 0; --i) {
        const QString name = m_sessionList.at(i).sessionName;
        if (incoming.contains(name))
            continue;
        beginRemoveRows(QModelIndex(), i, i);
        m_sessionList.removeAt(i);
        m_rowByName.remove(name);
        m_pidByName.remove(name);
        endRemoveRows();
        removed = true;
    }
    // Rows below a removed one have moved up, so the stored numbers are corrected before anything
    // looks them up.
    if (removed)
        rebuildIndexes();

    // insertion, in the list's order
    QList<AudioSession> added;
    for (const AudioSession &session : list) {
        if (m_pidByName.contains(session.sessionName))
            continue;
        // The maps don't know the new names until they are inserted, so repeats within the list
        // are caught here. Two entries "Music" with process ids 10 and 20 give one row, with 20,
        // because incoming holds the later one.
        bool repeated = false;
        for (const AudioSession &a : std::as_const(added))
            repeated = repeated || a.sessionName == session.sessionName;
        if (!repeated)
            added.append(incoming.value(session.sessionName));
    }
    if (!added.isEmpty()) {
        const int first = int(m_sessionList.size());
        // The last row is inclusive: with 3 rows present and 2 added, the range is 3 to 4.
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        for (AudioSession &row : added) {
            evaluateRow(row);
            m_sessionList.append(row);
            m_rowByName.insert(row.sessionName, int(m_sessionList.size()) - 1);
            m_pidByName.insert(row.sessionName, lowPid(row.sessionId));
        }
        endInsertRows();
    }

    // update, every row
    for (int i = 0; i < m_sessionList.size(); ++i) {
        AudioSession &row = m_sessionList[i];
        // The removal pass left no row without an entry, so this isn't a default-made session.
        const AudioSession n = incoming.value(row.sessionName);
        bool changed = false;
        // Compared before the row takes the new device, because the list of changed roles below
        // needs the answer.
        const bool deviceChanged = row.curDeviceName != n.curDeviceName;
        if (deviceChanged) {
            row.curDeviceName = n.curDeviceName;
            changed = true;
        }
        // deviceName is compared but not copied below, since the row keeps the device this model
        // wants, not the one the service reports.
        if (lowPid(row.sessionId) != lowPid(n.sessionId) || row.sessionAliasName != n.sessionAliasName
            || row.deviceName != n.deviceName || row.deviceType != n.deviceType
            || row.audioSessionState != n.audioSessionState || row.appIcon != n.appIcon)
            changed = true;

        if (channel.isEmpty()) {
            row.isCheck = m_checkedNames.contains(row.sessionAliasName, Qt::CaseInsensitive);
        } else if (row.curDeviceName == channel && !otherChannelsContain(row.sessionAliasName, false)) {
            row.isCheck = true;
        } else if (!m_checkedNames.contains(row.sessionAliasName, Qt::CaseInsensitive)) {
            row.isCheck = false;
        } else {
            if (otherChannelsContain(row.sessionAliasName, false))
                otherChannelsContain(row.sessionAliasName, true);
            row.isCheck = true;
            // This pass sends a move once per alias. Without the list of names, an application
            // that refuses to move would get a new request with each update. A click on the row
            // clears its name and allows another try.
            if (!m_reappliedNames.contains(row.sessionAliasName) && row.curDeviceName != channel && m_sessionManager) {
                m_reappliedNames.append(row.sessionAliasName);
                m_sessionManager->setProcessEndpoint(ulong(lowPid(n.sessionId)), channel, false);
                row.isPending = true;
            }
        }
        // the state from before this update
        row.isFailed = row.isCheck && !row.isPending && row.curDeviceName != channel && row.audioSessionState == 1;

        if (changed) {
            row.sessionId = n.sessionId;
            row.sessionName = n.sessionName;
            row.sessionAliasName = n.sessionAliasName;
            row.deviceType = n.deviceType;
            row.audioSessionState = n.audioSessionState;
            row.appIcon = n.appIcon;
            QList<int> roles{sessionId, sessionName, sessionAliasName, deviceName, deviceType, audioSessionState,
                             isCheck, isFailed, isPending, appIcon, firstIconChannelName};
            if (deviceChanged)
                roles.append(curDeviceName);
            const QModelIndex at = index(i);
            emit dataChanged(at, at, roles);
            emit firstIconUrlChanged();
        }
    }

    saveProcessInfoList();
    emit firstIconUrlChanged();
    // Also emitted when as many rows came as went, since both passes ran.
    if (removed || !added.isEmpty())
        emit countChanged();
}

// Handles the user's click on a tick; other roles are read-only. It returns true only if the tick
// changed.
bool AudioSessionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_sessionList.size() || role != isCheck)
        return false;
    AudioSession &row = m_sessionList[index.row()];
    const bool tick = value.toBool();
    if (tick == row.isCheck)
        return false;
    const QString &channel = m_currentDevice;

    if (!tick && m_defaultOutputDevice == channel) {
        // going back to the default would not move it: the tick stays
        showToast(AlreadyDefault);
        // Nothing changed in the row, but the signal makes the view read the tick again and drop
        // what the click had shown.
        emit dataChanged(index, index, {isCheck});
        return false;
    }
    qDebug() << "[AudioSessionModel]" << (tick ? "ticked" : "unticked") << row.sessionName << "in" << m_currentDevice;
    row.isCheck = tick;
    m_reappliedNames.removeAll(row.sessionAliasName);
    // The manager passes this on to the models of the other channels, which then untick the
    // session. This model gets it too and ignores it as its own.
    if (tick && m_sessionManager && !channel.isEmpty())
        m_sessionManager->setSessionSelection(row.sessionName, channel);

    const ulong pid = ulong(lowPid(row.sessionId));
    if (tick) {
        if (!m_checkedNames.contains(row.sessionName, Qt::CaseInsensitive)) {
            // A session belongs to one channel at a time, so the others give up their stored claim
            // before this one records it.
            if (otherChannelsContain(row.sessionAliasName, false))
                otherChannelsContain(row.sessionAliasName, true);
            m_checkedNames.append(row.sessionName);
        }
        row.deviceName = channel;
        if (!channel.isEmpty() && m_sessionManager) {
            // Passing true asks for a toast when the confirmation comes, because the user is
            // waiting for an answer.
            m_sessionManager->setProcessEndpoint(pid, channel, true);
            row.isPending = true;
        }
    } else {
        if (m_checkedNames.contains(row.sessionName, Qt::CaseInsensitive)) {
            removeIgnoringCase(m_checkedNames, row.sessionName);
            otherChannelsContain(row.sessionAliasName, true);
        }
        // From here on the default device is the expected one, so a late confirmation of the
        // earlier tick no longer matches.
        row.deviceName = m_defaultOutputDevice;
        if (m_sessionManager)
            m_sessionManager->setProcessToDefaultEndpoint(pid, row.deviceType, true);
    }
    saveProcessInfoList();
    emit dataChanged(index, index, {isCheck});
    emit firstIconUrlChanged();
    return true;
}

// Another channel took the session, so the tick here goes. No routing request is sent: the model
// that was ticked has already made it. A model without a channel and the one that caused the
// change are left alone.
void AudioSessionModel::onSessionSelectionChanged(QString sessionName, QString channelName)
{
    if (m_currentDevice.isEmpty() || m_currentDevice == channelName)
        return;
    const auto it = m_rowByName.constFind(sessionName);
    if (it == m_rowByName.constEnd())
        return;
    AudioSession &row = m_sessionList[it.value()];
    if (!row.isCheck)
        return;
    row.isCheck = false;
    // The configuration is written only when a name was really removed.
    if (removeIgnoringCase(m_checkedNames, sessionName))
        saveProcessInfoList();
    const QModelIndex at = index(it.value());
    emit dataChanged(at, at, {isCheck});
}

void AudioSessionModel::onProcessEndpointConfirmed(quint64 processId, QString sessionName, QString targetDeviceName,
                                                   QString curDeviceName, bool success, bool toDefault, bool hrOk,
                                                   bool isShow)
{
    Q_UNUSED(success)
    const auto it = m_rowByName.constFind(sessionName);
    // The session may have ended between the request and its answer, so a missing row is normal.
    if (it == m_rowByName.constEnd()) {
        qDebug() << "[AudioSessionModel] Confirmation for a session not listed. sessionName=" << sessionName
                 << "processId=" << processId << "isShow=" << isShow;
        return;
    }
    AudioSession &row = m_sessionList[it.value()];
    // Drops the answer to a request that a later click has overtaken. For example, tick in
    // "Playback 1/2", then untick at once: the row now expects the default device, and the answer
    // naming "Playback 1/2" is ignored. Answers about the default device skip this check.
    if (!toDefault && !targetDeviceName.isEmpty() && !row.deviceName.isEmpty() && row.deviceName != targetDeviceName) {
        qDebug() << "[AudioSessionModel] Ignore stale confirmation. sessionName=" << sessionName
                 << "processId=" << processId << "targetDeviceName=" << targetDeviceName
                 << "currentExpectedDeviceName=" << row.deviceName;
        return;
    }
    row.curDeviceName = curDeviceName;
    row.isPending = false;
    // The same rule as in evaluateRow(), without the pending part, which has just been cleared.
    row.isFailed = row.audioSessionState == 1 && row.isCheck && row.curDeviceName != m_currentDevice;
    const QModelIndex at = index(it.value());
    emit dataChanged(at, at, {AudioSessionModel::curDeviceName, AudioSessionModel::isPending, AudioSessionModel::isFailed});
    emit firstIconUrlChanged();
    // False for the requests that evaluateRow() and the merge send by themselves, true for clicks.
    if (!isShow)
        return;
    // A failed call is reported first, whether it was a tick or an untick. Cancel failed needs the
    // default device to be this channel, which setData() refuses at click time, so it arises when
    // the default changes before the answer: untick while it is another device, the default
    // becomes "Playback 1/2", and the session is still there.
    if (!hrOk)
        showToast(SettingFailed);
    else if (!toDefault)
        showToast(SetTakesEffect);
    else if (curDeviceName == m_currentDevice && m_defaultOutputDevice == m_currentDevice)
        showToast(CancelFailed);
    else
        showToast(Canceled);
}

void AudioSessionModel::showToast(int toast)
{
    const ToastText &text = kToasts[toast];
    qDebug() << "[AudioSessionModel] Tip:" << text.type << text.english;
    // Any language setting other than exactly "English" gets the Chinese text.
    const bool english = ConfigManager::instance()->language() == QLatin1String("English");
    emit sendMessage(QString::fromLatin1(text.type), QString::fromUtf8(english ? text.english : text.chinese));
}

void AudioSessionModel::onActiveSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions)
{
    // An unchanged list ends here, so the view isn't told to read the same icon again.
    if (sessions == m_activeSessionIcons)
        return;
    m_activeSessionIcons = sessions;
    emit firstIconUrlChanged();
}

// An empty output device keeps the last known one, because setData() compares the channel with it
// and uses it as the expected device after an untick.
void AudioSessionModel::updateDefaultAudioDevices(QString defaultInputDevice, QString defaultOutputDevice)
{
    Q_UNUSED(defaultInputDevice)
    if (!defaultOutputDevice.isEmpty())
        m_defaultOutputDevice = defaultOutputDevice;
}
