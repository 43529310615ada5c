/*
 * Builds the rows both LQ350 pages have in common at fixed positions on the given page and hands
 * the controls back in a struct, with nothing connected yet. The other two functions write values
 * into those controls later: one from the send-on-change map after a release, one from what the
 * device holds. They differ in whose signals they hold back, which decides whether a page's slots
 * run.
 */
#include "lq350pagetop.h"

#include "lq350look.h"
#include "lq350state.h"
#include "myslider.h"
#include "rv200look.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>

namespace KavroFirmwareUpdata {

namespace {

// a disabled 0..100 slider of the normal look, its value label and its end marks, in row y
MySlider *addLevelRow(QWidget *page, int y, QLabel **valueLabel)
{
    auto *slider = new MySlider(page);
    slider->setOrientation(Qt::Horizontal);
    slider->setGeometry(56, y + 44, 300, 12);
    slider->setRange(0, 100);
    lq350look::setSliderLook(slider, false);
    slider->setEnabled(false);
    *valueLabel = lq350look::textLabel(page, QStringLiteral("0"), {379, y + 39, 36, 24});
    lq350look::textLabel(page, QStringLiteral("0"), {56, y + 64, 36, 24});
    lq350look::textLabel(page, QStringLiteral("100"), {330, y + 64, 36, 24});
    return slider;
}

} // namespace

Lq350PageTop createLq350PageTop(QWidget *page, const QString &muteTitle, const QString &headphoneTitle,
                                const QString &micGainTitle)
{
    using namespace lq350look;
    Lq350PageTop top;
    textLabel(page, muteTitle, {20, 20, 93, 24});
    top.mute_box = new QCheckBox(page);
    top.mute_box->setGeometry(20, 53, 40, 40);
    top.mute_box->setStyleSheet(rv200look::muteBoxStyle());

    // the level meter is a fixed decoration on this model
    auto *meterBack = new QLabel(page);
    meterBack->setGeometry(75, 67, 348, 12);
    meterBack->setStyleSheet(QStringLiteral("background-color:white;"));
    // The green bar ends at 75 + 275 = 350 but the orange one starts at 336. Later siblings stack
    // on top, so orange covers the overlap. Red ends at 394 + 29 = 423, the meter's right edge.
    const QList<QPair<QRect, QString>> bars{{{75, 67, 275, 12}, QStringLiteral("rgb(0,200,83)")},
                                            {{336, 67, 58, 12}, QStringLiteral("rgb(255,171,33)")},
                                            {{394, 67, 29, 12}, QStringLiteral("rgb(255,0,0)")}};
    for (const auto &[geometry, colour] : bars) {
        auto *bar = new QLabel(page);
        bar->setGeometry(geometry);
        bar->setStyleSheet(QStringLiteral("background-color:%1;").arg(colour));
        top.level_bars.append(bar);
    }
    // Made after the bars so that it lies over them.
    pictureLabel(page, "rv200_dianping_bg.png", {75, 67, 348, 12});

    textLabel(page, headphoneTitle, {20, 106, 156, 24});
    pictureLabel(page, "rv200_micvolume.png", {20, 143, 20, 18});
    top.headphone_slider = addLevelRow(page, 106, &top.headphone_value_label);

    textLabel(page, micGainTitle, {20, 196, 116, 24});
    pictureLabel(page, "rv200_mic.png", {20, 233, 17, 26});
    top.mic_gain_slider = addLevelRow(page, 196, &top.mic_gain_value_label);
    return top;
}

void showStoredSliderValue(QSlider *own, QSlider *mirror, QLabel *valueLabel, const QString &key)
{
    const auto stored = lq350_slider_map.constFind(key);
    if (stored == lq350_slider_map.constEnd())
        return;
    {
        // Only the own slider is silenced. The mirror still emits valueChanged when its value
        // differs, so its page's slots run for it.
        const QSignalBlocker block(own);
        own->setValue(int(*stored));
    }
    if (mirror)
        mirror->setValue(int(*stored));
    valueLabel->setText(QString::number(*stored));
}

void showSliderValue(QSlider *slider, QLabel *valueLabel, int value, bool busy)
{
    const QSignalBlocker block(slider);
    // The label is skipped together with the slider, so the two never show different values.
    if (busy)
        return;
    slider->setValue(value);
    valueLabel->setText(QString::number(value));
}

} // namespace KavroFirmwareUpdata
