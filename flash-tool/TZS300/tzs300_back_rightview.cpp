/*
 * Turns slider movements into write frames on tzs300_request_queue; nothing here sends them, it
 * only appends. Ten vertical sliders carry the EQ bands and three horizontal ones the limiter,
 * high pass and low pass. A preset is these thirteen values as strings in that order, followed by
 * its name, and savePreset() and apply_user_preset() must agree on that layout. Applying a preset
 * blocks the sliders' signals and queues the frames itself, while a user's move or a reset goes
 * through valueChanged.
 */
#include "tzs300_back_rightview.h"

#include "common_funtion.h"
#include "devicestate.h"
#include "msgbox.h"
#include "tzs300frames.h"
#include "userpresetfile.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>

namespace KavroFirmwareUpdata {

namespace {

// The two band styles differ in the groove image and in the side of the handle that is covered,
// add-page here and sub-page in the other; verticalSlider_setValue() swaps them around the centre.
const char *const kBandDownStyle =
    "QSlider::groove:Vertical {background: rgba(255, 255, 0,0);width:4px;border-image:url(:/image/images/tzs300_high_eqdown.png);}"
    "QSlider::handle:Vertical {border-radius: 5px;width: 18px;height: 18px;margin-top: 0px;margin-left: -7px;"
    "margin-bottom: 0px;margin-right: -7px;border-image:url(:/image/images/tzs300_db_round.png);} "
    "QSlider::add-page:Vertical {background: rgba(255, 171, 33,0%);border-radius:2px;"
    "border-image:url(:/image/images/tzs300_high_eqback.png);}";
const char *const kBandUpStyle =
    "QSlider::groove:Vertical {background: rgba(255, 255, 0,0);width:4px;border-image:url(:/image/images/tzs300_high_equp.png);}"
    "QSlider::handle:Vertical {border-radius: 5px;width: 18px;height: 18px;margin-top: 0px;margin-left: -7px;"
    "margin-bottom: 0px;margin-right: -7px;border-image:url(:/image/images/tzs300_db_round.png);} "
    "QSlider::sub-page:Vertical {background: rgba(255, 171, 33,0%);border-radius:2px;"
    "border-image:url(:/image/images/tzs300_high_eqback.png);}";

const char *const kRightPanelLabelStyle = "color:white;font-size:12px;font-family:'Source Han Sans CN Medium'";
const char *const kRightPanelButtonStyle =
    "QPushButton{background-color:rgb(60,60,60);color:white;border-radius:3px;}"
    "QPushButton:pressed,QPushButton:checked{background-color:rgb(255,171,33);}";

// Puts the value in the last two bytes, low byte first: 1000 is 0x03E8 and gives {0, 0, 0xE8,
// 0x03}. Band frames differ, as they carry their value in the first two.
std::array<uint8_t, 4> valueBytes(quint16 value)
{
    return {0, 0, uint8_t(value & 0xFF), uint8_t(value >> 8)};
}

QSlider *horizontalSlider(QWidget *parent, const QString &title, int y, int minimum, int maximum, int value)
{
    auto *label = new QLabel(title, parent);
    label->setGeometry(20, y, 120, 20);
    label->setStyleSheet(QLatin1String(kRightPanelLabelStyle));
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setGeometry(140, y, 300, 20);
    // The range must be set before the value, because QSlider clamps to the range in force and
    // would cut a larger start value to its default maximum of 99.
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    return slider;
}

} // namespace

// Finds a name for a new preset by collecting the numbers already used after "typed-" and taking
// the lowest free one from 1. With "Rock", "Rock-1" and "Rock-3" stored, typing "Rock" gives
// "Rock-2". The typed name is returned unchanged only if it is not stored and no numbered form of
// it is.
QString tzs300_back_rightview::presetName(const QList<QStringList> &presets, const QString &typed)
{
    QSet<qint64> numbers;
    bool taken = false;
    for (const QStringList &preset : presets) {
        if (preset.isEmpty())
            continue;
        const QString &name = preset.last();
        taken = taken || name == typed;
        // Only the part after the last dash counts as the number, so "A-B-2" is number 2 of "A-B"
        // and not a form of "A".
        QStringList parts = name.split(QLatin1Char('-'));
        if (parts.size() < 2)
            continue;
        const QString last = parts.takeLast();
        if (parts.join(QLatin1Char('-')) != typed)
            continue;
        // Admits plain digits only, since toLongLong() would also take a sign or surrounding
        // spaces. An empty part passes and counts as 0, so "Rock-" alone leads to "Rock-1".
        if (!std::all_of(last.begin(), last.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = true;
        const qint64 number = last.isEmpty() ? 0 : last.toLongLong(&ok);
        // A number too large for 64 bits fails the conversion and is left out.
        if (ok)
            numbers.insert(number);
    }
    if (numbers.isEmpty())
        return taken ? typed + QStringLiteral("-1") : typed;
    const qint64 largest = *std::max_element(numbers.begin(), numbers.end());
    qint64 free = 1;
    // Stops at the first gap or one past the largest: {1, 3} ends at 2, and {1, 2} at 3.
    while (free <= largest && numbers.contains(free))
        ++free;
    return typed + QLatin1Char('-') + QString::number(free);
}

tzs300_back_rightview::tzs300_back_rightview(QWidget *parent)
    : QWidget(parent)
{
    auto *eqTitle = new QLabel(QStringLiteral("EQ"), this);
    eqTitle->setGeometry(20, 10, 100, 20);
    eqTitle->setStyleSheet(QLatin1String(kRightPanelLabelStyle));
    for (int i = 0; i < 10; ++i) {
        auto *slider = new QSlider(Qt::Vertical, this);
        // Names run from 10 to 19; verticalSlider_setValue() subtracts 10 to get the band index.
        slider->setObjectName(QString::number(10 + i));
        slider->setGeometry(30 + 42 * i, 40, 22, 200);
        slider->setRange(kEqMinimum, kEqMaximum);
        slider->setValue(kEqCentre);
        slider->setStyleSheet(QLatin1String(kBandDownStyle));
        // Connected after the start value is set, so building the page queues no frames. The three
        // horizontal sliders follow the same order.
        connect(slider, &QSlider::valueChanged, this, &tzs300_back_rightview::verticalSlider_setValue);
        eq_sliders.append(slider);
    }

    QSlider *limiter = horizontalSlider(this, QStringLiteral("Limiter"), 300, kLimiterMinimum, kLimiterMaximum,
                                        kLimiterMaximum);
    QSlider *highPass = horizontalSlider(this, QStringLiteral("High pass"), 340, kHighPassMinimum, kHighPassMaximum,
                                         kHighPassMinimum);
    QSlider *lowPass = horizontalSlider(this, QStringLiteral("Low pass"), 380, kLowPassMinimum, kLowPassMaximum,
                                        kLowPassMaximum);
    // The order is that of strings 10 to 12 of a preset; changing it would mix up saved values.
    limiter_filter_sliders = {limiter, highPass, lowPass};
    connect(limiter, &QSlider::valueChanged, this, &tzs300_back_rightview::limiter_slider_click);
    connect(highPass, &QSlider::valueChanged, this, &tzs300_back_rightview::high_pass_click);
    connect(lowPass, &QSlider::valueChanged, this, &tzs300_back_rightview::low_pass_click);

    auto *bandButton = new QPushButton(QStringLiteral("EQ"), this);
    bandButton->setObjectName(QStringLiteral("band_button"));
    bandButton->setGeometry(20, 250, 60, 24);
    bandButton->setStyleSheet(QLatin1String(kRightPanelButtonStyle));
    band_button = bandButton;

    switch_button = new QPushButton(QStringLiteral("ON/OFF"), this);
    switch_button->setObjectName(QStringLiteral("switch_button"));
    switch_button->setCheckable(true);
    switch_button->setGeometry(380, 10, 70, 24);
    switch_button->setStyleSheet(QLatin1String(kRightPanelButtonStyle));
    connect(switch_button, &QPushButton::toggled, this, &tzs300_back_rightview::switch_btn);

    switch_target = new QLabel(this);
    switch_target->setGeometry(20, 430, 431, 60);
    switch_target->setStyleSheet(QStringLiteral("background-color:rgb(40,40,40);border-radius:4px;"));

    reset_button = new QPushButton(QStringLiteral("Reset"), this);
    reset_button->setObjectName(QStringLiteral("reset_btn"));
    reset_button->setGeometry(250, 530, 90, 30);
    reset_button->setStyleSheet(QLatin1String(kRightPanelButtonStyle));
    // Reset and Save share one slot, which tells them apart by object name.
    connect(reset_button, &QPushButton::clicked, this, &tzs300_back_rightview::refresh_save_click);

    save_button = new QPushButton(QStringLiteral("Save"), this);
    save_button->setObjectName(QStringLiteral("save_btn"));
    save_button->setGeometry(360, 530, 90, 30);
    save_button->setStyleSheet(QLatin1String(kRightPanelButtonStyle));
    connect(save_button, &QPushButton::clicked, this, &tzs300_back_rightview::refresh_save_click);
}

// Sends the distance from the centre as a signed 16-bit number, low byte first: 10 below the
// centre is 0xFFF6 and gives {0xF6, 0xFF, 0, 1}. The band must be a valid index of eq_band_codes,
// as it is not checked here.
void tzs300_back_rightview::queueBand(int band, int value)
{
    const qint16 delta = qint16(value - kEqCentre);
    qDebug() << "eq" << band << delta;
    tzs300_request_queue.append(Tzs300Frames::write(
        eq_band_codes[band], {uint8_t(quint16(delta) & 0xFF), uint8_t(quint16(delta) >> 8), 0, 1}));
}

void tzs300_back_rightview::verticalSlider_setValue(int value)
{
    // The band is known only through the sender, so a direct call without one does nothing.
    auto *slider = qobject_cast<QSlider *>(sender());
    if (!slider)
        return;
    band_button->setDown(true);
    slider->setStyleSheet(QLatin1String(value <= kEqCentre ? kBandDownStyle : kBandUpStyle));
    const int band = slider->objectName().toInt() - 10;
    if (band >= 0 && band < eq_band_codes.size())
        queueBand(band, value);
}

void tzs300_back_rightview::limiter_slider_click(int value)
{
    // Sends the magnitude only, so -12 is stored as 12. The other three bytes keep what
    // limiter_bytes already holds.
    limiter_bytes[1] = uint8_t(qAbs(value) & 0xFF);
    qDebug() << "limiter" << int(limiter_bytes[1]);
    tzs300_request_queue.append(Tzs300Frames::write(0x00E0, limiter_bytes));
}

void tzs300_back_rightview::high_pass_click(int value)
{
    high_pass_value = quint16(value);
    qDebug() << "high pass" << high_pass_value;
    // Each change appends two frames, the fixed one for 0x009D and then the value for 0x009C. The
    // low pass does the same with 0x009B and 0x009A.
    tzs300_request_queue.append(Tzs300Frames::write(0x009D, {0, 0, 2, 1}));
    tzs300_request_queue.append(Tzs300Frames::write(0x009C, valueBytes(high_pass_value)));
}

void tzs300_back_rightview::low_pass_click(int value)
{
    low_pass_value = quint16(value);
    tzs300_request_queue.append(Tzs300Frames::write(0x009B, {0, 0, 1, 1}));
    tzs300_request_queue.append(Tzs300Frames::write(0x009A, valueBytes(low_pass_value)));
}

void tzs300_back_rightview::switch_btn(bool on)
{
    qDebug() << "switch" << on;
    emit switch_status(on);
    switch_target->setVisible(!on);
}

void tzs300_back_rightview::apply_user_preset(int row)
{
    const QList<QStringList> presets = user_presets.items();
    // Rows count from the newest preset and the list from the oldest: with 3 presets, row 0 is
    // index 2, and row 3 gives -1 and is refused.
    const int index = int(presets.size()) - 1 - row;
    if (row < 0 || index < 0)
        return;
    // ten bands, the three dynamics values and the name; a shorter list would send its name
    // as a value
    const QStringList preset = presets[index];
    if (preset.size() < kPresetStrings)
        return;
    for (int i = 0; i < preset.size(); ++i) {
        if (i < 10) {
            QSlider *slider = eq_sliders[i];
            // Blocking keeps the slot from queueing a second frame. The direct call below also
            // covers a slider that already has the value, for which no valueChanged would be
            // emitted.
            const bool blocked = slider->blockSignals(true);
            slider->setValue(preset[i].toInt());
            slider->blockSignals(blocked);
            // Reads the value back from the slider, so a stored number outside the range is sent
            // as clamped. The dynamics values below do likewise.
            queueBand(i, slider->value());
            qDebug() << "ceshi=========================================" << tzs300_request_queue.size() << i;
        } else if (i < 13) {
            QSlider *slider = limiter_filter_sliders[i - 10];
            const bool blocked = slider->blockSignals(true);
            slider->setValue(preset[i].toInt());
            slider->blockSignals(blocked);
            if (i == 10)
                limiter_slider_click(slider->value());
            else if (i == 11)
                high_pass_click(slider->value());
            else
                low_pass_click(slider->value());
        }
    }
}

void tzs300_back_rightview::refresh_save_click()
{
    if (sender() && sender()->objectName() == QLatin1String("save_btn")) {
        savePreset();
        return;
    }
    // Only the bands are reset; the limiter and filters keep their values. setValue() signals only
    // on a change, so a band already at the centre queues no frame.
    for (QSlider *slider : std::as_const(eq_sliders))
        slider->setValue(kEqCentre);
    qDebug() << -1 << "-----refresh------";
}

void tzs300_back_rightview::savePreset()
{
    auto *box = new MsgBox(3);
    const int result = box->exec();
    // Read before the box is deleted, since name_edit is reached through it.
    const QString typed = box->name_edit->text();
    delete box;
    if (result != 1) {
        if (result == 0)
            qDebug() << "按下了取消键";
        qDebug() << -1 << "-----refresh------";
        return;
    }
    qDebug() << "按下了确认键" << typed;
    if (typed.isEmpty())
        return;

    // Starts empty because the list outlives the call; values left from an earlier save would
    // shift the name out of last place.
    preset_under_save.clear();
    for (QSlider *slider : std::as_const(eq_sliders))
        preset_under_save << QString::number(slider->value());
    for (QSlider *slider : std::as_const(limiter_filter_sliders))
        preset_under_save << QString::number(slider->value());

    const QString store = common_funtion::dataFolder() + QStringLiteral("/diveda.dat");
    // Read before the name is chosen, so presetName() also counts presets that are in the file but
    // not yet in memory. An empty result leaves the list in memory as it is.
    const QList<QStringList> stored = UserPresetFile::read(store);
    if (!stored.isEmpty())
        user_presets.assign(stored);
    preset_under_save << presetName(user_presets.items(), typed);
    qDebug() << "xxxxxxxxaaaa" << preset_under_save;

    user_presets.append(preset_under_save);
    // The whole list is written, not just the new preset, and user_message is emitted only when
    // the write succeeds.
    if (UserPresetFile::write(store, user_presets.items()))
        emit user_message();
    qDebug() << -1 << "-----refresh------";
}

} // namespace KavroFirmwareUpdata
