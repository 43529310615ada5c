/*
 * Packs the id, and for a write also the value, into a payload, has ParameterFrame build the whole
 * frame and keeps only its leading bytes.
 */
#include "paramframe.h"

#include "parameterframe.h"

namespace ParamFrame {

namespace {

constexpr uint8_t kWriteOne = 0x03;
constexpr uint8_t kReadOne = 0x04;

} // namespace

QByteArray write(uint16_t id, uint16_t value)
{
    QByteArray payload;
    ParameterFrame::appendWord(payload, id);
    ParameterFrame::appendWord(payload, value);
    // left only cuts: a built frame shorter than 12 bytes would come back short, not padded.
    return ParameterFrame::build(kWriteOne, payload, ParameterFrame::LengthField::Word, kReportId).left(kWriteLength);
}

QByteArray read(uint16_t id)
{
    QByteArray payload;
    ParameterFrame::appendWord(payload, id);
    return ParameterFrame::build(kReadOne, payload, ParameterFrame::LengthField::Word, kReportId).left(kReadLength);
}

} // namespace ParamFrame
