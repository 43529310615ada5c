#include "devicestate.h"

namespace KavroFirmwareUpdata {

std::atomic<bool> otg_firmware{false};
std::atomic<quint32> expected_product_id{0};

} // namespace KavroFirmwareUpdata
