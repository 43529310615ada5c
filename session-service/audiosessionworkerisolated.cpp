/*
 * Lists the audio sessions on the present render endpoints, one record per process name, and
 * routes processes to endpoints. A timer pass lets monitorPlaybackDevices check the devices first,
 * then builds the list and emits it if it changed. Audio system callbacks find the object through
 * s_instance and queue such a pass. Building the list also refills the name and presence tables
 * that routing and verifyMove read. Since a DeviceManage knows only the endpoints of its start, a
 * cold restart runs cleanup and initialize on the same object to replace it.
 */
#include "audiosessionworkerisolated.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QTimer>

// The callbacks are static functions without a context argument and reach the object through this
// pointer. It is atomic because the audio system's threads read it while the constructor or
// destructor writes it.
std::atomic<AudioSessionWorkerIsolated *> AudioSessionWorkerIsolated::s_instance{nullptr};

// Compared without regard to case and after normalizeProcessName, so an entry needs no ".exe":
// "AudioSessionProcess.exe" is caught by "AudioSessionProcess".
AudioSessionWorkerIsolated::AudioSessionWorkerIsolated()
    : m_excludedProcessNames({QStringLiteral("KavroVelmorix2x2"), QStringLiteral("PluginHostProcess"),
                              QStringLiteral("kavrohub"), QStringLiteral("AudioSessionProcess"),
                              QStringLiteral("Velmorix2"), QStringLiteral("Velmorix 2")})
{
    s_instance = this;
}

AudioSessionWorkerIsolated::~AudioSessionWorkerIsolated()
{
    cleanup();
    // Cleared only if it still points here, so an object created later keeps its registration. The
    // local copy is needed because a failed exchange overwrites the expected value.
    AudioSessionWorkerIsolated *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

// ---- initialisation and the list

void AudioSessionWorkerIsolated::initialize()
{
    if (m_initialized)
        return;
    // After a failed attempt the object is still there and is tried again rather than rebuilt.
    if (!m_deviceManage)
        m_deviceManage = std::make_unique<DeviceManage>();
    if (const DeviceManage::HRESULT result = m_deviceManage->Init(); AudioSystem::failed(result)) {
        // The object stays for the next attempt (message 3 or a routing request).
        qDebug() << "[AudioSessionProcess] DeviceManage::Init() failed:" << result;
        return;
    }
    DeviceManage::SetSessionDisconnectCallback(&AudioSessionWorkerIsolated::sessionDisconnectCallback);
    DeviceManage::SetSessionAddCallback(&AudioSessionWorkerIsolated::sessionAddCallback);
    DeviceManage::SetDefaultDeviceChangedCallback(&AudioSessionWorkerIsolated::defaultDeviceChangedCallback);

    m_refreshTimer = new QTimer(this);
    // Read when the timer is built, so a changed interval counts from the next initialize.
    m_refreshTimer->setInterval(refreshIntervalMs.load());
    connect(m_refreshTimer, &QTimer::timeout, this, &AudioSessionWorkerIsolated::refreshSessionsList);

    // The empty-list deferral belongs to the process: a cold restart keeps it.
    m_initialized = true;
    m_missingCount = 0;
    {
        // The endpoint list of this DeviceManage is fixed now.
        DeviceManage::EndpointList copies;
        m_deviceManage->GetDeviceinfoList(copies);
        // Stored in the normalized form that monitorPlaybackDevices uses for its keys; that method
        // looks here to tell which devices came after the start.
        for (const auto &endpoint : copies)
            m_listedEndpointIds.insert(normalizeEndpointId(QString::fromStdWString(endpoint->deviceId)));
    }

    // m_initialized must be true by now or this pass returns at once. The pass may ask for a cold
    // restart, but that runs later from the event loop, so the timer started below still exists.
    refreshSessionsList();
    emitDefaultAudioDevices();
    m_refreshTimer->start();
    emit initialized();
    qDebug() << "[AudioSessionProcess] AudioSessionWorkerIsolated initialized";
}

void AudioSessionWorkerIsolated::refreshSessionsList()
{
    if (!m_initialized || !m_deviceManage)
        return;
    // False means the monitor asked for a cold restart, and the pass ends rather than list from a
    // DeviceManage about to be replaced.
    if (!monitorPlaybackDevices())
        return;
    const QList<AudioSession> sessions = buildSessionList();
    if (deferEmptySessionList(sessions))
        return;
    // A different count is a change in itself, so the records are not compared.
    if (sessions.size() != m_sessions.size()) {
        m_sessions = sessions;
        emit sessionsListUpdated(m_sessions);
        return;
    }
    bool changed = false;
    // Matched by name because the list comes out of a hash in no fixed order. Names are unique in
    // it, so with equal counts a new name also reveals that an old one is gone. The loop runs on
    // after the first change only to log the remaining records.
    for (const AudioSession &session : sessions) {
        const auto previous = std::find_if(m_sessions.cbegin(), m_sessions.cend(), [&](const AudioSession &known) {
            return known.sessionName == session.sessionName;
        });
        // The icon is not compared: a new icon alone sends no list.
        if (previous == m_sessions.cend() || previous->sessionId != session.sessionId
            || previous->curDeviceName != session.curDeviceName
            || previous->audioSessionState != session.audioSessionState)
            changed = true;
        qDebug() << "[AudioSessionProcess] curDeviceName:" << session.curDeviceName
                 << "-deviceName:" << session.deviceName << "-sessionAliasName:" << session.sessionAliasName
                 << "-sessionId:" << session.sessionId << "-state:" << session.audioSessionState;
        qDebug().noquote() << "[AudioSessionProcess]" << QString(105, QLatin1Char('='));
    }
    if (changed) {
        m_sessions = sessions;
        emit sessionsListUpdated(m_sessions);
    }
}

// Skips both the monitor and the deferral. A list with sessions resets the empty count as a timer
// pass would, while an empty one leaves that count as it was.
void AudioSessionWorkerIsolated::forceRefreshSessionsList()
{
    // Asked for: answered, an empty list too, and also when nothing can be listed.
    const QList<AudioSession> sessions =
        m_initialized && m_deviceManage ? buildSessionList() : QList<AudioSession>();
    if (!sessions.isEmpty()) {
        m_hasNonEmptyList = true;
        m_consecutiveEmpty = 0;
    }
    m_sessions = sessions;
    emit sessionsListUpdated(m_sessions);
}

// True means the caller must keep the old list and send nothing. Until a first session has been
// seen, empty lists are held back however many come. After that, with a threshold of 3, the first
// two empty lists in a row are held back and the third goes through. The looks of verifyMove count
// here too, as they come through buildAndEmit.
bool AudioSessionWorkerIsolated::deferEmptySessionList(const QList<AudioSession> &sessions)
{
    if (!sessions.isEmpty()) {
        m_hasNonEmptyList = true;
        m_consecutiveEmpty = 0;
        return false;
    }
    ++m_consecutiveEmpty;
    if (!m_hasNonEmptyList) {
        qDebug() << "[AudioSessionProcess] Defer empty session list during startup. consecutiveEmpty="
                 << m_consecutiveEmpty;
        return true;
    }
    if (m_consecutiveEmpty < m_emptyListThreshold) {
        qDebug() << "[AudioSessionProcess] Defer transient empty session list. consecutiveEmpty="
                 << m_consecutiveEmpty << "threshold=" << m_emptyListThreshold;
        return true;
    }
    return false;
}

// Besides returning the list it refills m_processesByName and m_presentRenderNames, which
// therefore describe the latest build even when the caller defers the list. The early returns
// leave both empty.
QList<AudioSession> AudioSessionWorkerIsolated::buildSessionList()
{
    m_processesByName.clear();
    m_presentRenderNames.clear();
    if (!m_deviceManage)
        return {};
    DeviceManage::EndpointList copies;
    m_deviceManage->GetDeviceinfoList(copies);
    if (copies.empty())
        return {};
    rebuildDeviceIdCache(copies);

    // The DeviceManage keeps the endpoints of its start: the sessions of one that went away
    // stay there as they were, while their streams play elsewhere.
    const std::optional<QSet<QString>> present = presentRenderEndpointIds();
    QHash<QString, AudioSession> byName;
    // Names that already have an active record; an inactive session found later must not replace
    // it.
    QSet<QString> activeNames;
    for (const auto &endpoint : copies) {
        const QString endpointName =
            normalizeDeviceName(endpoint->friendlyName ? QString::fromStdWString(*endpoint->friendlyName) : QString());
        // Only render endpoints, type 1, are listed. One without a name is skipped since clients
        // address devices by name.
        if (endpointName.isEmpty() || endpoint->type != 1)
            continue;
        // If the active endpoints could not be read, present is empty as an optional and nothing
        // is filtered out.
        if (present && !present->contains(QString::fromStdWString(endpoint->deviceId)))
            continue;
        // Added even when the endpoint has no sessions, because verifyMove asks whether a target
        // device is there at all.
        m_presentRenderNames.insert(endpointName);
        for (const auto &session : endpoint->sessions) {
            if (session->displayName.empty())
                continue;
            const QString name = normalizeProcessName(QString::fromStdWString(session->displayName));
            if (m_excludedProcessNames.contains(name, Qt::CaseInsensitive))
                continue;
            const AudioSession record = makeSessionRecord(session.get(), endpoint.get());
            // Keeps the process ids that the list itself loses. If processes 100 and 200 share a
            // name, the list holds one record, but this set holds both ids and routing can move
            // both.
            m_processesByName[record.sessionAliasName].insert(record.sessionId);
            // An active session wins whatever the order: active on one device and inactive on
            // another, the name is listed on the first. Among equals the later one replaces the
            // earlier. A session in a third state gets no record in the list, though its id was
            // noted above.
            if (session->state == AudioSystem::Active) {
                activeNames.insert(name);
                byName.insert(name, record);
            } else if (session->state == AudioSystem::Inactive && !activeNames.contains(name)) {
                byName.insert(name, record);
            }
            qDebug() << "[AudioSessionProcess] deviceName:" << endpointName << "-deviceName:" << record.deviceName
                     << "-sessionAliasName:" << record.sessionAliasName << "-sessionId:" << record.sessionId
                     << "-state:" << record.audioSessionState;
        }
    }
    // The copies own their icons and go with the list.
    return byName.values();
}

// A null session or endpoint gives a default record. The icon is tried in three steps: the
// session's own, the one of its process, then the placeholder; an icon that cannot be converted
// yields an empty string and so falls through to the next step.
AudioSession AudioSessionWorkerIsolated::makeSessionRecord(const DeviceManage::SessionEntry *session,
                                                          const DeviceManage::EndpointEntry *endpoint) const
{
    AudioSession record;
    if (!session || !endpoint)
        return record;
    record.sessionId = session->processId;
    record.sessionName = record.sessionAliasName = normalizeProcessName(QString::fromStdWString(session->displayName));
    record.curDeviceName =
        endpoint->friendlyName ? normalizeDeviceName(QString::fromStdWString(*endpoint->friendlyName)) : QString();
    record.deviceType = endpoint->type == 1;
    record.audioSessionState = session->state;
    if (session->icon)
        record.appIcon = iconToDataUrl(session->icon);
    if (record.appIcon.isEmpty()) {
        const DeviceManage::Icon icon = DeviceManage::GetProcessIcon(session->processId);
        if (icon)
            record.appIcon = iconToDataUrl(icon);
    }
    if (record.appIcon.isEmpty())
        record.appIcon = nullIconDataUrl();
    return record;
}

// Spaces go first, so "My Player.exe" and "My Player .exe" both become "MyPlayer". The result is
// the key under which sessions are merged and excluded names are matched.
QString AudioSessionWorkerIsolated::normalizeProcessName(const QString &name)
{
    QString normalized = name;
    normalized.remove(QLatin1Char(' '));
    if (normalized.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        normalized.chop(4);
    return normalized;
}

// "Speakers (USB Audio)" becomes "Speakers". A name that starts with the bracket is returned
// whole, as cutting at position 0 would leave nothing.
QString AudioSessionWorkerIsolated::normalizeDeviceName(const QString &name)
{
    const qsizetype bracket = name.indexOf(QLatin1Char('('));
    if (bracket >= 1)
        return name.left(bracket).trimmed();
    return name;
}

namespace {

// An empty string stands for failure, whether the image is null or cannot be encoded;
// makeSessionRecord relies on this to choose its fallback.
QString pngDataUrl(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return QStringLiteral("data:image/png;base64,%1").arg(QLatin1String(bytes.toBase64()));
}

} // namespace

QString AudioSessionWorkerIsolated::iconToDataUrl(const DeviceManage::Icon &icon)
{
    // The pixel count is checked because QImage will read the buffer by its dimensions alone: 32
    // by 32 needs at least 1024 pixels. The product is computed in size_t so that large dimensions
    // do not overflow an int.
    if (!icon || icon->width <= 0 || icon->height <= 0
        || icon->argb.size() < size_t(icon->width) * size_t(icon->height))
        return {};
    // The image does not copy the pixels, so the icon has to outlive the encoding below. A row of
    // 32 pixels takes 128 bytes.
    const QImage image(reinterpret_cast<const uchar *>(icon->argb.data()), icon->width, icon->height,
                       icon->width * 4, QImage::Format_ARGB32);
    return pngDataUrl(image);
}

QString AudioSessionWorkerIsolated::nullIconDataUrl()
{
    return pngDataUrl(QImage(QStringLiteral(":/res/null_icon.png")));
}

// ---- default devices

QString AudioSessionWorkerIsolated::readDefaultDeviceName(AudioSystem::Flow flow)
{
    // The tests run from left to right, so the endpoint is used only once it has been fetched. A
    // failure at one of these steps gives an empty name, which verifyMove treats as no target.
    const auto backend = AudioSystem::sharedConnection();
    AudioSystem::EndpointPtr endpoint;
    std::wstring name;
    if (!backend || AudioSystem::failed(backend->defaultEndpoint(flow, AudioSystem::Role::Console, &endpoint))
        || !endpoint || AudioSystem::failed(endpoint->friendlyName(&name)))
        return {};
    return normalizeDeviceName(QString::fromStdWString(name));
}

void AudioSessionWorkerIsolated::emitDefaultAudioDevices()
{
    // The capture device comes first, then the render device. Both are plain strings, so swapping
    // them would compile.
    emit defaultAudioDevicesUpdated(readDefaultDeviceName(AudioSystem::Flow::Capture),
                                    readDefaultDeviceName(AudioSystem::Flow::Render));
}

// ---- callbacks, on the audio system's threads

void AudioSessionWorkerIsolated::queueRefresh()
{
    // Queued so that the pass runs on this object's thread; the session tables have no lock and
    // must not be touched from a callback thread.
    QMetaObject::invokeMethod(this, &AudioSessionWorkerIsolated::refreshSessionsList, Qt::QueuedConnection);
}

// The arguments serve only the log: the queued pass reads the sessions afresh instead of adding
// this one.
void AudioSessionWorkerIsolated::sessionAddCallback(const wchar_t *deviceId, uint32_t processId,
                                                    std::wstring displayname, int newstate)
{
    AudioSessionWorkerIsolated *worker = s_instance;
    if (!worker)
        return;
    qDebug() << "[AudioSessionProcess] onSessionAdd: pId:" << processId
             << "-displayname:" << QString::fromStdWString(displayname)
             << "-deviceId:" << QString::fromWCharArray(deviceId) << "-AudioSessionState:" << newstate;
    worker->queueRefresh();
}

void AudioSessionWorkerIsolated::sessionDisconnectCallback(const wchar_t *deviceId, uint32_t processId)
{
    AudioSessionWorkerIsolated *worker = s_instance;
    if (!worker)
        return;
    qDebug() << "[AudioSessionProcess] onSessionDisconnect: pId:" << processId
             << "-deviceId:" << QString::fromWCharArray(deviceId);
    worker->queueRefresh();
    qDebug() << "[AudioSessionProcess] onSessionDisconnect: pId:" << processId
             << "-deviceId:" << QString::fromWCharArray(deviceId);
}

void AudioSessionWorkerIsolated::defaultDeviceChangedCallback()
{
    AudioSessionWorkerIsolated *worker = s_instance;
    if (!worker)
        return;
    qDebug() << "[AudioSessionProcess] ------------onDefaultAudioDeviceChanged--------------";
    // The names are read on the calling thread, which works because reading them uses no member of
    // this object. Only the list pass has to be queued.
    worker->emitDefaultAudioDevices();
    worker->queueRefresh();
}

// ---- routing, the monitor and the cold restart

void AudioSessionWorkerIsolated::rebuildDeviceIdCache(const DeviceManage::EndpointList &copies)
{
    // Clearing and refilling happen under one lock, so a reader does not meet a half-filled cache.
    QMutexLocker locker(&m_cacheMutex);
    m_deviceIdCache.clear();
    for (const auto &endpoint : copies) {
        const QString name =
            normalizeDeviceName(endpoint->friendlyName ? QString::fromStdWString(*endpoint->friendlyName) : QString());
        if (name.isEmpty() || endpoint->deviceId.empty())
            continue;
        // The type is part of the key since a capture and a render endpoint can share a name:
        // "Headset|0" and "Headset|1" are separate entries. For a repeated key the last endpoint
        // wins.
        m_deviceIdCache.insert(name + QLatin1Char('|') + QString::number(endpoint->type),
                               QString::fromStdWString(endpoint->deviceId));
    }
}

// Returns an empty string for an unknown key, which setProcessEndpoint takes as device not found.
QString AudioSessionWorkerIsolated::cachedDeviceId(const QString &key)
{
    QMutexLocker locker(&m_cacheMutex);
    return m_deviceIdCache.value(key);
}

// Unlike a timer pass it does not consult the monitor and sends the list without comparing it.
// When an empty list is deferred, m_sessions keeps its old records although the name tables were
// already cleared.
void AudioSessionWorkerIsolated::buildAndEmit()
{
    const QList<AudioSession> sessions = buildSessionList();
    if (deferEmptySessionList(sessions))
        return;
    m_sessions = sessions;
    emit sessionsListUpdated(m_sessions);
}

// Looks for the id itself first. If processes 100 and 200 share a name and the list shows 100, a
// search for 200 returns the record of 100, including its device and state. An unknown id gives an
// empty lookup, which callers recognise by the empty name.
AudioSessionWorkerIsolated::SessionLookup AudioSessionWorkerIsolated::findSessionByProcessId(qulonglong processId) const
{
    const auto byId = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                   [&](const AudioSession &session) { return session.sessionId == processId; });
    if (byId != m_sessions.cend())
        return {byId->sessionName, byId->sessionAliasName, byId->curDeviceName, byId->audioSessionState};
    // The list holds one record per name: another process of the name may stand for this one.
    for (auto name = m_processesByName.cbegin(); name != m_processesByName.cend(); ++name) {
        if (!name.value().contains(processId))
            continue;
        for (const AudioSession &session : m_sessions) {
            if (session.sessionAliasName == name.key())
                return {session.sessionName, session.sessionAliasName, session.curDeviceName,
                        session.audioSessionState};
        }
    }
    return {};
}

// Moves the process together with the others of its name, then reports through
// processEndpointConfirmed. The return value covers only the policy call for the requested
// process, while the signal carries the verified outcome.
bool AudioSessionWorkerIsolated::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    qDebug() << "[AudioSessionProcess] [AudioSessionWorkerIsolated] setProcessEndpoint called"
             << "processId=" << processId << "deviceName=" << deviceName << "isShow=" << isShow
             << "m_initialized=" << m_initialized;
    // A request may arrive before Initialize or after a failed start, so the start is tried here
    // once more.
    if (!m_initialized || !m_deviceManage)
        initialize();
    if (!m_initialized)
        return false;

    // Render endpoints only. The device name has to be in the short form of normalizeDeviceName,
    // as "Speakers|1" is what the cache holds.
    const QString key = deviceName + QStringLiteral("|1");
    QString endpointId = cachedDeviceId(key);
    if (endpointId.isEmpty()) {
        // The cache can be empty although the device is known, for instance when the first pass
        // after a start ended at the monitor and built no list.
        DeviceManage::EndpointList copies;
        m_deviceManage->GetDeviceinfoList(copies);
        rebuildDeviceIdCache(copies);
        endpointId = cachedDeviceId(key);
    }
    if (endpointId.isEmpty()) {
        qDebug() << "[AudioSessionProcess] Device not found:" << deviceName;
        // The endpoints are fixed when the DeviceManage starts, so a device that arrived later can
        // only be found after a restart.
        scheduleColdRestart(QStringLiteral("SetProcessEndpoint target device not found: %1").arg(deviceName));
        return false;
    }

    // Under the name the client knows it by, should the move leave it listed nowhere for a while.
    const SessionLookup before = findSessionByProcessId(processId);
    const std::wstring id = endpointId.toStdWString();
    const bool hrOk = !AudioSystem::failed(m_deviceManage->SetProcessEndpoint(uint32_t(processId), id));
    const QString alias = before.sessionAliasName;
    if (!alias.isEmpty()) {
        // The list shows one record per name, so moving a single process could leave the entry on
        // the old device. The set may include the requested id again, which repeats the same move.
        // Results for these processes do not enter hrOk.
        for (const qulonglong namesake : m_processesByName.value(alias)) {
            if (namesake == 0)
                continue;
            m_deviceManage->SetProcessEndpoint(uint32_t(namesake), id);
            qDebug() << "[AudioSessionProcess] SetProcessEndpoint: common" << alias << "--processId[" << namesake
                     << "]" << "deviceName[" << deviceName << "]" << hrOk;
        }
    }
    qDebug() << "[AudioSessionProcess] SetProcessEndpoint:" << "processId[" << processId << "]" << "deviceName["
             << deviceName << "]" << hrOk;

    SessionLookup found;
    // A failed policy call is no success, whatever the session's state.
    const bool success = verifyMove(processId, deviceName, false, hrOk, before, found);
    if (found.sessionName.isEmpty()) {
        qWarning() << "[AudioSessionProcess] [AudioSessionWorkerIsolated] sessionName empty for processId="
                   << processId << ", deviceName=" << deviceName << ", hrOk=" << hrOk;
    }
    // Carries both the requested device and the one the session was found on, so the receiver can
    // tell where the stream is when the move failed.
    emit processEndpointConfirmed(processId, found.sessionName, deviceName, found.curDeviceName, success, false,
                                  success, isShow);
    return hrOk;
}

// No value means the question could not be asked; an empty set means no render endpoint is active.
// buildSessionList skips its filter in the first case and drops every endpoint in the second.
std::optional<QSet<QString>> AudioSessionWorkerIsolated::presentRenderEndpointIds()
{
    const auto backend = AudioSystem::sharedConnection();
    std::vector<AudioSystem::EndpointPtr> endpoints;
    if (!backend || AudioSystem::failed(backend->activeRenderEndpoints(&endpoints)))
        return std::nullopt;
    QSet<QString> ids;
    for (const AudioSystem::EndpointPtr &endpoint : endpoints) {
        std::wstring id;
        if (endpoint && !AudioSystem::failed(endpoint->id(&id)))
            ids.insert(QString::fromStdWString(id));
    }
    return ids;
}

// Rebuilds and sends the list until the move shows, then judges it. Success needs the target to be
// present; an active session must also be on it, whereas one that is not playing passes wherever
// it is listed. With verify false there is a single look, which still refreshes the list and fills
// found, and the result is false.
bool AudioSessionWorkerIsolated::verifyMove(qulonglong processId, const QString &target, bool toDefault,
                                            bool verify, const SessionLookup &before, SessionLookup &found)
{
    QString wanted = target;
    bool targetPresent = false;
    const auto look = [&] {
        buildAndEmit();
        found = findSessionByProcessId(processId);
        // Read again on each look because the default device may change while the move is being
        // checked.
        if (toDefault)
            wanted = readDefaultDeviceName(AudioSystem::Flow::Render);
        // Relies on the build just made in this look; m_presentRenderNames would otherwise
        // describe an earlier state.
        targetPresent = !wanted.isEmpty() && m_presentRenderNames.contains(wanted);
    };
    // On the target; or, with the target gone, playing where the audio system took it.
    const auto settled = [&] {
        return targetPresent ? found.curDeviceName == wanted : found.state == AudioSystem::Active;
    };
    look();
    if (!verify) {
        // A session that has vanished from the list is still reported under the name it had before
        // the move.
        if (found.sessionName.isEmpty())
            found.sessionName = before.sessionName;
        return false;
    }
    QElapsedTimer verifying;
    verifying.start();
    // With kVerifyChecks at 5 this makes at most five waits and six looks, unless the stream is
    // still moving. No wait follows if the first look already shows the move.
    for (int check = 0; !settled(); ++check) {
        // A playing stream that moved leaves an inactive record behind; its new session is
        // listed only after the wait of the session notice.
        const bool moving = before.state == AudioSystem::Active && found.state != AudioSystem::Active;
        // Beyond the fixed number of checks, waiting goes on only for a stream that was playing
        // and is not yet active again, and only up to movingStreamVerifyMs.
        if (check >= kVerifyChecks && !(moving && verifying.elapsed() < movingStreamVerifyMs()))
            break;
        // Sleeps on the worker's own thread, so timer passes and queued commands wait until the
        // verification ends.
        QThread::msleep(kVerifyIntervalMs);
        look();
    }
    if (found.sessionName.isEmpty())
        found.sessionName = before.sessionName;
    // a move whose target went away did not take place, wherever the stream plays now
    return targetPresent
           && (found.state != AudioSystem::Active || (!found.curDeviceName.isEmpty() && found.curDeviceName == wanted));
}

bool AudioSessionWorkerIsolated::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    qDebug() << "[AudioSessionProcess] [AudioSessionWorkerIsolated] setProcessToDefaultEndpoint called"
             << "processId=" << processId << "isOutput=" << isOutput << "isShow=" << isShow
             << "m_initialized=" << m_initialized;
    if (!m_initialized || !m_deviceManage)
        initialize();
    if (!m_initialized)
        return false;
    // The same type numbers as in the endpoint list: 1 for render, 0 for capture.
    const int type = isOutput ? 1 : 0;
    const SessionLookup before = findSessionByProcessId(processId);
    const bool hrOk = !AudioSystem::failed(m_deviceManage->SetProcessDefaultEndpoint(uint32_t(processId), type));
    const QString alias = before.sessionAliasName;
    if (!alias.isEmpty()) {
        for (const qulonglong namesake : m_processesByName.value(alias)) {
            if (namesake == 0)
                continue;
            // Logged per process only; hrOk stays the result for the requested process.
            const bool ok =
                !AudioSystem::failed(m_deviceManage->SetProcessDefaultEndpoint(uint32_t(namesake), type));
            qDebug() << "[AudioSessionProcess] SetProcessDefaultEndpoint: common " << alias << "--processId["
                     << namesake << "]" << "deviceType[" << type << "]" << ok;
        }
    }
    qDebug() << "[AudioSessionProcess] SetProcessDefaultEndpoint:" << "processId[" << processId << "]"
             << "deviceType[" << type << "]" << hrOk;
    // Verified as a move is: the confirmation names where the stream plays.
    // The listed sessions are the render endpoints' only: a return to the default capture
    // endpoint is confirmed by the policy call.
    SessionLookup found;
    // The target is left empty because each look fills in the current default device. For capture
    // the call makes one look, to refresh the list and find the session's name, and its verdict is
    // set aside below.
    const bool verified = verifyMove(processId, QString(), true, hrOk && isOutput, before, found);
    const bool success = isOutput ? verified : hrOk;
    emit processEndpointConfirmed(processId, found.sessionName, QString(), found.curDeviceName, success, true,
                                  success, isShow);
    return hrOk;
}

// Both parts must occur, in upper or lower case: a "Playback 7/8" device is not monitored. The
// caller passes the full friendly name, as the bracketed part that normalizeDeviceName cuts off
// may hold one of the words.
bool AudioSessionWorkerIsolated::isMonitoredPlaybackDevice(const QString &name)
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("kavro"))
           && (lower.contains(QLatin1String("playback 1/2")) || lower.contains(QLatin1String("playback 3/4"))
               || lower.contains(QLatin1String("playback 5/6")));
}

// Brings the device path form and the bare form of an id to the same key. "\\?\SWD#MMDEVAPI#A#{B}"
// loses its prefix, then everything from "#{" on, and becomes "A"; a plain "A" is returned
// unchanged.
QString AudioSessionWorkerIsolated::normalizeEndpointId(const QString &id)
{
    static const QString prefix = QStringLiteral("\\\\?\\SWD#MMDEVAPI#");
    QString normalized = id.trimmed();
    if (normalized.startsWith(prefix, Qt::CaseInsensitive))
        normalized.remove(0, prefix.size());
    const qsizetype suffix = normalized.indexOf(QLatin1String("#{"));
    if (suffix >= 1)
        normalized.truncate(suffix);
    return normalized;
}

bool AudioSessionWorkerIsolated::readMixFormatText(const AudioSystem::EndpointPtr &endpoint, QString &text)
{
    text.clear();
    AudioSystem::MixFormat format;
    if (!endpoint || AudioSystem::failed(endpoint->mixFormat(&format)))
        return false;
    // The audio system reports its formats in the extensible form.
    constexpr int kExtensibleFormatTag = 65534;
    // Serves only for comparison between passes. 48000 Hz, 2 channels and 32 bits give
    // "48000_2_32_65534", so a change in one of the first three values shows as different text.
    text = QStringLiteral("%1_%2_%3_%4")
               .arg(format.sampleRate)
               .arg(format.channels)
               .arg(format.bitsPerSample)
               .arg(kExtensibleFormatTag);
    return true;
}

// Compares the monitored devices with the previous pass and asks for a cold restart when they stay
// away, come back unlisted or keep changing. True lets the caller go on and build the list. A pass
// that cannot read the devices also returns true and leaves the counters and the snapshot alone,
// because a failed query says nothing about the devices.
bool AudioSessionWorkerIsolated::monitorPlaybackDevices()
{
    const auto backend = AudioSystem::sharedConnection();
    std::vector<AudioSystem::EndpointPtr> endpoints;
    if (!backend) {
        qWarning() << "[AudioSessionProcess] Monitor skipped: Create MMDeviceEnumerator failed, hr="
                   << QString::number(quint32(AudioSystem::kServiceNotRunning), 16);
        return true;
    }
    if (const AudioSystem::HResult result = backend->activeRenderEndpoints(&endpoints); AudioSystem::failed(result)) {
        qWarning() << "[AudioSessionProcess] Monitor skipped: Enum render devices failed, hr="
                   << QString::number(quint32(result), 16);
        return true;
    }
    QHash<QString, QString> pass;
    QHash<QString, QString> names;
    // A DeviceManage that lost its server lists nothing any more: it counts as finding nothing.
    if (m_deviceManage && m_deviceManage->IsConnected()) {
        for (const AudioSystem::EndpointPtr &endpoint : endpoints) {
            std::wstring name, id;
            if (AudioSystem::failed(endpoint->friendlyName(&name)))
                name.clear();
            const QString friendlyName = QString::fromStdWString(name);
            if (!isMonitoredPlaybackDevice(friendlyName) || AudioSystem::failed(endpoint->id(&id)))
                continue;
            QString text;
            // One unreadable format ends the whole pass; going on without that device would look
            // like a changed count.
            if (!readMixFormatText(endpoint, text)) {
                qWarning() << "[AudioSessionProcess] Monitor skipped: Get mix format failed for" << friendlyName;
                return true;
            }
            const QString key = normalizeEndpointId(QString::fromStdWString(id));
            pass.insert(key, text);
            names.insert(key, friendlyName);
        }
    }

    if (pass.isEmpty()) {
        qWarning() << "[AudioSessionProcess] Monitor skipped: Monitored Kavro playback device not found";
        // Without the reset, a device that returns would be compared with its state from before it
        // went away.
        m_monitorSnapshot.reset();
        ++m_missingCount;
        m_changeStreak = 0;
        if (m_missingCount >= kMissingPassesForRestart) {
            scheduleColdRestart(QStringLiteral("Monitored playback devices missing continuously"));
            // The count starts over even if the debounce refused the restart, so the next request
            // comes after another full run of missing passes.
            m_missingCount = 0;
            return false;
        }
        return true;
    }
    m_missingCount = 0;

    // The DeviceManage lists only the endpoints there when it was built: one that came after
    // (back after a pass without them, or still appearing while it was built) needs a new one,
    // or the sessions on it are never seen. Once per arrival: an endpoint that a rebuilt one
    // still does not list is not worth a restart every second.
    for (auto id = m_restartedForUnlisted.begin(); id != m_restartedForUnlisted.end();) {
        // A device is forgotten once it has gone or is listed, so its next unlisted arrival may
        // ask for a restart again.
        if (!names.contains(*id) || m_listedEndpointIds.contains(*id))
            id = m_restartedForUnlisted.erase(id);
        else
            ++id;
    }
    for (auto entry = names.cbegin(); entry != names.cend(); ++entry) {
        if (m_listedEndpointIds.contains(entry.key()) || m_restartedForUnlisted.contains(entry.key()))
            continue;
        scheduleColdRestart(QStringLiteral("Monitored playback device back but not listed: %1").arg(entry.value()));
        if (!m_coldRestartPending)
            break; // within the debounce: the next pass asks again
        // Marks all devices unlisted at this moment, since one restart serves them together. If
        // two arrive at once and the rebuilt DeviceManage lists only one, the other does not
        // trigger a second restart. cleanup leaves these marks in place for that reason.
        for (auto unlisted = names.keyBegin(); unlisted != names.keyEnd(); ++unlisted) {
            if (!m_listedEndpointIds.contains(*unlisted))
                m_restartedForUnlisted.insert(*unlisted);
        }
        return false;
    }

    // The first pass after a start or an absence has nothing to compare with and only sets the
    // reference.
    if (!m_monitorSnapshot || m_monitorSnapshot->isEmpty()) {
        m_changeStreak = 0;
        m_monitorSnapshot = pass;
        return true;
    }
    enum class Difference { None, Count, Id, MixFormat } difference = Difference::None;
    QString changedKey;
    if (pass.size() != m_monitorSnapshot->size()) {
        difference = Difference::Count;
    } else {
        // With equal sizes, looking up the new keys is enough: a missing old device implies an
        // unknown new one. The first difference found decides the reason.
        for (auto entry = pass.cbegin(); entry != pass.cend(); ++entry) {
            const auto known = m_monitorSnapshot->constFind(entry.key());
            if (known == m_monitorSnapshot->cend()) {
                difference = Difference::Id;
            } else if (known.value() != entry.value()) {
                difference = Difference::MixFormat;
            } else {
                continue;
            }
            changedKey = entry.key();
            break;
        }
    }
    if (difference == Difference::None) {
        m_changeStreak = 0;
        m_monitorSnapshot = pass;
        return true;
    }
    ++m_changeStreak;
    QString reason;
    switch (difference) {
    case Difference::Count:
        qWarning() << "[AudioSessionProcess] Monitored device count changed, streak=" << m_changeStreak;
        reason = QStringLiteral("Monitored playback device count changed");
        break;
    case Difference::Id:
        qWarning() << "[AudioSessionProcess] Monitored device changed:" << changedKey << ", streak=" << m_changeStreak;
        reason = QStringLiteral("Monitored playback device id changed");
        break;
    default:
        qWarning() << "[AudioSessionProcess] Mix format changed:" << changedKey << ", streak=" << m_changeStreak;
        reason = QStringLiteral("Monitored playback mix format changed");
        break;
    }
    // The snapshot is not replaced on this path. A restart clears it, and if the debounce refuses
    // the restart, the same difference is found again on the next pass.
    if (m_changeStreak >= kChangeStreakForRestart) {
        scheduleColdRestart(reason);
        m_changeStreak = 0;
        return false;
    }
    // The changed state becomes the reference, so the streak counts passes that each differ from
    // the one before. A format that changes once and then stays gives a streak of 1, and the next
    // equal pass sets it back to 0.
    m_monitorSnapshot = pass;
    return true;
}

void AudioSessionWorkerIsolated::scheduleColdRestart(const QString &reason)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A refused request is dropped, not postponed. With a debounce of 10000 ms and the last
    // restart scheduled at 50000, a request at 55000 is ignored and one at 60000 is taken. Zero in
    // m_lastColdRestartMs means there was none yet. Callers that need to know look at
    // m_coldRestartPending.
    if (m_coldRestartPending || (m_lastColdRestartMs > 0 && now - m_lastColdRestartMs < coldRestartDebounceMs.load()))
        return;
    m_coldRestartPending = true;
    m_lastColdRestartMs = now;
    qWarning() << "[AudioSessionProcess] Scheduling cold restart (equivalent to process restart, no exe relaunch):"
               << reason;
    // Runs from the event loop once the current call has returned. The callers are still working
    // with m_deviceManage, possibly inside the refresh timer's own timeout, and cleanup deletes
    // both.
    QTimer::singleShot(0, this, [this, reason] {
        // Cleared before initialize, whose first pass may ask for another restart; the debounce
        // still applies to that request.
        m_coldRestartPending = false;
        qWarning() << "[AudioSessionProcess] Cold restart begin:" << reason;
        m_monitorSnapshot.reset();
        cleanup();
        initialize();
        qWarning() << "[AudioSessionProcess] Cold restart done. initialized=" << m_initialized;
    });
}

// Used by the destructor and the cold restart. It brings the object back to a state from which
// initialize can run again, and a second call finds nothing left to release.
void AudioSessionWorkerIsolated::cleanup()
{
    // The last list sent and the empty-list deferral stay: after a cold restart the client
    // still shows that list, and a list is compared with it.
    if (m_refreshTimer) {
        m_refreshTimer->stop();
        m_refreshTimer->disconnect();
        delete m_refreshTimer;
        m_refreshTimer = nullptr;
    }
    {
        QMutexLocker locker(&m_cacheMutex);
        m_deviceIdCache.clear();
    }
    m_listedEndpointIds.clear();
    // Uninit is called only after a successful start; an object left over from a failed Init is
    // just dropped. The routes are cleared first, while the DeviceManage is still running.
    if (m_initialized) {
        // Every application this service routed goes back to the default.
        DeviceManage::ClearAllPersistedEndpoints();
        m_deviceManage->Uninit();
        m_deviceManage.reset();
        qDebug() << "[AudioSessionProcess] cleanup!";
        m_initialized = false;
    } else {
        m_deviceManage.reset();
    }
}

// Only logs: the timer and the DeviceManage are released by cleanup, which the destructor calls.
void AudioSessionWorkerIsolated::onShutdown()
{
    qDebug() << "[AudioSessionProcess] AudioSessionWorker::onShutdown() called";
}
