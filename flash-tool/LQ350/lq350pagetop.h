#pragma once

#include "microphonestate.h"
#include "myslider.h"

#include <QCheckBox>
#include <QList>
#include <QString>

class QLabel;
class QSlider;
class QWidget;

namespace KavroFirmwareUpdata {

// The top both LQ350 pages show alike: the mute box, the fixed level meter, and the headphone
// volume and mic gain rows (slider, value label, 0 and 100 marks). The pages connect and register
// the controls themselves.
struct Lq350PageTop
{
    QCheckBox *mute_box = nullptr;
    QList<QLabel *> level_bars; // green, orange, red
    MySlider *headphone_slider = nullptr;
    QLabel *headphone_value_label = nullptr;
    MySlider *mic_gain_slider = nullptr;
    QLabel *mic_gain_value_label = nullptr;
};

// Made on page below its background; titles: mute, headphone volume, mic gain (the page's own
// translations).
Lq350PageTop createLq350PageTop(QWidget *page, const QString &muteTitle, const QString &headphoneTitle,
                                const QString &micGainTitle);

// The page's members of the same names take the top's controls, registered in the microphone
// windows' registries (the basic page's first).
template <class Page>
void adoptLq350PageTop(Page *page, const Lq350PageTop &top)
{
    page->mute_box = top.mute_box;
    page->level_bars = top.level_bars;
    page->headphone_slider = top.headphone_slider;
    page->headphone_value_label = top.headphone_value_label;
    page->mic_gain_slider = top.mic_gain_slider;
    page->mic_gain_value_label = top.mic_gain_value_label;
    mute_boxes.append(top.mute_box);
    headphone_sliders.append(top.headphone_slider);
    paired_sliders.append(top.mic_gain_slider);
}

// A slider released: it (quietly) and its mirror on the other page take the value stored under
// key in the send-on-change map, and its label shows it; nothing when none is stored.
void showStoredSliderValue(QSlider *own, QSlider *mirror, QLabel *valueLabel, const QString &key);

// A value the device holds shown quietly on slider and label (both left alone while busy, as the
// user is moving the slider).
void showSliderValue(QSlider *slider, QLabel *valueLabel, int value, bool busy = false);

} // namespace KavroFirmwareUpdata
