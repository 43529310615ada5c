/*
 * Default bodies for a manager that does not support choosing a device: asking does nothing and
 * opening reports failure.
 */
#include "icommdevicemgmt.h"

namespace KavroFirmwareUpdata {

ICommDeviceMgmt::~ICommDeviceMgmt() = default;

void ICommDeviceMgmt::AskForDevice(quint32, quint32)
{
}

bool ICommDeviceMgmt::OpenAskedDevice(quint32, quint32)
{
    return false;
}

} // namespace KavroFirmwareUpdata
