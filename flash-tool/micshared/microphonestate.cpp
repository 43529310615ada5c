/*
 * Holds the registries of both windows' controls and writes values the device holds into the
 * send-on-change maps.
 */
#include "microphonestate.h"

#include "microphonefullread.h"

#include <QCheckBox>
#include <QSlider>

namespace KavroFirmwareUpdata {

QList<QPointer<QCheckBox>> mute_boxes;
QList<QPointer<QSlider>> headphone_sliders;
QList<QPointer<QSlider>> paired_sliders;

QString parameterKey(uint8_t idLowByte)
{
    // No zero padding: 0x05 gives "5", not "05".
    return QString::number(idLowByte, 16);
}

void holdDeviceValue(QMap<QString, uint> &current, QMap<QString, uint> &sent, const QString &key, uint value)
{
    current[key] = value;
    sent[key] = value;
}

void holdFullRead(QMap<QString, uint> &current, QMap<QString, uint> &sent, const MicrophoneFullRead &read,
                  const QList<quint16> &parameters)
{
    // Only the id's low byte makes the key, so 0x2030 is held under "30"; a negative position
    // wraps into uint.
    for (const quint16 id : parameters)
        holdDeviceValue(current, sent, parameterKey(uint8_t(id & 0xFF)), uint(read.position(id)));
}

void clearMicrophoneRegistries()
{
    mute_boxes.clear();
    headphone_sliders.clear();
    paired_sliders.clear();
}

} // namespace KavroFirmwareUpdata
