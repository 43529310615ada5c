#pragma once

#include "delayedcalls.h"
#include "vendorhidinterface.h"

#include <QString>

// A microphone of the maker's model range (RV200, LQ350) as the flashing tool's model windows
// talk to it: the tool's parameter frames (VendorHidInterface) over its registers, with the
// model code in 0x0000..0x0002 (two characters each, in bytes 8 and 9 of a read's answer), and
// reports of its own: the input level at a rate, a parameter changed on the device, the LQ350's
// light. Faults of the read answers a test chooses. Thread-safe; delays and the level rate run on
// the thread that made the interface.
class ModelMicInterface : public VendorHidInterface, public std::enable_shared_from_this<ModelMicInterface>
{
public:
    enum class Model { Rv200, Lq350 };
    enum class ReadFault {
        None,
        Late,        // every answer comes late (kLateReplyMs unless given)
        Twice,       // reads of the chosen id are answered twice
        Uncollected, // reads of the chosen id are answered as a write's echo with a zero checksum
    };

    static constexpr quint16 kVendorId = 0x3A9E;
    static constexpr quint16 kRv200ProductId = 0x0100;
    static constexpr quint16 kLq350ProductId = 0x0101;
    // the model byte of their firmware images
    static constexpr quint8 kRv200ImageModel = 0x14;
    static constexpr quint8 kLq350ImageModel = 0x13;
    static constexpr int kLateReplyMs = 700; // beyond the tool's 600 ms wait for an answer

    enum Register : quint16 {
        ModelCode = 0x0000,     // 0x0000..0x0002
        ModelName = 0x0003,     // 0x0003..0x0005, six Latin-1 characters
        FirmwareVersion = 0x000B, // 0x000B..0x000E
        DspVersion = 0x0010,    // 0x0010..0x0012
        UpgradeFlag = 0x1008,
        SystemSwitch = 0x100B,
        FirstParameter = 0x2022,
        MicSwitch = 0x2030,
        InputLevel = 0x2034,
        Light = 0x2036,
        LastParameter = 0x2038,
    };

    explicit ModelMicInterface(Model model, const QString &instanceId = QStringLiteral("9c8d7e6f"));
    ~ModelMicInterface() override;

    static quint16 productId(Model model);
    static QString modelCode(Model model);    // "Q9RT01", "Q9RT02"
    static quint8 imageModel(Model model);
    static std::shared_ptr<HidRegisterMap> defaultRegisters(Model model);

    Model model() const { return m_model; }

    // six Latin-1 characters into 0x0000..0x0002 (another model's code, say)
    void setModelCode(const QString &code);
    // id: the read of Twice and Uncollected; lateMs: the delay of Late
    void setReadFault(ReadFault fault, quint16 id = 0, int lateMs = kLateReplyMs);

    // the device's own reports (a write's layout: operation 3, id, value)
    void reportChange(quint16 id, quint16 value); // stores the value, then reports it
    void setLevelReportInterval(int ms);          // the input level every ms; 0: off
    void reportLight(quint8 colour);              // 0x2036 with the colour in byte 12

    // two Latin-1 characters as a register value (the first in the low byte)
    static quint16 characters(const QString &two);

protected:
    void sendParamAnswer(const QByteArray &request, const QByteArray &answer) override;

private:
    QByteArray report(quint16 id, quint16 value) const;

    const Model m_model;
    DelayedCalls m_calls;
    mutable std::mutex m_faultMutex;
    ReadFault m_fault = ReadFault::None;
    quint16 m_faultId = 0;
    int m_lateMs = kLateReplyMs;
};
