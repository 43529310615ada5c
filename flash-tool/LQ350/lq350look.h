#pragma once

#include "microphonelook.h"

#include <QString>

class QWidget;

namespace KavroFirmwareUpdata::lq350look {

// The LQ350 pages' shared looks: the microphone pages' pictures and text labels
// (microphonelook.h) and the slider styles.

using miclook::picture;
using miclook::pictureLabel;
using miclook::setPicture;
using miclook::textLabel;

// the sliders' normal look, and the dimmed one of a switched-off threshold
QString normalSliderStyle();
QString dimmedSliderStyle();
// the look a test reads back: "normal" or "dimmed"
QString sliderLook(const QWidget *slider);
void setSliderLook(QWidget *slider, bool dimmed);

} // namespace KavroFirmwareUpdata::lq350look
