#pragma once

#include "audiosessionprotocol.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class AudioSessionManager;
class QTimer;

// The applications that play sound, as the rows of one virtual playback channel's routing
// popup: ticking sends an application to the channel, unticking back to the default output.
// Remembers the channel's ticked applications (its "processInfoList"), sends them to the
// channel again when they come back, keeps an application in one channel at a time and turns
// the service's confirmations into toasts. GUI thread only.
class AudioSessionModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString firstIconUrl READ firstIconUrl NOTIFY firstIconUrlChanged)

public:
    enum AudioSessionType {
        sessionId = Qt::UserRole + 1,
        sessionName,
        sessionAliasName,
        deviceName,
        curDeviceName,
        deviceType,
        isCheck,
        isFailed,
        isPending,
        audioSessionState,
        appIcon,
        firstIconChannelName,
    };
    Q_ENUM(AudioSessionType)

    // A burst of lists is applied once, this long after its first list.
    static constexpr int kUpdateCoalesceMs = 650;
    static inline int updateCoalesceMs = kUpdateCoalesceMs; // the wait in use; tests shorten it

    explicit AudioSessionModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_sessionList.size()); }
    QString firstIconUrl() const;

    Q_INVOKABLE void connectSessionManage(QObject *sessionManager);
    Q_INVOKABLE void setCurrenDevice(QString name);

signals:
    void countChanged();
    void firstIconUrlChanged();
    void sendMessage(QString type, QString message);

public slots:
    void updateSessions(QList<AudioSession> sessionsList);
    void updateDefaultAudioDevices(QString defaultInputDevice, QString defaultOutputDevice);
    void flushPendingSessionsUpdate();
    void onSessionSelectionChanged(QString sessionName, QString channelName);
    void onActiveSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions);
    void onProcessEndpointConfirmed(quint64 processId, QString sessionName, QString targetDeviceName,
                                    QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);

private:
    void initSessionList(const QList<AudioSession> &list);
    void mergeSessionList(const QList<AudioSession> &list);
    void evaluateRow(AudioSession &row);
    bool otherChannelsContain(const QString &name, bool remove);
    void saveProcessInfoList();
    void rebuildIndexes();
    void showToast(int toast);

    QList<AudioSession> m_sessionList;
    QHash<QString, int> m_rowByName;
    QHash<QString, qint64> m_pidByName;
    QStringList m_checkedNames;
    QStringList m_virtualChannels;
    QStringList m_reappliedNames;
    AudioSessionManager *m_sessionManager = nullptr;
    QString m_currentDevice;
    QString m_defaultOutputDevice;
    QList<AudioSessionProtocol::ActiveSessionIconInfo> m_activeSessionIcons;
    bool m_initialized = false;
    QTimer *m_updateTimer = nullptr;
    QList<AudioSession> m_pendingSessions;
    bool m_hasPendingUpdate = false;
    bool m_flushing = false;
};
