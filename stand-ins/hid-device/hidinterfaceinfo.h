#pragma once

#include "hidbackend.h"

// What the host sees of one HID interface when it enumerates it: what the hidapi back ends
// report (the path in lower case here), and the report lengths the host learns on opening.
struct HidInterfaceInfo : Parlox::HidBackendDeviceInfo
{
    int inputReportLength = 0;  // bytes, report number included
    int outputReportLength = 0; // bytes, report number included
};
