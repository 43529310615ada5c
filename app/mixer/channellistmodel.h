#pragma once

#include "audiochannelinfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

class AudioChannelManage;

// The rows behind the mixer's strips (hardware inputs, virtual inputs or the two mix outputs),
// one channel record per row. A value from a view is rounded and ignored when unchanged;
// otherwise the record is stored first, then the device is told, then the role is signalled.
// On the hardware model a strip whose plug-in chain is active controls its plug-in return
// channel (an effects return) instead of its raw input, which stays muted.
class ChannelListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isInit READ isInit WRITE setIsInit NOTIFY isInitChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int headphoneStatus READ headphoneStatus NOTIFY headphoneStatusChanged)
    Q_PROPERTY(int otgStatus READ otgStatus NOTIFY otgStatusChanged)
    Q_PROPERTY(int visibleRevision READ visibleRevision NOTIFY visibleRevisionChanged)

public:
    enum AudioChannelType {
        ChannelNameRole = Qt::UserRole + 1,
        BindAliasNameRole,
        LeftAliasNameRole,
        RightAliasNameRole,
        LeftChannelIdRole,
        RightChannelIdRole,
        StreamGainRole,
        ChatGainRole,
        OutputGainRole,
        AllMuteRole,
        StreamMuteRole,
        ChatMuteRole,
        IsSoloRole,
        IsVisibleRole,
        IsLinkRole,
        IsBindRole,
        IsInputRole,
        IsVirtualRole,
        LeftLevelRole,
        RightLevelRole,
    };
    Q_ENUM(AudioChannelType)

    explicit ChannelListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isInit() const { return m_isInit; }
    void setIsInit(bool isInit);
    int count() const; // visible rows
    int headphoneStatus() const { return m_headphoneStatus; }
    int otgStatus() const { return m_otgStatus; }
    int visibleRevision() const { return m_visibleRevision; }

    // The plug-in return channel of a hardware strip; empty when it has none.
    static QString pluginReturnChannelName(const QString &channelName);
    // A fader value in percent, rounded half away from zero and kept within 0..100.
    static int roundedGain(float value);

signals:
    void isInitChanged();
    void countChanged();
    void finishedInit();
    void finishedUpdate();
    void headphoneStatusChanged();
    void otgStatusChanged();
    void visibleRevisionChanged();

public slots:
    void initChannelList(QList<AudioChannelInfo> channelList);
    void onLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void onFxChannelsUpdated(QList<AudioChannelInfo> channelList);
    void onChannelVstStateChanged(QString channelName, bool state);

public:
    Q_INVOKABLE void connectHardwareChannelsUpdated(QObject *audioManager);
    Q_INVOKABLE void connectVirtualChannelsUpdated(QObject *audioManager);
    Q_INVOKABLE void connectOutputChannelsUpdated(QObject *audioManager);
    Q_INVOKABLE QVariantMap get(QString channelName) const;
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE int getVisibleEndIndex() const;
    Q_INVOKABLE void updateStreamVolume(QString channelName, float streamValue);
    Q_INVOKABLE void updateChatVolume(QString channelName, float monitorValue);
    Q_INVOKABLE void updateOutputVolume(QString channelName, float monitorValue);
    Q_INVOKABLE void updateVisibleState(QString channelName, bool isVisible);
    Q_INVOKABLE void updateLinkState(QString channelName, bool isChecked);
    Q_INVOKABLE void updateInputMuteState(QString channelName, bool isStream, bool isChecked);
    Q_INVOKABLE void updateOutputMuteState(QString channelName, bool isChecked);
    Q_INVOKABLE void updateAllMuteState(QString channelName, bool isChecked);
    Q_INVOKABLE void setOutputChannel(bool isStream, bool isOtg, bool isConnect);
    Q_INVOKABLE void updateAliasName(QString channelName, QString aliasName);

private:
    enum class Kind { Hardware, Virtual, Output };

    void bind(QObject *audioManager, Kind kind);
    void updateChannelListIncremental(const QList<AudioChannelInfo> &channelList);
    // The stored record of the name with the list's ids, else the list's record.
    static AudioChannelInfo rowRecord(const AudioChannelInfo &incoming);
    void rebuildIndex();
    void rebuildFxIndex();
    void reapplyChains();
    // The row of a name; warns and gives -1 for an unknown name or a row outside the list.
    int rowOf(const QString &channelName) const;
    // Sets one field of the named row and stores the row. Gives the row, or -1 when nothing
    // changed: an unknown row, no controller for a change that reaches the device, or the
    // value the row already holds.
    template <typename T>
    int changeField(const QString &channelName, T AudioChannelInfo::*field, const T &value, bool reachesDevice);
    // The row in the effects-return list of the strip's plug-in return channel, or -1 when
    // its chain is not active or the return channel has no row.
    int pluginReturnRow(const QString &channelName) const;
    void emitRowChanged(int row, const QList<int> &roles);
    static bool finiteGain(const QString &channelName, float value);
    void updateGain(const QString &channelName, float value, bool isStream);

    QList<AudioChannelInfo> m_ChannelList;
    QList<AudioChannelInfo> m_FxChannelList;
    QHash<QString, int> m_ChannelIndex;
    QHash<QString, int> m_FxChannelIndex;
    QMap<QString, QString> m_PluginReturnMap;
    bool m_isInit = false;
    AudioChannelManage *m_AudioManager = nullptr;
    int m_visibleRevision = 0;
    int m_headphoneStatus = 0;
    int m_otgStatus = 0;
    bool m_resetting = false;
};
