#pragma once

#include "deviceprotocol.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class FirmwarePart;
class HidBus;
class HidEventLog;
class HidRegisterMap;
class VendorHidInterface;
class VelmorixPcInterface;
struct FirmwareScenario;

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
    static constexpr quint16 kProductN6PcDfu = 0x00FF;
    static constexpr quint16 kProductN6Otg = 0x001F;
    static constexpr quint16 kProductN6OtgDfu = 0x0065;
    static constexpr quint16 kProductN5PcDfu = 0x0010;
    static constexpr quint16 kProductN5Otg = 0x0012; // in both modes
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

    // --- the HID side: the device's own bus. An N6 or N5 has two firmware parts, PC and OTG,
    // each with a cable and a mode (normal or DFU) and an interface per mode. plug and unplug
    // are the PC part's cable; the driver side is present while the PC part is attached in
    // normal mode, so a change into DFU mode takes it away. Other models have no HID side.
    HidBus &hidBus();
    std::shared_ptr<VelmorixPcInterface> pcInterface() const; // null when none is present
    std::shared_ptr<FirmwarePart> pcPart() const;  // null for other models
    std::shared_ptr<FirmwarePart> otgPart() const; // null for other models
    std::shared_ptr<HidRegisterMap> hidRegisters() const; // the parts' registers; null without
    // the present interface with these ids, the parts' and the ones plugged alone; null when none
    std::shared_ptr<VendorHidInterface> hidInterface(quint16 vendorId, quint16 productId) const;
    // an interface alone (no driver side, no firmware part), answering the tool's parameter frames
    // The model devices have their own interfaces (RV200 3a9e:0100 and LQ350 3a9e:0101 with their
    // firmware transfer, TZS300 31b2:0011); any other ids get a plain vendor interface.
    bool plugHidInterface(quint16 vendorId, quint16 productId);
    bool unplugHidInterface(quint16 vendorId, quint16 productId);
    FirmwareScenario firmwareScenario() const;
    void setFirmwareScenario(const FirmwareScenario &scenario);
    std::shared_ptr<HidEventLog> hidLog() const; // every interface's, across plugs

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
    void followWithHid(bool replace);
    void followPcPart(bool present);

    struct Private;
    Private *const d;
};
