/*
 * Runs the device side of the mixer: the driver library's callbacks arrive here and leave as Qt
 * signals. A connect report loads the model's stored configuration, reads the device's channel
 * list, has it parsed against the store, pushes links and routing back to the device and starts
 * the level timer; a removal saves, zeroes the meters and drops the lists. ASIO reports are merged
 * with stored settings, with different rules for the first report and later ones. startMonitoring
 * must run before anything is reported, and stopMonitoring undoes it while the library is still
 * loaded.
 */
#include "audioworker.h"

#include "channellistparser.h"
#include "configmanager.h"
#include "kavroasio.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace {

// The one worker whose callbacks are live.
std::atomic<AudioWorker *> liveWorker{nullptr};

// Caps what is read from the report's arrays, whatever count the report claims, and is also the
// fixed length of both lists in asioInfoMap.
constexpr int kAsioListEntries = 32;
constexpr double kLevelRange = 6000.0; // the library's levels run 0..6000
constexpr double kHzPerKHz = 1000.0;

// Link states of an output, as the store keeps them.
constexpr int kLinkedToStream = 1;
constexpr int kLinkedToChat = 2;

// Taken from the store only while no ASIO information has been kept yet; from then on the device's
// own report wins.
constexpr const char *kDeviceKeys[] = {
    AudioWorker::kSupportedSizesCountKey,  AudioWorker::kSupportedSizesKey,
    AudioWorker::kPreferredSizeKey,        AudioWorker::kActiveAsioClientsKey,
    AudioWorker::kIsSafeModeKey,           AudioWorker::kSupportedSampleRatesCountKey,
    AudioWorker::kSupportedSampleRatesKey, AudioWorker::kCurrentSampleRateKey,
};
// The device reports none of these, so every merge takes them from the store; otherwise the
// defaults set in asioInfoMap would replace the user's choice.
constexpr const char *kUserKeys[] = {
    AudioWorker::kIsShowDelayTimeKey,
    AudioWorker::kIsBindKey,
    AudioWorker::kAliasName1Key,
    AudioWorker::kAliasName2Key,
};

QString key(const char *name) { return QLatin1String(name); }

// The model names, indexed by device type.
constexpr const char *kModelNames[] = {"N6", "N5", "ZQ44Live", "ZQ44Lite"};

bool isFlagKey(const char *name)
{
    return qstrcmp(name, AudioWorker::kIsSafeModeKey) == 0 || qstrcmp(name, AudioWorker::kIsBindKey) == 0;
}

// The stored value of one key replaces the fresh one; a flag only when it is one.
void takeStored(QVariantMap &fresh, const QVariantMap &stored, const char *name)
{
    // A stored flag that storedFlag does not accept leaves the fresh value in place, while any
    // other key is copied as it stands.
    if (isFlagKey(name)) {
        if (const std::optional<bool> flag = ConfigManager::storedFlag(stored, name))
            fresh.insert(key(name), *flag);
    } else if (stored.contains(key(name))) {
        fresh.insert(key(name), stored.value(key(name)));
    }
}

quint32 toHz(double kHz) { return quint32(std::llround(kHz * kHzPerKHz)); }

// 0..6000 as whole percent; -1 (no such channel) and anything below shows as 0.
double levelPercent(int raw) { return std::max(0.0, std::trunc(double(raw) / kLevelRange * 100.0)); }

// An output carries at most one mix: the other one is unlinked first.
void linkOutput(int deviceType, int status, bool isOtg)
{
    if (status == kLinkedToStream) {
        setLinkOutput(deviceType, false, isOtg, false);
        setLinkOutput(deviceType, true, isOtg, true);
    } else if (status == kLinkedToChat) {
        setLinkOutput(deviceType, true, isOtg, false);
        setLinkOutput(deviceType, false, isOtg, true);
    } else {
        // Any status other than the two above leaves the output without a mix.
        setLinkOutput(deviceType, true, isOtg, false);
        setLinkOutput(deviceType, false, isOtg, false);
    }
}

} // namespace

AudioWorker::AudioWorker(QObject *parent)
    : QObject(parent)
{
    // The signals carry lists of channel records, and Qt can queue them to another thread only
    // when their type is registered.
    registerAudioChannelInfoMetaType();
}

AudioWorker::~AudioWorker()
{
    AudioWorker *self = this;
    // Clears the pointer only if it still names this worker, so a newer live one stays. The local
    // copy is needed because a failed exchange writes the current pointer into it.
    liveWorker.compare_exchange_strong(self, nullptr);
}

QString AudioWorker::modelName(int deviceType)
{
    // The empty name for an unknown type is what makes onDeviceConnectStatus ignore that device.
    if (deviceType < 0 || deviceType >= int(std::size(kModelNames)))
        return {};
    return QLatin1String(kModelNames[deviceType]);
}

int AudioWorker::deviceTypeOf(const QString &modelName)
{
    for (int type = 0; type < int(std::size(kModelNames)); ++type) {
        if (modelName == QLatin1String(kModelNames[type]))
            return type;
    }
    return -1;
}

void AudioWorker::deviceConnectCallback(int deviceType, int connected)
{
    // The callback is a plain function without a context argument, so the worker comes from the
    // atomic; a report that arrives while none is live is dropped.
    if (AudioWorker *worker = liveWorker.load())
        worker->onDeviceConnectStatus(deviceType, connected != 0);
}

void AudioWorker::asioInfoCallback(const AsioInfo *info)
{
    AudioWorker *worker = liveWorker.load();
    if (worker && info)
        worker->onAsioInfo(*info);
}

QVariantMap AudioWorker::asioInfoMap(const AsioInfo &info)
{
    QVariantList sizes;
    QVariantList rates;
    for (int i = 0; i < kAsioListEntries; ++i) {
        // Entries past the reported count become 0, so with 3 sizes the list holds those 3 and
        // then 29 zeros. Readers of the map need the count to tell them apart.
        sizes.append(uint(quint32(i) < info.supportedSizesCount ? info.supportedSizes[i] : 0));
        rates.append(quint32(i) < info.supportedSampleRatesCount ? info.supportedSampleRates[i] : 0.0f);
    }
    return {
        {key(kSupportedSizesCountKey), uint(info.supportedSizesCount)},
        {key(kSupportedSizesKey), sizes},
        {key(kPreferredSizeKey), uint(info.preferredSize)},
        {key(kActiveAsioClientsKey), uint(info.activeAsioClients)},
        {key(kIsSafeModeKey), info.isSafeMode != 0},
        {key(kSupportedSampleRatesCountKey), uint(info.supportedSampleRatesCount)},
        {key(kSupportedSampleRatesKey), rates},
        {key(kCurrentSampleRateKey), info.currentSampleRate},
        {key(kIsShowDelayTimeKey), true},
        {key(kIsBindKey), false},
        {key(kAliasName1Key), QStringLiteral("In 1")},
        {key(kAliasName2Key), QStringLiteral("In 2")},
    };
}

void AudioWorker::startMonitoring()
{
    // Must be set before the callbacks are registered, or a report made during registration would
    // be lost. The timer has to exist by then too, since a connect report starts it.
    liveWorker = this;

    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(kLevelPollIntervalMs);
    connect(m_levelTimer, &QTimer::timeout, this, &AudioWorker::UpdataAudioLevelData);

    // The library calls back at once when a device is open already.
    Load();
    // Registered ahead of the ASIO callback because onAsioInfo takes settings only once
    // m_connected is set.
    DeviceConnectStatus(&AudioWorker::deviceConnectCallback);
    UpdateAsioInfo(&AudioWorker::asioInfoCallback);
}

void AudioWorker::stopMonitoring()
{
    // (Stream, headphone), (Chat, headphone), (Stream, OTG), (Chat, OTG)
    for (const bool isOtg : {false, true}) {
        setLinkOutput(m_deviceType, true, isOtg, false);
        setLinkOutput(m_deviceType, false, isOtg, false);
    }
    // A tick after Unload would still call into the library for levels.
    if (m_levelTimer && m_levelTimer->isActive())
        m_levelTimer->stop();
    Unload();
    AudioWorker *self = this;
    // Cleared after Unload, so a report the library makes while unloading still reaches this
    // worker.
    liveWorker.compare_exchange_strong(self, nullptr);
    ConfigManager::instance()->saveConfig(m_modelName);
}

void AudioWorker::onDeviceConnectStatus(int deviceType, bool connected)
{
    // A removal needs no valid type, but a connected device of unknown type returns below before
    // any state changes.
    const QString name = connected ? modelName(deviceType) : QString();
    if (connected && name.isEmpty())
        return;

    emit DeviceChanged(name);
    m_deviceType = deviceType;
    m_modelName = name;
    m_connected = connected;
    m_channelBuffer = QByteArray(kChannelBufferBytes, '\0');

    ConfigManager *store = ConfigManager::instance();
    if (connected) {
        // The same model again: the store holds its settings already, with whatever changed
        // while it was away; reading the file written at the unplug would lose those changes.
        if (name != m_loadedModel) {
            store->loadConfig(name);
            m_loadedModel = name;
        }
        getDevices(deviceType, m_channelBuffer.data());
        // Kept apart because applyRouting overwrites m_channelBuffer with the routing, while
        // reparseCachedDevicesJson needs the list as the device gave it.
        m_cachedList = m_channelBuffer;
        int productId = -1;
        int vendorId = -1;
        getDeviceId(&productId, &vendorId);
        emit DevicePidChanged(productId);
        readChannelList(m_channelBuffer);
        // Started last, when the lists the poll walks through are filled.
        m_levelTimer->start();
        return;
    }

    // the name is empty now: the store saves the model it loaded last
    store->saveConfig(m_modelName);
    m_levelTimer->stop();
    // the meters fall as for any input that stops, rather than keep the last poll's levels
    emitSilence(m_hardware, &AudioWorker::hardwareLevelUpdated);
    // The silence has to go out before the lists are cleared, since it is sent by the names in
    // them.
    emitSilence(m_virtual, &AudioWorker::virtualLevelUpdated);
    emitSilence(m_output, &AudioWorker::outputLevelUpdated);
    emitSilence(m_fx, &AudioWorker::fxLevelUpdated);
    m_hardware.clear();
    m_virtual.clear();
    m_output.clear();
    m_fx.clear();
}

void AudioWorker::onAsioInfo(const AsioInfo &info)
{
    // A record without a sample rate (a failed read, or the one sent at removal) carries no
    // settings: keeping or storing it would later set the device to rate 0 and size 0.
    if (m_connected && info.currentSampleRate > 0.0f) {
        // The supported sizes and rates are rebuilt before the merge, which checks the stored
        // values against them.
        m_deviceSizes.clear();
        for (quint32 i = 0; i < std::min<quint32>(info.supportedSizesCount, kAsioListEntries); ++i)
            m_deviceSizes.append(info.supportedSizes[i]);
        m_deviceRatesHz.clear();
        for (quint32 i = 0; i < std::min<quint32>(info.supportedSampleRatesCount, kAsioListEntries); ++i)
            m_deviceRatesHz.append(toHz(info.supportedSampleRates[i]));

        // Read before m_keptAsio is assigned below. It stays false after a removal, because the
        // kept map is not cleared there and applyRouting uses it again at the next connect.
        const bool first = m_keptAsio.isEmpty();
        QVariantMap fresh = asioInfoMap(info);
        // one step under the store's lock: the GUI thread may store a user key at any time
        ConfigManager::instance()->updateAsioInfo([&](QVariantMap &stored) {
            const bool nothingStored = stored.isEmpty();
            mergeWithStored(fresh, stored);
            if (nothingStored || !first) {
                stored = fresh;
                return true;
            }
            // A first report over existing settings leaves the store as it is. With 48 stored and
            // the device at 44.1, a supported 48 goes into m_keptAsio and is then applied to the
            // device; a later report of 44.1 would be stored.
            return false;
        });
        m_keptAsio = fresh;
        if (first)
            applyKeptAsioSettings();
        emit AsioInfoUpdated(m_keptAsio);
    } else if (m_connected) {
        qDebug() << "[AudioWorker] ASIO information without a sample rate ignored";
    }

    // Delays are passed on even when the record had no sample rate, and become 0 without a device.
    const float inputDelay = m_connected ? info.currentInputDelay : 0.0f;
    const float outputDelay = m_connected ? info.currentOutputDelay : 0.0f;
    emit delayTimeUpdated(inputDelay, outputDelay);
    qDebug() << "asioInfo.currentInputDelay==" << inputDelay << "--asioInfo.currentOutputDelay=" << outputDelay;
}

void AudioWorker::mergeWithStored(QVariantMap &fresh, const QVariantMap &stored) const
{
    if (stored.isEmpty())
        return;
    if (m_keptAsio.isEmpty()) {
        // the first information after start: the stored rate, size and safe mode win ...
        const QVariant deviceRate = fresh.value(key(kCurrentSampleRateKey));
        // The device's rate and size are set aside because takeStored overwrites them; each falls
        // back on its own, so a usable stored size survives an unusable rate.
        const QVariant deviceSize = fresh.value(key(kPreferredSizeKey));
        for (const char *name : kDeviceKeys)
            takeStored(fresh, stored, name);
        // ... unless the device cannot run them
        if (!sampleRateSupported(fresh.value(key(kCurrentSampleRateKey)).toDouble()))
            fresh.insert(key(kCurrentSampleRateKey), deviceRate);
        if (!bufferSizeSupported(fresh.value(key(kPreferredSizeKey)).toUInt()))
            fresh.insert(key(kPreferredSizeKey), deviceSize);
    }
    for (const char *name : kUserKeys)
        takeStored(fresh, stored, name);
}

bool AudioWorker::sampleRateSupported(double kHz) const
{
    const quint32 hz = kHz > 0.0 ? toHz(kHz) : 0;
    // An empty list means the device named no rates, and then any rate above 0 passes.
    return hz != 0 && (m_deviceRatesHz.isEmpty() || m_deviceRatesHz.contains(hz));
}

bool AudioWorker::bufferSizeSupported(uint samples) const
{
    return samples != 0 && (m_deviceSizes.isEmpty() || m_deviceSizes.contains(samples));
}

void AudioWorker::applyKeptAsioSettings()
{
    // Nothing is kept when a device connects before its first ASIO report; onAsioInfo then applies
    // the settings itself.
    if (m_keptAsio.isEmpty())
        return;
    const uint size = m_keptAsio.value(key(kPreferredSizeKey)).toUInt();
    if (bufferSizeSupported(size))
        setCurrentBufferSize(size);
    const double rate = m_keptAsio.value(key(kCurrentSampleRateKey)).toDouble();
    if (sampleRateSupported(rate))
        setCurrentSampleRate(float(rate));
    setSafeMode(m_keptAsio.value(key(kIsSafeModeKey)).toBool());
}

void AudioWorker::readChannelList(const QByteArray &text)
{
    ConfigManager *store = ConfigManager::instance();
    // The text may be m_channelBuffer itself, which applyRouting replaces, so it must be fully
    // parsed before the routing is applied and not read afterwards.
    ChannelListParser::Result result = ChannelListParser::parse(text, store);
    m_hardware = result.hardware;
    m_virtual = result.virtualChannels;
    m_output = result.output;
    m_fx = result.fx;

    // In these two modes the device's routing is left alone, yet the lists below still go out.
    const int mode = store->audioMode();
    if (mode != ConfigManager::kAudioModeDaw && mode != ConfigManager::kAudioModeMobile)
        applyRouting(result.routing);

    // the effects returns first: the hardware model needs them before its own strips
    emit fxChannelsUpdated(m_fx);
    emit virtualChannelsUpdated(m_virtual);
    emit outputChannelsUpdated(m_output);
    emit hardwareChannelsUpdated(m_hardware);
}

void AudioWorker::applyRouting(const QJsonArray &routing)
{
    ConfigManager *store = ConfigManager::instance();
    // Held in a member so that the pointer given to setDevices stays valid after this call, until
    // the buffer is next replaced.
    m_channelBuffer = QJsonDocument(routing).toJson(QJsonDocument::Compact);
    linkOutput(m_deviceType, store->headphoneStatus(), false);
    linkOutput(m_deviceType, store->otgStatus(), true);
    setDevices(m_deviceType, m_channelBuffer.constData());
    setStereo(ConfigManager::storedFlag(store->asioInfo(), kIsBindKey).value_or(false));
    applyKeptAsioSettings();
}

void AudioWorker::UpdataAudioLevelData()
{
    // one meter read for all channels, then only the library's memory
    updateLevel();
    emitLevels(m_hardware, false, &AudioWorker::hardwareLevelUpdated);
    emitLevels(m_virtual, false, &AudioWorker::virtualLevelUpdated);
    emitLevels(m_output, true, &AudioWorker::outputLevelUpdated);
    emitLevels(m_fx, false, &AudioWorker::fxLevelUpdated);
}

void AudioWorker::emitLevels(const QList<AudioChannelInfo> &strips, bool outputs,
                             void (AudioWorker::*signal)(QString, double, double))
{
    const auto read = outputs ? &getOutputChannelLevel : &getInputChannelLevel;
    for (const AudioChannelInfo &strip : strips) {
        // An id of -1 is never passed to the library; that side reads as 0.
        const int left = strip.leftChannelId != -1 ? read(m_deviceType, strip.leftChannelId, strip.isVirtual) : 0;
        const int right = strip.rightChannelId != -1 ? read(m_deviceType, strip.rightChannelId, strip.isVirtual) : 0;
        // The channel name serves as the id in this signal. A raw 4500 is sent as 75, and 59 as 0,
        // since fractions are cut off.
        emit(this->*signal)(strip.channelName, levelPercent(left), levelPercent(right));
    }
}

void AudioWorker::emitSilence(const QList<AudioChannelInfo> &strips,
                              void (AudioWorker::*signal)(QString, double, double))
{
    for (const AudioChannelInfo &strip : strips)
        emit(this->*signal)(strip.channelName, 0.0, 0.0);
}

void AudioWorker::onBindChannelsUpdated(QList<AudioChannelInfo> hardwareList, QList<AudioChannelInfo> fxList)
{
    // The poll must follow the stereo switch: a bound pair then sends one signal under its pair
    // name with both sides, instead of one for each mono strip.
    m_hardware = hardwareList;
    m_fx = fxList;
}

void AudioWorker::setCurSampleRate(double sampleRate)
{
    storeIfApplied(setCurrentSampleRate(float(sampleRate)), kCurrentSampleRateKey, sampleRate);
}

void AudioWorker::setCurBufferSize(uint bufferSize)
{
    storeIfApplied(setCurrentBufferSize(bufferSize), kPreferredSizeKey, bufferSize);
}

void AudioWorker::setSafeModeStatus(bool bflag)
{
    storeIfApplied(setSafeMode(bflag), kIsSafeModeKey, bflag);
}

// The stored map takes the applied value; the kept map follows the device's next report.
void AudioWorker::storeIfApplied(bool ok, const char *name, const QVariant &value)
{
    ConfigManager *store = ConfigManager::instance();
    // A refused value is not stored, so it cannot come back as a setting at the next start.
    if (ok)
        store->mergeAsioInfo({{key(name), value}});
    const bool english = store->language() == QLatin1String(ConfigManager::kDefaultLanguage);
    if (ok)
        emit sendMessage(QStringLiteral("success"), english ? QStringLiteral("Applied successfully!") : QStringLiteral("应用成功！"));
    else
        emit sendMessage(QStringLiteral("error"), english ? QStringLiteral("Applied failed!") : QStringLiteral("应用失败！"));
}

void AudioWorker::clearRouteForDawMode()
{
    if (m_connected)
        clearRoute();
}

void AudioWorker::reparseCachedDevicesJson()
{
    // Parses the saved text against the store as it is now and, if the audio mode allows, applies
    // the routing again, without asking the device for its list.
    if (m_connected && !m_cachedList.isEmpty())
        readChannelList(m_cachedList);
}
