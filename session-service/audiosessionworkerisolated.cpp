#include "audiosessionworkerisolated.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QTimer>

std::atomic<AudioSessionWorkerIsolated *> AudioSessionWorkerIsolated::s_instance{nullptr};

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
    AudioSessionWorkerIsolated *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

// ---- initialisation and the list

void AudioSessionWorkerIsolated::initialize()
{
    if (m_initialized)
        return;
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
    m_refreshTimer->setInterval(refreshIntervalMs.load());
    connect(m_refreshTimer, &QTimer::timeout, this, &AudioSessionWorkerIsolated::refreshSessionsList);

    m_initialized = true;
    m_hasNonEmptyList = false;
    m_consecutiveEmpty = 0;

    refreshSessionsList();
    emitDefaultAudioDevices();
    m_refreshTimer->start();
    emit initialized();
    qDebug() << "[AudioSessionProcess] AudioSessionWorkerIsolated initialized";
}

bool AudioSessionWorkerIsolated::monitorPlaybackDevices()
{
    return true;
}

void AudioSessionWorkerIsolated::refreshSessionsList()
{
    if (!m_initialized || !m_deviceManage)
        return;
    if (!monitorPlaybackDevices())
        return;
    const QList<AudioSession> sessions = buildSessionList();
    if (deferEmptySessionList(sessions))
        return;
    if (sessions.size() != m_sessions.size()) {
        m_sessions = sessions;
        emit sessionsListUpdated(m_sessions);
        return;
    }
    bool changed = false;
    for (const AudioSession &session : sessions) {
        const auto previous = std::find_if(m_sessions.cbegin(), m_sessions.cend(), [&](const AudioSession &known) {
            return known.sessionName == session.sessionName;
        });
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

void AudioSessionWorkerIsolated::forceRefreshSessionsList()
{
    if (!m_initialized || !m_deviceManage)
        return;
    const QList<AudioSession> sessions = buildSessionList();
    if (deferEmptySessionList(sessions))
        return;
    m_sessions = sessions;
    emit sessionsListUpdated(m_sessions);
}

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

QList<AudioSession> AudioSessionWorkerIsolated::buildSessionList()
{
    m_processesByName.clear();
    if (!m_deviceManage)
        return {};
    DeviceManage::EndpointList copies;
    m_deviceManage->GetDeviceinfoList(copies);
    if (copies.empty())
        return {};
    rebuildDeviceIdCache(copies);

    QHash<QString, AudioSession> byName;
    QSet<QString> activeNames;
    for (const auto &endpoint : copies) {
        const QString endpointName =
            normalizeDeviceName(endpoint->friendlyName ? QString::fromStdWString(*endpoint->friendlyName) : QString());
        if (endpointName.isEmpty() || endpoint->type != 1)
            continue;
        for (const auto &session : endpoint->sessions) {
            if (session->displayName.empty())
                continue;
            const QString name = normalizeProcessName(QString::fromStdWString(session->displayName));
            if (m_excludedProcessNames.contains(name, Qt::CaseInsensitive))
                continue;
            const AudioSession record = makeSessionRecord(session.get(), endpoint.get());
            m_processesByName[record.sessionAliasName].insert(record.sessionId);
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

QString AudioSessionWorkerIsolated::normalizeProcessName(const QString &name)
{
    QString normalized = name;
    normalized.remove(QLatin1Char(' '));
    if (normalized.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        normalized.chop(4);
    return normalized;
}

QString AudioSessionWorkerIsolated::normalizeDeviceName(const QString &name)
{
    const qsizetype bracket = name.indexOf(QLatin1Char('('));
    if (bracket >= 1)
        return name.left(bracket).trimmed();
    return name;
}

namespace {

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
    if (!icon || icon->width <= 0 || icon->height <= 0
        || icon->argb.size() < size_t(icon->width) * size_t(icon->height))
        return {};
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
    emit defaultAudioDevicesUpdated(readDefaultDeviceName(AudioSystem::Flow::Capture),
                                    readDefaultDeviceName(AudioSystem::Flow::Render));
}

// ---- callbacks, on the audio system's threads

void AudioSessionWorkerIsolated::queueRefresh()
{
    QMetaObject::invokeMethod(this, &AudioSessionWorkerIsolated::refreshSessionsList, Qt::QueuedConnection);
}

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
    worker->emitDefaultAudioDevices();
    worker->queueRefresh();
}

// ---- routing, the monitor and the cold restart

void AudioSessionWorkerIsolated::rebuildDeviceIdCache(const DeviceManage::EndpointList &copies)
{
    QMutexLocker locker(&m_cacheMutex);
    m_deviceIdCache.clear();
    for (const auto &endpoint : copies) {
        const QString name =
            normalizeDeviceName(endpoint->friendlyName ? QString::fromStdWString(*endpoint->friendlyName) : QString());
        if (name.isEmpty() || endpoint->deviceId.empty())
            continue;
        m_deviceIdCache.insert(name + QLatin1Char('|') + QString::number(endpoint->type),
                               QString::fromStdWString(endpoint->deviceId));
    }
}

bool AudioSessionWorkerIsolated::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    qDebug() << "[AudioSessionProcess] setProcessEndpoint" << processId << deviceName << isShow;
    return false;
}

bool AudioSessionWorkerIsolated::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    qDebug() << "[AudioSessionProcess] setProcessToDefaultEndpoint" << processId << isOutput << isShow;
    return false;
}

void AudioSessionWorkerIsolated::cleanup()
{
    m_sessions.clear();
    m_hasNonEmptyList = false;
    m_consecutiveEmpty = 0;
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
    if (m_initialized) {
        DeviceManage::ClearAllPersistedEndpoints();
        m_deviceManage->Uninit();
        m_deviceManage.reset();
        qDebug() << "[AudioSessionProcess] cleanup!";
        m_initialized = false;
    } else {
        m_deviceManage.reset();
    }
}

void AudioSessionWorkerIsolated::onShutdown()
{
    qDebug() << "[AudioSessionProcess] AudioSessionWorker::onShutdown() called";
}
