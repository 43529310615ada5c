#pragma once

#include "deviceprotocol.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class HidBus;
class VelmorixPcInterface;

// Receives what the device pushes to one driver client. Called on the thread that changed the
// device (never with the device's lock held); implementations only post or set events.
class DriverClientSink
{
public:
    virtual ~DriverClientSink() = default;
    virtual void pnpChanged(bool arrived) = 0;
    virtual void notificationsWaiting(quint32 handle) = 0;
};

// One line of the request log: a driver call with its raw bytes and its result. The log keeps
// the latest calls only; the sequence numbers every call.
struct DriverLogEntry
{
    quint64 sequence = 0;
    int client = 0;
    QString function;
    QList<quint32> args;
    QByteArray data;
    quint32 status = 0;
    QList<quint32> replyValues;
    QByteArray replyData;
    QString overlappedWith; // non-empty: another call of the same client was still in flight
};

// The simulated interface, driver side: USB ids, the driver's API version, ASIO instance
// information, sample rates, the DSP mixer (property 77), device notifications and plugging.
// Every member is safe from any thread. One device serves any number of driver clients (the
// driver API library in each process that uses it).
class SimulatedDevice
{
public:
    static constexpr quint32 kVendorId = 0x3A9E;
    static constexpr quint32 kProductN6 = 0x000E;
    static constexpr quint32 kProductN5 = 0x0001;
    static constexpr quint32 kProductZq44Live = 0x0005;
    static constexpr quint32 kProductZq44LiveAlt = 0x0009;
    static constexpr quint32 kProductZq44Lite = 0x0002;
    static constexpr quint32 kProductZq44LiteAlt = 0x0004;
    static constexpr quint32 kDefaultApiVersion = 0x00050009; // 5.9
    static constexpr quint32 kDefaultDspVersion = 2;
    static constexpr quint32 kDefaultDspVersion2 = 0x00010000;
    static constexpr quint32 kDefaultSampleRateHz = 48000;
    static constexpr quint32 kDefaultBufferSize = 256; // samples
    static constexpr qint16 kSilentLevel = -32768;     // meter level of a node no one set
    static constexpr int kNotificationQueueLimit = 64;  // per handle; the oldest is dropped
    static constexpr int kRequestLogLimit = 4096;       // calls kept in the log; the oldest is dropped

    // Starts with an N6 plugged in unless told otherwise.
    explicit SimulatedDevice(bool plugged = true);
    ~SimulatedDevice();

    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    // The in-process device: the driver API library of this process talks to this device
    // instead of the daemon while one is set. The device clears it when destroyed.
    static void setInProcessDevice(SimulatedDevice *device);
    static SimulatedDevice *inProcessDevice();

    // Unique within the process, never reused (unlike the device's address).
    quint64 serial() const;

    // --- the driver side, as the driver API library reaches it
    int attachClient(DriverClientSink *sink);
    void detachClient(int client); // closes its handles
    // Detaches every client with this sink from every device alive in the process (a driver
    // library that is unloaded, or that moves to another device).
    static void detachSinkEverywhere(DriverClientSink *sink);
    DeviceProtocol::DriverReply driverCall(int client, const DeviceProtocol::DriverCall &call);

    // --- the HID side: the device's own bus, on which a plugged N6 or N5 has its PC interface
    // (other models have none); it comes and goes with plug and unplug, after the driver side.
    HidBus &hidBus();
    std::shared_ptr<VelmorixPcInterface> pcInterface() const; // null when none is present

    // --- what the control command changes
    // Plugging while plugged replaces the device (removal, then arrival). Any ids are accepted;
    // the node counts follow the product id for the vendor's models.
    void plug(quint32 vendorId = kVendorId, quint32 productId = kProductN6);
    void unplug();
    void setApiVersion(quint32 version);
    void setDspVersion(quint32 version, quint32 secondWord);
    // The device's own changes (another program, the front panel): each sends its notification.
    bool setSampleRate(quint32 hz);
    bool setBufferSize(quint32 samples);
    void setSafeMode(bool on);
    void setAsioClients(quint32 clients);
    void setAsioInstance(quint32 instance);
    void setLevel(bool output, quint32 nodeType, quint32 nodeId, qint16 level);
    void sendNotification(quint32 type, const QByteArray &data = {});
    // The named function fails with status for its next count calls (count < 0: until cleared).
    bool injectFault(const QString &function, quint32 status, int count = 1);
    void clearFaults();
    // Every driver call takes at least this long (widens the window in which overlaps show).
    void setCallDelay(int ms);

    // --- what tests read back
    bool isPlugged() const;
    quint32 vendorId() const;
    quint32 productId() const;
    quint32 sampleRate() const;
    quint32 preferredBufferSize() const;
    quint32 asioFlags() const;
    bool metersOn() const;
    // Node counts in opcode order 100..105 (type 5, 1, 0, 4, 2, 6).
    QList<quint32> nodeCounts() const;
    std::optional<quint32> crosspointGain(quint32 inType, quint32 inId, quint32 outType, quint32 outId) const;
    std::optional<quint32> nodeGain(quint32 outType, quint32 outId) const;
    QList<QByteArray> vendorRequests() const; // data stages of the class/vendor requests
    int openHandleCount() const;
    QList<DriverLogEntry> requestLog() const;
    void clearRequestLog();
    // Calls that started while another call of the same client was in flight.
    QStringList overlapErrors() const;
    QJsonObject state() const;

private:
    void followWithHid();

    struct Private;
    Private *const d;
};
