#include "audiochannelmanage.h"

#include "audioworker.h"
#include "configmanager.h"
#include "kavroasio.h"

#include <QDebug>
#include <QThread>

namespace {

const QString kStreamOutputName = QStringLiteral("Stream Input");
const QString kChatOutputName = QStringLiteral("Chat Input");

// Model names and the codes the driver library takes.
struct Model
{
    const char *name;
    int deviceType;
};
constexpr Model kModels[] = {{"N6", 0}, {"N5", 1}, {"ZQ44Live", 2}, {"ZQ44Lite", 3}};

// "AudioChannelManage", 59 hyphens, the operation word, then the labelled arguments.
void logCall(const char *operation, const QString &arguments)
{
    static const QString prefix = QStringLiteral("AudioChannelManage") + QString(59, QLatin1Char('-'));
    qDebug().noquote() << prefix + QLatin1String(operation) + arguments;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

AudioChannelManage::AudioChannelManage(QObject *parent)
    : QObject(parent)
{
    registerAudioChannelInfoMetaType();
    // made here unless made already, so that the store never belongs to the worker's thread
    ConfigManager::instance();

    m_workerThread = new QThread(this);
    m_worker = new AudioWorker;
    m_worker->moveToThread(m_workerThread);

    // the worker lives on the other thread: every connection across is queued
    connect(m_worker, &AudioWorker::hardwareChannelsUpdated, this, &AudioChannelManage::onHardwareChannelsUpdated);
    connect(m_worker, &AudioWorker::virtualChannelsUpdated, this, &AudioChannelManage::onVirtualChannelsUpdated);
    connect(m_worker, &AudioWorker::outputChannelsUpdated, this, &AudioChannelManage::onOutputChannelsUpdated);
    connect(m_worker, &AudioWorker::fxChannelsUpdated, this, &AudioChannelManage::onFxChannelsUpdated);
    connect(m_worker, &AudioWorker::hardwareLevelUpdated, this, &AudioChannelManage::hardwareLevelUpdated);
    connect(m_worker, &AudioWorker::virtualLevelUpdated, this, &AudioChannelManage::virtualLevelUpdated);
    connect(m_worker, &AudioWorker::outputLevelUpdated, this, &AudioChannelManage::outputLevelUpdated);
    connect(m_worker, &AudioWorker::fxLevelUpdated, this, &AudioChannelManage::onLevelUpdated);
    connect(m_worker, &AudioWorker::DeviceChanged, this, &AudioChannelManage::onDeviceChanged);
    connect(m_worker, &AudioWorker::DevicePidChanged, this, &AudioChannelManage::onDevicePidChanged);
    connect(m_worker, &AudioWorker::AsioInfoUpdated, this, &AudioChannelManage::onAsioInfoUpdated);
    connect(m_worker, &AudioWorker::delayTimeUpdated, this, &AudioChannelManage::onDelayTimeUpdated);
    connect(m_worker, &AudioWorker::closeMicMonitor, this, &AudioChannelManage::onCloseMicMonitor);
    connect(m_worker, &AudioWorker::closeOtgMonitor, this, &AudioChannelManage::closeOtgMonitor);
    connect(m_worker, &AudioWorker::sendMessage, this, &AudioChannelManage::onMessage);
    connect(this, &AudioChannelManage::bindChannelsUpdated, m_worker, &AudioWorker::onBindChannelsUpdated);
    connect(this, &AudioChannelManage::curSampleRateUpdated, m_worker, &AudioWorker::setCurSampleRate);
    connect(this, &AudioChannelManage::curBufferSizeUpdated, m_worker, &AudioWorker::setCurBufferSize);
    connect(this, &AudioChannelManage::safeModeStatusUpdated, m_worker, &AudioWorker::setSafeModeStatus);
    connect(m_workerThread, &QThread::started, m_worker, &AudioWorker::startMonitoring);

    m_workerThread->start(QThread::InheritPriority);
}

AudioChannelManage::~AudioChannelManage()
{
    shutdown();
}

void AudioChannelManage::onDeviceChanged(QString deviceName)
{
    if (deviceName == m_currentDevice)
        return;
    m_currentDevice = deviceName;
    for (const Model &model : kModels) {
        if (deviceName == QLatin1String(model.name))
            m_deviceType = model.deviceType;
    }
    emit currentDeviceChanged();
    emit ConnectDeviceChanged(deviceName);
}

void AudioChannelManage::onDevicePidChanged(int pid)
{
    emit devicePidUpdated(pid);
}

void AudioChannelManage::onHardwareChannelsUpdated(QList<AudioChannelInfo> channelsList)
{
    m_hardwareChannels = channelsList;
    emit hardwareChannelsUpdated(channelsList);
}

void AudioChannelManage::onVirtualChannelsUpdated(QList<AudioChannelInfo> channelsList)
{
    m_virtualChannels = channelsList;
    emit virtualChannelsUpdated(channelsList);
}

void AudioChannelManage::onOutputChannelsUpdated(QList<AudioChannelInfo> channelsList)
{
    m_outputChannels = channelsList;
    emit outputChannelsUpdated(channelsList);
}

void AudioChannelManage::onFxChannelsUpdated(QList<AudioChannelInfo> channelsList)
{
    // an empty list (no device) leaves the kept list and the models as they are
    if (channelsList.isEmpty())
        return;
    m_fxChannels = channelsList;
    emit fxChannelsUpdated(channelsList);
}

void AudioChannelManage::onLevelUpdated(QString channelId, double leftLevel, double rightLevel)
{
    emit fxLevelUpdated(channelId, leftLevel, rightLevel);
}

void AudioChannelManage::onAsioInfoUpdated(QVariantMap map)
{
    m_asioInfo = map;
    emit AsioInfoUpdated(m_asioInfo);
}

void AudioChannelManage::onDelayTimeUpdated(float inputDelay, float outputDelay)
{
    emit delayTimeUpdated(inputDelay, outputDelay);
}

void AudioChannelManage::setCurSampleRate(double sampleRate)
{
    emit curSampleRateUpdated(float(sampleRate));
}

void AudioChannelManage::setCurBufferSize(uint bufferSize)
{
    emit curBufferSizeUpdated(bufferSize);
}

void AudioChannelManage::setSafeModeStatus(bool bflag)
{
    emit safeModeStatusUpdated(bflag);
}

void AudioChannelManage::onMessage(QString type, QString message)
{
    emit sendMessage(type, message);
}

void AudioChannelManage::onRequestAsioInfoUpdated()
{
    emit AsioInfoUpdated(m_asioInfo);
}

void AudioChannelManage::onCloseMicMonitor(bool isOpen)
{
    emit closeMicMonitor(isOpen);
}

void AudioChannelManage::setChannelVstState(QString channelName, bool state)
{
    emit channelVstStateChanged(channelName, state);
}

void AudioChannelManage::invokeOnWorker(const char *slot)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, slot, Qt::QueuedConnection);
}

void AudioChannelManage::clearRouteForDawMode()
{
    invokeOnWorker("clearRouteForDawMode");
}

void AudioChannelManage::reparseCachedDevicesJson()
{
    invokeOnWorker("reparseCachedDevicesJson");
}

void AudioChannelManage::setInputChannelGain(int channelId, bool isVirtual, int gain, bool isStream)
{
    if (m_currentDevice.isEmpty())
        return;
    ::setInputChannelGain(m_deviceType, channelId, isVirtual, gain, isStream);
    logCall("setInputGain", QStringLiteral("--ChannelId= %1--isStream=%2--isVirtual=%3--Gain=%4")
                                .arg(channelId).arg(flag(isStream), flag(isVirtual)).arg(gain));
}

void AudioChannelManage::setOutputChannelGain(int gain, bool isToStream)
{
    if (m_currentDevice.isEmpty())
        return;
    ::setOutputChannelGain(m_deviceType, gain, isToStream);
    logCall("setOutputGain", QStringLiteral("--Gain=%1--isToStream=%2").arg(gain).arg(flag(isToStream)));
}

void AudioChannelManage::setInputChannelMute(int channelId, bool isVirtual, bool isMute, bool isStream)
{
    if (m_currentDevice.isEmpty())
        return;
    // the driver takes the mix before the mute flag
    ::setInputChannelMute(m_deviceType, channelId, isVirtual, isStream, isMute);
    logCall("setInputMute", QStringLiteral("--ChannelId= %1--isStream=%2--isVirtual=%3--isMute=%4")
                                .arg(channelId).arg(flag(isStream), flag(isVirtual), flag(isMute)));
}

void AudioChannelManage::setOutputChannelMute(bool isMute, bool isToStream)
{
    if (m_currentDevice.isEmpty())
        return;
    ::setOutputChannelMute(m_deviceType, isMute, isToStream);
    logCall("setOutputMute", QStringLiteral("--isMute=%1--isToStream=%2").arg(flag(isMute), flag(isToStream)));
}

void AudioChannelManage::setOutputChannel(bool isStream, bool isOtg, bool isConnect)
{
    if (m_currentDevice.isEmpty())
        return;
    if (isConnect)
        setLinkOutput(m_deviceType, !isStream, isOtg, false);
    setLinkOutput(m_deviceType, isStream, isOtg, isConnect);
    if (isConnect) {
        // the newly linked mix plays at its stored output level
        const QString mixName = isStream ? kStreamOutputName : kChatOutputName;
        ConfigManager *store = ConfigManager::instance();
        if (store->containsChannel(mixName))
            setOutputChannelGain(store->channel(mixName).outputGain, isStream);
    }
    logCall("setOutputChannel", QStringLiteral("--isStream=%1--isOtg=%2--isConnect=%3")
                                    .arg(flag(isStream), flag(isOtg), flag(isConnect)));
}

void AudioChannelManage::shutdown()
{
    if (m_workerThread->isRunning()) {
        if (AudioWorker *worker = m_worker) {
            m_worker = nullptr;
            // Runs after whatever was queued to the worker before, in order.
            QMetaObject::invokeMethod(
                worker,
                [worker] {
                    worker->stopMonitoring();
                    worker->deleteLater();
                },
                Qt::BlockingQueuedConnection);
        }
        m_workerThread->quit();
        m_workerThread->wait();
    } else if (m_worker) {
        // no thread runs it any more
        delete m_worker;
        m_worker = nullptr;
    }
}
