#pragma once

// The mixer controller running against a simulated N6 of the test's own, and ways to read what
// reached the device's mix matrix.
#include "mixertestenv.h"

#include "audiochannelmanage.h"

#include <QtEndian>

#include <memory>

namespace MixerTestEnv {

constexpr int kStartTimeoutMs = 10000;
constexpr char kModel[] = "N6";
constexpr quint32 kStreamRight = 1;
constexpr quint32 kChatRight = 3;
constexpr quint32 kCrosspointOpcode = 200;

// One input node of the matrix.
struct Node
{
    quint32 type;
    quint32 id;
};

// The gain from an input node into one mix column; a crosspoint never written reads as more
// than unity, which matches no percent.
inline quint32 mixGain(const SimulatedDevice &device, Node node, quint32 mixColumn)
{
    return device.crosspointGain(node.type, node.id, kMixOut, mixColumn).value_or(kUnityGain + 1);
}

// One crosspoint write as the device received it.
struct CrosspointWrite
{
    quint32 inType;
    quint32 inId;
    quint32 outType;
    quint32 outId;
    quint32 gain;
};

// Every crosspoint of the crosspoint requests in the request log, in order.
inline QList<CrosspointWrite> crosspointWrites(const SimulatedDevice &device)
{
    QList<CrosspointWrite> writes;
    for (const DriverLogEntry &entry : device.requestLog()) {
        const QByteArray &d = entry.data;
        if (entry.function != QLatin1String("TUSBAUDIO_SetDspProperty") || d.size() < 8
            || qFromLittleEndian<quint32>(d.constData() + 4) != kCrosspointOpcode)
            continue;
        // pairs of {route word, gain}; the route's output type is sent as type AND 3
        for (qsizetype at = 8; at + 8 <= d.size(); at += 8) {
            const auto *route = reinterpret_cast<const uchar *>(d.constData() + at);
            writes << CrosspointWrite{route[0], route[1], route[2] + 4u, route[3],
                                      qFromLittleEndian<quint32>(d.constData() + at + 4)};
        }
    }
    return writes;
}

// The crosspoint writes of one input node.
inline QList<CrosspointWrite> writesOf(const SimulatedDevice &device, Node node)
{
    QList<CrosspointWrite> result;
    for (const CrosspointWrite &w : crosspointWrites(device)) {
        if (w.inType == node.type && w.inId == node.id)
            result << w;
    }
    return result;
}

inline ConfigManager *store() { return ConfigManager::instance(); }

// Records the controller finds in the model's file when the device connects.
inline bool storeBeforeConnect(const QList<AudioChannelInfo> &records, int audioMode = 0)
{
    QHash<QString, AudioChannelInfo> channels;
    for (const AudioChannelInfo &info : records)
        channels.insert(info.channelName, info);
    return writeModelFile(QLatin1String(kModel), channels, {{"audioMode", audioMode}});
}

// An input channel's record as the mixer stores it.
inline AudioChannelInfo channelRecord(const QString &name)
{
    AudioChannelInfo info;
    info.channelName = name;
    info.leftAliasName = name;
    info.isInput = true;
    return info;
}

inline const AudioChannelInfo *find(const QList<AudioChannelInfo> &list, const QString &name)
{
    for (const AudioChannelInfo &info : list) {
        if (info.channelName == name)
            return &info;
    }
    return nullptr;
}

class Mixer
{
public:
    std::unique_ptr<SimulatedDevice> device;
    std::unique_ptr<AudioChannelManage> manager;

    static bool setUp() { return DriverTestEnv::setUp(); }

    // Starts the controller; with a plugged device, returns once the device's channel lists,
    // its ASIO settings and its meters are in.
    bool start(bool plugged = true)
    {
        device = DriverTestEnv::makeDevice(plugged);
        manager = std::make_unique<AudioChannelManage>();
        return !plugged || waitForDevice();
    }

    bool plugAndWait()
    {
        device->plug();
        return waitForDevice();
    }

    void stop()
    {
        manager.reset(); // unloads the library, which lets go of the device
        device.reset();
        removeConfiguration();
    }

private:
    bool waitForDevice()
    {
        return QTest::qWaitFor(
            [this] {
                return manager->currentDevice() == QLatin1String(kModel) && !manager->hardwareChannels().isEmpty()
                       && !manager->fxChannels().isEmpty() && !manager->outputChannels().isEmpty()
                       && !manager->asioInfo().isEmpty() && device->metersOn();
            },
            kStartTimeoutMs);
    }
};

} // namespace MixerTestEnv
