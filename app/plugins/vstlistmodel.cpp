/*
 * Holds the current channel's plug-in chain as a Qt list model and keeps the bound host process in
 * step with it. Rows come from VstManage; their order and active set are stored per channel in
 * ConfigManager, and m_indexMap finds a row by its path. setCurrenDevice switches the channel: it
 * binds that channel's proxy, restores the order, then marks the stored active rows. State edits
 * change the rows first, and a repeating timer later hands the proxy a set that differs from
 * m_activeVsts. Failures reported by the host come back as rows with state -1.
 */
#include "vstlistmodel.h"

#include "configmanager.h"
#include "vsthostproxy.h"
#include "vstmanage.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// The defaults are the route of a name without a '1': style 1 on "Fx 3/4".
struct ChannelRoute
{
    int style = 1;
    QString output = QStringLiteral("Fx 3/4");
};

// Style and output pair by the channel name; case-sensitive, first match wins.
ChannelRoute routeForChannel(const QString &name)
{
    // The order of the tests matters. "OTG Input 1" meets the first and gets style 2 on "Fx 5/6";
    // "In 1/2" meets the second and gets style 2 on "Fx 3/4"; "OTG 1/2" lacks "Input" and is
    // barred from the second, so it falls through to style 0.
    const bool hasOne = name.contains(QLatin1Char('1'));
    if (name.contains(QLatin1String("OTG")) && name.contains(QLatin1String("Input")) && hasOne)
        return {2, QStringLiteral("Fx 5/6")};
    if (name.contains(QLatin1String("In")) && hasOne && name.contains(QLatin1Char('2'))
        && !name.contains(QLatin1String("OTG")))
        return {2, QStringLiteral("Fx 3/4")};
    if (hasOne)
        return {0, QStringLiteral("Fx 3/4")};
    return {};
}

// A progress that is NaN on either side counts as changed.
bool progressDiffers(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

VstListModel::VstListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Comes before the signals that carry VstInfo are connected.
    registerVstInfoMetaTypes();
    // The timer repeats until onRefreshActiveVst or applyChannelActiveList finds the active set
    // empty; it is started when a row becomes active, not here.
    m_refreshTimer.setSingleShot(false);
    connect(&m_refreshTimer, &QTimer::timeout, this, &VstListModel::onRefreshActiveVst);
}

// Unbinding cuts the proxy's signals off first; if a proxy was bound, hostConnectionChanged(false)
// still goes out from here.
VstListModel::~VstListModel()
{
    bindHostProxy(nullptr);
}

// The list is flat, so the parent index plays no part.
int VstListModel::rowCount(const QModelIndex &) const
{
    return int(m_rows.size());
}

QVariant VstListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const VstInfo &info = m_rows.at(index.row());
    // The case labels are the model's roles, which bear the same names as the VstInfo fields they
    // return.
    switch (role) {
    case vstId:
        return info.vstId;
    case vstName:
        return info.vstName;
    case vstFilePath:
        return info.vstFilePath;
    case vstIndex:
        return info.vstIndex;
    case vstState:
        return info.vstState;
    case vstView:
        return info.vstView;
    default:
        return {};
    }
}

// These names are how delegates address the roles; get() uses the same ones as its keys.
QHash<int, QByteArray> VstListModel::roleNames() const
{
    return {
        {vstId, "vstId"},
        {vstName, "vstName"},
        {vstFilePath, "vstFilePath"},
        {vstIndex, "vstIndex"},
        {vstState, "vstState"},
        {vstView, "vstView"},
    };
}

VstHostProxy *VstListModel::boundProxy() const
{
    return m_proxy;
}

// Without a proxy this reads as not connected, which is why bindHostProxy announces false when it
// unbinds.
bool VstListModel::hostConnected() const
{
    return m_proxy && m_proxy->isConnected();
}

// ---- binding

void VstListModel::connectVstManage(QObject *vstManager)
{
    // A null manager leaves the present binding untouched, whereas an object of another type drops
    // it, because the old manager is disconnected before the cast.
    if (!vstManager)
        return;
    // Signals run in both directions between model and manager, so both are cut; otherwise
    // connecting the same manager twice would run each handler twice.
    if (m_vstManage) {
        disconnect(m_vstManage, nullptr, this, nullptr);
        disconnect(this, nullptr, m_vstManage, nullptr);
    }
    m_vstManage = qobject_cast<VstManage *>(vstManager);
    if (!m_vstManage)
        return;

    // The manager may have filled its list before this call, and its vstListInited signal would
    // then be missed, so the present list is taken directly. An empty one is skipped to leave
    // m_inited false for the real list.
    const QList<VstInfo> list = m_vstManage->vstList();
    if (!list.isEmpty())
        initVstList(list);

    connect(m_vstManage, &VstManage::vstListInited, this, &VstListModel::initVstList);
    connect(m_vstManage, &VstManage::vstListUpdated, this, &VstListModel::addData);
    connect(m_vstManage, &VstManage::removeVst, this, &VstListModel::onRemoveVst);
    // The channel may have been chosen before its host could be looked up, so the whole switch is
    // run again: binding, order, active set and audio devices.
    connect(m_vstManage, &VstManage::hostPoolReady, this, [this] {
        if (m_vstManage && !m_channelName.isEmpty())
            setCurrenDevice(m_channelName, m_deviceType);
    });
    // A removal made here is passed on to the manager. Should the manager's own removeVst signal
    // come back for the same path, onRemoveVst finds it gone from m_indexMap and stops there.
    connect(this, &VstListModel::removeVst, m_vstManage, &VstManage::onRemoveVst);

    // This only binds; the active set and the audio devices reach a host through setCurrenDevice.
    bindHostProxy(m_vstManage->hostForChannel(m_channelName));
}

// Switches the model to another channel, or unbinds it when the name is empty. The rows themselves
// stay in either case; only their order and states follow the channel.
void VstListModel::setCurrenDevice(QString name, QString deviceType)
{
    if (name.isEmpty()) {
        bindHostProxy(nullptr);
        m_channelName.clear();
        m_deviceType.clear();
        m_channelStyle = 0;
        return;
    }
    // The name must be set before the steps below, since restoreChannelOrder and
    // applyChannelActiveList look up their stored data by m_channelName.
    m_channelName = name;
    m_deviceType = deviceType;
    const ChannelRoute route = routeForChannel(name);
    m_channelStyle = route.style;
    m_outputDeviceName = route.output;

    if (m_vstManage)
        bindHostProxy(m_vstManage->hostForChannel(name));
    else
        qWarning() << "[Velmorix:VstListModel] setCurrenDevice: m_vstManage is null, skip host proxy binding.";

    // The order comes before the active set because that set carries each plug-in's row position;
    // built the other way round, it would hand the host the previous channel's positions.
    if (m_inited)
        restoreChannelOrder(true);
    applyChannelActiveList();
    // The channel name serves both as the input device and as the channel name.
    if (m_proxy)
        m_proxy->setAudioDevices(name, m_channelStyle, m_outputDeviceName, name, deviceType);
    qDebug().noquote() << "[Velmorix:VstListModel] setAudioDevices---channelName=" + name
                              + "---channelStyle=" + QString::number(m_channelStyle)
                              + "--outputDeviceName=" + m_outputDeviceName + "--deviceType=" + deviceType;
}

// Moves the model's connections from one proxy to another. Binding the same proxy again does
// nothing, so callers may repeat it without doubling connections.
void VstListModel::bindHostProxy(VstHostProxy *proxy)
{
    if (proxy == m_proxy)
        return;
    // Has to be read before m_proxy changes, as hostConnected() asks whichever proxy is bound; the
    // comparison at the end relies on it.
    const bool wasConnected = hostConnected();
    if (m_proxy)
        disconnect(m_proxy, nullptr, this, nullptr);
    m_proxy = proxy;
    // The path names an editor requested from the previous proxy, so it must not lead to a close
    // request on the new one.
    m_openEditorPath.clear();
    if (!proxy) {
        emit hostConnectionChanged(false);
        return;
    }

    connect(proxy, &VstHostProxy::vstStateAck, this, &VstListModel::onWorkerVstStateAck);
    connect(proxy, &VstHostProxy::connectionStateChanged, this, &VstListModel::hostConnectionChanged);
    connect(proxy, &VstHostProxy::hostCrashed, this, &VstListModel::onHostCrashed);
    // a plug-in error is handled exactly as a crash of the host
    connect(proxy, &VstHostProxy::pluginError, this, &VstListModel::onHostCrashed);
    connect(proxy, &VstHostProxy::hostRestarted, this, &VstListModel::onHostRestarted);
    connect(proxy, &VstHostProxy::recordingStateChanged, this, &VstListModel::setIsRecording);
    connect(proxy, &VstHostProxy::playbackStateChanged, this, &VstListModel::setIsPlaying);
    connect(proxy, &VstHostProxy::recordDurationChanged, this, &VstListModel::setRecordDuration);
    connect(proxy, &VstHostProxy::playDurationChanged, this, &VstListModel::setPlayDuration);
    connect(proxy, &VstHostProxy::recordProgressChanged, this, &VstListModel::setRecordProgress);
    connect(proxy, &VstHostProxy::playProgressChanged, this, &VstListModel::setPlayProgress);
    // Each block from the host is announced without a comparison, unlike setWaveformDataFromMain,
    // which drops an equal one.
    connect(proxy, &VstHostProxy::waveformDataChanged, this, [this](QList<qreal> waveform) {
        m_waveformData = waveform;
        emit waveformDataChanged();
    });
    // the property's value follows the proxy now bound
    if (hostConnected() != wasConnected)
        emit hostConnectionChanged(hostConnected());
}

// ---- lists

void VstListModel::initVstList(QList<VstInfo> list)
{
    // An empty list is not refused: as the first list it still sets m_inited, and as a later one
    // it removes the rows that have a path.
    if (list.isEmpty())
        qDebug() << "[Velmorix:VstListModel] initVstList is NULL";
    // Only the first list resets the model. Later ones are merged, so views keep their rows and
    // the user's order and active states survive.
    if (m_inited) {
        mergeVstList(list);
        saveChannelOrder();
        return;
    }
    beginResetModel();
    m_rows = list;
    // Fills m_indexMap even when no stored order exists, because saveChannelOrder below writes
    // from that map.
    renumberRows();
    m_inited = true;
    // Passes false because a model reset is already open here, and resets must not be nested.
    if (!m_channelName.isEmpty())
        restoreChannelOrder(false);
    qDebug() << "[Velmorix:VstListModel] m_VstList is " << m_rows.size();
    endResetModel();
    emit countChanged();
    saveChannelOrder();
    // Waits until the reset has ended, since it may emit dataChanged for rows the views must
    // already know.
    applyFailedPaths();
}

// Brings the rows in line with a new list in three passes: drop rows missing from it, update those
// still present, append the rest. Paths are the keys, so entries without one are ignored and the
// last of several duplicates wins.
void VstListModel::mergeVstList(const QList<VstInfo> &list)
{
    QHash<QString, VstInfo> incoming;
    for (const VstInfo &info : list)
        if (!info.vstFilePath.isEmpty())
            incoming.insert(info.vstFilePath, info);

    bool removed = false;
    // Runs from the bottom up, so that removing a row does not shift those still to be checked.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        const QString path = m_rows.at(row).vstFilePath;
        if (path.isEmpty() || incoming.contains(path))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_indexMap.remove(path);
        m_rows.removeAt(row);
        endRemoveRows();
        removed = true;
    }

    for (int row = 0; row < m_rows.size(); ++row) {
        VstInfo &current = m_rows[row];
        const auto it = incoming.find(current.vstFilePath);
        if (it == incoming.end())
            continue;
        VstInfo record = it.value();
        // What is taken out here is matched; whatever remains in the hash after this loop is new.
        incoming.erase(it);
        record.vstIndex = row;
        // The model's own state beats the incoming one, except that an incoming failure is taken
        // over. A row at 1 stays 1 when the list says 0, but turns to -1 when the list says -1.
        if (record.vstState != -1)
            record.vstState = current.vstState;
        if (record.vstId == current.vstId && record.vstName == current.vstName
            && record.vstState == current.vstState && record.vstView == current.vstView)
            continue;
        current = record;
        const QModelIndex changed = index(row);
        // An empty role list tells views that any role may have changed.
        emit dataChanged(changed, changed, {});
    }

    if (!incoming.isEmpty()) {
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(incoming.size()) - 1);
        // New entries follow in the hash's order, which is unspecified, not in the order of the
        // list.
        for (VstInfo record : std::as_const(incoming)) {
            record.vstIndex = int(m_rows.size());
            m_rows.append(record);
        }
        endInsertRows();
        emit countChanged();
    } else if (removed) {
        emit countChanged();
    }

    // Rows behind a removed one have moved up, and appended ones are not in m_indexMap yet; the
    // failed paths are looked up there next.
    renumberRows();
    applyFailedPaths();
}

// Settles failures that arrived before their rows did. The set is emptied even of paths that still
// match no row, so each is tried against one list only.
void VstListModel::applyFailedPaths()
{
    bool named = false;
    for (const QString &path : std::as_const(m_failedPaths)) {
        const int row = m_indexMap.value(path, -1);
        if (row < 0 || row >= m_rows.size())
            continue;
        named = true;
        if (m_rows.at(row).vstState != -1)
            markFailed(row);
    }
    m_failedPaths.clear();
    // One refresh after the loop covers all the rows marked, so the host gets a single new set.
    if (named)
        onRefreshActiveVst();
}

// Appends one entry at the end of the chain; an entry without a path, or with one already present,
// is dropped.
void VstListModel::addData(VstInfo info)
{
    if (info.vstFilePath.isEmpty() || m_indexMap.contains(info.vstFilePath))
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    info.vstIndex = row;
    m_rows.append(info);
    m_indexMap.insert(info.vstFilePath, row);
    endInsertRows();
    // remove() is true only if a failure was waiting for this path. The row must be fully inserted
    // by now, since markFailed emits dataChanged for it.
    if (m_failedPaths.remove(info.vstFilePath)) {
        markFailed(row);
        onRefreshActiveVst();
    }
    emit countChanged();
    saveChannelOrder();
}

void VstListModel::onRemoveVst(QString path)
{
    if (path.isEmpty() || !m_indexMap.contains(path))
        return;
    const int row = m_indexMap.value(path);
    if (row < 0 || row >= m_rows.size()) {
        qDebug() << "[Velmorix:VstListModel] removeVst is no exist-- " << path;
        return;
    }
    remove(row);
}

// Restores the rule that vstIndex equals the row and m_indexMap mirrors the paths. It must follow
// any change that shifts rows; if two rows share a path, the later one is found.
void VstListModel::renumberRows()
{
    m_indexMap.clear();
    for (int row = 0; row < m_rows.size(); ++row) {
        m_rows[row].vstIndex = row;
        if (!m_rows.at(row).vstFilePath.isEmpty())
            m_indexMap.insert(m_rows.at(row).vstFilePath, row);
    }
}

// A row named by a failure: failed, stored so, announced.
void VstListModel::markFailed(int row)
{
    // The active set is left alone here, so callers run onRefreshActiveVst afterwards.
    m_rows[row].vstState = -1;
    ConfigManager::instance()->setVst(m_rows.at(row).vstFilePath, m_rows.at(row));
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {vstState});
}

// ---- chain order

bool VstListModel::restoreChannelOrder(bool withReset)
{
    if (!m_inited || m_channelName.isEmpty() || m_rows.isEmpty())
        return false;
    const QHash<QString, int> order = ConfigManager::instance()->vstIndex(m_channelName);
    if (order.isEmpty())
        return false;

    // base is one past the highest stored position, so plug-ins without one sort behind the others
    // in their present order. With A at 0 and C at 2, base is 3, and an unknown B in row 1 gets
    // key 4: A, C, B. The 64-bit type keeps large positions from overflowing.
    qint64 base = 0;
    for (const int position : order)
        if (position >= 0)
            base = std::max(base, qint64(position) + 1);

    struct Keyed
    {
        qint64 key;
        int row;
    };
    QList<Keyed> keys;
    keys.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row) {
        const QString &path = m_rows.at(row).vstFilePath;
        const int position = path.isEmpty() ? -1 : order.value(path, -1);
        keys.append({position >= 0 ? qint64(position) : base + row, row});
    }
    std::sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        // Equal stored positions fall back to the present row, which makes the result definite
        // although std::sort is not stable.
        return a.key != b.key ? a.key < b.key : a.row < b.row;
    });

    if (withReset)
        beginResetModel();
    QList<VstInfo> sorted;
    sorted.reserve(m_rows.size());
    for (const Keyed &k : std::as_const(keys))
        sorted.append(m_rows.at(k.row));
    m_rows = sorted;
    renumberRows();
    if (withReset) {
        endResetModel();
        emit countChanged();
    }
    // Writes the closed-up positions back, including those of plug-ins that had none: in the
    // example above, 0, 1 and 2.
    saveChannelOrder();
    return true;
}

// Stores the path-to-row map under the channel. It reads m_indexMap, so renumberRows must have run
// after a change of order.
void VstListModel::saveChannelOrder()
{
    if (m_channelName.isEmpty())
        return;
    QHash<QString, int> order;
    for (auto it = m_indexMap.cbegin(); it != m_indexMap.cend(); ++it) {
        // Paths that are blank or contain a NUL character are left out of the stored order.
        const QString path = it.key().trimmed();
        if (path.isEmpty() || path.contains(QChar(0)))
            continue;
        order.insert(path, it.value());
    }
    ConfigManager::instance()->setVstIndex(m_channelName.trimmed(), order);
}

// ---- the active set

QHash<QString, int> VstListModel::collectActiveVsts() const
{
    QHash<QString, int> active;
    for (const VstInfo &info : m_rows)
        if (info.vstState == 1)
            active.insert(info.vstFilePath, info.vstIndex);
    return active;
}

void VstListModel::saveChannelActiveList(const QHash<QString, int> &activeVsts)
{
    // A channel the configuration does not hold is not created here. Only the paths are stored;
    // their positions are kept by saveChannelOrder.
    ConfigManager *config = ConfigManager::instance();
    if (!config->containsChannel(m_channelName))
        return;
    config->setChannelVstPlugsList(m_channelName, activeVsts.keys());
}

void VstListModel::updateIsActive()
{
    const bool active = !m_activeVsts.isEmpty();
    if (active == m_isActive)
        return;
    m_isActive = active;
    emit isActiveChanged();
}

// Timer tick, also called directly after failures and removals. It rebuilds the set from the rows
// and hands it over only if it differs from the last one.
void VstListModel::onRefreshActiveVst()
{
    const QHash<QString, int> active = collectActiveVsts();
    // The comparison covers positions as well as paths: swapping two active plug-ins changes {A:0,
    // B:1} to {A:1, B:0} and is sent.
    if (active != m_activeVsts) {
        m_activeVsts = active;
        if (m_proxy)
            m_proxy->setActiveVstList(m_activeVsts);
        saveChannelActiveList(m_activeVsts);
    }
    // With nothing active there is nothing to watch; the timer starts again when a row becomes
    // active.
    if (m_activeVsts.isEmpty())
        m_refreshTimer.stop();
    const bool wasActive = m_isActive;
    updateIsActive();
    if (m_isActive != wasActive)
        saveChannelActiveList(m_activeVsts);
}

// Replaces the previous channel's active rows with those stored for the current one. Row states
// change without being written through setVst.
void VstListModel::applyChannelActiveList()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        // A failed row keeps its -1 across channels, and the check further down keeps the stored
        // list from activating it again.
        if (m_rows.at(row).vstState == 0 || m_rows.at(row).vstState == -1)
            continue;
        m_rows[row].vstState = 0;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {vstState});
    }

    QHash<QString, int> active;
    ConfigManager *config = ConfigManager::instance();
    if (config->containsChannel(m_channelName)) {
        const QStringList stored = config->channel(m_channelName).vstPlugsList;
        for (const QString &path : stored) {
            // Stored paths that no longer have a row are passed over.
            const int row = m_indexMap.value(path, -1);
            if (row < 0 || row >= m_rows.size() || m_rows.at(row).vstState == -1)
                continue;
            if (m_rows.at(row).vstState != 1) {
                m_rows[row].vstState = 1;
                const QModelIndex changed = index(row);
                emit dataChanged(changed, changed, {vstState});
            }
            active.insert(path, m_rows.at(row).vstIndex);
            if (!m_refreshTimer.isActive())
                m_refreshTimer.start(timing.refreshMs);
        }
    }
    m_activeVsts = active;
    updateIsActive();
    if (m_activeVsts.isEmpty())
        m_refreshTimer.stop();
    // handed over even when unchanged: a newly bound host gets the channel's set
    if (m_proxy)
        m_proxy->setActiveVstList(m_activeVsts);
}

// ---- edits

bool VstListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return false;
    const int row = index.row();
    VstInfo &info = m_rows[row];
    bool changed = false;

    switch (role) {
    // The proxy is not told here. The next refresh tick sees the difference, so several quick
    // edits between two ticks reach it as one set; activating the first plug-in starts the timer
    // for that.
    case vstState: {
        const int state = value.toInt();
        if (state != info.vstState) {
            info.vstState = state;
            if (state == 1 && !m_refreshTimer.isActive())
                m_refreshTimer.start(timing.refreshMs);
            changed = true;
        }
        break;
    }
    case vstIndex: {
        const int position = value.toInt();
        if (position != info.vstIndex) {
            info.vstIndex = position;
            changed = true;
        }
        break;
    }
    case vstView: {
        const bool view = value.toBool();
        if (view != info.vstView) {
            // One editor is open at a time, so the other rows' flags are cleared before the
            // request for this one goes out.
            if (view)
                closeOtherEditors(row);
            m_rows[row].vstView = view;
            if (m_proxy && m_vstManage) {
                const QString path = m_rows.at(row).vstFilePath;
                if (view) {
                    m_openEditorPath = path;
                    m_proxy->openVstEditor(m_channelStyle, path, m_vstManage->mainWindowHandle());
                } else if (path == m_openEditorPath) {
                    m_openEditorPath.clear();
                    m_proxy->onCloseVstEditorView();
                }
            }
            // Set even without a proxy or manager: the flag is then kept and stored, but no
            // request goes out.
            changed = true;
        } else if (view) {
            // asked for again: the host may have lost the editor
            closeOtherEditors(row);
            if (m_proxy && m_vstManage) {
                m_openEditorPath = m_rows.at(row).vstFilePath;
                m_proxy->openVstEditor(m_channelStyle, m_openEditorPath, m_vstManage->mainWindowHandle());
            }
        }
        break;
    }
    default:
        return false;
    }

    // A repeated editor request also ends here with false: it has been sent, but there is nothing
    // to store or announce.
    if (!changed)
        return false;
    ConfigManager::instance()->setVst(m_rows.at(row).vstFilePath, m_rows.at(row));
    saveChannelActiveList(collectActiveVsts());
    emit dataChanged(index, index, {role});
    return true;
}

// Clears the flags only and sends no close to the host; setData calls it just before it requests
// the editor for the given row.
void VstListModel::closeOtherEditors(int row)
{
    for (int other = 0; other < m_rows.size(); ++other) {
        if (other == row || !m_rows.at(other).vstView)
            continue;
        m_rows[other].vstView = false;
        ConfigManager::instance()->setVst(m_rows.at(other).vstFilePath, m_rows.at(other));
        const QModelIndex changed = index(other);
        emit dataChanged(changed, changed, {vstView});
    }
}

// Asks for the editor to be open whatever its state; closing goes through setData with false.
bool VstListModel::toggleVstView(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    const bool wasOpen = m_rows.at(row).vstView;
    qDebug() << "[Velmorix:VstListModel] toggleVstView row=" << row << " currentlyOpen=" << wasOpen;
    const bool changed = setData(index(row), true, vstView);
    // setData reports false for an editor already open although the request was repeated, so
    // wasOpen turns that case into true.
    return changed || wasOpen;
}

void VstListModel::remove(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // A copy, because the entry is still needed for the signal after its row is gone.
    const VstInfo info = m_rows.at(index);
    // Only an active plug-in is closed in the host, under the position it still has before the
    // rows shift.
    if (info.vstState == 1 && m_proxy)
        m_proxy->closeVstPlugin(info.vstFilePath, info.vstIndex);

    beginRemoveRows(QModelIndex(), index, index);
    ConfigManager::instance()->removeVst(info.vstFilePath);
    m_indexMap.remove(info.vstFilePath);
    m_rows.removeAt(index);
    endRemoveRows();

    renumberRows();
    emit countChanged();
    // Emitted once rows and m_indexMap agree again, so a receiver that calls back into the model
    // finds a consistent list.
    emit removeVst(info.vstFilePath);
    onRefreshActiveVst();
    saveChannelOrder();
}

void VstListModel::move(int sourceIndex, int destinationIndex)
{
    const int rows = int(m_rows.size());
    if (sourceIndex < 0 || sourceIndex >= rows || destinationIndex < 0 || destinationIndex >= rows
        || sourceIndex == destinationIndex)
        return;
    // Qt names the row before which the moved one lands, counted before the move, while
    // QList::move takes the final index. Moving 1 to 3 is therefore announced as 4, and moving 3
    // to 1 stays 1.
    const int notified = destinationIndex > sourceIndex ? destinationIndex + 1 : destinationIndex;
    beginMoveRows(QModelIndex(), sourceIndex, sourceIndex, QModelIndex(), notified);
    m_rows.move(sourceIndex, destinationIndex);
    endMoveRows();
    renumberRows();
    saveChannelOrder();
    // the active set's positions now differ from the rows': the next refresh tick hands them over
}

// Gives one row as a map, and an empty map for an index out of range.
QVariantMap VstListModel::get(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const VstInfo &info = m_rows.at(index);
    return {
        {QStringLiteral("vstId"), info.vstId},
        {QStringLiteral("vstName"), info.vstName},
        {QStringLiteral("vstFilePath"), info.vstFilePath},
        {QStringLiteral("vstIndex"), info.vstIndex},
        {QStringLiteral("vstState"), info.vstState},
        {QStringLiteral("vstView"), info.vstView},
    };
}

// ---- host reports

void VstListModel::onWorkerVstStateAck(QString path, int state)
{
    // the rows decide what is active; only failures are taken from the host
    if (state >= 0)
        return;
    // A path without a row is ignored here, not remembered as in onHostCrashed.
    const int row = m_indexMap.value(path, -1);
    if (row < 0 || row >= m_rows.size())
        return;
    // The negative state is stored as it came. Taking the plug-in out of the active set is left to
    // the next refresh tick.
    m_rows[row].vstState = state;
    ConfigManager::instance()->setVst(path, m_rows.at(row));
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {vstState});
}

void VstListModel::onHostCrashed(QString lastPlugin, QString errorMessage)
{
    // The editor went down with the host, so a later close must not be sent for it.
    m_openEditorPath.clear();
    qWarning() << "[Velmorix:VstListModel] VST Host crashed!";
    qWarning() << "[Velmorix:VstListModel] Last plugin:" << lastPlugin;
    qWarning() << "[Velmorix:VstListModel] Error:" << errorMessage;
    emit hostCrashedNotify(lastPlugin, errorMessage);

    if (!lastPlugin.isEmpty()) {
        // The named plug-in is marked failed and leaves the active set before the restart below,
        // so the set handed to the proxy no longer contains it. If no row has the path yet, it
        // waits in m_failedPaths for initVstList or addData.
        const int row = m_indexMap.value(lastPlugin, -1);
        if (row >= 0 && row < m_rows.size()) {
            markFailed(row);
            onRefreshActiveVst();
        } else {
            m_failedPaths.insert(lastPlugin);
        }
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Reports that follow a forced restart within forcedRestartGapMs do not force another, which
    // keeps a burst of plug-in errors from restarting the host over and over.
    if (m_proxy && now - s_lastForcedRestartMs > timing.forcedRestartGapMs) {
        s_lastForcedRestartMs = now;
        qWarning() << "[Velmorix:VstListModel] Force restarting VST host after crash callback";
        m_proxy->restart();
    }
}

void VstListModel::onHostRestarted()
{
    m_openEditorPath.clear();
    qDebug() << "[Velmorix:VstListModel] VST Host restarted successfully";
    emit hostRestartedNotify();
    // This sends the set only if it changed, but a new host process needs it in any case, hence
    // the unconditional call that follows.
    onRefreshActiveVst();
    if (m_proxy)
        m_proxy->setActiveVstList(m_activeVsts);
}

// ---- host lifetime and recorder commands

bool VstListModel::startVstHost()
{
    return m_proxy ? m_proxy->start() : false;
}

void VstListModel::stopVstHost()
{
    if (m_proxy)
        m_proxy->stop();
}

void VstListModel::restartVstHost()
{
    if (m_proxy)
        m_proxy->restart();
}

void VstListModel::startRecording()
{
    if (m_proxy)
        m_proxy->startRecording();
}

void VstListModel::stopRecording()
{
    if (m_proxy)
        m_proxy->stopRecording();
}

void VstListModel::startPlayback()
{
    if (m_proxy)
        m_proxy->startPlayback();
}

void VstListModel::stopPlayback()
{
    if (m_proxy)
        m_proxy->stopPlayback();
}

// ---- recorder values

void VstListModel::setIsRecording(bool value)
{
    if (value == m_isRecording)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void VstListModel::setIsPlaying(bool value)
{
    if (value == m_isPlaying)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
}

void VstListModel::setRecordDuration(int value)
{
    if (value == m_recordDuration)
        return;
    m_recordDuration = value;
    emit recordDurationChanged();
}

void VstListModel::setPlayDuration(int value)
{
    if (value == m_playDuration)
        return;
    m_playDuration = value;
    emit playDurationChanged();
}

// Through progressDiffers a NaN is passed on each time, even when the stored value is NaN too.
void VstListModel::setRecordProgress(double value)
{
    if (!progressDiffers(value, m_recordProgress))
        return;
    m_recordProgress = value;
    emit recordProgressChanged();
}

void VstListModel::setPlayProgress(double value)
{
    if (!progressDiffers(value, m_playProgress))
        return;
    m_playProgress = value;
    emit playProgressChanged();
}

// Lets a caller other than the proxy supply the duration; it shares the field, so the latest value
// from either side stands.
void VstListModel::setRecordDurationFromMain(int duration)
{
    setRecordDuration(duration);
}

void VstListModel::setWaveformDataFromMain(QList<qreal> waveformData)
{
    if (waveformData == m_waveformData)
        return;
    m_waveformData = waveformData;
    emit waveformDataChanged();
}
