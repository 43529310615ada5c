#include "velmorixpcinterface.h"

#include "framechecksum.h"

namespace {

constexpr quint8 kMarker = 0xC4;
constexpr int kHeaderBytes = 5;  // marker, length (2), 0x00, command; after the report number
constexpr int kFrameOverhead = 7; // length counts header, payload and the 2 checksum bytes
constexpr int kMaxPayload = 57;

enum Command : quint8 { RandomWrite = 0x03, RandomRead = 0x04, ContinuousWrite = 0x05, ContinuousRead = 0x06 };

quint16 word(const QByteArray &bytes, int offset)
{
    return quint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8));
}

void appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

HidInterfaceInfo pcIdentity(VelmorixPcInterface::Model model, const QString &instanceId)
{
    HidInterfaceInfo info;
    info.vendorId = VelmorixPcInterface::kVendorId;
    info.productId = model == VelmorixPcInterface::Model::N6 ? VelmorixPcInterface::kN6ProductId
                                                             : VelmorixPcInterface::kN5ProductId;
    info.interfaceNumber = VelmorixPcInterface::kInterfaceNumber;
    info.path = VelmorixPcInterface::interfacePath(info.vendorId, info.productId, info.interfaceNumber,
                                                   instanceId);
    info.releaseNumber = 0x0100;
    info.usagePage = 0xFF00;
    info.usage = 0x0001;
    info.serialNumber = instanceId;
    info.manufacturer = QStringLiteral("Kavro");
    info.product = model == VelmorixPcInterface::Model::N6 ? QStringLiteral("Velmorix 2 N6")
                                                           : QStringLiteral("Velmorix 2 N5");
    info.inputReportLength = VelmorixPcInterface::kReportLength;
    info.outputReportLength = VelmorixPcInterface::kReportLength;
    return info;
}

} // namespace

VelmorixPcInterface::VelmorixPcInterface(Model model, const QString &instanceId)
    : HidInterfaceModel(pcIdentity(model, instanceId))
{
    m_registers = {
        {PcVersionMajor, 1}, {PcVersionMinor, 0}, {PcVersionPatch, 4},
        {OtgVersionMajor, 1}, {OtgVersionMinor, 0}, {OtgVersionPatch, 2},
        {DfuMode, 0},
        {MicMuteFirst, 0}, {MicMuteOther, 0},
        {MicMonitorClosed, 0}, {KnobStep, 6}, {KnobOutputs, 3},
        {MicToOtgRecordVolume, 100}, {OtgMonitorVolume, 100},
    };
}

QString VelmorixPcInterface::interfacePath(quint16 vendorId, quint16 productId, int interfaceNumber,
                                           const QString &instanceId)
{
    return QStringLiteral("\\\\?\\hid#vid_%1&pid_%2&mi_%3#7&%4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .arg(interfaceNumber, 2, 10, QLatin1Char('0'))
        .arg(instanceId.toLower());
}

quint16 VelmorixPcInterface::registerValue(quint16 id) const
{
    std::lock_guard lock(m_registersMutex);
    return m_registers.value(id, 0);
}

void VelmorixPcInterface::setRegisterValue(quint16 id, quint16 value)
{
    std::lock_guard lock(m_registersMutex);
    m_registers[id] = value;
}

void VelmorixPcInterface::setPcVersion(quint16 major, quint16 minor, quint16 patch)
{
    std::lock_guard lock(m_registersMutex);
    m_registers[PcVersionMajor] = major;
    m_registers[PcVersionMinor] = minor;
    m_registers[PcVersionPatch] = patch;
}

void VelmorixPcInterface::setOtgVersion(quint16 major, quint16 minor, quint16 patch)
{
    std::lock_guard lock(m_registersMutex);
    m_registers[OtgVersionMajor] = major;
    m_registers[OtgVersionMinor] = minor;
    m_registers[OtgVersionPatch] = patch;
}

bool VelmorixPcInterface::writable(quint16 id) const
{
    // the firmware versions are read-only; unknown ids are ignored
    return m_registers.contains(id) && !(id >= PcVersionMajor && id <= PcVersionPatch)
           && !(id >= OtgVersionMajor && id <= OtgVersionPatch);
}

QByteArray VelmorixPcInterface::reply(quint8 command, const QByteArray &payload) const
{
    // the request layout; byte 0 is the report number 0 that the host strips
    QByteArray report(1, '\0');
    report.append(char(kMarker));
    appendWord(report, quint16(payload.size() + kFrameOverhead));
    report.append('\0');
    report.append(char(command));
    report.append(payload);
    appendWord(report, frameChecksum(reinterpret_cast<const unsigned char *>(report.constData()),
                                     unsigned(report.size())));
    report.resize(kReportLength, '\0');
    return report;
}

void VelmorixPcInterface::handleOutputReport(const QByteArray &report)
{
    // byte 0 is the report number; a frame the device cannot check is ignored
    if (report.size() < 1 + kHeaderBytes + 2 || quint8(report[1]) != kMarker)
        return;
    const int length = word(report, 2);
    const int payloadSize = length - kFrameOverhead;
    if (payloadSize < 0 || payloadSize > kMaxPayload || 1 + kHeaderBytes + payloadSize + 2 > report.size())
        return;
    const int checksumAt = 1 + kHeaderBytes + payloadSize;
    const auto *bytes = reinterpret_cast<const unsigned char *>(report.constData());
    if (word(report, checksumAt) != frameChecksum(bytes, unsigned(checksumAt)))
        return;

    const QByteArray payload = report.mid(1 + kHeaderBytes, payloadSize);
    const quint8 command = quint8(report[5]);
    QByteArray answer;
    {
        std::lock_guard lock(m_registersMutex);
        switch (command) {
        case RandomWrite:
            for (int i = 0; i + 4 <= payload.size(); i += 4) {
                if (writable(word(payload, i)))
                    m_registers[word(payload, i)] = word(payload, i + 2);
            }
            answer = payload;
            break;
        case RandomRead:
            // as many pairs as fit in one reply
            for (int i = 0; i + 2 <= payload.size() && answer.size() + 4 <= kMaxPayload; i += 2) {
                appendWord(answer, word(payload, i));
                appendWord(answer, m_registers.value(word(payload, i), 0));
            }
            break;
        case ContinuousWrite: {
            if (payload.size() < 4)
                return;
            const quint16 start = word(payload, 0);
            for (int i = 4, id = start; i + 2 <= payload.size(); i += 2, ++id) {
                if (writable(quint16(id)))
                    m_registers[quint16(id)] = word(payload, i);
            }
            answer = payload;
            break;
        }
        case ContinuousRead: {
            if (payload.size() < 4)
                return;
            const quint16 start = word(payload, 0);
            const int count = qMin<int>(word(payload, 2), (kMaxPayload - 4) / 2);
            appendWord(answer, start);
            appendWord(answer, quint16(count));
            for (int i = 0; i < count; ++i)
                appendWord(answer, m_registers.value(quint16(start + i), 0));
            break;
        }
        default:
            return;
        }
    }
    sendInputReport(reply(command, answer));
}
