/*
 * Packs a CRC into outgoing frames and tests replies against a different checksum, a negated byte
 * sum. The frame length decides only where the CRC goes; the reply check uses fixed positions.
 */
#include "cprotocol.h"

#include "framechecksum.h"

namespace KavroFirmwareUpdata {

CProtocol::CProtocol(quint32 frameLength)
    : m_frameLength(frameLength)
{
}

CProtocol::~CProtocol() = default;

bool CProtocol::IsValid()
{
    return true;
}

uint8_t CProtocol::PackCrc8(uint8_t *frame)
{
    // With length 11, bytes 0 to 8 are covered and the CRC lands in byte 9.
    const int covered = int(m_frameLength) - 2;
    const uint8_t crc = crc8Table(frame, covered);
    frame[covered] = crc;
    return crc;
}

bool CProtocol::CheckReply(const uint8_t *reply)
{
    quint16 sum = 0;
    if (reply[5] == 4) {
        for (int i = 1; i <= 9; ++i)
            sum = quint16(sum + reply[i]);
    }
    // A sum of 0x0123 gives 0xFEDD, so byte 10 must be 0xDD and byte 11 0xFE.
    const quint16 check = quint16(0x10000 - sum);
    return reply[10] == (check & 0xFF) && reply[11] == (check >> 8);
}

void CProtocol::PrepareFrame(uint8_t *frame)
{
    if (m_innerCoder)
        m_innerCoder->PrepareFrame(frame);
}

void CProtocol::FinishFrame(uint8_t *frame)
{
    if (m_innerCoder)
        m_innerCoder->FinishFrame(frame);
}

quint32 CProtocol::GetFrameLength()
{
    return m_frameLength;
}

void CProtocol::SetFrameLength(quint32 length)
{
    m_frameLength = length;
}

void CProtocol::setInnerCoder(ICommProtocol *coder)
{
    m_innerCoder = coder;
}

} // namespace KavroFirmwareUpdata
