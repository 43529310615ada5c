/*
 * Runs the client of the audio session service and stands between it and the session list models.
 * The proxy's signals arrive through queued connections; the session list, the default output
 * device and a refused elevation are stored here before they are sent on, and the rest is relayed
 * as it comes. Commands go the other way and reach the proxy only between initialize() and
 * shutdown(). When the proxy reports that it is initialized, a session list is requested, which
 * starts the flow of data to the models.
 */
#include "audiosessionmanager.h"

#include "appdatafolder.h"
#include "audiosessionproxy.h"
#include "programnames.h"

#include <QCoreApplication>
#include <QDebug>

AudioSessionManager::AudioSessionManager(QObject *parent, Start start)
    : QObject(parent)
{
    if (start == Start::Now)
        initialize();
}

AudioSessionManager::~AudioSessionManager()
{
    shutdown();
}

bool AudioSessionManager::initialize()
{
    // A second call keeps the running proxy. Another one would leave two clients connected, and
    // each piece of news would be relayed twice.
    if (m_initialized)
        return true;
    m_proxy = new AudioSessionProxy(this);
    m_proxy->setHostPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                         + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kAudioSessionService)));
    m_proxy->setLogDir(AppDataFolder::logFolder());
    m_proxy->setAutoRestart(true);

    connect(m_proxy, &AudioSessionProxy::sessionsListUpdated, this, &AudioSessionManager::onSessionsListUpdated, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::defaultAudioDevicesUpdated, this, &AudioSessionManager::onDefaultAudioDevicesUpdated, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::activeSessionIconListUpdated, this, &AudioSessionManager::activeSessionIconListUpdated, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::sessionStateChanged, this, &AudioSessionManager::sessionStateChanged, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::initialized, this, &AudioSessionManager::onProxyInitialized, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::processEndpointConfirmed, this, &AudioSessionManager::processEndpointConfirmed, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::adminPermissionDenied, this, &AudioSessionManager::onAdminPermissionDenied, Qt::QueuedConnection);
    connect(m_proxy, &AudioSessionProxy::connectionStateChanged, this, &AudioSessionManager::onConnectionStateChanged, Qt::QueuedConnection);

    // The host path, log folder, restart setting and connections are in place before the start, so
    // the client runs with them and its first signal already has a receiver.
    m_proxy->start();
    m_initialized = true;
    return true;
}

void AudioSessionManager::shutdown()
{
    // The default output device and the remembered selections outlive a shutdown; just the session
    // list is dropped.
    if (m_initialized)
        m_sessions.clear();
    if (m_proxy) {
        // The pointer is cleared at once although deleteLater() deletes later, so commands
        // arriving in between fail their check and a second shutdown, as from the destructor, has
        // nothing to stop.
        m_proxy->stop();
        m_proxy->deleteLater();
        m_proxy = nullptr;
    }
    m_initialized = false;
}

bool AudioSessionManager::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    if (!m_initialized || !m_proxy)
        return false;
    return m_proxy->setProcessEndpoint(processId, deviceName, isShow);
}

bool AudioSessionManager::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    if (!m_initialized || !m_proxy)
        return false;
    return m_proxy->setProcessToDefaultEndpoint(processId, isOutput, isShow);
}

void AudioSessionManager::setSessionSelection(QString sessionName, QString channelName)
{
    if (sessionName.isEmpty())
        return;
    // A repeated tick in the same channel is not announced again. With "Playback 1/2" stored, a
    // call with "Playback 3/4" stores it and emits, and a second call with "Playback 3/4" does
    // nothing.
    const auto it = m_sessionSelection.constFind(sessionName);
    if (it != m_sessionSelection.constEnd() && it.value() == channelName)
        return;
    m_sessionSelection.insert(sessionName, channelName);
    emit sessionSelectionChanged(sessionName, channelName);
}

void AudioSessionManager::refreshSessionsList()
{
    if (m_initialized && m_proxy)
        m_proxy->refreshSessionsList();
}

void AudioSessionManager::closeAllSessionPopups(QString channelName)
{
    emit closeAllSessionPopupsRequested(channelName);
}

void AudioSessionManager::restartWithAdmin()
{
    if (m_initialized && m_proxy) {
        qDebug() << "[AudioSessionManager] Restarting with admin privileges";
        m_proxy->restartWithAdmin();
    } else {
        qWarning() << "[AudioSessionManager] Cannot restart with admin: not initialized";
    }
}

bool AudioSessionManager::isHostUsingAdminPrivileges() const
{
    return m_proxy && m_proxy->isUsingAdminPrivileges();
}

void AudioSessionManager::onConnectDeviceChanged(QString deviceName)
{
    // a device that goes away closes every routing popup
    if (deviceName.isEmpty())
        closeAllSessionPopups(QString());
}

void AudioSessionManager::onSessionsListUpdated(QList<AudioSession> sessions)
{
    // Stored before the signal goes out, so a receiver that reads sessions() gets the list being
    // announced.
    m_sessions = sessions;
    emit sessionsListUpdated(sessions);
}

void AudioSessionManager::onDefaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice)
{
    m_defaultOutputDevice = defaultOutputDevice;
    emit defaultAudioDevicesUpdated(defaultInputDevice, defaultOutputDevice);
}

void AudioSessionManager::onProxyInitialized()
{
    qDebug() << "[AudioSessionManager] AudioSessionProxy initialized";
    refreshSessionsList();
}

void AudioSessionManager::onAdminPermissionDenied()
{
    qDebug() << "[AudioSessionManager] Admin permission denied, notifying QML";
    // The signal reaches those who are connected now; the flag answers a popup that is built
    // later.
    m_adminPermissionDenied = true;
    emit adminPermissionDenied();
}

void AudioSessionManager::onConnectionStateChanged(bool connected)
{
    // A connection without elevation leaves the refusal standing: after a refusal the service may
    // reconnect with ordinary rights, and the popup must still offer to authorize.
    if (connected && isHostUsingAdminPrivileges())
        m_adminPermissionDenied = false;
    emit connectionStateChanged(connected);
}
