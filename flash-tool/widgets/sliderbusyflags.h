#pragma once

#include <cstdint>

namespace KavroFirmwareUpdata {

// Set by the model pages while the user moves one of their sliders, tested before a slider is
// overwritten from device data; MySlider clears them all. GUI thread only.
namespace sliderBusyFlags {

extern uint8_t headphone_busy;       // RV200
extern uint8_t mix_busy;             // RV200
extern uint8_t mic_gain_busy;        // RV200
extern uint8_t lq350_headphone_busy; // LQ350
extern uint8_t lq350_mic_gain_busy;  // LQ350

void clearAll();

} // namespace sliderBusyFlags

} // namespace KavroFirmwareUpdata
