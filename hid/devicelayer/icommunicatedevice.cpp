/*
 * Gives the transport interface's virtual destructor its one out-of-line definition.
 */
#include "icommunicatedevice.h"

namespace Parlox {

ICommunicateDevice::~ICommunicateDevice() = default;

} // namespace Parlox
