#pragma once

#include "audiochannelinfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QJsonArray;
class QTimer;
struct AsioInfo;

// The main application's bridge to the driver mixer library, living on a thread of its own
// (which must run an event loop: the library's hidden window, its callbacks and the level poll
// run there). It follows the device, builds the mixer's channel lists from the device and the
// stored records, sends the stored routing back, keeps the ASIO settings map and polls the
// levels. Everything it learns leaves as signals.
class AudioWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLevelPollIntervalMs = 70;
    static constexpr int kChannelBufferBytes = 4096;

    // Keys of the ASIO settings map; the last four are user settings that the stored map keeps.
    static constexpr char kSupportedSizesCountKey[] = "supportedSizesCount";
    static constexpr char kSupportedSizesKey[] = "supportedSizes";
    static constexpr char kPreferredSizeKey[] = "preferredSize";
    static constexpr char kActiveAsioClientsKey[] = "activeAsioClients";
    static constexpr char kIsSafeModeKey[] = "isSafeMode";
    static constexpr char kSupportedSampleRatesCountKey[] = "supportedSampleRatesCount";
    static constexpr char kSupportedSampleRatesKey[] = "supportedSampleRates";
    static constexpr char kCurrentSampleRateKey[] = "currentSampleRate";
    static constexpr char kIsShowDelayTimeKey[] = "isShowDelayTime";
    static constexpr char kIsBindKey[] = "isBind";
    static constexpr char kAliasName1Key[] = "AliasName1";
    static constexpr char kAliasName2Key[] = "AliasName2";

    // The model names by the device types the driver library takes; empty / -1 when unknown.
    static QString modelName(int deviceType);
    static int deviceTypeOf(const QString &modelName);

    explicit AudioWorker(QObject *parent = nullptr);
    ~AudioWorker() override;

    // The plain functions handed to the library; they reach the live worker, if any.
    static void deviceConnectCallback(int deviceType, int connected);
    static void asioInfoCallback(const AsioInfo *info);

    // The settings map of a record as the device reports it, with the user settings' defaults.
    static QVariantMap asioInfoMap(const AsioInfo &info);

signals:
    void hardwareChannelsUpdated(QList<AudioChannelInfo> channels);
    void virtualChannelsUpdated(QList<AudioChannelInfo> channels);
    void outputChannelsUpdated(QList<AudioChannelInfo> channels);
    void fxChannelsUpdated(QList<AudioChannelInfo> channels);
    void hardwareLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void virtualLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void outputLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void fxLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void DeviceChanged(QString deviceName);
    void AsioInfoUpdated(QVariantMap info);
    void delayTimeUpdated(float inputDelay, float outputDelay);
    void sendMessage(QString type, QString message);
    void DevicePidChanged(int pid);
    void closeMicMonitor(bool isOpen);
    void closeOtgMonitor(bool isOpen);

public slots:
    void startMonitoring();
    void stopMonitoring();
    void onBindChannelsUpdated(QList<AudioChannelInfo> hardwareList, QList<AudioChannelInfo> fxList);
    void setCurSampleRate(double sampleRate);
    void setCurBufferSize(uint bufferSize);
    void setSafeModeStatus(bool bflag);
    void clearRouteForDawMode();
    void reparseCachedDevicesJson();

private slots:
    void UpdataAudioLevelData();

private:
    void onDeviceConnectStatus(int deviceType, bool connected);
    void onAsioInfo(const AsioInfo &info);
    void mergeWithStored(QVariantMap &fresh, const QVariantMap &stored) const;
    void applyKeptAsioSettings();
    bool sampleRateSupported(double kHz) const;
    bool bufferSizeSupported(uint samples) const;
    void readChannelList(const QByteArray &text);
    void applyRouting(const QJsonArray &routing);
    void emitLevels(const QList<AudioChannelInfo> &strips, bool outputs,
                    void (AudioWorker::*signal)(QString, double, double));
    void emitSilence(const QList<AudioChannelInfo> &strips, void (AudioWorker::*signal)(QString, double, double));
    void storeIfApplied(bool ok, const char *name, const QVariant &value);

    QTimer *m_levelTimer = nullptr;
    QList<AudioChannelInfo> m_hardware;
    QList<AudioChannelInfo> m_virtual;
    QList<AudioChannelInfo> m_output;
    QList<AudioChannelInfo> m_fx;
    QVariantMap m_keptAsio;
    QByteArray m_channelBuffer;
    QByteArray m_cachedList;
    int m_deviceType = 0;
    QString m_modelName;
    QString m_loadedModel; // the model whose settings this worker loaded into the store
    bool m_connected = false;
    // what the device supports, from its last record that carried a sample rate
    QList<uint> m_deviceSizes;
    QList<quint32> m_deviceRatesHz;
};
