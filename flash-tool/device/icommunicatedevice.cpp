/*
 * A device that does not override HoldsHandle reports no held handle.
 */
#include "icommunicatedevice.h"

namespace KavroFirmwareUpdata {

ICommunicateDevice::~ICommunicateDevice() = default;

bool ICommunicateDevice::HoldsHandle()
{
    return false;
}

} // namespace KavroFirmwareUpdata
