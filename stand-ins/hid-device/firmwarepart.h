#pragma once

#include "firmwareimage.h"
#include "vendorhidinterface.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HidBus;
class QObject;
class QThread;
class QTimer;

// How the device's firmware parts behave during a transfer; the scenario's knobs.
struct FirmwareScenario
{
    static constexpr int kDefaultAnswerDelayMs = 5;
    static constexpr int kDefaultReenumerationGapMs = 300; // removal to arrival
    static constexpr int kRemovalAfterAnswerMs = 20;      // the host reads the answer first
    static constexpr int kIncompleteImageTimeoutMs = 5000; // beyond the tool's 3000 ms pause

    int answerDelayMs = kDefaultAnswerDelayMs; // packet 0, the groups and the final status
    bool answerHeader = true;                  // answer packet 0
    int silentGroup = 0;                       // this group is not answered (1: packets 3..7)
    quint8 failStatus = 0;                     // 2 or 4: the transfer fails with it
    bool failErrorFlag = false;                // the transfer fails with the error flag
    int failAfterPacket = -1;                  // the failure comes after this packet, -1 at the end
    bool finalStatus = true;                   // send the final status at all
    int finalStatusDelayMs = -1;               // before the final status; -1: the answer delay
    bool reenumerate = true;                   // mode changes re-enumerate
    int reenumerationGapMs = kDefaultReenumerationGapMs;
    bool stayInDfu = false;                    // after a success
    int dropPacket = -1;                       // this packet never reaches the device
    int incompleteImageTimeoutMs = kIncompleteImageTimeoutMs;
};

// How a part's packets look and what the part does around a transfer: the Velmorix 2's parts
// (the defaults) and the model microphones, whose 65-byte reports carry 63 payload bytes, which
// answer packet 0 and every fifth packet from packet 3 on, stay where they are at packet 0 (the
// upgrade flag set instead), and after a success clear the flag and re-enumerate once.
struct FirmwarePacketProtocol
{
    int packetBytes = 64;
    int firstAnsweredPacket = 7;
    bool reenumerateOnHeader = true;
    bool upgradeFlagInTransfer = false;
    bool reenumerateAfterSuccess = false;

    static FirmwarePacketProtocol modelMicrophone()
    {
        return {63, 3, false, true, true};
    }
};

// One firmware part of the interface (PC or OTG): its cable, its mode (normal or DFU), its HID
// interface for each mode (one for both when the ids are equal), and the receiver of firmware
// packets. Packet 0 carries the image header; the part answers it, leaves normal mode, answers
// after packets 7, 12, 17, ..., learns from the header where the image ends, checks it and sends
// the final status. Answers are 64-byte reports with report id 0x4B:
//   answer to a packet   4b c4 0b 00 00 0a ff ff <packet, 16-bit LE> <checksum of 1..9>
//   final status         4b c4 0b 00 0b 0b ff <status> <error flag> 00 <checksum of 1..9>
// so that a reader tells them from each other and from parameter replies (byte 4 is 0x0B only
// in a status; byte 5 is never 4). Delays run on the thread that made the part (its event
// loop); everything else is safe from any thread.
class FirmwarePart : public FirmwareReceiver, public std::enable_shared_from_this<FirmwarePart>
{
public:
    enum class Mode { Normal, Dfu };

    static constexpr quint8 kStatusSuccess = 5;
    static constexpr quint8 kStatusCorrupt = 2;
    static constexpr quint8 kStatusWrongTarget = 4;
    static constexpr quint8 kStatusMarker = 0x0B; // byte 4 of a status report
    static constexpr quint8 kAnswerOperation = 0x0A;
    static constexpr int kGroupSize = 5;

    // Attaches the interfaces to the bus (unplugged); the part starts detached, in normal mode.
    static std::shared_ptr<FirmwarePart> create(FirmwareImage::Part part, quint8 model,
                                                std::shared_ptr<VendorHidInterface> normal,
                                                std::shared_ptr<VendorHidInterface> dfu, HidBus &bus,
                                                std::function<FirmwareScenario()> scenario,
                                                FirmwarePacketProtocol protocol = {});
    ~FirmwarePart() override;

    FirmwarePart(const FirmwarePart &) = delete;
    FirmwarePart &operator=(const FirmwarePart &) = delete;

    // called, without locks held, when the normal-mode interface comes (true) or goes (false)
    void setNormalPresenceHandler(std::function<void(bool present)> handler);

    FirmwareImage::Part part() const { return m_part; }
    void setAttached(bool attached);
    bool isAttached() const;
    // a change of mode re-enumerates (when the scenario lets it): removal, and arrival after gapMs
    void setMode(Mode mode, int gapMs = 0);
    Mode mode() const;
    std::shared_ptr<VendorHidInterface> presentInterface() const; // null when none is present
    QList<std::shared_ptr<VendorHidInterface>> interfaces() const; // one or two
    QByteArray lastStatus() const; // the last status report sent, empty when none
    QJsonObject state() const;

    bool transferRunning() const override;
    void takePacket(VendorHidInterface &from, const QByteArray &report) override;
    void takeReset(VendorHidInterface &from) override;

private:
    using Effects = std::vector<std::function<void()>>;

    FirmwarePart(FirmwareImage::Part part, quint8 model, std::shared_ptr<VendorHidInterface> normal,
                 std::shared_ptr<VendorHidInterface> dfu, HidBus &bus, std::function<FirmwareScenario()> scenario,
                 FirmwarePacketProtocol protocol);

    std::shared_ptr<VendorHidInterface> interfaceFor(Mode mode) const;
    std::shared_ptr<VendorHidInterface> shared(VendorHidInterface &from) const;
    // runs fn after ms on the part's thread, or with the effects when ms is 0
    void later(Effects &effects, int ms, std::function<void()> fn);
    // fn runs only while the part lives and, for the transfer, no reset or cable change came in
    // between; for presence, no cable or mode change
    enum class Guard { Transfer, Presence };
    std::function<void()> guarded(Guard guard, std::function<void(FirmwarePart &)> fn);
    void reenumerateLocked(Effects &effects, Mode mode, int gapMs);
    void finishLocked(Effects &effects, const FirmwareScenario &scenario, quint8 status, bool errorFlag,
                      const std::shared_ptr<VendorHidInterface> &to);
    void restartTimeout(int ms);
    QObject *context();
    static void run(const Effects &effects);

    const FirmwareImage::Part m_part;
    const quint8 m_model;
    const std::shared_ptr<VendorHidInterface> m_normal;
    const std::shared_ptr<VendorHidInterface> m_dfu;
    HidBus &m_bus;
    const std::function<FirmwareScenario()> m_scenario;
    const FirmwarePacketProtocol m_protocol;
    QThread *const m_owner;
    std::mutex m_contextMutex;
    QObject *m_context = nullptr;
    QTimer *m_timeout = nullptr;

    mutable std::mutex m_mutex;
    std::function<void(bool)> m_presenceHandler;
    bool m_attached = false;
    Mode m_mode = Mode::Normal;
    quint64 m_transferEpoch = 0;
    quint64 m_presenceEpoch = 0;

    bool m_running = false;
    int m_nextPacket = 0;
    int m_declaredLength = -1;
    QByteArray m_image;
    int m_recordLeft = 0;
    bool m_dropped = false;
    std::weak_ptr<VendorHidInterface> m_lastFrom; // where the last packet came in
    QByteArray m_lastStatus;
};
