/*
 * Serves parameter frames from a register map that may be shared with other interfaces.
 * handleOtherReport() checks marker, length and checksum, runs one of four commands on the
 * registers, and has reply() wrap the result in a frame of the same layout. Frames that fail a
 * check, and unknown commands, get no answer. Writes are answered with their own payload, reads
 * with as many values as one report can hold. The two fault switches are atomic, so they can be
 * set from another thread while reports are handled.
 */
#include "velmorixpcinterface.h"

#include "framechecksum.h"
#include "hidbytes.h"
#include "hidregistermap.h"

using HidBytes::appendWord;
using HidBytes::word;

namespace {

constexpr quint8 kMarker = 0xC4;
constexpr int kHeaderBytes = 5;  // marker, length (2), 0x00, command; after the report number
constexpr int kFrameOverhead = 7; // length counts header, payload and the 2 checksum bytes
// A 65-byte report less the report number, 5 header bytes and 2 checksum bytes leaves 57.
constexpr int kMaxPayload = 57;
// Sixteen pairs of 4 bytes make 64, while the 57 payload bytes hold at most 14 pairs.
constexpr int kOverclaimedPairs = 16; // more (id, value) pairs than one report holds

enum Command : quint8 { RandomWrite = 0x03, RandomRead = 0x04, ContinuousWrite = 0x05, ContinuousRead = 0x06 };

// The two version ranges are not adjacent: 0x000E and 0x000F lie between them and do not count.
bool isVersion(quint16 id)
{
    return (id >= VelmorixPcInterface::PcVersionMajor && id <= VelmorixPcInterface::PcVersionPatch)
           || (id >= VelmorixPcInterface::OtgVersionMajor && id <= VelmorixPcInterface::OtgVersionPatch);
}

HidInterfaceInfo pcIdentity(VelmorixPcInterface::Model model, const QString &instanceId)
{
    const bool n6 = model == VelmorixPcInterface::Model::N6;
    return VendorHidInterface::identity(VelmorixPcInterface::kVendorId,
                                        n6 ? VelmorixPcInterface::kN6ProductId : VelmorixPcInterface::kN5ProductId,
                                        n6 ? QStringLiteral("Velmorix 2 N6") : QStringLiteral("Velmorix 2 N5"),
                                        instanceId);
}

} // namespace

VelmorixPcInterface::VelmorixPcInterface(Model model, const QString &instanceId,
                                         std::shared_ptr<HidRegisterMap> registers)
    : VendorHidInterface(pcIdentity(model, instanceId), std::move(registers))
{
}

std::shared_ptr<HidRegisterMap> VelmorixPcInterface::defaultRegisters()
{
    return std::make_shared<HidRegisterMap>(
        QMap<quint16, quint16>{
            {PcVersionMajor, 1}, {PcVersionMinor, 1}, {PcVersionPatch, 4},
            {OtgVersionMajor, 1}, {OtgVersionMinor, 1}, {OtgVersionPatch, 2},
            {DfuMode, 0},
            {MicMuteFirst, 0}, {MicMuteOther, 0},
            {MicMonitorClosed, 0}, {KnobStep, 6}, {KnobOutputs, 3},
            {MicToOtgRecordVolume, 100}, {OtgMonitorVolume, 100},
        },
        // the firmware versions are read-only
        QList<quint16>{PcVersionMajor, PcVersionMinor, PcVersionPatch, OtgVersionMajor, OtgVersionMinor, OtgVersionPatch});
}

quint16 VelmorixPcInterface::registerValue(quint16 id) const
{
    return registers()->value(id);
}

void VelmorixPcInterface::setRegisterValue(quint16 id, quint16 value)
{
    registers()->set(id, value);
}

void VelmorixPcInterface::setPcVersion(quint16 major, quint16 minor, quint16 patch)
{
    registers()->set(PcVersionMajor, major);
    registers()->set(PcVersionMinor, minor);
    registers()->set(PcVersionPatch, patch);
}

void VelmorixPcInterface::setOtgVersion(quint16 major, quint16 minor, quint16 patch)
{
    registers()->set(OtgVersionMajor, major);
    registers()->set(OtgVersionMinor, minor);
    registers()->set(OtgVersionPatch, patch);
}

void VelmorixPcInterface::setOverclaimingRandomReads(bool on)
{
    m_overclaim = on;
}

void VelmorixPcInterface::setShortContinuousReads(bool on)
{
    m_shortReads = on;
}

// A negative claimedPayload means the real payload size. A claim changes only the length word, not
// the bytes that follow: a 10-byte payload normally gives length 17, but a claim of 64 gives 71.
QByteArray VelmorixPcInterface::reply(quint8 command, const QByteArray &payload, int claimedPayload) const
{
    // the request layout; byte 0 is the report number 0 that the host strips
    QByteArray report(1, '\0');
    report.append(char(kMarker));
    appendWord(report, quint16((claimedPayload < 0 ? payload.size() : claimedPayload) + kFrameOverhead));
    report.append('\0');
    report.append(char(command));
    report.append(payload);
    // Computed before the padding, so the checksum directly follows the payload and the zeros that
    // fill the report are not part of it.
    appendWord(report, frameChecksum(reinterpret_cast<const unsigned char *>(report.constData()),
                                     unsigned(report.size())));
    report.resize(kReportLength, '\0');
    return report;
}

void VelmorixPcInterface::handleOtherReport(const QByteArray &report)
{
    // byte 0 is the report number; a frame the device cannot check is ignored
    if (report.size() < 1 + kHeaderBytes + 2 || quint8(report[1]) != kMarker)
        return;
    // The length counts header, payload and checksum but not the report number. A length of 11
    // means 4 payload bytes, with the checksum at byte 10.
    const int length = word(report, 2);
    const int payloadSize = length - kFrameOverhead;
    // The length comes from the host, so it is bounded before it is used as an offset. A length
    // below 7 gives a negative payload size, and one reaching past the report would put the
    // checksum outside it.
    if (payloadSize < 0 || payloadSize > kMaxPayload || 1 + kHeaderBytes + payloadSize + 2 > report.size())
        return;
    const int checksumAt = 1 + kHeaderBytes + payloadSize;
    const auto *bytes = reinterpret_cast<const unsigned char *>(report.constData());
    if (word(report, checksumAt) != frameChecksum(bytes, unsigned(checksumAt)))
        return;

    const QByteArray payload = report.mid(1 + kHeaderBytes, payloadSize);
    const quint8 command = quint8(report[5]);
    HidRegisterMap &registers = *this->registers();
    QByteArray answer;
    int claimed = -1;
    // a frame that reads a version counts as one version read
    bool zeroVersions = false;
    // The lambda captures zeroVersions by reference, so it follows the value that the read
    // commands set later. Other registers in the same frame keep their real values.
    const auto readValue = [&](quint16 id) {
        return zeroVersions && isVersion(id) ? quint16(0) : registers.value(id);
    };
    switch (command) {
    case RandomWrite:
        // Each pair is an id and a value. A trailing piece shorter than 4 bytes writes nothing,
        // though it is still echoed with the rest.
        for (int i = 0; i + 4 <= payload.size(); i += 4)
            registers.write(word(payload, i), word(payload, i + 2));
        answer = payload;
        break;
    case RandomRead: {
        bool readsVersion = false;
        // Looks at each requested id first, so takeZeroVersionRead() is called at most once per
        // frame, and not at all when no version is read.
        for (int i = 0; i + 2 <= payload.size(); i += 2)
            readsVersion = readsVersion || isVersion(word(payload, i));
        zeroVersions = readsVersion && registers.takeZeroVersionRead();
        // as many pairs as fit in one reply
        for (int i = 0; i + 2 <= payload.size() && answer.size() + 4 <= kMaxPayload; i += 2) {
            appendWord(answer, word(payload, i));
            appendWord(answer, readValue(word(payload, i)));
        }
        if (m_overclaim)
            claimed = kOverclaimedPairs * 4;
        break;
    }
    case ContinuousWrite: {
        if (payload.size() < 4)
            return;
        const quint16 start = word(payload, 0);
        // The values start after the start and count words. The count is not consulted: the
        // payload size decides how many values are written. The cast wraps an id after 0xFFFF to
        // 0.
        for (int i = 4, id = start; i + 2 <= payload.size(); i += 2, ++id)
            registers.write(quint16(id), word(payload, i));
        answer = payload;
        break;
    }
    case ContinuousRead: {
        if (payload.size() < 4)
            return;
        const quint16 start = word(payload, 0);
        // Capped at (57 - 4) / 2 = 26 values, since start and count take 4 bytes of the reply. A
        // request for 40 is answered with 26.
        int count = qMin<int>(word(payload, 2), (kMaxPayload - 4) / 2);
        bool readsVersion = false;
        // Runs before the short-read cut, so a version in the requested range counts even if its
        // value is then left out. A short read of 3 words from 0x000A counts as a version read but
        // returns only 0x000A.
        for (int i = 0; i < count; ++i)
            readsVersion = readsVersion || isVersion(quint16(start + i));
        zeroVersions = readsVersion && registers.takeZeroVersionRead();
        if (m_shortReads)
            count = qMin(count, 1);
        appendWord(answer, start);
        // The reply states the reduced count, so the host can see how many values follow. A
        // request for 0 words gets a reply with no values.
        appendWord(answer, quint16(count));
        for (int i = 0; i < count; ++i)
            appendWord(answer, readValue(quint16(start + i)));
        break;
    }
    default:
        return;
    }
    // The reply carries the request's command byte, which tells the host what kind of request was
    // answered.
    sendReport(reply(command, answer, claimed));
}
