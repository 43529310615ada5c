#pragma once

#include "vendorhidinterface.h"

#include <atomic>

// The PC-side HID interface of a Velmorix 2: parameter frames (marker 0xC4, 16-bit ids and
// values, little-endian, closed by the negated byte sum) answered from a register map, which
// the device's other interfaces may share. Also answers the flashing tool (VendorHidInterface).
class VelmorixPcInterface : public VendorHidInterface
{
public:
    enum class Model { N6, N5 };

    static constexpr quint16 kVendorId = 0x3A9E;
    static constexpr quint16 kN6ProductId = 0x000E;
    static constexpr quint16 kN5ProductId = 0x0001;
    static constexpr int kInterfaceNumber = 0;

    enum Register : quint16 {
        PcVersionMajor = 0x000B, PcVersionMinor = 0x000C, PcVersionPatch = 0x000D,
        OtgVersionMajor = 0x0010, OtgVersionMinor = 0x0011, OtgVersionPatch = 0x0012,
        DfuMode = 0x1008,
        MicMuteFirst = 0x2024, MicMuteOther = 0x2025,
        MicMonitorClosed = 0x2030, KnobStep = 0x2031, KnobOutputs = 0x2047,
        MicToOtgRecordVolume = 0x20D7, OtgMonitorVolume = 0x20D8,
    };

    // instanceId tells apart interfaces of one model in their paths
    explicit VelmorixPcInterface(Model model, const QString &instanceId = QStringLiteral("1a2b3c4d"),
                                 std::shared_ptr<HidRegisterMap> registers = defaultRegisters());

    // the registers of a fresh device: versions 1.1.4 (PC) and 1.1.2 (OTG), DFU flag 0, ...
    static std::shared_ptr<HidRegisterMap> defaultRegisters();

    quint16 registerValue(quint16 id) const;
    void setRegisterValue(quint16 id, quint16 value); // also for the read-only ones
    void setPcVersion(quint16 major, quint16 minor, quint16 patch);
    void setOtgVersion(quint16 major, quint16 minor, quint16 patch);

    // faults of the answers: a random read whose length claims more pairs than a report holds,
    // a continuous read that answers fewer values than asked
    void setOverclaimingRandomReads(bool on);
    void setShortContinuousReads(bool on);

protected:
    void handleOtherReport(const QByteArray &report) override;

private:
    QByteArray reply(quint8 command, const QByteArray &payload, int claimedPayload = -1) const;

    std::atomic<bool> m_overclaim{false};
    std::atomic<bool> m_shortReads{false};
};
