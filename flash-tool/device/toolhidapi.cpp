/*
 * Adapts C-callable hid functions to Parlox::HidAccess; closing a device ends any waiting read
 * before the device is released.
 */
#include "toolhidapi.h"

#include "hidaccess.h"

extern "C" {

void hid_close(hid_device *dev)
{
    if (!dev)
        return;
    hid_closeEvent(dev);
    Parlox::HidAccess::releaseDevice(dev);
}

int hid_exit(void)
{
    hid_register_device_notification(nullptr, nullptr);
    return 0;
}

int hid_max_input_report_len(hid_device *dev)
{
    return Parlox::HidAccess::inputReportLength(dev);
}

} // extern "C"
