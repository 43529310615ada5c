#pragma once

#include "audiosessionprotocol.h"
#include "devicemanage.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QTimer;

// The session service's worker: lives on its own thread; the server invokes it by name and
// turns its signals into messages. It lists the applications playing on the active playback
// endpoints (one record per application name), reports the default devices, routes an
// application to an endpoint or back to the default, and rebuilds its audio state when the
// interface's playback endpoints keep changing or stay away.
class AudioSessionWorkerIsolated : public QObject
{
    Q_OBJECT
public:
    // Timing, in one place; tests shorten the waits they do not test through the atomics.
    static constexpr int kRefreshIntervalMs = 500;
    static inline std::atomic<int> refreshIntervalMs{kRefreshIntervalMs};
    // Checks of a move, and the wait before each.
    static constexpr int kVerifyChecks = 8;
    static constexpr int kVerifyIntervalMs = 120;
    // How long the checks of a playing stream that moved go on: its new session is listed
    // after the session notice's wait.
    static int movingStreamVerifyMs()
    {
        return DeviceManage::sessionCreatedDelayMs.load() + kVerifyChecks * kVerifyIntervalMs;
    }
    // A cold restart scheduled within this time of the last one is dropped.
    static constexpr int kColdRestartDebounceMs = 800;
    static inline std::atomic<int> coldRestartDebounceMs{kColdRestartDebounceMs};
    // Monitor passes without the interface's endpoints, and passes in a row with a change,
    // that make a cold restart.
    static constexpr int kMissingPassesForRestart = 3;
    static constexpr int kChangeStreakForRestart = 2;

    AudioSessionWorkerIsolated();
    ~AudioSessionWorkerIsolated() override;

signals:
    void sessionsListUpdated(QList<AudioSession> sessions);
    void defaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void initialized();
    void sessionStateChanged();
    void processEndpointConfirmed(qulonglong processId, QString sessionName, QString targetDeviceName,
                                  QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);

public slots:
    void refreshSessionsList();
    void forceRefreshSessionsList();

public:
    Q_INVOKABLE void initialize();
    Q_INVOKABLE bool setProcessEndpoint(ulong processId, QString deviceName, bool isShow = false);
    Q_INVOKABLE bool setProcessToDefaultEndpoint(ulong processId, bool isOutput = true, bool isShow = false);
    Q_INVOKABLE void cleanup();
    Q_INVOKABLE void onShutdown();

    static QString normalizeProcessName(const QString &name);
    static QString normalizeDeviceName(const QString &name);
    static QString iconToDataUrl(const DeviceManage::Icon &icon);
    static QString nullIconDataUrl();
    static QString readDefaultDeviceName(AudioSystem::Flow flow);
    static bool isMonitoredPlaybackDevice(const QString &name);
    static QString normalizeEndpointId(const QString &id);
    static bool readMixFormatText(const AudioSystem::EndpointPtr &endpoint, QString &text);

    // The Core Audio callbacks; they reach the one worker through the instance pointer.
    static void sessionDisconnectCallback(const wchar_t *deviceId, uint32_t processId);
    static void sessionAddCallback(const wchar_t *deviceId, uint32_t processId, std::wstring displayname,
                                   int newstate);
    static void defaultDeviceChangedCallback();

private:
    QList<AudioSession> buildSessionList();
    AudioSession makeSessionRecord(const DeviceManage::SessionEntry *session,
                                   const DeviceManage::EndpointEntry *endpoint) const;
    bool deferEmptySessionList(const QList<AudioSession> &sessions);
    void emitDefaultAudioDevices();
    void rebuildDeviceIdCache(const DeviceManage::EndpointList &copies);
    bool monitorPlaybackDevices();
    void scheduleColdRestart(const QString &reason);
    struct SessionLookup
    {
        QString sessionName;
        QString sessionAliasName;
        QString curDeviceName;
        int state = 0;
    };
    SessionLookup findSessionByProcessId(qulonglong processId) const;
    // The ids of the render endpoints present now; none when the audio system cannot tell.
    static std::optional<QSet<QString>> presentRenderEndpointIds();
    // Builds the lists until the process is found playing on `target` (the default render
    // endpoint when `toDefault`), or the checks of a move run out; gives the record found last
    // and whether the move took place on an endpoint still present. Without `verify` the list
    // is built once and the result is false.
    bool verifyMove(qulonglong processId, const QString &target, bool toDefault, bool verify,
                    const SessionLookup &before, SessionLookup &found);
    QString cachedDeviceId(const QString &key);
    // Builds the list and emits it unless the empty-list deferral holds it back.
    void buildAndEmit();
    // Runs a refresh on the worker's thread, queued behind what runs there now.
    void queueRefresh();

    static std::atomic<AudioSessionWorkerIsolated *> s_instance;

    std::unique_ptr<DeviceManage> m_deviceManage;
    bool m_initialized = false;
    const QStringList m_excludedProcessNames;
    QList<AudioSession> m_sessions;
    QHash<QString, QSet<qulonglong>> m_processesByName;
    QTimer *m_refreshTimer = nullptr;
    bool m_hasNonEmptyList = false;
    int m_consecutiveEmpty = 0;
    const int m_emptyListThreshold = 3;
    QMap<QString, QString> m_deviceIdCache;
    QMutex m_cacheMutex;
    std::optional<QHash<QString, QString>> m_monitorSnapshot;
    int m_missingCount = 0;
    int m_changeStreak = 0;
    bool m_coldRestartPending = false;
    qint64 m_lastColdRestartMs = 0;
    // Endpoints present but not listed for which a cold restart was already scheduled.
    QSet<QString> m_restartedForUnlisted;
    // The (normalised) ids of the endpoints the current DeviceManage lists.
    QSet<QString> m_listedEndpointIds;
    // The names of the render endpoints present when the list was last built.
    QSet<QString> m_presentRenderNames;
};
