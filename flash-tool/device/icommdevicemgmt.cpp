#include "icommdevicemgmt.h"

namespace KavroFirmwareUpdata {

ICommDeviceMgmt::~ICommDeviceMgmt() = default;

} // namespace KavroFirmwareUpdata
