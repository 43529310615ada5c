#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <cstdint>

class QCheckBox;
class QSlider;

namespace KavroFirmwareUpdata {

// The RV200 window's process-wide state, shared by the window, its pages and its panels (GUI
// thread only).

// 0 before any page is set, 1 basic, 2 advanced
extern int rv200_current_page;
// send-on-change: the value per parameter key now, and the one last queued (or reported)
extern QMap<QString, uint> m_slider_map;
extern QMap<QString, uint> sent_slider_map;
// the pages' controls, the basic page's first (index 0) and the advanced page's second (index 1)
extern QList<QPointer<QCheckBox>> mute_boxes;
extern QList<QPointer<QSlider>> headphone_sliders;
extern QList<QPointer<QSlider>> paired_sliders;
// the advanced page's mic gain, limiter threshold and compressor threshold sliders
extern QList<QPointer<QSlider>> dynamics_sliders;

// A parameter's key: the low byte of its id in lower-case hexadecimal ("30", "2d").
QString parameterKey(uint8_t idLowByte);

// The registered control at index, or null when there is none (yet).
template <class T>
T *registered(const QList<QPointer<T>> &list, qsizetype index)
{
    return index >= 0 && index < list.size() ? list[index].data() : nullptr;
}

// Everything above back to its start value.
void resetRv200State();

} // namespace KavroFirmwareUpdata
