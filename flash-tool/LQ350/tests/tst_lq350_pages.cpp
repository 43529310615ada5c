// The LQ350 window's two pages together, offscreen, as the window places them (basic page
// registered first): the slider steps' preparation and send_last_timer, mirroring, the frames
// queued at once, the full read's values and the device's reports. The last case sends the pages'
// frames through the operator's pump to the simulated LQ350 of a daemon of the test's own.
#include "devicestate.h"
#include "lq350_leftview.h"
#include "lq350_rightview.h"
#include "lq350state.h"
#include "microphonestate.h"
#include "micwindowfixture.h"
#include "myslider.h"
#include "operatorfixture.h"
#include "paramframe.h"
#include "sliderbusyflags.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

using namespace KavroFirmwareUpdata;

namespace {

// The parameter id lies low byte first in bytes 6 and 7: 0x30, 0x20 reads as 0x2030.
quint16 idOf(const WriteRequest &frame)
{
    return quint16(frame[6] | (frame[7] << 8));
}

// The value follows the id in the same byte order: 1850 is 0x073A, so byte 8 holds 0x3A and byte 9
// holds 0x07.
quint16 valueOf(const WriteRequest &frame)
{
    return quint16(frame[8] | (frame[9] << 8));
}

using Writes = QList<QPair<int, int>>;

// the queued writes as (id, value)
Writes queuedWrites()
{
    Writes found;
    for (const WriteRequest &frame : write_queue.items())
        found.append({idOf(frame), valueOf(frame)});
    return found;
}

// Reads the picture name from a dynamic property of the label, so the cases can compare names
// instead of pixels.
QString pictureOf(const QLabel *label)
{
    return label->property("picture").toString();
}

} // namespace

// Each case gets a fresh pair of pages from init() and works on their public controls directly.
// The window owns both pages and the timer, so the raw pointers are valid only until cleanup()
// deletes it. The queue, the pending frame, the maps, the registries and the busy flags are
// process-wide, which is why both init() and cleanup() reset them.
class TstLq350Pages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sliderSteps_data();
    void sliderSteps();
    void releasePutsBothPagesOnTheRecordedValue_data();
    void releasePutsBothPagesOnTheRecordedValue();
    void muteSendsOneFrameFromEitherPage_data();
    void muteSendsOneFrameFromEitherPage();
    void tones();
    void lightSwitch();
    void colours();
    void basicRefresh();
    void basicPushes();
    void advancedRefresh_data();
    void advancedRefresh();
    void advancedPushes();
    void dynamicsSwitches();
    void eqModes_data();
    void eqModes();
    void pageSwitchReset();
    void englishTexts();
    void framesReachTheDevice();

private:
    std::unique_ptr<QWidget> m_window;
    QTimer *m_sendLast = nullptr;
    lq350_leftview *m_left = nullptr;
    lq350_rightview *m_right = nullptr;
};

void TstLq350Pages::init()
{
    // State left by an earlier case would show up as extra queued frames or stale registry
    // entries, so everything is emptied before the new pages register themselves.
    resetDeviceState();
    clearMicrophoneRegistries();
    resetLq350State();
    sliderBusyFlags::clearAll();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1023, 737);
    m_sendLast = new QTimer(m_window.get());
    // Takes the real window's part. With a null send_last_timer, restartSendLastTimer does nothing
    // and the interval checks could not pass.
    send_last_timer = m_sendLast;
    // The basic page comes first here and in the initUI calls, because the cases rely on registry
    // index 0 being its controls and index 1 the advanced page's.
    m_left = new lq350_leftview(m_window.get());
    m_left->setGeometry(15, 96, 496, 604);
    m_right = new lq350_rightview(m_window.get());
    m_right->setGeometry(518, 96, 496, 604);
    m_left->initUI();
    m_right->initUI();
    // createLq350PageTop leaves these four sliders disabled. The threshold sliders are not
    // touched, as they have an enabled state of their own that the cases check.
    for (QSlider *slider : {m_left->headphone_slider, m_left->mic_gain_slider, m_right->headphone_slider,
                            m_right->mic_gain_slider})
        slider->setEnabled(true);
    // The tone buttons queue nothing while this is false, as tones() shows.
    device_connected = true;
}

void TstLq350Pages::cleanup()
{
    // Deletes the pages and the timer as children of the window, while the registries and the
    // state they use still exist.
    m_window.reset();
    resetLq350State();
    clearMicrophoneRegistries();
    resetDeviceState();
    sliderBusyFlags::clearAll();
}

// The wire column differs from the value column only for the thresholds, which travel as 2000 plus
// ten times the dB figure.
void TstLq350Pages::sliderSteps_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("wire");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("interval");
    QTest::newRow("basic headphone") << "left headphone" << 60 << 0x2030 << 60 << "30" << 1 << 20;
    QTest::newRow("basic mic gain") << "left mic gain" << 33 << 0x2023 << 33 << "23" << 2 << 20;
    QTest::newRow("basic brightness") << "brightness" << 70 << 0x2037 << 70 << "37" << 3 << 20;
    QTest::newRow("advanced headphone: 40 ms") << "right headphone" << 5 << 0x2030 << 5 << "30" << 1 << 40;
    QTest::newRow("advanced mic gain: 40 ms") << "right mic gain" << 100 << 0x2023 << 100 << "23" << 2 << 40;
    // Position 25 of 40 is 25 - 40 = -15 dB, sent as 2000 - 150 = 1850. This is the reverse of
    // limiterPositionOf.
    QTest::newRow("limiter 25") << "limiter" << 25 << 0x202D << 1850 << "2d" << 4 << 40;
    QTest::newRow("limiter 0") << "limiter" << 0 << 0x202D << 1600 << "2d" << 4 << 40;
    // The compressor's range is 80, so position 30 is -50 dB and is sent as 2000 - 500 = 1500.
    QTest::newRow("compressor 30") << "compressor" << 30 << 0x2027 << 1500 << "27" << 5 << 40;
    // The right end is 0 dB, which is 2000 on the wire.
    QTest::newRow("compressor 80") << "compressor" << 80 << 0x2027 << 2000 << "27" << 5 << 40;
}

// A step prepares the frame without queueing it, records the value and the kind, and restarts
// send_last_timer: 20 ms after a basic-page step, 40 ms after an advanced-page step (whose
// mirror runs the basic page's step first).
void TstLq350Pages::sliderSteps()
{
    QFETCH(QString, slider);
    QFETCH(int, value);
    QFETCH(int, id);
    QFETCH(int, wire);
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(int, interval);
    const QHash<QString, QSlider *> sliders{{"left headphone", m_left->headphone_slider},
                                            {"left mic gain", m_left->mic_gain_slider},
                                            {"brightness", m_left->brightness_slider},
                                            {"right headphone", m_right->headphone_slider},
                                            {"right mic gain", m_right->mic_gain_slider},
                                            {"limiter", m_right->threshold_sliders[0]},
                                            {"compressor", m_right->threshold_sliders[1]}};
    QSlider *moved = sliders.value(slider);
    // QSlider emits valueChanged only when the value really changes. Going through 0, or through 1
    // when the target is 0, makes sure the next call is a step even if the slider already stood at
    // the target.
    moved->setValue(value == 0 ? 1 : 0); // a change either way
    moved->setValue(value);

    // Holds the frame prepared last, so the step to the intermediate value has already been
    // overwritten.
    const WriteRequest frame = pending_write_frame.get();
    QCOMPARE(idOf(frame), id);
    QCOMPARE(int(valueOf(frame)), wire);
    QCOMPARE(frame[5], 3);
    // The map and last_changed_value keep the slider's position, not the wire value: limiter 25 is
    // stored as 25 under "2d" although the frame carries 1850.
    QCOMPARE(lq350_slider_map.value(key), uint(value));
    QCOMPARE(last_changed_value, uint(value));
    QCOMPARE(last_changed_kind, kind);
    QVERIFY(m_sendLast->isActive());
    // On an advanced headphone or mic gain step the mirrored basic step asks for 20 ms first, so
    // finding 40 here shows that the advanced page restarts the timer last.
    QCOMPARE(m_sendLast->interval(), interval);
    // A step only fills the pending frame. Queueing it is left to the window's poll, which does
    // not run in this test.
    QVERIFY(write_queue.isEmpty());

    if (kind == 1 || kind == 2) {
        // mirrored on the other page, with the busy flag of the slider held
        QList<QPointer<QSlider>> &registry = kind == 1 ? headphone_sliders : paired_sliders;
        // The registries are indexed by page, so this checks both sliders whichever of them was
        // moved.
        QCOMPARE(registry[0]->value(), value);
        QCOMPARE(registry[1]->value(), value);
        QLabel *leftLabel = kind == 1 ? m_left->headphone_value_label : m_left->mic_gain_value_label;
        QLabel *rightLabel = kind == 1 ? m_right->headphone_value_label : m_right->mic_gain_value_label;
        QCOMPARE(leftLabel->text(), QString::number(value));
        QCOMPARE(rightLabel->text(), QString::number(value));
        // No release slot has run, so the flag is still set. It is one flag per parameter, shared
        // by both pages.
        QCOMPARE(kind == 1 ? sliderBusyFlags::lq350_headphone_busy : sliderBusyFlags::lq350_mic_gain_busy, 1);
    } else if (kind == 3) {
        QCOMPARE(m_left->brightness_value_label->text(), QString::number(value));
    } else {
        // Position 25 of the limiter shows 25 - 40 = -15dB, position 30 of the compressor 30 - 80
        // = -50dB. Subtracting 4 turns kinds 4 and 5 into list indexes 0 and 1.
        const int shown = value - (kind == 4 ? 40 : 80);
        QCOMPARE(m_right->threshold_labels[kind - 4]->text(), QString::number(shown) + "dB");
    }
}

void TstLq350Pages::releasePutsBothPagesOnTheRecordedValue_data()
{
    QTest::addColumn<bool>("headphone");
    QTest::addColumn<bool>("fromBasic");
    QTest::newRow("headphone, basic page") << true << true;
    QTest::newRow("headphone, advanced page") << true << false;
    QTest::newRow("mic gain, basic page") << false << true;
    QTest::newRow("mic gain, advanced page") << false << false;
}

// Three values compete here: 42 in the map, 7 on both sliders and 7 as the slot's argument. The
// release has to end on the map's value on both pages.
void TstLq350Pages::releasePutsBothPagesOnTheRecordedValue()
{
    QFETCH(bool, headphone);
    QFETCH(bool, fromBasic);
    QList<QPointer<QSlider>> &registry = headphone ? headphone_sliders : paired_sliders;
    // An ordinary step: it records 42 in lq350_slider_map, mirrors it to the other page and sets
    // the busy flag.
    registry[fromBasic ? 0 : 1]->setValue(42);
    // another value on both sliders meanwhile, with nothing recorded
    for (QSlider *slider : {registry[0].data(), registry[1].data()}) {
        // With signals blocked the step slots do not run, so the map keeps 42 while the slider
        // shows 7.
        const QSignalBlocker block(slider);
        slider->setValue(7);
    }
    // The two pages are unrelated classes below QWidget, so the shared slot names are called
    // through the meta object.
    auto *page = static_cast<QObject *>(fromBasic ? static_cast<QWidget *>(m_left) : m_right);
    const char *slot = headphone ? "headsetVolume_release_value" : "micgain_release_value";
    // invokeMethod returns false when no slot of that name and signature exists, so a renamed slot
    // fails here and not in the later comparisons.
    QVERIFY(QMetaObject::invokeMethod(page, slot, Q_ARG(int, 7)));
    QCOMPARE(registry[0]->value(), 42);
    QCOMPARE(registry[1]->value(), 42);
    // The release drops the flag the step had set, after which device reports may move the slider
    // again.
    QCOMPARE(headphone ? sliderBusyFlags::lq350_headphone_busy : sliderBusyFlags::lq350_mic_gain_busy, 0);
    QVERIFY(write_queue.isEmpty());
}

void TstLq350Pages::muteSendsOneFrameFromEitherPage_data()
{
    QTest::addColumn<bool>("fromBasic");
    QTest::newRow("basic page's box") << true;
    QTest::newRow("advanced page's box") << false;
}

void TstLq350Pages::muteSendsOneFrameFromEitherPage()
{
    QFETCH(bool, fromBasic);
    QCheckBox *clicked = fromBasic ? m_left->mute_box : m_right->mute_box;
    clicked->setChecked(true);
    // Both boxes change state through the mirror, yet a single write is expected. Two entries here
    // would mean that each page had queued its own.
    QCOMPARE(queuedWrites(), Writes({{0x2022, 1}}));
    QVERIFY(m_left->mute_box->isChecked());
    QVERIFY(m_right->mute_box->isChecked());
    clicked->setChecked(false);
    // The list still holds the first write, because nothing takes frames from the queue in this
    // case.
    QCOMPARE(queuedWrites(), Writes({{0x2022, 1}, {0x2022, 0}}));
    QVERIFY(!m_left->mute_box->isChecked());
    QVERIFY(!m_right->mute_box->isChecked());
}

// "经典" writes 3 with the neutral strip and the legacy button highlighted; "低沉" afterwards
// gives the legacy button its normal look back.
void TstLq350Pages::tones()
{
    // The legacy button stands outside tone_buttons and writes 3, while the buttons in the list
    // write their own index.
    m_left->legacy_button->click();
    QCOMPARE(queuedWrites(), Writes({{0x2032, 3}}));
    QCOMPARE(m_left->selected_tone, QString("jingdian"));
    QCOMPARE(pictureOf(m_left->tone_strip), QString("rv200_yinse.png"));
    QVERIFY(m_left->legacy_button->styleSheet().contains("jingdian_btn_high.png"));

    m_left->tone_buttons[0]->click();
    QCOMPARE(queuedWrites(), Writes({{0x2032, 3}, {0x2032, 0}}));
    QCOMPARE(m_left->selected_tone, QString("dichen"));
    QCOMPARE(pictureOf(m_left->tone_strip), QString("dichen_btn.png"));
    QVERIFY(!m_left->legacy_button->styleSheet().contains("jingdian_btn_high.png"));

    m_left->tone_buttons[2]->click();
    // Only the newest entry matters here, as the two earlier writes were compared above.
    QCOMPARE(queuedWrites().last(), qMakePair(0x2032, 2));
    QCOMPARE(pictureOf(m_left->tone_strip), QString("mingliang_btn.png"));

    // without a device nothing is queued
    device_connected = false;
    m_left->tone_buttons[1]->click();
    // Three clicks were made with a device, so the fourth must leave the count at 3.
    QCOMPARE(queuedWrites().size(), 3);
}

void TstLq350Pages::lightSwitch()
{
    // isVisible() is true only when the ancestors are shown too, so the mask checks below need a
    // shown window. Cases that leave the window hidden ask isHidden(), which looks at the widget's
    // own state.
    m_window->show();
    m_left->light_mask->hide();
    // click() does nothing on a disabled button, so without this no write would be queued.
    for (QPushButton *button : std::as_const(m_left->light_switch_buttons))
        button->setEnabled(true);

    m_left->light_switch_buttons[1]->click(); // "开"
    QCOMPARE(queuedWrites(), Writes({{0x2036, 1}}));
    QVERIFY(!m_left->light_off_mask->isVisible());
    // The picture names run opposite to the switch: on shows lq350_close.png and off shows
    // lq350_open.png.
    QCOMPARE(pictureOf(m_left->light_switch_label), QString("lq350/lq350_close.png"));

    m_left->light_switch_buttons[0]->click(); // "关"
    QCOMPARE(queuedWrites(), Writes({{0x2036, 1}, {0x2036, 0}}));
    QVERIFY(m_left->light_off_mask->isVisible());
    QCOMPARE(pictureOf(m_left->light_switch_label), QString("lq350/lq350_open.png"));
    // the mask lies over the brightness and the colours
    const QRect covered = m_left->light_off_mask->geometry();
    // geometry() is relative to the parent, so this comparison relies on the mask, the slider and
    // the boxes having the same parent.
    QVERIFY(covered.contains(m_left->brightness_slider->geometry()));
    for (const QCheckBox *box : std::as_const(m_left->colour_boxes))
        QVERIFY(covered.contains(box->geometry()));
}

// A colour box writes its index and moves the arrow under it; the colour is queued even without
// a device (the light section is masked then).
void TstLq350Pages::colours()
{
    QCOMPARE(m_left->colour_boxes.size(), 8);
    QVERIFY(m_left->colour_boxes[0]->isChecked());
    // The arrow sits 6 pixels right of its box's left edge, so 26 means the first box starts at x
    // = 20.
    QCOMPARE(m_left->colour_marker->pos(), QPoint(26, 192));
    QVERIFY(m_left->colour_boxes[5]->styleSheet().contains("lq350/lq350_darkblue.png"));

    QCheckBox *box = m_left->colour_boxes[5];
    // The object name is 300 plus the colour index, while the frame carries the plain index 5.
    QCOMPARE(box->objectName(), QString("305"));
    box->click();
    QCOMPARE(queuedWrites(), Writes({{0x2038, 5}}));
    QCOMPARE(m_left->colour_marker->pos(), QPoint(box->x() + 6, 192));
    QVERIFY(box->isChecked());
    // The boxes act as an exclusive group: choosing one takes the check from the colour chosen
    // before.
    QVERIFY(!m_left->colour_boxes[0]->isChecked());

    // Unlike the tone buttons, a colour box is expected to queue its write in this state too.
    device_connected = false;
    m_left->colour_boxes[7]->click();
    QCOMPARE(queuedWrites(), Writes({{0x2038, 5}, {0x2038, 7}}));
    QCOMPARE(m_left->colour_marker->x(), m_left->colour_boxes[7]->x() + 6);
}

// The full read's values reach the basic page with nothing sent; the advanced page's live mute
// mirror finds the basic page's box in its state already.
void TstLq350Pages::basicRefresh()
{
    // The arguments are mute 1, headphone 77, mic gain 12, tone 5, light on, brightness 64 and
    // colour 3.
    m_left->refreshValues(1, 77, 12, 5, 1, 64, 3);
    // Has to follow the basic page's refresh. In the reverse order the mute mirror would change
    // the basic page's box and queue a write, and the empty-queue check below would fail.
    m_right->refreshValues(1, 77, 12, 0, 1, 2000, 1, 2000);
    QVERIFY(m_left->mute_box->isChecked());
    QVERIFY(m_right->mute_box->isChecked());
    QCOMPARE(m_left->headphone_slider->value(), 77);
    QCOMPARE(m_left->headphone_value_label->text(), QString("77"));
    QCOMPARE(m_left->mic_gain_slider->value(), 12);
    QCOMPARE(m_left->mic_gain_value_label->text(), QString("12"));
    // a tone above 3: the legacy look and name
    QCOMPARE(m_left->selected_tone, QString("jingdian"));
    QVERIFY(m_left->legacy_button->styleSheet().contains("jingdian_btn_high.png"));
    QCOMPARE(pictureOf(m_left->light_switch_label), QString("lq350/lq350_close.png"));
    QVERIFY(m_left->light_off_mask->isHidden());
    QCOMPARE(m_left->brightness_slider->value(), 64);
    QCOMPARE(m_left->brightness_value_label->text(), QString("64"));
    QVERIFY(m_left->colour_boxes[3]->isChecked());
    QCOMPARE(m_left->colour_marker->x(), m_left->colour_boxes[3]->x() + 6);
    QVERIFY(write_queue.isEmpty());
    // Values read from the device are not user steps: they are not recorded in the map and do not
    // start the timer.
    QVERIFY(lq350_slider_map.isEmpty());
    QVERIFY(!m_sendLast->isActive());

    // a colour of 8 or more leaves the boxes as they are; light off shows the mask
    m_left->refreshValues(0, 0, 0, 1, 0, 0, 8);
    // There are eight boxes with indexes 0 to 7, so 8 is the first value without a box and the
    // choice of 3 stays.
    QVERIFY(m_left->colour_boxes[3]->isChecked());
    QVERIFY(!m_left->light_off_mask->isHidden());
    QCOMPARE(m_left->selected_tone, QString("ziran"));
    QVERIFY(!m_left->legacy_button->styleSheet().contains("jingdian_btn_high.png"));
    QVERIFY(write_queue.isEmpty());
}

// Device reports: a slider held by the user stays where it is while both maps learn the value;
// the light report carries the colour in byte 12.
void TstLq350Pages::basicPushes()
{
    m_left->headphone_slider->setValue(30); // the user holds the slider
    // setValue runs the same slot as a drag, and without a release the flag stays set.
    QCOMPARE(sliderBusyFlags::lq350_headphone_busy, 1);
    // Reports carry only the low byte of the id, 0x30 for 0x2030. The window gives each report to
    // both pages, which is repeated here by hand.
    m_left->applyDevicePush(0x30, 55, 0, 0);
    m_right->applyDevicePush(0x30, 55);
    QCOMPARE(m_left->headphone_slider->value(), 30);
    QCOMPARE(m_right->headphone_slider->value(), 30);
    // With the same value in both maps, send-on-change finds no difference and does not send the
    // device its own value back.
    QCOMPARE(lq350_slider_map.value("30"), 55u);
    QCOMPARE(lq350_sent_map.value("30"), 55u);

    // Stands in for the releases, so that the following reports may move the sliders.
    sliderBusyFlags::clearAll();
    m_left->applyDevicePush(0x23, 44, 0, 0);
    m_right->applyDevicePush(0x23, 44);
    QCOMPARE(m_left->mic_gain_slider->value(), 44);
    QCOMPARE(m_left->mic_gain_value_label->text(), QString("44"));
    QCOMPARE(m_right->mic_gain_slider->value(), 44);
    QCOMPARE(lq350_sent_map.value("23"), 44u);

    m_left->applyDevicePush(0x22, 1, 0, 0);
    QVERIFY(m_left->mute_box->isChecked());

    // One light report carries two values: the switch, here on, and the colour 5 as the last
    // argument.
    m_left->applyDevicePush(0x36, 1, 0, 5);
    QVERIFY(m_left->colour_boxes[5]->isChecked());
    QCOMPARE(m_left->colour_marker->x(), m_left->colour_boxes[5]->x() + 6);
    QVERIFY(m_left->light_off_mask->isHidden());
    // The two parts are handled separately: the colour 8 has no box and is ignored, while the
    // switch value 0 still brings up the mask.
    m_left->applyDevicePush(0x36, 0, 0, 8);
    QVERIFY(m_left->colour_boxes[5]->isChecked());
    QVERIFY(!m_left->light_off_mask->isHidden());

    QVERIFY(write_queue.isEmpty());
    QCOMPARE(pending_write_frame.get()[6], 0x30); // the user's step, no other frame prepared
}

void TstLq350Pages::advancedRefresh_data()
{
    QTest::addColumn<int>("limiter");
    QTest::addColumn<int>("limiterPosition");
    QTest::addColumn<QString>("limiterText");
    QTest::addColumn<int>("compressor");
    QTest::addColumn<int>("compressorPosition");
    QTest::addColumn<QString>("compressorText");
    // (1700 - 2000) / 10 = -30, which is position -30 + 40 = 10. For the compressor 2000 gives 0
    // dB and position 80.
    QTest::newRow("1700, 2000") << 1700 << 10 << "-30dB" << 2000 << 80 << "0dB";
    // Integer division drops the fraction: -5 / 10 is 0, so 1995 shows 0dB at position 40. -795 /
    // 10 is -79, so 1205 lands on position 1, where rounding down would give -80 and position 0.
    QTest::newRow("1995: cut toward zero") << 1995 << 40 << "0dB" << 1205 << 1 << "-79dB";
    // 1500 computes to -50 + 40 = -10, which the slider holds at 0, and 2100 to 10 + 80 = 90, held
    // at 80. The labels are made from the threshold itself and so keep -50dB and 10dB.
    QTest::newRow("outside the range: the end, the computed text") << 1500 << 0 << "-50dB" << 2100 << 80 << "10dB";
}

void TstLq350Pages::advancedRefresh()
{
    QFETCH(int, limiter);
    QFETCH(int, limiterPosition);
    QFETCH(QString, limiterText);
    QFETCH(int, compressor);
    QFETCH(int, compressorPosition);
    QFETCH(QString, compressorText);
    // Headphone 20, mic gain 30, EQ mode 2, limiter on and compressor off, so one call covers both
    // switch states.
    m_right->refreshValues(0, 20, 30, 2, 1, limiter, 0, compressor);
    QCOMPARE(m_right->threshold_sliders[0]->value(), limiterPosition);
    QCOMPARE(m_right->threshold_labels[0]->text(), limiterText);
    QCOMPARE(m_right->threshold_sliders[1]->value(), compressorPosition);
    QCOMPARE(m_right->threshold_labels[1]->text(), compressorText);
    QCOMPARE(m_right->headphone_slider->value(), 20);
    QCOMPARE(m_right->mic_gain_slider->value(), 30);
    // The key is 200 plus the mode number, like the names of the EQ buttons.
    QCOMPARE(m_right->eq_mode_key, QString("202"));
    QCOMPARE(m_right->eq_mode_label->text(), QString("临场效果增益"));
    // limiter on: normal look, enabled as before; compressor off: dimmed and disabled
    QVERIFY(m_right->switch_boxes[0]->isChecked());
    QVERIFY(m_right->threshold_sliders[0]->isEnabled());
    QVERIFY(m_right->threshold_sliders[0]->styleSheet().contains("rv200_round.png"));
    QVERIFY(!m_right->switch_boxes[1]->isChecked());
    QVERIFY(!m_right->threshold_sliders[1]->isEnabled());
    QVERIFY(m_right->threshold_sliders[1]->styleSheet().contains("rv200_round__disabled.png"));
    QVERIFY(m_right->threshold_sliders[1]->styleSheet().contains("rv200_right_addslider_disabled.png"));
    QVERIFY(write_queue.isEmpty());
    // The threshold sliders moved as well, so an empty map shows that their step slots did not
    // run.
    QVERIFY(lq350_slider_map.isEmpty());
}

void TstLq350Pages::advancedPushes()
{
    // Sets the shared mic gain flag, so the report of 10 on the next line must not move the
    // slider.
    m_right->mic_gain_slider->setValue(90); // held
    m_right->applyDevicePush(0x23, 10);
    QCOMPARE(m_right->mic_gain_slider->value(), 90);
    sliderBusyFlags::clearAll();
    // The flag is clear now, so slider and label both follow the report.
    m_right->applyDevicePush(0x30, 61);
    QCOMPARE(m_right->headphone_slider->value(), 61);
    QCOMPARE(m_right->headphone_value_label->text(), QString("61"));
    m_right->applyDevicePush(0x22, 1);
    QVERIFY(m_right->mute_box->isChecked());
    QVERIFY(!m_left->mute_box->isChecked()); // signals blocked: no mirror, nothing sent
    m_right->applyDevicePush(0x2d, 1700); // not this page's
    // The slider keeps its start position 0. Had the report been applied, 1700 would have moved it
    // to 10.
    QCOMPARE(m_right->threshold_sliders[0]->value(), 0);
    QVERIFY(write_queue.isEmpty());
}

// Unchecking a dynamics box writes 0 and dims and disables its slider; checking writes 1.
void TstLq350Pages::dynamicsSwitches()
{
    QCheckBox *compressor = m_right->switch_boxes[1];
    // Because the box starts checked, the first setChecked(false) is a real change and emits its
    // signal.
    QVERIFY(compressor->isChecked()); // both start checked
    compressor->setChecked(false);
    QCOMPARE(queuedWrites(), Writes({{0x2026, 0}}));
    QVERIFY(!m_right->threshold_sliders[1]->isEnabled());
    QVERIFY(m_right->threshold_sliders[1]->styleSheet().contains("rv200_round__disabled.png"));
    compressor->setChecked(true);
    QCOMPARE(queuedWrites(), Writes({{0x2026, 0}, {0x2026, 1}}));
    QVERIFY(m_right->threshold_sliders[1]->isEnabled());
    // The dimmed style has "disabled" in both its handle and its filled picture, so its absence
    // shows that both pictures went back to normal.
    QVERIFY(!m_right->threshold_sliders[1]->styleSheet().contains("disabled"));

    m_right->switch_boxes[0]->setChecked(false);
    // The switch ids lie one below their thresholds' ids: 0x202C and 0x202D for the limiter,
    // 0x2026 and 0x2027 for the compressor.
    QCOMPARE(queuedWrites().last(), qMakePair(0x202C, 0));
    QVERIFY(!m_right->threshold_sliders[0]->isEnabled());
}

void TstLq350Pages::eqModes_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("200 flat") << 0 << "平坦";
    QTest::newRow("201 high pass") << 1 << "高通";
    QTest::newRow("202 presence boost") << 2 << "临场效果增益";
    QTest::newRow("203 both") << 3 << "高通&临场效果增益";
}

void TstLq350Pages::eqModes()
{
    QFETCH(int, button);
    QFETCH(QString, name);
    m_right->eq_buttons[button]->click();
    // The value written is the button's index, whereas eq_mode_key adds 200 to it.
    QCOMPARE(queuedWrites(), Writes({{0x2025, button}}));
    QCOMPARE(m_right->eq_mode_key, QString::number(200 + button));
    // The strip pictures count from 1, so mode 0 shows rv200_eq1_bgimg.png and mode 3 shows
    // rv200_eq4_bgimg.png.
    QCOMPARE(pictureOf(m_right->eq_strip), QString("rv200_eq%1_bgimg.png").arg(button + 1));
    QCOMPARE(m_right->eq_mode_label->text(), name);
}

void TstLq350Pages::pageSwitchReset()
{
    // Starts with both switches on and the thresholds at -30 dB and -50 dB, so that the reset has
    // something to change.
    m_right->refreshValues(0, 0, 0, 0, 1, 1700, 1, 1500);
    m_right->resetDynamics(false);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!m_right->switch_boxes[i]->isChecked());
        QCOMPARE(m_right->threshold_labels[i]->text(), QString("0dB"));
        QVERIFY(m_right->threshold_sliders[i]->styleSheet().contains("rv200_round__disabled.png"));
        // Dimming and disabling are separate here: with false the sliders look switched off but
        // still take input. Unchecking a box by hand does both.
        QVERIFY(m_right->threshold_sliders[i]->isEnabled());
    }
    // 0 dB is the right end of each slider, so the reset moves them to 40 and 80 and not to
    // position 0.
    QCOMPARE(m_right->threshold_sliders[0]->value(), 40);
    QCOMPARE(m_right->threshold_sliders[1]->value(), 80);
    m_right->resetDynamics(true);
    QVERIFY(!m_right->threshold_sliders[0]->isEnabled());
    QVERIFY(!m_right->threshold_sliders[1]->isEnabled());
    // Boxes were unchecked and sliders moved, yet nothing was queued or recorded: the reset
    // changes what the page shows and leaves the device as it is.
    QVERIFY(write_queue.isEmpty());
    QVERIFY(lq350_slider_map.isEmpty());
}

// With the tool's English catalogue installed the pages are built in English; scale texts stay.
void TstLq350Pages::englishTexts()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/rv200_lang/rv200_zh.qm")));
    // The translator has to be in place before initUI, as the pages look their texts up while
    // building the controls.
    QCoreApplication::installTranslator(&english);
    // The fixture's own pages are registered already. Without this the new pair would be appended
    // at indexes 2 and 3.
    clearMicrophoneRegistries();
    QWidget window;
    auto *left = new lq350_leftview(&window);
    left->resize(496, 604);
    left->initUI();
    auto *right = new lq350_rightview(&window);
    right->resize(496, 604);
    right->initUI();
    // The checks below read the strings the controls were given while being built, so the
    // translator is no longer needed.
    QCoreApplication::removeTranslator(&english);

    // Check boxes and push buttons are both QAbstractButtons, so two searches collect the label
    // and button texts of a page.
    auto texts = [](const QWidget *page) {
        QStringList found;
        for (const QLabel *label : page->findChildren<QLabel *>())
            found.append(label->text());
        for (const QAbstractButton *button : page->findChildren<QAbstractButton *>())
            found.append(button->text());
        return found;
    };
    const QStringList leftTexts = texts(left);
    for (const char *text : {"Mute", "Headphone Output", "Gain", "Tone", "Deep", "Natural", "Bright", "Legacy", "RGB",
                             "OFF", "ON", "Brightness adjustment", "Color selection"})
        QVERIFY2(leftTexts.contains(QLatin1String(text)), text);
    const QStringList rightTexts = texts(right);
    for (const char *text : {"Mute", "Headphone Output", "Gain", "EQ", "Flat", "Limiter", "Compressor", "-40dB", "-80dB", "0dB"})
        QVERIFY2(rightTexts.contains(QLatin1String(text)), text);
    // The page's label shows one mode at a time, so the other names are checked in the list they
    // are taken from.
    QCOMPARE(right->eq_mode_names, QStringList({"Flat", "High pass", "Presence boost", "High pass & Presence boost"}));
    // A title missing from the catalogue would keep its Chinese source text, which this would
    // catch for the mic gain.
    QVERIFY(!leftTexts.contains(QStringLiteral("麦克风增益")));
}

// The pages' frames through the operator's pump reach the simulated LQ350.
void TstLq350Pages::framesReachTheDevice()
{
    // Declared outside the inner block so that it outlives the operator run, which is taken down
    // before the daemon is stopped.
    MicTestSupport::MicDaemon daemon;
    QVERIFY(daemon.start());
    QVERIFY(daemon.plug(MicTestSupport::kLq350));
    {
        OperatorRun run;
        // The result must be zero or false for the case to go on.
        QVERIFY(!run.op->createDeviceManager());
        run.startPump();
        run.startReceiver();
        // The attempt is repeated while events are processed, because the plugged device may not
        // be available at once.
        QTRY_VERIFY(run.op->openDeviceByPid(MicTestSupport::kLq350));
        // No window runs here to set the connected model, so the case does it by hand before
        // touching the controls.
        is_modelconnect = true;
        expected_product_id = MicTestSupport::kLq350;

        for (QPushButton *button : std::as_const(m_left->light_switch_buttons))
            button->setEnabled(true); // as the window's refresh leaves them
        // Six actions follow, three through buttons and three through boxes, each giving one
        // write. Their order is the order compared at the end.
        m_left->mute_box->setChecked(true);
        m_left->legacy_button->click();
        m_left->light_switch_buttons[1]->click();
        m_left->colour_boxes[5]->click();
        m_right->switch_boxes[1]->setChecked(false);
        m_right->eq_buttons[2]->click();
        Writes written;
        QTRY_VERIFY(([&] {
            // The condition runs again on each retry and reads the whole log anew, so without
            // clearing the same frames would be added repeatedly.
            written.clear();
            for (const MicTestSupport::LoggedFrame &frame : daemon.framesWritten(MicTestSupport::kLq350))
                written.append({frame.id, frame.value});
            // Waits for at least six frames and not exactly six, so that a surplus frame ends the
            // wait and fails the comparison below.
            return written.size() >= 6;
        }()));
        // Checks the order as well as the content: the frames have to arrive in the order in which
        // the controls were used.
        QCOMPARE(written, Writes({{0x2022, 1}, {0x2032, 3}, {0x2036, 1}, {0x2038, 5}, {0x2026, 0}, {0x2025, 2}}));
    }
    QVERIFY(daemon.stop());
}

// Supplies main() with an application object, which the widgets and the retrying checks need.
QTEST_MAIN(TstLq350Pages)
#include "tst_lq350_pages.moc"
