#pragma once

#include "vstinfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class VstHostProxy;
class VstManage;

// The chain model's waits, in milliseconds. Tests shorten them here.
struct VstListModelTiming
{
    int refreshMs = 2000;          // the refresh tick that hands the active set to the host
    int forcedRestartGapMs = 800;  // no second forced host restart within this time, across all models
};

// One input channel's plug-in chain as a plug-in popup shows it: the application's plug-in
// list, each row switched on or off for this channel, in the channel's own order. The active
// set and the order are kept per channel in the configuration; every decision reaches the
// channel's plug-in host through its proxy. GUI thread only.
class VstListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool hostConnected READ hostConnected NOTIFY hostConnectionChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QList<qreal> waveformData READ waveformData NOTIFY waveformDataChanged)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY recordDurationChanged)
    Q_PROPERTY(int playDuration READ playDuration NOTIFY playDurationChanged)
    Q_PROPERTY(double recordProgress READ recordProgress NOTIFY recordProgressChanged)
    Q_PROPERTY(double playProgress READ playProgress NOTIFY playProgressChanged)

public:
    enum VstInfoType {
        vstId = Qt::UserRole + 1, // 257
        vstName,
        vstFilePath,
        vstIndex,
        vstState,
        vstView, // 262
    };
    Q_ENUM(VstInfoType)

    static inline VstListModelTiming timing;

    explicit VstListModel(QObject *parent = nullptr);
    ~VstListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    bool hostConnected() const;
    bool isActive() const { return m_isActive; }
    bool isRecording() const { return m_isRecording; }
    bool isPlaying() const { return m_isPlaying; }
    QList<qreal> waveformData() const { return m_waveformData; }
    int recordDuration() const { return m_recordDuration; }
    int playDuration() const { return m_playDuration; }
    double recordProgress() const { return m_recordProgress; }
    double playProgress() const { return m_playProgress; }

    // What the model has decided, for diagnostics and tests.
    QString channelName() const { return m_channelName; }
    int channelStyle() const { return m_channelStyle; }
    QHash<QString, int> activeVsts() const { return m_activeVsts; }
    VstHostProxy *boundProxy() const;
    bool isRefreshTimerActive() const { return m_refreshTimer.isActive(); }

    Q_INVOKABLE void connectVstManage(QObject *vstManager);
    Q_INVOKABLE void setCurrenDevice(QString name, QString deviceType);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void move(int sourceIndex, int destinationIndex);
    Q_INVOKABLE QVariantMap get(int index) const;
    Q_INVOKABLE bool toggleVstView(int row);
    Q_INVOKABLE bool startVstHost();
    Q_INVOKABLE void stopVstHost();
    Q_INVOKABLE void restartVstHost();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();

signals:
    void countChanged();
    void isActiveChanged();
    void isRecordingChanged();
    void isPlayingChanged();
    void waveformDataChanged();
    void recordDurationChanged();
    void playDurationChanged();
    void recordProgressChanged();
    void playProgressChanged();
    void removeVst(QString path);
    void hostConnectionChanged(bool connected);
    void hostCrashedNotify(QString lastPlugin, QString errorMessage);
    void hostRestartedNotify();

public slots:
    void initVstList(QList<VstInfo> list);
    void addData(VstInfo info);
    void onRemoveVst(QString path);
    void onWorkerVstStateAck(QString path, int state);
    void onHostCrashed(QString lastPlugin, QString errorMessage);
    void onHostRestarted();
    void setRecordDurationFromMain(int duration);
    void setWaveformDataFromMain(QList<qreal> waveformData);

private slots:
    void onRefreshActiveVst();

private:
    void bindHostProxy(VstHostProxy *proxy);
    void mergeVstList(const QList<VstInfo> &list);
    void applyFailedPaths();
    bool restoreChannelOrder(bool withReset);
    void saveChannelOrder();
    void applyChannelActiveList();
    QHash<QString, int> collectActiveVsts() const;
    void saveChannelActiveList(const QHash<QString, int> &activeVsts);
    void updateIsActive();
    void closeOtherEditors(int row);
    void renumberRows();
    void markFailed(int row);

    void setIsRecording(bool value);
    void setIsPlaying(bool value);
    void setRecordDuration(int value);
    void setPlayDuration(int value);
    void setRecordProgress(double value);
    void setPlayProgress(double value);

    QPointer<VstManage> m_vstManage;
    QPointer<VstHostProxy> m_proxy;
    QList<VstInfo> m_rows;
    QHash<QString, int> m_indexMap; // path -> row
    QString m_channelName;
    QString m_deviceType;
    int m_channelStyle = 0;
    QString m_outputDeviceName;
    QHash<QString, int> m_activeVsts;
    bool m_isActive = false;
    QSet<QString> m_failedPaths;
    bool m_inited = false;
    QTimer m_refreshTimer;
    QString m_openEditorPath;

    bool m_isRecording = false;
    bool m_isPlaying = false;
    QList<qreal> m_waveformData;
    int m_recordDuration = 0;
    int m_playDuration = 0;
    double m_recordProgress = 0;
    double m_playProgress = 0;

    // The last forced host restart of any model of the process, epoch ms.
    static inline qint64 s_lastForcedRestartMs = 0;
};
