/*
 * Keeps the mixer's current device and channel lists, and stands between a worker on a second
 * thread, the audio library and the configuration store. Device state comes in through queued
 * worker signals; the slots here keep what they need and emit it again for the listeners. Gains,
 * mutes and output links go the other way, straight to the library's functions, and are not sent
 * while no device name is known. Stereo binding merges the stored records of two mono channels
 * into a pair, unbinding splits it again, and the input states are then sent afresh. The worker's
 * thread must end before this object does, which shutdown(), also run by the destructor, takes
 * care of.
 */
#include "audiochannelmanage.h"

#include "audioworker.h"
#include "channellistparser.h"
#include "configmanager.h"
#include "kavroasio.h"

#include <QDebug>
#include <QHash>
#include <QThread>

#include <algorithm>

namespace {

// Store keys under which setOutputChannel() finds the output level of each mix. They must equal
// the stored channel names exactly: a key that is not found leaves the level as it is.
const QString kStreamOutputName = QStringLiteral("Stream Input");
const QString kChatOutputName = QStringLiteral("Chat Input");

// "AudioChannelManage", 59 hyphens, the operation word, then the labelled arguments.
void logCall(const char *operation, const QString &arguments)
{
    static const QString prefix = QStringLiteral("AudioChannelManage") + QString(59, QLatin1Char('-'));
    qDebug().noquote() << prefix + QLatin1String(operation) + arguments;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// sound pad channel
QVariantMap soundPadStateMap(const AudioChannelInfo &channel)
{
    return {{QStringLiteral("streamGain"), channel.streamGain}, {QStringLiteral("chatGain"), channel.chatGain},
            {QStringLiteral("streamMute"), channel.streamMute}, {QStringLiteral("chatMute"), channel.chatMute},
            {QStringLiteral("allMute"), channel.allMute},       {QStringLiteral("isLink"), channel.isLink}};
}

// stereo pairing: the digits that mark the mono halves in each list
const QString kHardwareLeftMarker = QStringLiteral("1");
// bindStereoChannels() looks for either marker in a channel's name, so of two rows with the same
// pair name the later one is merged only if it carries one of them.
const QString kHardwareRightMarker = QStringLiteral("2");
const QString kFxLeftMarker = QStringLiteral("3");
const QString kFxRightMarker = QStringLiteral("4");

// A bind or an unbind never makes audible what the user silenced: the new record is muted in
// every mix in which its source was muted, all-muted or hidden.
void keepMutes(AudioChannelInfo &record, const AudioChannelInfo &source)
{
    record.allMute = record.allMute || source.allMute;
    record.streamMute = record.streamMute || source.streamMute;
    record.chatMute = record.chatMute || source.chatMute;
    // Hiding is turned into the two mix mutes, not into allMute, so the user can open each mix on
    // its own. A record that is hidden itself needs no mutes here, as setStereoBindStatus()
    // silences hidden channels anyway.
    if (!source.isVisible && record.isVisible) {
        record.streamMute = true;
        record.chatMute = true;
    }
}

// The pair a bind makes of its two halves when it was never set up while bound: the left
// half's own settings and chain (the right half's chain when the left has none), shown where
// either half was, muted where either was silent.
AudioChannelInfo freshPair(const AudioChannelInfo &left, const AudioChannelInfo &right)
{
    // Visibility must be settled before keepMutes() runs, because that compares it with each
    // half's. With the left half shown and the right one hidden, the pair is shown and muted in
    // both mixes. The right alias is cleared so that bindStereoChannels() fills it from the right
    // half.
    AudioChannelInfo pair = left;
    pair.rightAliasName.clear();
    pair.isVisible = left.isVisible || right.isVisible;
    if (pair.vstPlugsList.isEmpty())
        pair.vstPlugsList = right.vstPlugsList;
    keepMutes(pair, left);
    keepMutes(pair, right);
    return pair;
}

// What the user changed on the pair while bound, applied to one of its halves.
void applyPairChanges(AudioChannelInfo &half, const AudioChannelInfo &asBound, const AudioChannelInfo &pair,
                      bool isLeft)
{
    // Copies a field only if it differs from its value at bind time, so untouched settings of the
    // halves survive. With halves at gain 80 and 60 and a pair bound at 80, moving the pair to 70
    // gives both halves 70; leaving it at 80 lets them keep 80 and 60.
    const auto follow = [&](auto AudioChannelInfo::*field) {
        if (!(pair.*field == asBound.*field))
            half.*field = pair.*field;
    };
    // The plug-in chain is not among the followed fields: a half keeps the chain of its own
    // record.
    follow(&AudioChannelInfo::streamGain);
    follow(&AudioChannelInfo::chatGain);
    follow(&AudioChannelInfo::outputGain);
    follow(&AudioChannelInfo::allMute);
    follow(&AudioChannelInfo::streamMute);
    follow(&AudioChannelInfo::chatMute);
    follow(&AudioChannelInfo::isSolo);
    follow(&AudioChannelInfo::isVisible);
    follow(&AudioChannelInfo::isLink);
    // A mono record shows its name from leftAliasName, so the right half takes the pair's right
    // alias into that field. An alias emptied on the pair does not wipe the half's own.
    const auto alias = isLeft ? &AudioChannelInfo::leftAliasName : &AudioChannelInfo::rightAliasName;
    if (pair.*alias != asBound.*alias && !(pair.*alias).isEmpty())
        half.leftAliasName = pair.*alias;
}

} // namespace

AudioChannelManage::AudioChannelManage(QObject *parent)
    : QObject(parent)
{
    // Must come before the first queued signal that carries a channel list, or Qt cannot copy the
    // arguments across threads.
    registerAudioChannelInfoMetaType();
    // made here unless made already, so that the store never belongs to the worker's thread
    ConfigManager::instance();

    m_workerThread = new QThread(this);
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    // Its deletion is therefore up to shutdown().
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
    // From here the signals run towards the worker, whose slots are carried out by the event loop
    // of its own thread.
    connect(this, &AudioChannelManage::bindChannelsUpdated, m_worker, &AudioWorker::onBindChannelsUpdated);
    connect(this, &AudioChannelManage::curSampleRateUpdated, m_worker, &AudioWorker::setCurSampleRate);
    connect(this, &AudioChannelManage::curBufferSizeUpdated, m_worker, &AudioWorker::setCurBufferSize);
    connect(this, &AudioChannelManage::safeModeStatusUpdated, m_worker, &AudioWorker::setSafeModeStatus);
    connect(m_workerThread, &QThread::started, m_worker, &AudioWorker::startMonitoring);

    // Started last, so that the connections are in place before startMonitoring() can cause the
    // first signal.
    m_workerThread->start(QThread::InheritPriority);
}

AudioChannelManage::~AudioChannelManage()
{
    // The thread is a child of this object, and destroying a QThread that still runs aborts the
    // program, so it has to be joined before the children are deleted.
    shutdown();
}

void AudioChannelManage::onDeviceChanged(QString deviceName)
{
    // A repeated name is not passed on, so listeners hear of real changes only. An empty name is a
    // change like any other, and from then on the gain, mute and link setters do nothing.
    if (deviceName == m_currentDevice)
        return;
    m_currentDevice = deviceName;
    // an unknown name (no device) keeps the last type
    if (const int type = AudioWorker::deviceTypeOf(deviceName); type >= 0)
        m_deviceType = type;
    emit currentDeviceChanged();
    emit ConnectDeviceChanged(deviceName);
}

void AudioChannelManage::onDevicePidChanged(int pid)
{
    emit devicePidUpdated(pid);
}

void AudioChannelManage::onHardwareChannelsUpdated(QList<AudioChannelInfo> channelsList)
{
    // An empty list replaces the kept one here, unlike in onFxChannelsUpdated(). The list is kept
    // before it is emitted, so a listener that calls back finds the new state.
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
    // an empty list (no device) leaves the kept list, the sound pad's channel and the models
    if (channelsList.isEmpty())
        return;
    m_fxChannels = channelsList;
    for (const AudioChannelInfo &channel : std::as_const(channelsList)) {
        if (channel.channelName.isEmpty() || !isSoundPadChannel(channel.channelName))
            continue;
        // From here on the sound pad works on its own copy of the record: its setters change and
        // store this copy, not the row in m_fxChannels.
        m_soundPadChannel = channel;
        // outside the normal mixer only the sound pad's own channel stays routed
        const int mode = ConfigManager::instance()->audioMode();
        if (mode == ConfigManager::kAudioModeDaw || mode == ConfigManager::kAudioModeMobile) {
            // The channel's gains and mutes go to the library at once, while the route clearing is
            // only queued and runs later on the worker's thread.
            onInitSoundPadChannel();
            clearRouteForDawMode();
        }
        emit soundPadChannelInfoUpdated(soundPadStateMap(m_soundPadChannel));
    }
    emit fxChannelsUpdated(channelsList);
}

void AudioChannelManage::onLevelUpdated(QString channelId, double leftLevel, double rightLevel)
{
    // The sound pad's meter has its own signal without an id; levels of the other channels go out
    // together with theirs.
    if (isSoundPadChannel(channelId))
        emit soundPadLevelUpdated(leftLevel, rightLevel);
    else
        emit fxLevelUpdated(channelId, leftLevel, rightLevel);
}

void AudioChannelManage::onAsioInfoUpdated(QVariantMap map)
{
    // Kept so that onRequestAsioInfoUpdated() can repeat the last report to a listener that missed
    // it, without asking the worker.
    m_asioInfo = map;
    emit AsioInfoUpdated(m_asioInfo);
}

void AudioChannelManage::onDelayTimeUpdated(float inputDelay, float outputDelay)
{
    emit delayTimeUpdated(inputDelay, outputDelay);
}

void AudioChannelManage::setCurSampleRate(double sampleRate)
{
    // Goes to the worker as a signal, because a direct call would run the slot on the caller's
    // thread. The buffer size and the safe mode take the same way.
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

// The slot is found by name at run time, so a renamed worker slot still compiles but is no longer
// called. After shutdown() has cleared m_worker, a request is dropped.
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
    // Without a device nothing is sent or logged. A caller that stored the value beforehand, such
    // as setSoundPadGain(), still keeps the change.
    if (m_currentDevice.isEmpty())
        return;
    ::setInputChannelGain(m_deviceType, channelId, isVirtual, gain, isStream);
    logCall("setInputGain", QStringLiteral("--ChannelId= %1--isStream=%2--isVirtual=%3--Gain=%4")
                                .arg(channelId).arg(flag(isStream), flag(isVirtual)).arg(gain));
}

void AudioChannelManage::setChannelGain(const AudioChannelInfo &channel, int gain, bool isStream)
{
    // A pair has two ids and is set twice; a mono strip has -1 on the right and is set once. Ids 4
    // and 5 give two library calls, ids 4 and -1 give one.
    for (const int id : {channel.leftChannelId, channel.rightChannelId}) {
        if (id != -1)
            setInputChannelGain(id, channel.isVirtual, gain, isStream);
    }
}

void AudioChannelManage::setChannelMute(const AudioChannelInfo &channel, bool isMute, bool isStream)
{
    for (const int id : {channel.leftChannelId, channel.rightChannelId}) {
        if (id != -1)
            setInputChannelMute(id, channel.isVirtual, isMute, isStream);
    }
}

void AudioChannelManage::setChannelMutes(const AudioChannelInfo &channel, bool streamMute, bool chatMute)
{
    // The last argument picks the mix: true for stream, false for chat.
    setChannelMute(channel, streamMute, true);
    setChannelMute(channel, chatMute, false);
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
    // The other mix is taken off this output first, so that the two are not linked to it together.
    // Connecting stream thus unlinks chat, links stream and then sends the stream level;
    // disconnecting only unlinks the mix named.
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
    // A second call finds the thread stopped and m_worker cleared, so it does nothing. It must not
    // be called on the worker's thread: the blocking call below would then wait for itself.
    if (m_workerThread->isRunning()) {
        if (AudioWorker *worker = m_worker) {
            m_worker = nullptr;
            // Runs after whatever was queued to the worker before, in order.
            QMetaObject::invokeMethod(
                worker,
                [worker] {
                    // Monitoring stops on the thread it runs on, before the worker is marked for
                    // deletion.
                    worker->stopMonitoring();
                    worker->deleteLater();
                },
                Qt::BlockingQueuedConnection);
        }
        // Qt still carries out deferred deletions as a thread finishes, so the worker is gone once
        // wait() returns.
        m_workerThread->quit();
        m_workerThread->wait();
    } else if (m_worker) {
        // no thread runs it any more
        delete m_worker;
        m_worker = nullptr;
    }
}

AudioChannelInfo AudioChannelManage::storedRecord(const AudioChannelInfo &listed)
{
    ConfigManager *store = ConfigManager::instance();
    // A channel that was not stored yet is taken as listed, so callers always get a usable record.
    if (!store->containsChannel(listed.channelName))
        return listed;
    AudioChannelInfo record = store->channel(listed.channelName);
    // the record keeps the name it is listed by, and the device's ids
    record.channelName = listed.channelName;
    record.leftChannelId = listed.leftChannelId;
    record.rightChannelId = listed.rightChannelId;
    return record;
}

// --- sound pad channel

bool AudioChannelManage::isSoundPadChannel(const QString &channelName)
{
    // Matches the mono name and the pair name alike: "Fx 1" and "Fx 1/2" are the sound pad's, "Fx
    // 3/4" is not. The test is case-sensitive.
    return channelName.contains(QLatin1String("Fx")) && channelName.contains(QLatin1Char('1'));
}

void AudioChannelManage::storeSoundPadChannel()
{
    ConfigManager::instance()->setChannel(m_soundPadChannel.channelName, m_soundPadChannel);
}

void AudioChannelManage::setSoundPadGain(int value, bool isStream)
{
    if (m_soundPadChannel.channelName.isEmpty())
        return;
    // A reference, so that the comparison and the assignment below act on the member of the chosen
    // mix.
    int &gain = isStream ? m_soundPadChannel.streamGain : m_soundPadChannel.chatGain;
    // An unchanged value causes no store write and no library call.
    if (gain == value)
        return;
    // The record is changed and stored before the library is called, so the setting is kept even
    // when no device is there to take it.
    gain = value;
    storeSoundPadChannel();
    qDebug() << "sound pad" << (isStream ? "Stream" : "Chat") << "gain" << value;
    setChannelGain(m_soundPadChannel, value, isStream);
}

void AudioChannelManage::setSoundPadMute(bool status, bool isStream)
{
    if (m_soundPadChannel.channelName.isEmpty())
        return;
    bool &mute = isStream ? m_soundPadChannel.streamMute : m_soundPadChannel.chatMute;
    if (mute == status)
        return;
    mute = status;
    storeSoundPadChannel();
    qDebug() << "sound pad" << (isStream ? "Stream" : "Chat") << "mute" << status;
    setChannelMute(m_soundPadChannel, status, isStream);
}

void AudioChannelManage::onSoundpadStreamVolumeChanged(int value)
{
    setSoundPadGain(value, true);
}

void AudioChannelManage::onSoundpadChatVolumeChanged(int value)
{
    setSoundPadGain(value, false);
}

void AudioChannelManage::onSoundpadStreamMuteStatusChanged(bool streamStatus)
{
    setSoundPadMute(streamStatus, true);
}

void AudioChannelManage::onSoundpadChatMuteStatusChanged(bool chatStatus)
{
    setSoundPadMute(chatStatus, false);
}

void AudioChannelManage::onSoundpadAllMuteStatusChanged(bool allMuteStatus)
{
    if (m_soundPadChannel.channelName.isEmpty() || m_soundPadChannel.allMute == allMuteStatus)
        return;
    m_soundPadChannel.allMute = allMuteStatus;
    storeSoundPadChannel();
    // switching all mute off gives each mix its own mute back
    qDebug() << "sound pad all mute" << allMuteStatus;
    // With stream muted by itself and chat open, all mute on sends true to both mixes, and all
    // mute off sends true to stream and false to chat.
    setChannelMutes(m_soundPadChannel, allMuteStatus || m_soundPadChannel.streamMute,
                    allMuteStatus || m_soundPadChannel.chatMute);
}

// Sends one complete input state without touching the store: four library calls for a mono strip,
// eight for a pair. Callers work out the effective mutes first, since allMute and visibility are
// not looked at here.
void AudioChannelManage::applyInputState(const AudioChannelInfo &channel, int streamGain, int chatGain,
                                         bool streamMute, bool chatMute)
{
    setChannelGain(channel, streamGain, true);
    setChannelGain(channel, chatGain, false);
    setChannelMutes(channel, streamMute, chatMute);
}

void AudioChannelManage::onInitSoundPadChannel()
{
    const AudioChannelInfo channel = m_soundPadChannel;
    if (channel.channelName.isEmpty())
        return;
    // The library has no all-mute call here, so allMute is folded into the mute of each mix.
    applyInputState(channel, channel.streamGain, channel.chatGain, channel.allMute || channel.streamMute,
                    channel.allMute || channel.chatMute);
}

// --- stereo pairing

QString AudioChannelManage::stereoChannelName(const QString &name, bool isLeft)
{
    return ChannelListParser::monoName(name, isLeft);
}

// Gives both halves of a pair the same name, which bindStereoChannels() uses to match them: "IN 1"
// and "IN 2" both become "IN 1/2", "IN 3" becomes "IN 3/4". A name without a digit comes back
// unchanged.
QString AudioChannelManage::stereoPairName(const QString &name)
{
    const QString trimmed = name.trimmed();
    const qsizetype digit = std::distance(
        trimmed.cbegin(), std::find_if(trimmed.cbegin(), trimmed.cend(),
                                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }));
    if (digit == trimmed.size())
        return name;
    // All text from the first digit on must be one number. "1/2" is not, so a name that is already
    // a pair's passes through unchanged, as does a number too large for 64 bits.
    bool isNumber = false;
    qint64 number = trimmed.mid(digit).toLongLong(&isNumber, 10);
    if (!isNumber)
        return name;
    // An even number marks the right half; its pair starts one lower, so 4 leads to 3/4.
    if (number % 2 == 0)
        number -= 1;
    return QStringLiteral("%1 %2/%3").arg(trimmed.left(digit).trimmed()).arg(number).arg(number + 1);
}

QList<AudioChannelInfo> AudioChannelManage::unbindStereoChannels(const QList<AudioChannelInfo> &channels,
                                                                 QHash<QString, AudioChannelInfo> *pairsAsBound)
{
    ConfigManager *store = ConfigManager::instance();
    QList<AudioChannelInfo> result;
    for (const AudioChannelInfo &listed : channels) {
        // Mono rows pass through in place, so unbinding a list without pairs returns it as it was.
        if (!listed.isBind) {
            result << listed;
            continue;
        }
        // the pair as the user left it, not as it was listed
        const AudioChannelInfo pair = storedRecord(listed);
        const QString leftName = stereoChannelName(pair.channelName, true);
        const QString rightName = stereoChannelName(pair.channelName, false);
        // Each half gets back what it had before the bind, with what changed on the pair since.
        // A pair bound before this run is measured against the pair its halves make.
        AudioChannelInfo asBound = pairsAsBound ? pairsAsBound->take(pair.channelName) : AudioChannelInfo();
        // take() removes the baseline, so it serves one unbind, and returns a default record with
        // an empty name when there is none. That empty name is the sign for "no baseline" here and
        // below.
        if (asBound.channelName.isEmpty() && store->containsChannel(leftName) && store->containsChannel(rightName))
            asBound = freshPair(store->channel(leftName), store->channel(rightName));
        const bool knowsChanges = !asBound.channelName.isEmpty();
        for (const bool isLeft : {true, false}) {
            const QString name = isLeft ? leftName : rightName;
            AudioChannelInfo half;
            if (store->containsChannel(name)) {
                half = store->channel(name);
                if (knowsChanges)
                    applyPairChanges(half, asBound, pair, isLeft);
                else
                    keepMutes(half, pair); // no baseline: silent where the pair was
            } else {
                // a copy of the pair shows this side's name, not the pair's
                half = pair;
                // An alias that merely repeats the pair's name would label both halves alike. It
                // counts as empty, and the half then shows its own mono name.
                const QString alias = isLeft ? pair.leftAliasName : pair.rightAliasName;
                half.leftAliasName = alias == pair.channelName ? QString() : alias;
            }
            // These fields are set for a stored half and a copied one alike, since either may hold
            // values from elsewhere. A pair with ids 0 and 1 yields a left half with ids 0 and -1
            // and a right half with 1 and -1.
            half.channelName = name;
            half.leftChannelId = isLeft ? pair.leftChannelId : pair.rightChannelId;
            half.rightChannelId = -1;
            half.rightAliasName.clear();
            half.leftLevel = 0.0;
            half.rightLevel = 0.0;
            half.isBind = false;
            if (half.leftAliasName.isEmpty())
                half.leftAliasName = name;
            // Stored at once, because setStereoBindStatus() reads the records back through
            // storedRecord() when it sends the input states.
            store->setChannel(name, half);
            result << half;
        }
    }
    return result;
}

QList<AudioChannelInfo> AudioChannelManage::bindStereoChannels(const QList<AudioChannelInfo> &channels,
                                                               const QString &leftMarker,
                                                               const QString &rightMarker,
                                                               QHash<QString, AudioChannelInfo> *pairsAsBound)
{
    ConfigManager *store = ConfigManager::instance();
    QList<AudioChannelInfo> result;
    // Maps a pair name to the row in result where its first half stands, so the second half can
    // find it even when the two are not neighbours.
    QHash<QString, qsizetype> rowOfPair;
    for (const AudioChannelInfo &mono : channels) {
        const QString pairName = stereoPairName(mono.channelName);
        const bool marked = mono.channelName.contains(leftMarker) || mono.channelName.contains(rightMarker);
        const auto it = rowOfPair.constFind(pairName);
        // The first row of a pair name is appended and remembered; only a marked later one goes on
        // to be merged. In the fx list "Fx 3" and "Fx 4" become one row, while "Fx 1" and "Fx 2"
        // stay apart, as neither holds a 3 or a 4.
        if (!marked || it == rowOfPair.constEnd()) {
            result << mono;
            rowOfPair.insert(pairName, result.size() - 1);
            continue;
        }
        const AudioChannelInfo first = result.at(*it);
        if (first.isBind)
            continue; // the pair is already there
        // The lower device id is the left half, whatever the order in the list: ids 1 then 0 still
        // give a pair with 0 on the left.
        const bool monoIsLeft = mono.leftChannelId < first.leftChannelId;
        // the halves as the user left them, not as they were listed
        const AudioChannelInfo left = storedRecord(monoIsLeft ? mono : first);
        const AudioChannelInfo right = storedRecord(monoIsLeft ? first : mono);

        // A stored record of the pair counts only when the pair was set up while bound: the
        // first connect stores the not yet split pair with the device's defaults.
        const bool setUpWhileBound = store->containsChannel(pairName) && store->channel(pairName).isBind;
        AudioChannelInfo pair = setUpWhileBound ? store->channel(pairName) : freshPair(left, right);
        // Needed for a stored pair, whose record may be older than a mute set on one half since
        // the last unbind. Mutes are only added, so for a fresh pair this changes nothing.
        keepMutes(pair, left);
        keepMutes(pair, right);
        pair.channelName = pairName;
        // Each half is mono and has its id in leftChannelId, so the right half's left id becomes
        // the pair's right id.
        pair.leftChannelId = left.leftChannelId;
        pair.rightChannelId = right.leftChannelId;
        pair.leftLevel = 0.0;
        pair.rightLevel = 0.0;
        pair.isBind = true;
        if (pair.leftAliasName.isEmpty())
            pair.leftAliasName = left.leftAliasName.isEmpty() ? left.channelName : left.leftAliasName;
        if (pair.rightAliasName.isEmpty())
            pair.rightAliasName = right.leftAliasName.isEmpty() ? right.channelName : right.leftAliasName;
        // The pair takes the place of its first half. No row is removed, so the numbers kept in
        // rowOfPair stay valid.
        result[*it] = pair;
        store->setChannel(pairName, pair);
        // the store keeps a stored record's chain: a new pair takes its halves' chain
        if (!setUpWhileBound)
            store->setChannelVstPlugsList(pairName, pair.vstPlugsList);
        // Taken after the last adjustment, so that at unbind only what the user changed later
        // differs from it.
        if (pairsAsBound)
            pairsAsBound->insert(pairName, pair);
    }
    return result;
}

void AudioChannelManage::setStereoBindStatus(bool isBind)
{
    // Both lists are worked out, and their records stored, before the library switches. They share
    // m_pairsAsBound, which carries the bind-time records over to the next unbind.
    const QList<AudioChannelInfo> hardware = isBind
        ? bindStereoChannels(m_hardwareChannels, kHardwareLeftMarker, kHardwareRightMarker, &m_pairsAsBound)
        : unbindStereoChannels(m_hardwareChannels, &m_pairsAsBound);
    const QList<AudioChannelInfo> fx = isBind
        ? bindStereoChannels(m_fxChannels, kFxLeftMarker, kFxRightMarker, &m_pairsAsBound)
        : unbindStereoChannels(m_fxChannels, &m_pairsAsBound);

    // the library keeps the flag also while no device is open
    ::setStereo(isBind);

    // An empty result is not sent on, so listeners are not told to clear their models just because
    // the switch was moved without a device.
    if (!hardware.isEmpty()) {
        m_hardwareChannels = hardware;
        emit hardwareChannelsUpdated(m_hardwareChannels);
    }
    if (!fx.isEmpty()) {
        m_fxChannels = fx;
        emit fxChannelsUpdated(m_fxChannels);
    }
    // The choice is saved and the worker informed only when both lists have channels; otherwise
    // just the library's flag changes.
    if (!hardware.isEmpty() && !fx.isEmpty()) {
        ConfigManager *store = ConfigManager::instance();
        store->mergeAsioInfo({{QLatin1String(AudioWorker::kIsBindKey), isBind}});
        emit bindChannelsUpdated(m_hardwareChannels, m_fxChannels);
    }

    // The new pairing routes the inputs afresh: each hardware channel gets its gains and mutes
    // again, from its stored record (which holds every change made since the lists came). A
    // hidden, all-muted or plug-in-processed input stays silent in both mixes, as when a
    // channel list is applied.
    const QList<AudioChannelInfo> channels = m_hardwareChannels;
    for (const AudioChannelInfo &listed : channels) {
        const AudioChannelInfo channel = storedRecord(listed);
        const bool silent = !channel.isVisible || channel.allMute || !channel.vstPlugsList.isEmpty();
        // The stored gains are sent for a silent channel too. One with a plug-in chain, gains 80
        // and 60 and no mutes gets 80 and 60, then a mute in both mixes.
        applyInputState(channel, channel.streamGain, channel.chatGain, silent || channel.streamMute,
                        silent || channel.chatMute);
    }
}
