/*
 * Defines the window's shared globals and resets them together, so that neither send-on-change map
 * outlives the other's values.
 */
#include "rv200state.h"

#include <QSlider>

namespace KavroFirmwareUpdata {

int rv200_current_page = 0;
QMap<QString, uint> m_slider_map;
QMap<QString, uint> sent_slider_map;
QList<QPointer<QSlider>> dynamics_sliders;

void resetRv200State()
{
    rv200_current_page = 0;
    m_slider_map.clear();
    sent_slider_map.clear();
    clearMicrophoneRegistries();
    dynamics_sliders.clear();
}

} // namespace KavroFirmwareUpdata
