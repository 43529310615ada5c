#pragma once

#include "devicestate.h"

#include <QList>
#include <QString>

namespace KavroFirmwareUpdata {

// Values of the RV200 window's controls as the device and the shared lists hold them.

// A 16-bit dB-like device value ((x + 200) x 10) back to x, cut toward zero: 2000 is 0 dB or the
// centre, 1995 is 0 too.
int decibelsOf(int raw);

// One entry of limiter_values or compressor_values (nothing when the list is shorter).
void storeAt(SharedValue<QList<int>> &values, qsizetype index, int value);

} // namespace KavroFirmwareUpdata
