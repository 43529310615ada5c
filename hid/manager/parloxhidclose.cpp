// Parlox's hid_close and hid_exit: closing frees the device (its callers wake a waiting read
// first, with hid_closeEvent), and nothing is unloaded at exit.

#include "hidaccess.h"

extern "C" {

int hid_exit(void)
{
    return 0;
}

void hid_close(hid_device *dev)
{
    Parlox::HidAccess::releaseDevice(dev);
}

} // extern "C"
