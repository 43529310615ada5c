/*
 * Holds the sliders' busy flags, 0 meaning idle; a flag added here needs its own line in
 * clearAll().
 */
#include "sliderbusyflags.h"

namespace KavroFirmwareUpdata::sliderBusyFlags {

uint8_t headphone_busy = 0;
uint8_t mix_busy = 0;
uint8_t mic_gain_busy = 0;
uint8_t lq350_headphone_busy = 0;
uint8_t lq350_mic_gain_busy = 0;

void clearAll()
{
    headphone_busy = 0;
    mix_busy = 0;
    mic_gain_busy = 0;
    lq350_headphone_busy = 0;
    lq350_mic_gain_busy = 0;
}

} // namespace KavroFirmwareUpdata::sliderBusyFlags
