#pragma once

#include "hidinterfacemodel.h"

#include <memory>

class HidEventLog;
class HidRegisterMap;
class VendorHidInterface;

// Takes the firmware packets and the reset frame that reach an interface of a firmware part.
class FirmwareReceiver
{
public:
    virtual ~FirmwareReceiver() = default;
    virtual bool transferRunning() const = 0;
    virtual void takePacket(VendorHidInterface &from, const QByteArray &report) = 0;
    virtual void takeReset(VendorHidInterface &from) = 0;
};

// A HID interface of the maker's devices as the flashing tool talks to it: output reports with
// the report id 0x4B are parameter frames (a write echoed, a read answered with the value, both
// closed by the negated sum of bytes 1 to 9) or, for a firmware part, firmware packets; the
// reset frame (report id 0, checksum of bytes 2 to 9) goes to the part and is not answered.
// Answers keep the report id 0x4B in byte 0. Thread-safe.
class VendorHidInterface : public HidInterfaceModel
{
public:
    enum class ParamFault { None, OtherId, BadChecksum };

    static constexpr quint8 kToolReportId = 0x4B;
    static constexpr quint8 kMarker = 0xC4;
    static constexpr int kReportLength = 65; // report number + 64 bytes, both directions
    // a parameter frame's command byte
    static constexpr quint8 kWriteOne = 0x03;
    static constexpr quint8 kReadOne = 0x04;

    VendorHidInterface(HidInterfaceInfo identity, std::shared_ptr<HidRegisterMap> registers);
    ~VendorHidInterface() override;

    // The identity of an interface of the maker's kind, with a path in the Windows form.
    static HidInterfaceInfo identity(quint16 vendorId, quint16 productId, const QString &product,
                                     const QString &instanceId);
    static QString interfacePath(quint16 vendorId, quint16 productId, int interfaceNumber,
                                 const QString &instanceId);

    std::shared_ptr<HidRegisterMap> registers() const;
    void setFirmwareReceiver(std::weak_ptr<FirmwareReceiver> receiver);
    void setEventLog(std::shared_ptr<HidEventLog> log);

    // parameter frames: answered or not, and a fault in the answer
    void setParamFramesAnswered(bool on);
    void setParamFault(ParamFault fault);

    // sends an input report (report id first) and logs it
    void sendReport(const QByteArray &report);

    // the parts of a 64-byte answer with report id 0x4B: bytes 1 to 9 given, checksum added
    static QByteArray toolAnswer(const QByteArray &bytes1to9);
    static bool isResetFrame(const QByteArray &report);
    static bool isParamFrame(const QByteArray &report); // a well-formed write or read

    void plugLogged();
    void unplugLogged();
    void log(const QString &kind, const QByteArray &bytes = {});

protected:
    void handleOutputReport(const QByteArray &report) final;
    // a report that is neither the tool's nor the reset frame
    virtual void handleOtherReport(const QByteArray &report);
    // a report of the tool that is no parameter frame, while no firmware part takes it
    virtual void handleOtherToolReport(const QByteArray &report);
    // the answer to a parameter frame (request as taken), after faults: sends it
    virtual void sendParamAnswer(const QByteArray &request, const QByteArray &answer);

private:
    void answerParamFrame(const QByteArray &report);

    mutable std::mutex m_vendorMutex;
    std::shared_ptr<HidRegisterMap> m_registers;
    std::weak_ptr<FirmwareReceiver> m_receiver;
    std::shared_ptr<HidEventLog> m_log;
    bool m_answerParams = true;
    ParamFault m_paramFault = ParamFault::None;
};
