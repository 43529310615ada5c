#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <cstdint>

class QCheckBox;
class QSlider;

namespace KavroFirmwareUpdata {

// What the two microphone windows share of their process-wide state (GUI thread only).

// the pages' controls, the basic page's first (index 0) and the advanced page's second (index 1);
// each window's initUI empties them before its pages register
extern QList<QPointer<QCheckBox>> mute_boxes;
extern QList<QPointer<QSlider>> headphone_sliders;
extern QList<QPointer<QSlider>> paired_sliders;

// A parameter's key in the send-on-change maps: the low byte of its id in lower-case
// hexadecimal ("30", "2d").
QString parameterKey(uint8_t idLowByte);

// The device now holds value under key: both send-on-change maps take it, so that the poll does
// not send it back and a later move to the value last sent before it is sent again.
void holdDeviceValue(QMap<QString, uint> &current, QMap<QString, uint> &sent, const QString &key, uint value);

class MicrophoneFullRead;

// After a full read the device holds what it reported: every send-on-change control among
// parameters takes its position (MicrophoneFullRead::position) in both maps.
void holdFullRead(QMap<QString, uint> &current, QMap<QString, uint> &sent, const MicrophoneFullRead &read,
                  const QList<quint16> &parameters);

// The registered control at index, or null when there is none (yet).
template <class T>
T *registered(const QList<QPointer<T>> &list, qsizetype index)
{
    return index >= 0 && index < list.size() ? list[index].data() : nullptr;
}

// The registries empty.
void clearMicrophoneRegistries();

} // namespace KavroFirmwareUpdata
