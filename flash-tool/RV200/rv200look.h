#pragma once

#include "microphonelook.h"

#include <QList>
#include <QRect>
#include <QString>

class QLabel;
class QSlider;
class QWidget;

namespace KavroFirmwareUpdata {

// The looks the RV200 window's pages and panels share: the microphone pages' pictures and text
// labels (microphonelook.h), the mute box's sprite, the slider styles and the input level meter.
namespace rv200look {

using miclook::picture;
using miclook::pictureLabel;
using miclook::setPicture;
using miclook::textLabel;

// the level meter's bars: green, orange and red widths of the 348-pixel scale
constexpr int kGreenWidth = 261;
constexpr int kOrangeWidth = 58;
constexpr int kRedWidth = 29;
constexpr double kMeterScale = 3.48;

// the 40-pixel mute box drawn from its three-state sprite
QString muteBoxStyle();

enum class SliderLook {
    A,         // enabled
    ADisabled, // a switched-off limiter or compressor
    M0,        // the advanced page's mix slider when created
    MLeft,     // mix below the centre: filled from the left
    MRight,    // mix at or above the centre: filled after the handle
};
// Sets the look's style sheet and names it in the slider's "sliderLook" property.
void applySliderLook(QSlider *slider, SliderLook look);
QString sliderLookName(SliderLook look);

// The input level meter at (x, y): the white scale, the green, orange and red bars (returned in
// that order, shown full) and the overlay picture on top.
QList<QLabel *> createLevelMeter(QWidget *parent, int x, int y);
// the level a device report's raw value shows, 100 at most
int levelOf(int raw);
// Green, orange and red bars for a level report's raw value.
void showLevel(const QList<QLabel *> &bars, int raw);
void setBarsVisible(const QList<QLabel *> &bars, bool visible);

} // namespace rv200look

} // namespace KavroFirmwareUpdata
