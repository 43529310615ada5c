/*
 * Simulates one USB audio device with a driver side, which answers API calls from attached
 * clients, and an HID side made of interfaces on a bus. driverCall() runs a call under `lock`,
 * through an injected fault or dispatch(), logs it and hands out the resulting notifications once
 * the lock is free. The setters for sample rate, buffer size and flags use the same helpers as the
 * calls, so registered clients hear of a change from either side. followWithHid() builds the
 * model's HID parts under hidLock, which may be held when `lock` is taken but not the other way
 * round. The PC part reports its presence back, and the driver side follows it.
 */
#include "simulateddevice.h"

#include "firmwarepart.h"
#include "hidbus.h"
#include "hideventlog.h"
#include "hidregistermap.h"
#include "modelmicinterface.h"
#include "tzs300interface.h"
#include "tusbaudioapi.h"
#include "velmorixpcinterface.h"

#include <QJsonArray>
#include <QThread>
#include <QtEndian>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <vector>

using namespace DeviceProtocol;

namespace {

constexpr quint32 kUnityGain = 0x1000000;
constexpr quint32 kDefaultInstanceWord = 0x00010001;
constexpr quint32 kInputLatencyExtra = 32;  // samples beyond the buffer size
constexpr quint32 kOutputLatencyExtra = 64; // samples beyond the buffer size
const QList<quint32> kSampleRates = {44100, 48000, 88200, 96000, 176400, 192000};
const QList<quint32> kBufferSizes = {32, 64, 128, 256, 512, 1024, 2048};

// Node counts in opcode order 100..105: output type 5, input 1, input 0, output 4, input 2, output 6.
std::array<quint32, 6> nodeCountsFor(quint32 vendorId, quint32 productId)
{
    if (vendorId == SimulatedDevice::kVendorId) {
        switch (productId) {
        case SimulatedDevice::kProductN6:
        case SimulatedDevice::kProductN5:
            return {4, 4, 32, 2, 22, 26};
        case SimulatedDevice::kProductZq44Live:
        case SimulatedDevice::kProductZq44LiveAlt:
            return {4, 4, 2, 2, 14, 12};
        case SimulatedDevice::kProductZq44Lite:
        case SimulatedDevice::kProductZq44LiteAlt:
            return {2, 2, 2, 2, 12, 12};
        }
    }
    // An unknown vendor or product still gets a small mixer, with two nodes of each type.
    return {2, 2, 2, 2, 2, 2};
}

QString modelName(quint32 vendorId, quint32 productId)
{
    if (vendorId == SimulatedDevice::kVendorId) {
        switch (productId) {
        case SimulatedDevice::kProductN6: return QStringLiteral("N6");
        case SimulatedDevice::kProductN5: return QStringLiteral("N5");
        case SimulatedDevice::kProductZq44Live:
        case SimulatedDevice::kProductZq44LiveAlt: return QStringLiteral("ZQ44Live");
        case SimulatedDevice::kProductZq44Lite:
        case SimulatedDevice::kProductZq44LiteAlt: return QStringLiteral("ZQ44Lite");
        }
    }
    return QStringLiteral("USB Audio Device");
}

quint32 wordAt(const QByteArray &bytes, qsizetype offset)
{
    // There is no bounds check, so the caller must already know that four bytes lie at the offset.
    // The offset needn't be aligned.
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

void putWord(QByteArray &bytes, qsizetype offset, quint32 word)
{
    qToLittleEndian(word, bytes.data() + offset);
}

void putWide(quint16 *target, qsizetype capacity, const QString &text)
{
    // One unit is kept for the terminator, so a field of 128 holds at most 127 units and longer
    // text is cut.
    const qsizetype n = qMin(text.size(), capacity - 1);
    for (qsizetype i = 0; i < n; ++i)
        target[i] = text.at(i).unicode();
    target[n] = 0;
}

// Output types 4, 5 and 6 become 0, 1 and 2 through the AND, so type 6, id 3 gives 0x203. An input
// type gives the same key as the output type four above it, so the key alone doesn't tell the
// direction.
quint32 nodeKey(quint32 type, quint32 id) { return ((type & 3) << 8) | (id & 0xFF); }
// The side goes above the node key to keep inputs and outputs apart: side 1, type 6, id 3 gives
// 0x10203.
quint32 levelKey(quint32 side, quint32 type, quint32 id) { return (side << 16) | nodeKey(type, id); }

std::atomic<SimulatedDevice *> g_inProcessDevice{nullptr};
// Serials aren't reused within the process, so a new device differs from an old one even when it
// lands at the same address.
std::atomic<quint64> g_nextSerial{1};

// Built in static storage on first use and never destroyed: a device with static storage may
// end after the function-local statics at exit, and a library unloaded with this code must not
// leave it behind on the heap (the driver library's client first reaches it at exit).
template<typename T>
T &neverDestroyed()
{
    // Raw bytes have no destructor to run at exit. The alignment is what placement new needs, and
    // the static pointer makes the construction happen once even when several threads arrive
    // together.
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *const object = new (storage) T;
    return *object;
}

// Every device alive in the process, so that a sink can be detached from all of them.
std::mutex &liveDevicesLock()
{
    return neverDestroyed<std::mutex>();
}

std::set<SimulatedDevice *> &liveDevices()
{
    return neverDestroyed<std::set<SimulatedDevice *>>();
}

} // namespace

struct SimulatedDevice::Private
{
    struct Handle
    {
        int client = 0;
        // The device's plug count when the handle was opened. After a replug the counts differ, so
        // the handle is still known but answers as disconnected.
        quint64 plugGeneration = 0;
        bool registered = false;
        quint32 filter = 0;
        // Type and data of the notifications not yet read, oldest first.
        std::deque<std::pair<quint32, QByteArray>> queue;
    };

    struct Client
    {
        DriverClientSink *sink = nullptr;
        // What the client's last enumeration saw. Opening checks the index against this and not
        // against the device as it is now.
        quint32 enumeratedCount = 0;
        quint64 enumeratedGeneration = 0;
        bool pnpRegistered = false;
    };

    struct Fault
    {
        quint32 status = 0;
        int remaining = 1; // < 0: until cleared
    };

    struct Push
    {
        DriverClientSink *sink;
        bool pnp;
        quint32 value; // pnp: 1 arrival, 2 removal; otherwise the handle
    };

    // hands out what a change pushed, after the lock
    static void deliver(const std::vector<Push> &pushes)
    {
        for (const Push &push : pushes) {
            if (push.pnp)
                push.sink->pnpChanged(push.value == 1);
            else
                push.sink->notificationsWaiting(push.value);
        }
    }

    // Guards the driver side's state, `pending` and the scenario. The methods named ...Locked and
    // dispatch() expect it to be held, and as the mutex isn't recursive, they must not call the
    // device's public methods.
    mutable std::mutex lock;

    // the HID side; hidLock orders replugs and is never taken under lock. The bus outlives
    // the parts and interfaces on it (declared before them).
    mutable std::mutex hidLock;
    HidBus hidBus;
    const std::shared_ptr<HidEventLog> hidLog = std::make_shared<HidEventLog>();
    std::shared_ptr<VelmorixPcInterface> pcInterface;
    std::shared_ptr<FirmwarePart> pcPart;
    std::shared_ptr<FirmwarePart> otgPart;
    // Interfaces added one by one with plugHidInterface(). Like the microphones' parts they don't
    // belong to the model, so plugging or unplugging the model leaves them alone.
    QList<std::shared_ptr<VendorHidInterface>> aloneInterfaces;
    QList<std::shared_ptr<FirmwarePart>> modelParts; // the microphones', one interface each
    FirmwareScenario scenario; // under lock
    const quint64 serial = g_nextSerial++;

    bool plugged = false;
    quint64 plugGeneration = 0;
    quint32 vendorId = 0;
    quint32 productId = 0;
    quint32 apiVersion = kDefaultApiVersion;
    quint32 dspVersion = kDefaultDspVersion;
    quint32 dspVersion2 = kDefaultDspVersion2;

    quint32 asioInstance = 0;
    quint32 sampleRate = kDefaultSampleRateHz;
    quint32 activeClients = 0;
    quint32 flags = 0;
    quint32 bufferSize = kDefaultBufferSize;

    std::array<quint32, 6> counts{};
    std::map<quint32, quint32> crosspoints; // route word -> gain
    std::map<quint32, quint32> nodeGains;   // nodeKey -> gain
    std::map<quint32, qint16> levels;       // levelKey -> level
    bool metersOn = false;
    QList<QByteArray> vendorRequests;

    std::map<int, Client> clients;
    int nextClient = 1;
    std::map<quint32, Handle> handles;
    quint32 nextHandle = 1;

    std::map<QString, Fault> faults; // by function name
    int callDelayMs = 0;
    std::deque<DriverLogEntry> log;
    quint64 nextSequence = 1;
    QStringList overlapErrors;

    std::vector<Push> pending; // collected under the lock, delivered after it

    // Needs vendorId and productId to be set already, since the counts come from them. Only mixer
    // state is reset: sample rate, buffer size, flags and ASIO instance keep their values over a
    // replug.
    void resetDeviceState()
    {
        counts = nodeCountsFor(vendorId, productId);
        crosspoints.clear();
        nodeGains.clear();
        levels.clear();
        metersOn = false;
        // outputs come up at unity: types 5, 4 and 6 are counts 0, 3 and 5
        const std::pair<quint32, quint32> outputs[] = {{5, counts[0]}, {4, counts[3]}, {6, counts[5]}};
        for (const auto &[type, count] : outputs) {
            for (quint32 id = 0; id < count; ++id)
                nodeGains[nodeKey(type, id)] = kUnityGain;
        }
    }

    void pushPnp(bool arrived)
    {
        for (auto &[id, client] : clients) {
            if (client.pnpRegistered && client.sink)
                pending.push_back({client.sink, true, arrived ? 1u : 2u});
        }
    }

    void queueNotification(quint32 type, const QByteArray &data)
    {
        if (!plugged)
            return;
        for (auto &[handle, state] : handles) {
            // The filter has one bit per type, so type 3 needs bit 0x8. Handles from an earlier
            // plug get nothing, even when they are still registered.
            if (!state.registered || state.plugGeneration != plugGeneration || !(state.filter & (1u << (type & 31))))
                continue;
            state.queue.emplace_back(type, data);
            // A client that doesn't read loses the oldest notifications first.
            while (int(state.queue.size()) > kNotificationQueueLimit)
                state.queue.pop_front();
            const auto client = clients.find(state.client);
            // The push carries just the handle. The client fetches type and data with
            // ReadDeviceNotification.
            if (client != clients.end() && client->second.sink)
                pending.push_back({client->second.sink, false, handle});
        }
    }

    void plugLocked(quint32 vid, quint32 pid)
    {
        // Plugging over a present device counts as a removal and then an arrival, so registered
        // clients get both, in that order.
        if (plugged)
            unplugLocked();
        vendorId = vid;
        productId = pid;
        plugged = true;
        // Makes the handles and enumerations from before this plug stale.
        ++plugGeneration;
        resetDeviceState();
        pushPnp(true);
    }

    void unplugLocked()
    {
        if (!plugged)
            return;
        // Handles stay in the map so that their owners can still close them, and the ids stay so
        // that followPcPart() can bring back the same model.
        plugged = false;
        metersOn = false;
        pushPnp(false);
    }

    void setSampleRateLocked(quint32 hz)
    {
        // Setting the present value is not a change and queues no notification. Buffer size and
        // flags work the same way.
        if (hz == sampleRate)
            return;
        sampleRate = hz;
        queueNotification(TUSBAUDIO_NOTIFY_SAMPLE_RATE, encodeLe(hz));
    }

    void setBufferSizeLocked(quint32 samples)
    {
        if (samples == bufferSize)
            return;
        bufferSize = samples;
        queueNotification(TUSBAUDIO_NOTIFY_BUFFER_SIZE, encodeLe(samples));
    }

    void setFlagsLocked(quint32 newFlags)
    {
        if (newFlags == flags)
            return;
        flags = newFlags;
        queueNotification(TUSBAUDIO_NOTIFY_ASIO_FLAGS, encodeLe(newFlags));
    }

    static QByteArray encodeLe(quint32 word) { return littleEndianWords({word}); }

    // Status of a handle of this client: usable, unknown, or of an unplugged device.
    quint32 checkHandle(int client, quint32 handle) const
    {
        // A handle of another client gets the same answer as one that doesn't exist. The
        // disconnected status is kept for the caller's own handles, which lets CloseDevice and
        // unregistering treat it as success.
        const auto it = handles.find(handle);
        if (handle == 0 || it == handles.end() || it->second.client != client)
            return TSTATUS_INVALID_HANDLE;
        if (!plugged || it->second.plugGeneration != plugGeneration)
            return TSTATUS_DEVICE_DISCONNECTED;
        return TSTATUS_SUCCESS;
    }

    QByteArray asioBlock() const
    {
        // Starts out zeroed, so entries of the size list that aren't filled below read as 0.
        TUsbAudioAsioInstanceInfo info{};
        info.sampleRate = sampleRate;
        info.instanceWord = kDefaultInstanceWord;
        info.activeClients = activeClients;
        info.flags = flags;
        // Latencies follow the buffer size: 256 samples give 288 for input here and 320 for output
        // below.
        info.inputLatency = bufferSize + kInputLatencyExtra;
        info.outputLatency = bufferSize + kOutputLatencyExtra;
        info.preferredBufferSize = bufferSize;
        info.bufferSizeCount = quint32(kBufferSizes.size());
        // The list must not grow longer than the array in the struct, as the loop doesn't check.
        for (qsizetype i = 0; i < kBufferSizes.size(); ++i)
            info.bufferSizes[i] = kBufferSizes[i];
        return QByteArray(reinterpret_cast<const char *>(&info), sizeof info);
    }

    QByteArray deviceProperties() const
    {
        TUsbAudioDeviceProperties properties{};
        properties.usbVendorId = vendorId;
        properties.usbProductId = productId;
        properties.usbRevisionId = 0x0100;
        // The number is the plug count padded to six digits, so the second plug shows SIM000002
        // and every plug looks like a different unit.
        putWide(properties.serialNumberString, 128, QStringLiteral("SIM%1").arg(plugGeneration, 6, 10, QLatin1Char('0')));
        putWide(properties.manufacturerString, 128, QStringLiteral("Kavro"));
        putWide(properties.productString, 128, modelName(vendorId, productId));
        return QByteArray(reinterpret_cast<const char *>(&properties), sizeof properties);
    }

    void removeClientLocked(int client)
    {
        clients.erase(client);
        // A client's handles go with it, with whatever is still queued on them.
        std::erase_if(handles, [client](const auto &entry) { return entry.second.client == client; });
    }

    quint32 dspRequest(bool read, QByteArray &request);
    DriverReply dispatch(int client, const DriverCall &call);
};

quint32 SimulatedDevice::Private::dspRequest(bool read, QByteArray &request)
{
    // The first two words name the property and the opcode. A read writes its answer into the room
    // the request has after them, so the reply is as long as the request. Each case checks
    // direction and length before it touches the offsets behind the opcode.
    const qsizetype length = request.size();
    if (length < 8 || wordAt(request, 0) != TUSBAUDIO_DSP_PROPERTY_MIXER)
        return TSTATUS_INVALID_PARAMETER;
    const quint32 opcode = wordAt(request, 4);
    switch (opcode) {
    case 42:
        if (!read || length != 16)
            return TSTATUS_INVALID_PARAMETER;
        putWord(request, 8, dspVersion);
        putWord(request, 12, dspVersion2);
        return TSTATUS_SUCCESS;
    case 100: case 101: case 102: case 103: case 104: case 105:
        if (!read || length != 12)
            return TSTATUS_INVALID_PARAMETER;
        // Opcodes 100 to 105 index the table directly: 102 reads entry 2, which is 32 on the N6.
        putWord(request, 8, counts[opcode - 100]);
        return TSTATUS_SUCCESS;
    // Pairs of route word and gain follow the opcode, so 16 bytes carry one pair and 24 carry two.
    // At least one pair is required.
    case 200: {
        if (read || length < 16 || (length - 8) % 8 != 0)
            return TSTATUS_INVALID_PARAMETER;
        // check every pair before storing any
        for (qsizetype at = 8; at < length; at += 8) {
            const quint32 route = wordAt(request, at);
            // The type fields of the route word must be 0 to 2. For 0x03010201 both are 1, so it
            // passes. The ids aren't compared with the node counts.
            if ((route & 0xFF) > 2 || ((route >> 16) & 0xFF) > 2)
                return TSTATUS_INVALID_PARAMETER;
        }
        for (qsizetype at = 8; at < length; at += 8)
            crosspoints[wordAt(request, at)] = wordAt(request, at + 4);
        return TSTATUS_SUCCESS;
    }
    case 201: {
        // The layout is type at byte 8, id at byte 9 and the gain in bytes 10 to 13, which makes
        // 14.
        if (length != 14 || quint8(request[8]) > 2)
            return TSTATUS_INVALID_PARAMETER;
        const quint32 key = nodeKey(quint8(request[8]), quint8(request[9]));
        if (read) {
            const auto it = nodeGains.find(key);
            // A node that was never set reads as unity and isn't stored by the read.
            putWord(request, 10, it == nodeGains.end() ? kUnityGain : it->second);
        } else {
            nodeGains[key] = wordAt(request, 10);
        }
        return TSTATUS_SUCCESS;
    }
    case 300:
        if (read || length != 12 || wordAt(request, 8) > 1)
            return TSTATUS_INVALID_PARAMETER;
        metersOn = wordAt(request, 8) == 1;
        return TSTATUS_SUCCESS;
    case 301: {
        // Each record has 8 bytes: a side word, type, id and the 16-bit level, which is filled in
        // at offset 6 of the record.
        if (!read || (length - 8) % 8 != 0)
            return TSTATUS_INVALID_PARAMETER;
        for (qsizetype at = 8; at < length; at += 8) {
            if (wordAt(request, at) > 1 || quint8(request[at + 4]) > 2)
                return TSTATUS_INVALID_PARAMETER;
        }
        // Comes after the shape checks, so a malformed request is an invalid parameter whether the
        // meters are on or off.
        if (!metersOn)
            return TSTATUS_INVALID_REQUEST;
        for (qsizetype at = 8; at < length; at += 8) {
            const auto it = levels.find(levelKey(wordAt(request, at), quint8(request[at + 4]), quint8(request[at + 5])));
            // A node without a set level reads as silent.
            qToLittleEndian(it == levels.end() ? kSilentLevel : it->second, request.data() + at + 6);
        }
        return TSTATUS_SUCCESS;
    }
    default:
        return TSTATUS_INVALID_PARAMETER;
    }
}

DriverReply SimulatedDevice::Private::dispatch(int clientId, const DriverCall &call)
{
    DriverReply reply;
    // An id that isn't attached gets a new entry without a sink here, so the code that collects
    // pushes has to test the sink for null.
    Client &client = clients[clientId];
    const QList<quint32> &a = call.args;
    // A missing argument reads as 0. A call that should carry a handle and doesn't is therefore
    // refused, because 0 is not a valid handle.
    const auto arg = [&a](qsizetype i) { return i < a.size() ? a[i] : 0u; };
    const quint32 handle = arg(0);

    switch (call.function) {
    case DriverFunction::GetApiVersion:
        reply.status = apiVersion;
        break;
    case DriverFunction::RegisterPnpNotification:
        client.pnpRegistered = true;
        break;
    case DriverFunction::UnregisterPnpNotification:
        reply.status = client.pnpRegistered ? TSTATUS_SUCCESS : TSTATUS_NOT_REGISTERED;
        client.pnpRegistered = false;
        break;
    case DriverFunction::EnumerateDevices:
        // Takes a snapshot for this client alone. GetDeviceCount returns it unchanged until the
        // next enumeration, even when the device comes or goes in between.
        client.enumeratedCount = plugged ? 1 : 0;
        client.enumeratedGeneration = plugGeneration;
        break;
    case DriverFunction::GetDeviceCount:
        reply.status = client.enumeratedCount;
        break;
    case DriverFunction::OpenDeviceByIndex:
        // The index is tested first. A client that enumerated while nothing was plugged has a
        // count of 0 and gets "no devices" until it enumerates again, while one that enumerated
        // before a replug gets "disconnected".
        if (arg(0) >= client.enumeratedCount) {
            reply.status = TSTATUS_NO_DEVICES;
        } else if (!plugged || client.enumeratedGeneration != plugGeneration) {
            reply.status = TSTATUS_DEVICE_DISCONNECTED;
        } else {
            const quint32 opened = nextHandle++;
            handles[opened] = Handle{clientId, plugGeneration, false, 0, {}};
            reply.values = {opened};
        }
        break;
    case DriverFunction::CloseDevice:
        reply.status = checkHandle(clientId, handle);
        // A handle whose device is gone can still be closed, otherwise its entry would stay until
        // the client detaches.
        if (reply.status == TSTATUS_DEVICE_DISCONNECTED)
            reply.status = TSTATUS_SUCCESS;
        if (reply.status == TSTATUS_SUCCESS)
            handles.erase(handle);
        break;
    case DriverFunction::GetDeviceProperties:
        if ((reply.status = checkHandle(clientId, handle)) == TSTATUS_SUCCESS)
            reply.data = deviceProperties();
        break;
    case DriverFunction::GetASIORelation:
        if ((reply.status = checkHandle(clientId, handle)) == TSTATUS_SUCCESS)
            reply.values = {asioInstance};
        break;
    case DriverFunction::GetASIOInstanceAllowed:
    case DriverFunction::SetPreferredASIODevice:
        if ((reply.status = checkHandle(clientId, handle)) != TSTATUS_SUCCESS)
            break;
        // Both calls accept the current instance number only. SetPreferredASIODevice stores
        // nothing and just reports whether the number matched.
        if (arg(1) != asioInstance)
            reply.status = TSTATUS_INVALID_PARAMETER;
        else if (call.function == DriverFunction::GetASIOInstanceAllowed)
            reply.values = {1};
        break;
    case DriverFunction::GetASIOInstanceInfo:
        // The first argument is the instance number here and not a handle, so this call works
        // without an open device.
        if (!plugged || arg(0) != asioInstance)
            reply.status = TSTATUS_INVALID_PARAMETER;
        else
            reply.data = asioBlock();
        break;
    case DriverFunction::SetASIOBufferPreferredSize:
        // All arguments are checked before either value changes, so a refused call leaves size and
        // flags alone. When both values differ from the present ones, two notifications are
        // queued, size first.
        if (!plugged || arg(0) != asioInstance || arg(1) != kDefaultInstanceWord || !kBufferSizes.contains(arg(2))) {
            reply.status = TSTATUS_INVALID_PARAMETER;
        } else {
            setBufferSizeLocked(arg(2));
            setFlagsLocked(arg(3));
        }
        break;
    case DriverFunction::RegisterDeviceNotification: {
        reply.status = checkHandle(clientId, handle);
        const bool registering = arg(2) != 0;
        // Unregistering is allowed after the device has gone. Registering isn't.
        if (reply.status == TSTATUS_DEVICE_DISCONNECTED && !registering)
            reply.status = TSTATUS_SUCCESS;
        if (reply.status != TSTATUS_SUCCESS)
            break;
        // checkHandle() has found the entry, so the lookup can't add a new one.
        Handle &state = handles[handle];
        state.registered = registering;
        // Registering again replaces the filter and keeps what is already queued. Unregistering
        // drops both.
        state.filter = registering ? arg(1) : 0;
        if (!registering)
            state.queue.clear();
        break;
    }
    case DriverFunction::ReadDeviceNotification: {
        if ((reply.status = checkHandle(clientId, handle)) != TSTATUS_SUCCESS)
            break;
        Handle &state = handles[handle];
        if (state.queue.empty()) {
            reply.status = TSTATUS_NO_MORE_ITEMS;
            break;
        }
        // Must be a copy and not a reference, because pop_front() destroys the entry.
        const auto [type, data] = state.queue.front();
        state.queue.pop_front();
        // The second argument is the room the caller has. What doesn't fit is lost, as the entry
        // has already left the queue.
        reply.data = data.left(qsizetype(arg(1)));
        reply.values = {type};
        break;
    }
    case DriverFunction::GetSupportedSampleRates:
        // The second argument limits the list: 2 gives 44100 and 48000, and 0 gives an empty list
        // with a success status.
        if ((reply.status = checkHandle(clientId, handle)) == TSTATUS_SUCCESS)
            reply.values = kSampleRates.mid(0, qMin(qsizetype(arg(1)), kSampleRates.size()));
        break;
    case DriverFunction::GetCurrentSampleRate:
        if ((reply.status = checkHandle(clientId, handle)) == TSTATUS_SUCCESS)
            reply.values = {sampleRate};
        break;
    case DriverFunction::SetSampleRate:
        if ((reply.status = checkHandle(clientId, handle)) != TSTATUS_SUCCESS)
            break;
        if (!kSampleRates.contains(arg(1)))
            reply.status = TSTATUS_INVALID_PARAMETER;
        else
            setSampleRateLocked(arg(1));
        break;
    case DriverFunction::GetDspProperty:
    case DriverFunction::SetDspProperty:
        if ((reply.status = checkHandle(clientId, handle)) != TSTATUS_SUCCESS)
            break;
        // The request is worked on in the reply's copy, so the log still shows the data as the
        // caller sent it.
        reply.data = call.data;
        reply.status = dspRequest(call.function == DriverFunction::GetDspProperty, reply.data);
        // Only a successful read returns bytes.
        if (call.function == DriverFunction::SetDspProperty || reply.status != TSTATUS_SUCCESS)
            reply.data.clear();
        break;
    case DriverFunction::ClassVendorRequestOut:
        if ((reply.status = checkHandle(clientId, handle)) != TSTATUS_SUCCESS)
            break;
        // The length argument decides: too little data is refused, and bytes beyond the length are
        // left out of the record.
        if (quint32(call.data.size()) < arg(6)) {
            reply.status = TSTATUS_INVALID_PARAMETER;
        } else {
            vendorRequests.append(call.data.left(qsizetype(arg(6))));
            reply.values = {arg(6)};
        }
        break;
    }
    return reply;
}

SimulatedDevice::SimulatedDevice(bool plugged)
    : d(new Private)
{
    if (plugged) {
        // No other thread can know the device yet, so this runs without the lock.
        d->plugLocked(kVendorId, kProductN6);
        d->pending.clear(); // no client yet
        followWithHid(true);
    }
    // Entered last, so detachSinkEverywhere() finds finished devices only.
    std::lock_guard guard(liveDevicesLock());
    liveDevices().insert(this);
}

SimulatedDevice::~SimulatedDevice()
{
    SimulatedDevice *self = this;
    // Clears the pointer only when it still names this device, so a newer one that was set
    // meanwhile stays. A local copy is needed because a failed exchange writes to it.
    g_inProcessDevice.compare_exchange_strong(self, nullptr);
    {
        // Leaves the list before anything is taken apart, and waits for a detachSinkEverywhere()
        // that is still walking it.
        std::lock_guard guard(liveDevicesLock());
        liveDevices().erase(this);
    }
    {
        // the parts first: their presence handler reaches the driver side
        std::lock_guard hidGuard(d->hidLock);
        d->pcPart.reset();
        d->otgPart.reset();
        d->pcInterface.reset();
        d->modelParts.clear();
        for (const auto &interface : std::as_const(d->aloneInterfaces)) {
            // Others may still hold the interface through a shared pointer, so it is unplugged and
            // not merely dropped from the list.
            interface->unplug();
            d->hidBus.detach(interface);
        }
    }
    delete d;
}

void SimulatedDevice::setInProcessDevice(SimulatedDevice *device)
{
    g_inProcessDevice = device;
}

SimulatedDevice *SimulatedDevice::inProcessDevice()
{
    return g_inProcessDevice;
}

quint64 SimulatedDevice::serial() const
{
    return d->serial;
}

void SimulatedDevice::detachSinkEverywhere(DriverClientSink *sink)
{
    std::lock_guard guard(liveDevicesLock());
    for (SimulatedDevice *device : liveDevices()) {
        std::lock_guard deviceGuard(device->d->lock);
        // The ids are collected first because removal erases from the map this loop walks. One
        // sink may be attached under several ids.
        QList<int> detached;
        for (const auto &[client, state] : device->d->clients) {
            if (state.sink == sink)
                detached << client;
        }
        for (int client : detached)
            device->d->removeClientLocked(client);
    }
}

namespace {

// Runs a change under the device's lock, then hands out what it pushed.
template <typename State, typename Change>
void changeAndPush(State *d, Change change)
{
    // The swap takes the pushes and leaves `pending` empty for the next change. Sinks are called
    // with the lock free, so a sink may call back into the device without a deadlock.
    std::vector<typename State::Push> pushes;
    {
        std::lock_guard guard(d->lock);
        change();
        pushes.swap(d->pending);
    }
    State::deliver(pushes);
}

} // namespace

int SimulatedDevice::attachClient(DriverClientSink *sink)
{
    std::lock_guard guard(d->lock);
    // Ids count up and aren't reused, so a log entry stays tied to one client.
    const int id = d->nextClient++;
    d->clients[id].sink = sink;
    return id;
}

void SimulatedDevice::detachClient(int client)
{
    std::lock_guard guard(d->lock);
    d->removeClientLocked(client);
}

DriverReply SimulatedDevice::driverCall(int client, const DriverCall &call)
{
    DriverReply reply;
    int delayMs = 0;
    changeAndPush(d, [&] {
        const QString name = functionName(call.function);
        // An overlap is only recorded; the call still runs.
        if (!call.overlappedWith.isEmpty())
            d->overlapErrors << QStringLiteral("%1 called while %2 was in flight").arg(name, call.overlappedWith);
        const auto fault = d->faults.find(name);
        // A fault takes the place of the call, so nothing in the device changes and the reply has
        // just the status. With a count of 2 the first two calls fail, the second removes the
        // fault and the third runs normally. A negative count is never counted down.
        if (fault != d->faults.end()) {
            reply.status = fault->second.status;
            if (fault->second.remaining > 0 && --fault->second.remaining == 0)
                d->faults.erase(fault);
        } else {
            reply = d->dispatch(client, call);
        }
        // Logged under the same lock as the call, so the sequence numbers follow the order in
        // which calls took effect. Failed and faulted calls are logged too.
        d->log.push_back({d->nextSequence++, client, name, call.args, call.data, reply.status, reply.values,
                          reply.data, call.overlappedWith});
        while (int(d->log.size()) > kRequestLogLimit)
            d->log.pop_front();
        delayMs = d->callDelayMs;
    });
    // Sleeps with the lock free, so one client's delay doesn't hold up the others. The pushes are
    // out by now, so a notification can arrive before the call that caused it returns.
    if (delayMs > 0)
        QThread::msleep(ulong(delayMs));
    return reply;
}

void SimulatedDevice::plug(quint32 vendorId, quint32 productId)
{
    // Comes first because followWithHid() reads the new ids to choose the interfaces.
    changeAndPush(d, [&] { d->plugLocked(vendorId, productId); });
    followWithHid(true);
}

void SimulatedDevice::unplug()
{
    changeAndPush(d, [&] { d->unplugLocked(); });
    followWithHid(false);
}

void SimulatedDevice::followPcPart(bool present)
{
    // the driver side comes back with the PC part's normal interface, as the same model
    changeAndPush(d, [&] {
        // Acts only when the two sides differ. When plug() or unplug() has already changed the
        // driver side, the part's report of the same change does nothing and no second
        // notification goes out.
        if (present && !d->plugged)
            d->plugLocked(d->vendorId, d->productId);
        else if (!present)
            d->unplugLocked();
    });
}

void SimulatedDevice::followWithHid(bool replace)
{
    std::lock_guard hidGuard(d->hidLock);
    // On an unplug the PC part is detached but kept, and the OTG part is left as it is.
    if (!replace) {
        if (d->pcPart)
            d->pcPart->setAttached(false);
        return;
    }
    // The ids are copied and the lock released at once, because the parts' handlers take the same
    // lock further down.
    quint32 vendor = 0, product = 0;
    {
        std::lock_guard guard(d->lock);
        vendor = d->vendorId;
        product = d->productId;
    }
    // The old parts go before new ones are made, so the interfaces of two models aren't on the bus
    // together.
    d->pcPart.reset();
    d->otgPart.reset();
    d->pcInterface.reset();
    // Other models have no HID parts here, so the accessors return null for them.
    if (vendor != kVendorId || (product != kProductN6 && product != kProductN5))
        return;

    const bool n6 = product == kProductN6;
    const QString name = n6 ? QStringLiteral("Velmorix 2 N6") : QStringLiteral("Velmorix 2 N5");
    const QString instance = QStringLiteral("1a2b3c4d");
    // One register map is handed to every interface of the model, so they share its contents.
    const auto registers = VelmorixPcInterface::defaultRegisters();
    const auto vendorInterface = [&](quint16 pid, const QString &suffix) {
        return std::make_shared<VendorHidInterface>(
            VendorHidInterface::identity(kVendorId, pid, name + suffix, instance), registers);
    };
    d->pcInterface = std::make_shared<VelmorixPcInterface>(n6 ? VelmorixPcInterface::Model::N6
                                                              : VelmorixPcInterface::Model::N5,
                                                           instance, registers);
    const auto pcDfu = vendorInterface(n6 ? kProductN6PcDfu : kProductN5PcDfu, QStringLiteral(" DFU"));
    const auto otg = vendorInterface(n6 ? kProductN6Otg : kProductN5Otg, QStringLiteral(" OTG"));
    // The N5 uses one OTG interface for both roles, so the list below names it twice.
    const auto otgDfu = n6 ? vendorInterface(kProductN6OtgDfu, QStringLiteral(" OTG DFU")) : otg;
    for (const auto &interface : {std::static_pointer_cast<VendorHidInterface>(d->pcInterface), pcDfu, otg, otgDfu})
        interface->setEventLog(d->hidLog);

    Private *p = d;
    // Reads the scenario at the time of the call, so a later setFirmwareScenario() also reaches
    // parts that exist already. It takes `lock`, so it must not be called with that held.
    const auto scenario = [p] {
        std::lock_guard guard(p->lock);
        return p->scenario;
    };
    const quint8 model = n6 ? FirmwareImage::kModelN6 : FirmwareImage::kModelN5;
    d->pcPart = FirmwarePart::create(FirmwareImage::Part::Pc, model, d->pcInterface, pcDfu, d->hidBus, scenario);
    d->otgPart = FirmwarePart::create(FirmwareImage::Part::Otg, model, otg, otgDfu, d->hidBus, scenario);
    // Set before the part is attached, so that the first change is reported as well. The handler
    // can run while hidLock is held, so followPcPart() must not take hidLock.
    d->pcPart->setNormalPresenceHandler([this](bool present) { followPcPart(present); });
    d->pcPart->setAttached(true);
}

HidBus &SimulatedDevice::hidBus()
{
    return d->hidBus;
}

std::shared_ptr<VelmorixPcInterface> SimulatedDevice::pcInterface() const
{
    std::lock_guard hidGuard(d->hidLock);
    // Null also while the part exists but its normal interface is unplugged. hidRegisters() below
    // gives the map even then.
    return d->pcInterface && d->pcInterface->isPlugged() ? d->pcInterface : nullptr;
}

std::shared_ptr<FirmwarePart> SimulatedDevice::pcPart() const
{
    std::lock_guard hidGuard(d->hidLock);
    return d->pcPart;
}

std::shared_ptr<FirmwarePart> SimulatedDevice::otgPart() const
{
    std::lock_guard hidGuard(d->hidLock);
    return d->otgPart;
}

std::shared_ptr<HidRegisterMap> SimulatedDevice::hidRegisters() const
{
    std::lock_guard hidGuard(d->hidLock);
    return d->pcInterface ? d->pcInterface->registers() : nullptr;
}

std::shared_ptr<VendorHidInterface> SimulatedDevice::hidInterface(quint16 vendorId, quint16 productId) const
{
    std::lock_guard hidGuard(d->hidLock);
    QList<std::shared_ptr<VendorHidInterface>> all = d->aloneInterfaces;
    for (const auto &part : {d->pcPart, d->otgPart}) {
        if (part)
            all += part->interfaces();
    }
    for (const auto &part : std::as_const(d->modelParts))
        all += part->interfaces();
    for (const auto &interface : std::as_const(all)) {
        const HidInterfaceInfo info = interface->info();
        // A part can have several interfaces, and one that isn't plugged at the moment is passed
        // over.
        if (interface->isPlugged() && info.vendorId == vendorId && info.productId == productId)
            return interface;
    }
    return {};
}

bool SimulatedDevice::plugHidInterface(quint16 vendorId, quint16 productId)
{
    // Takes hidLock itself, so it has to run before the lock is taken below. False means that a
    // plugged interface already has these ids.
    if (hidInterface(vendorId, productId))
        return false;
    // The two microphone models become firmware parts. The mixer and all other ids become plain
    // interfaces that stand alone.
    if (vendorId == ModelMicInterface::kVendorId
        && (productId == ModelMicInterface::kRv200ProductId || productId == ModelMicInterface::kLq350ProductId)) {
        const auto model = productId == ModelMicInterface::kRv200ProductId ? ModelMicInterface::Model::Rv200
                                                                          : ModelMicInterface::Model::Lq350;
        const auto microphone = std::make_shared<ModelMicInterface>(model);
        microphone->setEventLog(d->hidLog);
        Private *p = d;
        const auto scenario = [p] {
            std::lock_guard guard(p->lock);
            return p->scenario;
        };
        std::shared_ptr<FirmwarePart> part;
        {
            std::lock_guard hidGuard(d->hidLock);
            // The microphone is passed for both interfaces of the part, as it has no separate one
            // for DFU.
            part = FirmwarePart::create(FirmwareImage::Part::Pc, ModelMicInterface::imageModel(model), microphone,
                                        microphone, d->hidBus, scenario, FirmwarePacketProtocol::modelMicrophone());
            d->modelParts.append(part);
        }
        part->setAttached(true);
        return true;
    }
    if (vendorId == Tzs300Interface::kVendorId && productId == Tzs300Interface::kProductId) {
        const auto mixer = std::make_shared<Tzs300Interface>();
        mixer->setEventLog(d->hidLog);
        std::lock_guard hidGuard(d->hidLock);
        d->aloneInterfaces.append(mixer);
        // The interface is on the bus for both changes of presence: attached before it is plugged,
        // detached after it is unplugged.
        d->hidBus.attach(mixer);
        mixer->plugLogged();
        return true;
    }
    // Unknown ids get a generic interface with a new register map. The name pads both ids to four
    // hex digits: 0x1234 and 0xab give "HID device 1234:00ab".
    auto interface = std::make_shared<VendorHidInterface>(
        VendorHidInterface::identity(vendorId, productId, QStringLiteral("HID device %1:%2")
                                                              .arg(vendorId, 4, 16, QLatin1Char('0'))
                                                              .arg(productId, 4, 16, QLatin1Char('0')),
                                     QStringLiteral("5e6f7a8b")),
        std::make_shared<HidRegisterMap>());
    interface->setEventLog(d->hidLog);
    std::lock_guard hidGuard(d->hidLock);
    d->aloneInterfaces.append(interface);
    d->hidBus.attach(interface);
    interface->plugLogged();
    return true;
}

bool SimulatedDevice::unplugHidInterface(quint16 vendorId, quint16 productId)
{
    std::shared_ptr<FirmwarePart> microphone;
    {
        std::lock_guard hidGuard(d->hidLock);
        // Only what plugHidInterface() added is searched, so the ids of the model's own PC and OTG
        // interfaces give false.
        for (qsizetype i = 0; i < d->modelParts.size(); ++i) {
            const HidInterfaceInfo info = d->modelParts[i]->interfaces().constFirst()->info();
            if (info.vendorId == vendorId && info.productId == productId) {
                // Taken out of the list under the lock, so later look-ups no longer find it, and
                // detached after the lock is released.
                microphone = d->modelParts.takeAt(i);
                break;
            }
        }
    }
    if (microphone) {
        // a transfer ends with the cable; the part takes its interface off the bus when it goes
        microphone->setAttached(false);
        return true;
    }
    std::lock_guard hidGuard(d->hidLock);
    for (qsizetype i = 0; i < d->aloneInterfaces.size(); ++i) {
        const auto interface = d->aloneInterfaces[i];
        if (interface->info().vendorId == vendorId && interface->info().productId == productId) {
            interface->unplugLogged();
            d->hidBus.detach(interface);
            d->aloneInterfaces.removeAt(i);
            return true;
        }
    }
    return false;
}

FirmwareScenario SimulatedDevice::firmwareScenario() const
{
    std::lock_guard guard(d->lock);
    return d->scenario;
}

void SimulatedDevice::setFirmwareScenario(const FirmwareScenario &scenario)
{
    std::lock_guard guard(d->lock);
    d->scenario = scenario;
}

std::shared_ptr<HidEventLog> SimulatedDevice::hidLog() const
{
    // The pointer is const and set at construction, so it needs no lock.
    return d->hidLog;
}

void SimulatedDevice::setApiVersion(quint32 version)
{
    std::lock_guard guard(d->lock);
    d->apiVersion = version;
}

void SimulatedDevice::setDspVersion(quint32 version, quint32 secondWord)
{
    std::lock_guard guard(d->lock);
    d->dspVersion = version;
    d->dspVersion2 = secondWord;
}

bool SimulatedDevice::setSampleRate(quint32 hz)
{
    if (!kSampleRates.contains(hz))
        return false;
    // While nothing is plugged the value still changes, but no notification is queued.
    // setBufferSize() behaves the same.
    changeAndPush(d, [&] { d->setSampleRateLocked(hz); });
    return true;
}

bool SimulatedDevice::setBufferSize(quint32 samples)
{
    if (!kBufferSizes.contains(samples))
        return false;
    changeAndPush(d, [&] { d->setBufferSizeLocked(samples); });
    return true;
}

void SimulatedDevice::setSafeMode(bool on)
{
    // Changes one bit and keeps the others. The new flags are worked out inside the change, under
    // the lock, so flags set by a driver call at the same time aren't overwritten with old ones.
    changeAndPush(d, [&] { d->setFlagsLocked(on ? d->flags | TUSBAUDIO_ASIO_FLAG_SAFE_MODE
                                            : d->flags & ~TUSBAUDIO_ASIO_FLAG_SAFE_MODE); });
}

void SimulatedDevice::setAsioClients(quint32 clients)
{
    changeAndPush(d, [&] {
        if (d->activeClients != clients) {
            d->activeClients = clients;
            d->queueNotification(TUSBAUDIO_NOTIFY_ASIO_CLIENTS, Private::encodeLe(clients));
        }
    });
}

void SimulatedDevice::setAsioInstance(quint32 instance)
{
    std::lock_guard guard(d->lock);
    // No notification is queued. Clients that go on using the old number get an invalid parameter.
    d->asioInstance = instance;
}

void SimulatedDevice::setLevel(bool output, quint32 nodeType, quint32 nodeId, qint16 level)
{
    std::lock_guard guard(d->lock);
    // Stored whether or not the meters are on, and without comparing the id with the node counts.
    // The next plug clears it.
    d->levels[levelKey(output ? 1 : 0, nodeType, nodeId)] = level;
}

void SimulatedDevice::sendNotification(quint32 type, const QByteArray &data)
{
    // Data over the size limit is cut here, before it is queued. The type still has to be in a
    // handle's filter to reach it.
    changeAndPush(d, [&] { d->queueNotification(type, data.left(TUSBAUDIO_NOTIFY_DATA_BYTES)); });
}

bool SimulatedDevice::injectFault(const QString &function, quint32 status, int count)
{
    // Going to the number and back gives the table's spelling, which driverCall() uses as its key:
    // "tusbaudio_setsamplerate" becomes "TUSBAUDIO_SetSampleRate". A count of 0 is refused because
    // driverCall() would never count it down.
    const QString name = functionName(functionByName(function));
    if (name.isEmpty() || count == 0)
        return false;
    std::lock_guard guard(d->lock);
    // Replaces a fault already set for the function, along with what was left of its count.
    d->faults[name] = Private::Fault{status, count};
    return true;
}

void SimulatedDevice::clearFaults()
{
    std::lock_guard guard(d->lock);
    d->faults.clear();
}

void SimulatedDevice::setCallDelay(int ms)
{
    std::lock_guard guard(d->lock);
    d->callDelayMs = qMax(ms, 0);
}

bool SimulatedDevice::isPlugged() const
{
    std::lock_guard guard(d->lock);
    return d->plugged;
}

quint32 SimulatedDevice::vendorId() const
{
    std::lock_guard guard(d->lock);
    return d->vendorId;
}

quint32 SimulatedDevice::productId() const
{
    std::lock_guard guard(d->lock);
    return d->productId;
}

quint32 SimulatedDevice::sampleRate() const
{
    std::lock_guard guard(d->lock);
    return d->sampleRate;
}

quint32 SimulatedDevice::preferredBufferSize() const
{
    std::lock_guard guard(d->lock);
    return d->bufferSize;
}

quint32 SimulatedDevice::asioFlags() const
{
    std::lock_guard guard(d->lock);
    return d->flags;
}

bool SimulatedDevice::metersOn() const
{
    std::lock_guard guard(d->lock);
    return d->metersOn;
}

QList<quint32> SimulatedDevice::nodeCounts() const
{
    std::lock_guard guard(d->lock);
    return QList<quint32>(d->counts.begin(), d->counts.end());
}

std::optional<quint32> SimulatedDevice::crosspointGain(quint32 inType, quint32 inId, quint32 outType, quint32 outId) const
{
    std::lock_guard guard(d->lock);
    const auto it = d->crosspoints.find(routeWord(inType, inId, outType, outId));
    // Empty means that the crosspoint hasn't been set since the last plug, which is different from
    // a gain of 0.
    return it == d->crosspoints.end() ? std::nullopt : std::optional<quint32>(it->second);
}

std::optional<quint32> SimulatedDevice::nodeGain(quint32 outType, quint32 outId) const
{
    std::lock_guard guard(d->lock);
    const auto it = d->nodeGains.find(nodeKey(outType, outId));
    return it == d->nodeGains.end() ? std::nullopt : std::optional<quint32>(it->second);
}

QList<QByteArray> SimulatedDevice::vendorRequests() const
{
    std::lock_guard guard(d->lock);
    return d->vendorRequests;
}

int SimulatedDevice::openHandleCount() const
{
    std::lock_guard guard(d->lock);
    // Includes handles from an earlier plug that their clients haven't closed.
    return int(d->handles.size());
}

QList<DriverLogEntry> SimulatedDevice::requestLog() const
{
    std::lock_guard guard(d->lock);
    return QList<DriverLogEntry>(d->log.begin(), d->log.end());
}

void SimulatedDevice::clearRequestLog()
{
    std::lock_guard guard(d->lock);
    // The sequence numbers go on from where they were, and the overlap errors are kept.
    d->log.clear();
}

QStringList SimulatedDevice::overlapErrors() const
{
    std::lock_guard guard(d->lock);
    return d->overlapErrors;
}

QJsonObject SimulatedDevice::state() const
{
    QJsonObject parts;
    // The parts come before the lock is taken, because pcPart() and otgPart() take hidLock, which
    // must not be taken under `lock`. Their state can therefore be slightly older than the rest.
    if (const auto pc = pcPart())
        parts["pc"] = pc->state();
    if (const auto otg = otgPart())
        parts["otg"] = otg->state();
    std::lock_guard guard(d->lock);
    const auto hex = [](quint32 v) { return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0')); };
    QJsonObject state;
    state["plugged"] = d->plugged;
    state["vendorId"] = hex(d->vendorId);
    state["productId"] = hex(d->productId);
    state["model"] = modelName(d->vendorId, d->productId);
    state["apiVersion"] = hex(d->apiVersion);
    // The casts are needed because a JSON value has no constructor for unsigned integers, and a
    // quint32 would be ambiguous.
    state["dspVersion"] = QJsonArray{qint64(d->dspVersion), qint64(d->dspVersion2)};
    state["asioInstance"] = qint64(d->asioInstance);
    state["sampleRate"] = qint64(d->sampleRate);
    state["bufferSize"] = qint64(d->bufferSize);
    state["asioFlags"] = hex(d->flags);
    state["safeMode"] = (d->flags & TUSBAUDIO_ASIO_FLAG_SAFE_MODE) != 0;
    state["activeClients"] = qint64(d->activeClients);
    state["metersOn"] = d->metersOn;
    QJsonArray counts;
    for (quint32 c : d->counts)
        counts.append(qint64(c));
    state["nodeCounts"] = counts;
    QJsonObject crosspoints;
    for (const auto &[route, gain] : d->crosspoints)
        crosspoints[hex(route)] = hex(gain);
    state["crosspoints"] = crosspoints;
    QJsonObject nodeGains;
    // Adding 4 undoes the AND in nodeKey() for output types: key 0x203 is shown as "6:3".
    for (const auto &[key, gain] : d->nodeGains)
        nodeGains[QStringLiteral("%1:%2").arg((key >> 8) + 4).arg(key & 0xFF)] = hex(gain);
    state["nodeGains"] = nodeGains;
    state["openHandles"] = qint64(d->handles.size());
    state["requests"] = qint64(d->log.size());
    state["overlapErrors"] = QJsonArray::fromStringList(d->overlapErrors);
    QJsonObject faults;
    for (const auto &[name, fault] : d->faults)
        faults[name] = QJsonArray{hex(fault.status), fault.remaining};
    state["faults"] = faults;
    state["firmwareParts"] = parts;
    return state;
}
