/*
 * Builds the compressor panel's five sliders and turns each move into a frame that is prepared but
 * not queued. One slot serves all sliders: it finds the row from the sender's object name, and
 * kRowTable gives that row's range, text, map key and place in compressor_values. A move updates
 * the text, the shared list, the pending frame and m_slider_map, then starts a timer whose handler
 * prepares the last change once more. The reset does queue its writes, and then brings both maps
 * in line with the defaults. initUI must run before set_values or a reset, which index the slider
 * and label lists.
 */
#include "rv200_yasuoqi_view.h"

#include "devicestate.h"
#include "myslider.h"
#include "rv200dynamicspanel.h"
#include "rv200look.h"
#include "rv200state.h"
#include "rv200values.h"

#include <QBitmap>
#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

namespace KavroFirmwareUpdata {

using namespace rv200look;

namespace {

constexpr int kRows = 5;
constexpr int kFirstSliderName = 100;

struct Row
{
    int minimum;
    int maximum;
    // The list holds attack before release while the sliders have release first, so row 1 maps to
    // index 2 and row 2 to index 1.
    int valueIndex; // into compressor_values
    const char *key;
    const char *unit;
    int shownOffset; // subtracted from the position for the text
};
// slider order: threshold, release, attack, ratio, maximum gain; the kind is the row plus one
constexpr Row kRowTable[kRows] = {
    {0, 80, 0, "27", "dB", 80},
    {0, 1000, 2, "2a", "ms", 0},
    {0, 200, 1, "29", "ms", 0},
    {1, 20, 3, "2b", ":1", 0},
    {1, 48, 4, "28", "dB", 0},
};
// the defaults a reset writes, in slider order, and as compressor_values
constexpr int kCompressorDefaults[kRows] = {80, 200, 100, 1, 1};
const QList<int> kDefaultValues{80, 100, 200, 1, 1};

// the row of a slider's object name, or -1
int rowOf(const QObject *sender)
{
    if (!sender)
        return -1;
    bool ok = false;
    // "103" gives row 3; a name that is no number leaves ok false, and "105" gives row 5, past the
    // table, so both end as -1.
    const int row = sender->objectName().toInt(&ok) - kFirstSliderName;
    return ok && row >= 0 && row < kRows ? row : -1;
}

} // namespace

rv200_yasuoqi_view::rv200_yasuoqi_view(QWidget *parent)
    : QWidget(parent)
    , param_builder(this)
{
    param_builder.hide();
    resend_timer = new QTimer(this);
    connect(resend_timer, &QTimer::timeout, this, &rv200_yasuoqi_view::handleTimeout);
}

// Cuts the corners with a window mask: pixels left at color0 drop out of the panel, those drawn in
// color1 stay. Rebuilding it from the current size at each paint lets it follow a resize.
void rv200_yasuoqi_view::paintEvent(QPaintEvent *)
{
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(mask.rect(), kCornerRadius, kCornerRadius);
    painter.end();
    setMask(mask);
}

void rv200_yasuoqi_view::initUI()
{
    QLabel *panel = dynamicsPanelFrame(this);
    title_label = dynamicsPanelTitle(panel, 188);
    title_label->setText(tr("压缩器"));

    const QList<int> values = compressor_values.get();
    // threshold, release, attack, ratio in a grid, row by row; then the maximum gain
    const QStringList captions{tr("限幅阈值"), tr("恢复时间"), tr("启动时间"), tr("压缩比")};
    const QPoint places[] = {{60, 133}, {508, 133}, {60, 245}, {508, 245}};
    const char *scales[][2] = {{"-80dB", "0dB"}, {"0ms", "1000ms"}, {"0ms", "200ms"}, {"1", "20:1"}};
    for (int row = 0; row < 4; ++row) {
        const int x = places[row].x();
        const int y = places[row].y();
        caption_labels.append(panelTextLabel(panel, captions[row], {x, y - 35, 168, 24}));
        auto *slider = new MySlider(panel);
        slider->setOrientation(Qt::Horizontal);
        slider->setGeometry(x, y, 350, 12);
        applySliderLook(slider, SliderLook::A);
        slider->setObjectName(QString::number(kFirstSliderName + row));
        sliders.append(slider);
        value_labels.append(panelTextLabel(panel, QStringLiteral("0dB"), {x + 360, y - 8, 60, 24}));
        // The range goes first: a new QSlider spans 0 to 99 and would cut a stored release of 700
        // ms to 99.
        slider->setRange(kRowTable[row].minimum, kRowTable[row].maximum);
        slider->setValue(values.value(kRowTable[row].valueIndex));
        showValue(row, slider->value());
        // Connected after the stored value is in place, so that building the panel neither
        // prepares a frame nor starts the timer.
        connect(slider, &QSlider::valueChanged, this, &rv200_yasuoqi_view::slider_chanege_value);
        connect(slider, &MySlider::sliderReleasedAt, this, &rv200_yasuoqi_view::slider_release_value);
        panelTextLabel(panel, QLatin1String(scales[row][0]), {x, y + 25, 50, 24});
        // the times' upper ends are longer texts
        const bool time = row == 1 || row == 2;
        panelTextLabel(panel, QLatin1String(scales[row][1]), {x + (time ? 300 : 320), y + 25, time ? 80 : 50, 24});
    }

    // "最大增益" has no English text
    panelTextLabel(panel, tr("最大增益"), {60, 322, 168, 24});
    auto *gain = new MySlider(panel);
    gain->setOrientation(Qt::Horizontal);
    gain->setGeometry(60, 357, 350, 12);
    applySliderLook(gain, SliderLook::A);
    gain->setObjectName(QString::number(kFirstSliderName + 4));
    // Raises the position from 0 to 1; done before the connects below, so it is not taken for a
    // user's move.
    gain->setRange(kRowTable[4].minimum, kRowTable[4].maximum);
    sliders.append(gain);
    // shows "0dB" at the slider's 1 until a value is set or moved
    value_labels.append(panelTextLabel(panel, QStringLiteral("0dB"), {420, 349, 60, 24}));
    panelTextLabel(panel, QStringLiteral("1dB"), {60, 382, 50, 24});
    panelTextLabel(panel, QStringLiteral("48dB"), {370, 382, 50, 24});
    connect(gain, &QSlider::valueChanged, this, &rv200_yasuoqi_view::slider_chanege_value);
    connect(gain, &MySlider::sliderReleasedAt, this, &rv200_yasuoqi_view::slider_release_value);

    buttons = dynamicsPanelButtons(panel);
    buttons[0]->setText(tr("重置"));
    buttons[1]->setText(tr("确认"));
    connect(buttons[0], &QPushButton::clicked, this, &rv200_yasuoqi_view::reset_click);
    connect(buttons[1], &QPushButton::clicked, this, &rv200_yasuoqi_view::confirm_click);
}

// Threshold position 70 gives 70 - 80, shown as "-10dB"; ratio 4 has no offset and gives "4:1".
void rv200_yasuoqi_view::showValue(int row, int value)
{
    value_labels[row]->setText(QString::number(value - kRowTable[row].shownOffset) + QLatin1String(kRowTable[row].unit));
}

void rv200_yasuoqi_view::set_values(int threshold, int release, int attack, int ratio, int gain)
{
    const int values[kRows] = {threshold, release, attack, ratio, gain};
    for (int row = 0; row < kRows; ++row) {
        // With its signals blocked the slider does not reach slider_chanege_value, so nothing is
        // prepared or stored and the text has to be set here.
        const QSignalBlocker block(sliders[row]);
        sliders[row]->setValue(values[row]);
        showValue(row, values[row]);
    }
}

// Takes slider positions, not the shown dB: a threshold of "0dB" arrives as 80. The uint8_t casts
// lose nothing for slider values, since attack ends at 200 and ratio at 20.
bool rv200_yasuoqi_view::prepare(int kind, int value)
{
    switch (kind) {
    case 1:
        param_builder.prepare_compressor_threshold(value);
        return true;
    case 2:
        param_builder.prepare_compressor_release(value);
        return true;
    case 3:
        param_builder.prepare_compressor_attack(uint8_t(value));
        return true;
    case 4:
        param_builder.prepare_compressor_ratio(uint8_t(value));
        return true;
    case 5:
        param_builder.prepare_compressor_gain(value);
        return true;
    default:
        return false;
    }
}

void rv200_yasuoqi_view::prepareAndRecord(int kind, int value)
{
    // Kind 0, the start value of last_kind, is refused by prepare, which also keeps kind - 1 from
    // indexing the table at -1.
    if (prepare(kind, value))
        m_slider_map[QLatin1String(kRowTable[kind - 1].key)] = uint(value);
}

void rv200_yasuoqi_view::hide_click()
{
}

void rv200_yasuoqi_view::slider_chanege_value(int value)
{
    const int row = rowOf(sender());
    if (row >= 0) {
        showValue(row, value);
        storeAt(compressor_values, kRowTable[row].valueIndex, value);
        last_value = value;
        last_kind = row + 1;
        prepareAndRecord(row + 1, value);
    }
    // Restarting on each move means that a drag gets its re-prepare once 40 ms pass without a
    // further move.
    resend_timer->stop();
    resend_timer->start(kResendMs);
    qDebug() << "xxxx" << (sender() ? sender()->objectName() : QString()) << value;
}

void rv200_yasuoqi_view::slider_release_value(int value)
{
    // keeps the released value in the pending frame for a while, whatever else runs meanwhile
    const int row = rowOf(sender());
    QElapsedTimer elapsed;
    elapsed.start();
    // A busy loop on the GUI thread, so no events are handled until it ends. It calls prepare, not
    // prepareAndRecord, and so leaves m_slider_map as the move set it.
    while (elapsed.elapsed() < kReleaseLoopMs) {
        if (row >= 0)
            prepare(row + 1, value);
    }
}

void rv200_yasuoqi_view::handleTimeout()
{
    prepareAndRecord(last_kind, last_value);
    // The timer repeats by default; stopping it here makes this one re-prepare per pause.
    resend_timer->stop();
}

void rv200_yasuoqi_view::reset_click()
{
    set_values(kCompressorDefaults[0], kCompressorDefaults[1], kCompressorDefaults[2], kCompressorDefaults[3], kCompressorDefaults[4]);
    const bool queued = param_builder.send_compressor_reset();
    compressor_values.set(kDefaultValues);
    if (queued) {
        // The device has the defaults now: the poll must neither send an older value the
        // re-prepare puts back nor take a later move back to the last sent value as no change.
        resend_timer->stop();
        for (int row = 0; row < kRows; ++row)
            holdDeviceValue(m_slider_map, sent_slider_map, QLatin1String(kRowTable[row].key),
                            uint(kCompressorDefaults[row]));
    }
}

void rv200_yasuoqi_view::confirm_click()
{
    emit close_yasuoqi_view();
    QThread::msleep(kConfirmSleepMs);
    // The sleep kept the event loop from delivering a timeout that fell due meanwhile; stopping
    // now cancels it, while the last change's own frame stays pending.
    resend_timer->stop();
    hide();
}

} // namespace KavroFirmwareUpdata
