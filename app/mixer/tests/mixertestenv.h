#pragma once

// What the mixer tests with a device need: the driver test environment (registry, settings
// folder, in-process simulated device), the mixer controller running against it, and ways to
// read what reached the device's mix matrix.
#include "drivertestenv.h"

#include "audiochannelinfo.h"
#include "audiochannelmanage.h"
#include "configmanager.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace MixerTestEnv {

constexpr int kStartTimeoutMs = 10000;
constexpr char kModel[] = "N6";

// Node types of the device's mix matrix.
constexpr quint32 kPhysicalInput = 1;
constexpr quint32 kPlaybackInput = 2;
constexpr quint32 kMixOutput = 6;
// Mix output node ids: Stream left/right, Chat left/right.
constexpr quint32 kStreamLeft = 0;
constexpr quint32 kStreamRight = 1;
constexpr quint32 kChatLeft = 2;
constexpr quint32 kChatRight = 3;

// The linear factor the device holds for a percent (unity 0x1000000 = 100 %).
inline quint32 gainOf(int percent) { return quint32((quint64(percent) << 24) / 100); }

// One input node of the matrix.
struct Node
{
    quint32 type;
    quint32 id;
};

// The gain from an input node into one mix column; a column never written reads as unity + 1
// so that it matches no percent.
inline quint32 mixGain(const SimulatedDevice &device, Node node, quint32 mixColumn)
{
    return device.crosspointGain(node.type, node.id, kMixOutput, mixColumn).value_or(gainOf(100) + 1);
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

// Every crosspoint in the opcode-200 requests of the request log, in order.
inline QList<CrosspointWrite> crosspointWrites(const SimulatedDevice &device)
{
    QList<CrosspointWrite> writes;
    for (const DriverLogEntry &entry : device.requestLog()) {
        const QByteArray &d = entry.data;
        if (entry.function != QLatin1String("TUSBAUDIO_SetDspProperty") || d.size() < 8
            || qFromLittleEndian<quint32>(d.constData() + 4) != 200)
            continue;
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

// Records the model's store holds when the device connects (the controller loads the file).
inline void storeBeforeConnect(const QList<AudioChannelInfo> &records, int audioMode = 0)
{
    store()->loadConfig(QLatin1String(kModel));
    for (const AudioChannelInfo &record : records)
        store()->setChannel(record.channelName, record);
    store()->setAudioMode(audioMode);
    store()->saveConfig(QLatin1String(kModel));
}

inline AudioChannelInfo record(const QString &name)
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

inline QStringList names(const QList<AudioChannelInfo> &list)
{
    QStringList result;
    for (const AudioChannelInfo &info : list)
        result << info.channelName;
    return result;
}

// The controller running against a simulated N6 of the test's own, with a fresh store.
class Mixer
{
public:
    std::unique_ptr<SimulatedDevice> device;
    std::unique_ptr<AudioChannelManage> manager;

    static bool setUp() { return DriverTestEnv::setUp(); }

    static void forgetStore() { QFile::remove(store()->configPath(QLatin1String(kModel))); }

    // Starts the controller; with a plugged device, returns once the device's channel lists,
    // its ASIO settings and its meters are in.
    bool start(bool plugged = true)
    {
        device = DriverTestEnv::makeDevice(plugged);
        manager = std::make_unique<AudioChannelManage>();
        if (!plugged)
            return true;
        return QTest::qWaitFor(
            [this] {
                return manager->currentDevice() == QLatin1String(kModel) && !manager->hardwareChannels().isEmpty()
                       && !manager->fxChannels().isEmpty() && !manager->outputChannels().isEmpty()
                       && !manager->asioInfo().isEmpty() && device->metersOn();
            },
            kStartTimeoutMs);
    }

    bool plugAndWait()
    {
        device->plug();
        return QTest::qWaitFor([this] { return !manager->fxChannels().isEmpty(); }, kStartTimeoutMs);
    }

    void stop()
    {
        manager.reset(); // unloads the library, which lets go of the device
        device.reset();
        forgetStore();
    }
};

} // namespace MixerTestEnv
