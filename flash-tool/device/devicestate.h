#pragma once

#include <QtGlobal>

#include <atomic>

namespace KavroFirmwareUpdata {

// The vendor id of the maker's devices.
constexpr quint32 kKavroVendorId = 0x3A9E;
// The only product the device layer takes while an OTG image is flashed.
constexpr quint32 kOtgProductId = 0x0011;

// Process-wide device state of the tool.
// An OTG image is being flashed: the device layer then accepts only the OTG device.
extern std::atomic<bool> otg_firmware;
// The product id the device layer expects of the open device (0 in the flashing window).
extern std::atomic<quint32> expected_product_id;

} // namespace KavroFirmwareUpdata
