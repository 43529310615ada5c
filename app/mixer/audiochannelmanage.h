#pragma once

#include "audiochannelinfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class AudioWorker;
class QThread;

// The mixer's controller on the GUI thread: owns the worker and its thread, knows the connected
// model, keeps the worker's last channel lists, relays the worker's lists, levels, ASIO
// settings and messages, and makes the gain, mute and output-link calls into the driver
// library. Those calls are skipped while no device is current.
class AudioChannelManage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentDevice READ currentDevice NOTIFY currentDeviceChanged)

public:
    explicit AudioChannelManage(QObject *parent = nullptr);
    ~AudioChannelManage() override;

    QString currentDevice() const { return m_currentDevice; }
    int deviceType() const { return m_deviceType; }

    QList<AudioChannelInfo> hardwareChannels() const { return m_hardwareChannels; }
    QList<AudioChannelInfo> virtualChannels() const { return m_virtualChannels; }
    QList<AudioChannelInfo> outputChannels() const { return m_outputChannels; }
    QList<AudioChannelInfo> fxChannels() const { return m_fxChannels; }
    QVariantMap asioInfo() const { return m_asioInfo; }

    // Gains in percent 0..100; isStream / isToStream choose the Stream mix, else the Chat mix.
    void setInputChannelGain(int channelId, bool isVirtual, int gain, bool isStream);
    void setOutputChannelGain(int gain, bool isToStream);
    void setInputChannelMute(int channelId, bool isVirtual, bool isMute, bool isStream);
    void setOutputChannelMute(bool isMute, bool isToStream);
    // The input calls for each of a channel's ids, left then right; an id of -1 is skipped.
    void setChannelGain(const AudioChannelInfo &channel, int gain, bool isStream);
    void setChannelMute(const AudioChannelInfo &channel, bool isMute, bool isStream);
    void setChannelMutes(const AudioChannelInfo &channel, bool streamMute, bool chatMute);
    // The headphone output (isOtg false) and the OTG output each carry at most one mix.
    void setOutputChannel(bool isStream, bool isOtg, bool isConnect);

    // A listed channel's state as the store holds it (the list's record when none is stored),
    // with the list's name and device ids: what re-drives the device.
    static AudioChannelInfo storedRecord(const AudioChannelInfo &listed);

    Q_INVOKABLE void setChannelVstState(QString channelName, bool state);
    Q_INVOKABLE void clearRouteForDawMode();
    Q_INVOKABLE void reparseCachedDevicesJson();

signals:
    void currentDeviceChanged();
    void hardwareChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void virtualChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void outputChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void fxChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void hardwareLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void virtualLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void outputLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void fxLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void soundPadLevelUpdated(double leftLevel, double rightLevel);
    void AsioInfoUpdated(QVariantMap info);
    void delayTimeUpdated(float inputDelay, float outputDelay);
    void sendMessage(QString type, QString message);
    void bindChannelsUpdated(QList<AudioChannelInfo> hardwareList, QList<AudioChannelInfo> fxList);
    void curSampleRateUpdated(float sampleRate);
    void curBufferSizeUpdated(uint bufferSize);
    void safeModeStatusUpdated(bool bflag);
    void soundPadChannelInfoUpdated(QVariantMap infoMap);
    void ConnectDeviceChanged(QString deviceName);
    void devicePidUpdated(int pid);
    void channelVstStateChanged(QString channelName, bool state);
    void closeMicMonitor(bool isOpen);
    void closeOtgMonitor(bool isOpen);

public slots:
    void onDeviceChanged(QString deviceName);
    void onDevicePidChanged(int pid);
    void onHardwareChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onVirtualChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onOutputChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onFxChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void onAsioInfoUpdated(QVariantMap map);
    void onDelayTimeUpdated(float inputDelay, float outputDelay);
    void setCurSampleRate(double sampleRate);
    void setCurBufferSize(uint bufferSize);
    void setSafeModeStatus(bool bflag);
    void onMessage(QString type, QString message);
    // Blocks until the worker has unlinked the outputs, unloaded the library and saved the
    // configuration, and its thread has ended. A second call does nothing.
    void shutdown();
    void onRequestAsioInfoUpdated();
    void onCloseMicMonitor(bool isOpen);

    // --- the sound pad's channel: the effects return whose name holds "Fx" and "1"
public:
    // The channel's Stream gain, Chat gain, Stream mute and Chat mute. Skipped, as every driver
    // call, while no device is current.
    void applyInputState(const AudioChannelInfo &channel, int streamGain, int chatGain, bool streamMute,
                         bool chatMute);
    static bool isSoundPadChannel(const QString &channelName);
    AudioChannelInfo soundPadChannel() const { return m_soundPadChannel; }

public slots:
    void onSoundpadStreamVolumeChanged(int value);
    void onSoundpadChatVolumeChanged(int value);
    void onSoundpadStreamMuteStatusChanged(bool streamStatus);
    void onSoundpadChatMuteStatusChanged(bool chatStatus);
    void onSoundpadAllMuteStatusChanged(bool allMuteStatus);
    // Applies the channel's whole state to the device; stores nothing.
    void onInitSoundPadChannel();

    // --- stereo pairing of "In 1"/"In 2" and "Fx 3"/"Fx 4"
public:
    // "In 1/2" -> "In 1" (left) or "In 2" (right); empty for a name that is not a pair.
    static QString stereoChannelName(const QString &name, bool isLeft);
    // "In 1" and "In 2" -> "In 1/2"; a name without a single number comes back unchanged.
    static QString stereoPairName(const QString &name);
    // Every bound record split into its two mono records, each stored: a half gets back its own
    // record with what the user changed on the pair while bound, measured against the pair as
    // its bind left it (taken from `pairsAsBound`, else the pair its stored halves make).
    static QList<AudioChannelInfo> unbindStereoChannels(const QList<AudioChannelInfo> &channels,
                                                        QHash<QString, AudioChannelInfo> *pairsAsBound = nullptr);
    // Mono records whose names hold a marker merged pairwise into stored stereo records: the
    // pair as it was last set up while bound, else the left half's settings and chain; muted
    // where either half was. Each new pair is also put in `pairsAsBound` under its name.
    static QList<AudioChannelInfo> bindStereoChannels(const QList<AudioChannelInfo> &channels,
                                                      const QString &leftMarker, const QString &rightMarker,
                                                      QHash<QString, AudioChannelInfo> *pairsAsBound = nullptr);

public slots:
    void setStereoBindStatus(bool isBind);

private:
    void setSoundPadGain(int value, bool isStream);
    void setSoundPadMute(bool status, bool isStream);
    void storeSoundPadChannel();

    AudioChannelInfo m_soundPadChannel;
    // each bound pair as the stereo switch made it, until it is split again
    QHash<QString, AudioChannelInfo> m_pairsAsBound;

private:
    void invokeOnWorker(const char *slot);

    QThread *m_workerThread = nullptr;
    AudioWorker *m_worker = nullptr;
    QList<AudioChannelInfo> m_hardwareChannels;
    QList<AudioChannelInfo> m_virtualChannels;
    QList<AudioChannelInfo> m_outputChannels;
    QList<AudioChannelInfo> m_fxChannels;
    QVariantMap m_asioInfo;
    QString m_currentDevice;
    int m_deviceType = 0;
};
