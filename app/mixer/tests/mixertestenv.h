#pragma once

// What the mixer tests against the simulated device share: the driver test environment, the
// device's control command, and the per-model configuration file the mixer loads on connect.
#include "audiochannelinfo.h"
#include "channelnames.h"
#include "configmanager.h"
#include "devicecontrol.h"
#include "drivertestenv.h"
#include "gainunits.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace MixerTestEnv {

// The device's linear gain of a percentage.
using GainUnits::kUnityGain;
using GainUnits::percentToGain;

// Node types of the N6's mixer: physical inputs, virtual inputs, physical outputs, mixes.
constexpr quint32 kPhysicalIn = 1;
constexpr quint32 kVirtualIn = 2;
constexpr quint32 kPhysicalOut = 5;
constexpr quint32 kMixOut = 6;
// Mix output ids: Stream left/right, Chat left/right; physical output 0 is the headphones' left.
constexpr quint32 kStreamLeft = 0;
constexpr quint32 kChatLeft = 2;
constexpr quint32 kHeadphoneLeft = 0;
constexpr quint32 kOtgLeft = 2;

inline bool control(SimulatedDevice &device, const QStringList &command)
{
    const DeviceControl::Result result = DeviceControl::execute(device, command);
    if (!result.ok)
        qWarning() << "device control refused" << command << result.text;
    return result.ok;
}

inline QString modelFile(const QString &model) { return ConfigManager::instance()->configPath(model); }

inline void removeConfiguration() { QDir(ConfigManager::dataFolder()).removeRecursively(); }

inline QJsonObject readModelFile(const QString &model)
{
    QFile file(modelFile(model));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A configuration file of the model: the channels by name plus any top-level keys.
inline bool writeModelFile(const QString &model, const QHash<QString, AudioChannelInfo> &channels,
                           QJsonObject root = {})
{
    QJsonObject records;
    for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
        AudioChannelInfo info = it.value();
        info.channelName = it.key();
        records.insert(it.key(), audioChannelInfoToJson(info));
    }
    root.insert("channels", records);
    QDir().mkpath(QFileInfo(modelFile(model)).path());
    QFile file(modelFile(model));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}

inline AudioChannelInfo record(int streamGain, int chatGain = 100, int outputGain = 100)
{
    AudioChannelInfo info;
    info.streamGain = streamGain;
    info.chatGain = chatGain;
    info.outputGain = outputGain;
    return info;
}

} // namespace MixerTestEnv
