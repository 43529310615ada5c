/*
 * Defines the destructor where CHID_Device is complete, as destroying m_devices requires.
 */
#include "icommdevicemgmt.h"

#include "chid_device.h"

namespace Parlox {

ICommDeviceMgmt::~ICommDeviceMgmt() = default;

} // namespace Parlox
