/*
 * Sorts the output reports that reach a HID interface and answers the parameter frames among them
 * from a register map. handleOutputReport logs each report, then passes it to the reset path, the
 * firmware receiver, a virtual hook or answerParamFrame. An answer gets its id and checksum in
 * toolAnswer and leaves through sendParamAnswer and sendReport, which logs it too. m_vendorMutex
 * guards the receiver, the log and the two answer settings; it is held just long enough to copy or
 * set them, so calls to other objects run without it.
 */
#include "vendorhidinterface.h"

#include "framechecksum.h"
#include "hidbytes.h"
#include "hideventlog.h"
#include "hidregistermap.h"

using HidBytes::putWord;
using HidBytes::word;

namespace {

// Both lengths fit a count from the marker in byte 1 to the end of the checksum: a write's
// checksum ends at byte 11, a read's at byte 9.
constexpr quint8 kWriteLength = 0x0B;
constexpr quint8 kReadLength = 0x09;
constexpr quint16 kDfuFlag = 0x1008;

// negated 16-bit sum of bytes first..last
quint16 negatedSum(const QByteArray &bytes, int first, int last)
{
    // frameChecksum leaves out the first byte it is given
    return frameChecksum(reinterpret_cast<const unsigned char *>(bytes.constData()) + first - 1,
                         unsigned(last - first + 2));
}

} // namespace

VendorHidInterface::VendorHidInterface(HidInterfaceInfo identity, std::shared_ptr<HidRegisterMap> registers)
    : HidInterfaceModel(std::move(identity))
    , m_registers(std::move(registers))
{
}

VendorHidInterface::~VendorHidInterface() = default;

QString VendorHidInterface::interfacePath(quint16 vendorId, quint16 productId, int interfaceNumber,
                                          const QString &instanceId)
{
    // Vendor 0x1A becomes "001a" and interface 0 becomes "00": the ids are hex, the interface
    // number decimal. The instance id goes in last, so a percent sign in it is not taken for a
    // place marker.
    return QStringLiteral("\\\\?\\hid#vid_%1&pid_%2&mi_%3#7&%4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .arg(interfaceNumber, 2, 10, QLatin1Char('0'))
        .arg(instanceId.toLower());
}

HidInterfaceInfo VendorHidInterface::identity(quint16 vendorId, quint16 productId, const QString &product,
                                              const QString &instanceId)
{
    HidInterfaceInfo info;
    info.vendorId = vendorId;
    info.productId = productId;
    info.interfaceNumber = 0;
    info.path = interfacePath(vendorId, productId, info.interfaceNumber, instanceId);
    info.releaseNumber = 0x0100;
    info.usagePage = 0xFF00;
    info.usage = 0x0001;
    // The serial number keeps the case of the instance id, while the path holds it in lower case.
    info.serialNumber = instanceId;
    info.manufacturer = QStringLiteral("Kavro");
    info.product = product;
    info.inputReportLength = kReportLength;
    info.outputReportLength = kReportLength;
    return info;
}

std::shared_ptr<HidRegisterMap> VendorHidInterface::registers() const
{
    return m_registers;
}

void VendorHidInterface::setFirmwareReceiver(std::weak_ptr<FirmwareReceiver> receiver)
{
    std::lock_guard lock(m_vendorMutex);
    m_receiver = std::move(receiver);
}

void VendorHidInterface::setEventLog(std::shared_ptr<HidEventLog> log)
{
    std::lock_guard lock(m_vendorMutex);
    m_log = std::move(log);
}

void VendorHidInterface::setParamFramesAnswered(bool on)
{
    std::lock_guard lock(m_vendorMutex);
    m_answerParams = on;
}

void VendorHidInterface::setParamFault(ParamFault fault)
{
    std::lock_guard lock(m_vendorMutex);
    m_paramFault = fault;
}

void VendorHidInterface::log(const QString &kind, const QByteArray &bytes)
{
    // The copy keeps the log alive through add() even if setEventLog replaces it meanwhile.
    std::shared_ptr<HidEventLog> log;
    {
        std::lock_guard lock(m_vendorMutex);
        log = m_log;
    }
    if (log) {
        const HidInterfaceInfo id = info();
        log->add(id.vendorId, id.productId, kind, bytes);
    }
}

void VendorHidInterface::sendReport(const QByteArray &report)
{
    // An unplugged interface drops the report before it is logged, so the log shows no input that
    // was not handed on.
    if (!isPlugged())
        return;
    log(QStringLiteral("in"), report);
    sendInputReport(report);
}

void VendorHidInterface::plugLogged()
{
    if (isPlugged())
        return;
    // Logged before plug(), so the arrival stands ahead of any traffic that plugging sets off.
    log(QStringLiteral("arrived"));
    plug();
}

void VendorHidInterface::unplugLogged()
{
    if (!isPlugged())
        return;
    log(QStringLiteral("removed"));
    unplug();
}

// Fewer than nine bytes leave zeros in the rest, and bytes past the ninth are ignored. The
// checksum goes into bytes 10 and 11 last, since it covers what was copied.
QByteArray VendorHidInterface::toolAnswer(const QByteArray &bytes1to9)
{
    QByteArray report(kReportLength, '\0');
    report[0] = char(kToolReportId);
    for (int i = 0; i < 9 && i < bytes1to9.size(); ++i)
        report[1 + i] = bytes1to9[i];
    putWord(report, 10, negatedSum(report, 1, 9));
    return report;
}

// The size test comes first because the checksum is read from bytes 10 and 11. Bytes 3, 4, 8 and 9
// are not compared with fixed values; they count through the sum.
bool VendorHidInterface::isResetFrame(const QByteArray &report)
{
    // a write of 0 to the DFU flag with report id 0, its checksum over bytes 2 to 9
    return report.size() >= 12 && report[0] == '\0' && quint8(report[1]) == kMarker
           && quint8(report[2]) == kWriteLength && quint8(report[5]) == kWriteOne && word(report, 6) == kDfuFlag
           && word(report, 10) == negatedSum(report, 2, 9);
}

bool VendorHidInterface::isParamFrame(const QByteArray &report)
{
    // Ten bytes are enough for a read, whose checksum sits in bytes 8 and 9. A write carries its
    // value there and its checksum in 10 and 11, so it needs twelve.
    if (report.size() < 10 || quint8(report[0]) != kToolReportId || quint8(report[1]) != kMarker
        || report[3] != '\0' || report[4] != '\0')
        return false;
    if (quint8(report[2]) == kWriteLength && quint8(report[5]) == kWriteOne)
        return report.size() >= 12 && word(report, 10) == negatedSum(report, 1, 9);
    if (quint8(report[2]) == kReadLength && quint8(report[5]) == kReadOne)
        return word(report, 8) == negatedSum(report, 1, 7);
    return false;
}

void VendorHidInterface::handleOutputReport(const QByteArray &report)
{
    log(QStringLiteral("out"), report);
    std::shared_ptr<FirmwareReceiver> receiver;
    {
        std::lock_guard lock(m_vendorMutex);
        // The shared pointer keeps the receiver alive for the whole call; one that is already gone
        // counts as none.
        receiver = m_receiver.lock();
    }
    // Tested ahead of the report id, as this frame has id 0 and would otherwise go to
    // handleOtherReport. It also gets through during a transfer. The flag is cleared before the
    // receiver is told, and even without one.
    if (isResetFrame(report)) {
        m_registers->set(kDfuFlag, 0);
        if (receiver)
            receiver->takeReset(*this);
        return;
    }
    if (report.isEmpty() || quint8(report[0]) != kToolReportId) {
        handleOtherReport(report);
        return;
    }
    // while a transfer runs every report of the tool is a packet; otherwise a report that is no
    // parameter frame starts one
    if (receiver && receiver->transferRunning()) {
        receiver->takePacket(*this, report);
    } else if (isParamFrame(report)) {
        answerParamFrame(report);
    } else if (receiver) {
        receiver->takePacket(*this, report);
    } else {
        handleOtherToolReport(report);
    }
}

void VendorHidInterface::handleOtherReport(const QByteArray &)
{
}

void VendorHidInterface::handleOtherToolReport(const QByteArray &)
{
}

void VendorHidInterface::sendParamAnswer(const QByteArray &, const QByteArray &answer)
{
    sendReport(answer);
}

void VendorHidInterface::answerParamFrame(const QByteArray &report)
{
    ParamFault fault;
    {
        std::lock_guard lock(m_vendorMutex);
        // Returning here also skips the register write, so an unanswered write changes nothing.
        if (!m_answerParams)
            return;
        fault = m_paramFault;
    }
    const quint16 id = word(report, 6);
    // Indexes into bytes are one lower than in the report: the id moves from 6 to 5, the value
    // from 8 to 7. A write's bytes stay as they came, which makes the echo.
    QByteArray bytes = report.mid(1, 9);
    if (quint8(report[5]) == kWriteOne) {
        m_registers->write(id, word(report, 8));
    } else {
        bytes[1] = char(kWriteLength); // the reply has the write's length
        // Overwrites the request's checksum, which a read has where the answer carries the value.
        putWord(bytes, 7, m_registers->value(id));
    }
    // Changed before toolAnswer, so the checksum matches the wrong id. Id 0xFFFF wraps to 0.
    if (fault == ParamFault::OtherId)
        putWord(bytes, 5, quint16(id + 1));
    QByteArray answer = toolAnswer(bytes);
    // Changed after the checksum is in place; XOR with a nonzero value is sure to alter the byte.
    if (fault == ParamFault::BadChecksum)
        answer[10] = char(answer[10] ^ 0x5A);
    sendParamAnswer(report, answer);
}
