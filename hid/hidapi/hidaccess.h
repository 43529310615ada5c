#pragma once

// What the programs that link the shared hid_* code build their own hid_close and hid_exit
// from (Parlox keeps the library's, the flashing tool wakes a waiting read and drops the
// notification registration).

#include "hidapi.h"

namespace Parlox::HidAccess {

// cancels the outstanding read and frees the device; nothing for null
void releaseDevice(hid_device *dev);
// input report length in bytes, report number included, as learned at open; 0 for null
int inputReportLength(hid_device *dev);

} // namespace Parlox::HidAccess
