#pragma once

#include "microphonestate.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

class QSlider;

namespace KavroFirmwareUpdata {

// The RV200 window's process-wide state, shared by the window, its pages and its panels (GUI
// thread only), beside the registries both microphone windows share (microphonestate.h).

// 0 before any page is set, 1 basic, 2 advanced
extern int rv200_current_page;
// send-on-change: the value per parameter key now, and the one last queued (or reported)
extern QMap<QString, uint> m_slider_map;
extern QMap<QString, uint> sent_slider_map;
// the advanced page's mic gain, limiter threshold and compressor threshold sliders
extern QList<QPointer<QSlider>> dynamics_sliders;

// Everything above and the shared registries back to their start values.
void resetRv200State();

} // namespace KavroFirmwareUpdata
