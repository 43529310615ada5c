/*
 * Keeps the interface's virtual destructor out of line, in one translation unit.
 */
#include "icommprotocol.h"

namespace KavroFirmwareUpdata {

ICommProtocol::~ICommProtocol() = default;

} // namespace KavroFirmwareUpdata
