#include "icommunicatedevice.h"

namespace KavroFirmwareUpdata {

ICommunicateDevice::~ICommunicateDevice() = default;

} // namespace KavroFirmwareUpdata
