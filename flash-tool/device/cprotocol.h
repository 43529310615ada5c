#pragma once

#include "icommprotocol.h"

namespace KavroFirmwareUpdata {

// Frame length, CRC-8 packing and the reply check. An inner coder may prepare and finish frames;
// nothing attaches one.
class CProtocol : public ICommProtocol
{
public:
    explicit CProtocol(quint32 frameLength);
    ~CProtocol() override;

    bool IsValid() override;
    // the table CRC-8 of the first frame-length - 2 bytes, stored in byte frame-length - 2
    uint8_t PackCrc8(uint8_t *frame) override;
    // a read reply (byte 5 = 4) passes with the negated sum of bytes 1..9 in bytes 10..11, any
    // other report only with bytes 10 and 11 both 0
    bool CheckReply(const uint8_t *reply) override;
    void PrepareFrame(uint8_t *frame) override;
    void FinishFrame(uint8_t *frame) override;
    quint32 GetFrameLength() override;
    void SetFrameLength(quint32 length) override;

    void setInnerCoder(ICommProtocol *coder);

private:
    quint32 m_frameLength;
    ICommProtocol *m_innerCoder = nullptr;
};

} // namespace KavroFirmwareUpdata
