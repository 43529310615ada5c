#include "rv200state.h"

#include <QCheckBox>
#include <QSlider>

namespace KavroFirmwareUpdata {

int rv200_current_page = 0;
QMap<QString, uint> m_slider_map;
QMap<QString, uint> sent_slider_map;
QList<QPointer<QCheckBox>> mute_boxes;
QList<QPointer<QSlider>> headphone_sliders;
QList<QPointer<QSlider>> paired_sliders;
QList<QPointer<QSlider>> dynamics_sliders;

QString parameterKey(uint8_t idLowByte)
{
    return QString::number(idLowByte, 16);
}

void resetRv200State()
{
    rv200_current_page = 0;
    m_slider_map.clear();
    sent_slider_map.clear();
    mute_boxes.clear();
    headphone_sliders.clear();
    paired_sliders.clear();
    dynamics_sliders.clear();
}

} // namespace KavroFirmwareUpdata
