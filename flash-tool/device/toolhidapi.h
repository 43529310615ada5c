#pragma once

// The flashing tool's hidapi: the shared hid_* functions of hid/hidapi/hidapi.h, with the tool's own
// hid_close (ends a read that another thread is waiting in before freeing the device),
// hid_exit (also drops the device notification registration; a later registration starts
// afresh) and hid_max_input_report_len.

#include "hidapi.h"

extern "C" {

// the device's input report length in bytes as learned at open; 0 for null
int hid_max_input_report_len(hid_device *dev);

} // extern "C"
