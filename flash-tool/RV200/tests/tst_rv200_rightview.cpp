// The RV200 advanced page beside the real basic page (offscreen), as the window places them: the
// send-on-change preparation, the frames queued at once, the device's reports, the full read's
// values and the texts in both languages.
#include "devicestate.h"
#include "rv200frames.h"
#include "myslider.h"
#include "rv200_leftview.h"
#include "rv200_rightview.h"
#include "rv200state.h"
#include "sliderbusyflags.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

using namespace KavroFirmwareUpdata;

namespace {

// An absent property gives an invalid QVariant and so an empty string, which makes a look
// comparison fail instead of crashing.
QString lookOf(const QSlider *slider)
{
    return slider->property("sliderLook").toString();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. The
// cases share global device state, so init() and cleanup() have to bring it back to the start
// values.
class TstRv200RightView : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this pair by name around every test function, and around each data row of one,
    // so a row never sees what the row before it changed.
    void init();
    void cleanup();

    void startState();
    // A slot ending in _data is no case of its own: it fills the table for the slot of the same
    // name, which then runs once per row and reads its columns with QFETCH.
    void eqButtons_data();
    void eqButtons();
    void eqReports_data();
    void eqReports();
    void sliderChanges_data();
    void sliderChanges();
    void rePrepareAfterLastChange_data();
    void rePrepareAfterLastChange();
    void releaseReSync();
    void releaseWithoutStoredValue();
    void reports_data();
    void reports();
    void levelMeter_data();
    void levelMeter();
    void levelFollowsThisPagesMute();
    void muteMirror();
    void switchBoxes_data();
    void switchBoxes();
    void detailButtons();
    void fullRead_data();
    void fullRead();
    void fullReadSwitchedOff();
    void thresholdReload();
    void texts_data();
    void texts();

private:
    // Owns both pages as their Qt parent. The two raw pointers below must not be deleted, and they
    // dangle from cleanup() until the next init().
    std::unique_ptr<QWidget> m_window;
    rv200_leftview *m_basic = nullptr;
    rv200_rightview *m_page = nullptr;
};

void TstRv200RightView::init()
{
    // The globals are reset before the pages exist, because a page takes start values from them:
    // the gain slider starts at mic_gain_value, which is 100 after the reset.
    resetDeviceState();
    resetRv200State();
    sliderBusyFlags::clearAll();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1023, 737);
    // The basic page comes first, so its shared controls take index 0 in the global lists and the
    // advanced page's take index 1, the index startState() looks up.
    m_basic = new rv200_leftview(m_window.get());
    m_basic->setGeometry(15, 96, 496, 604);
    m_basic->initUI();
    m_page = new rv200_rightview(m_window.get());
    m_page->setGeometry(518, 96, 496, 604);
    m_page->initUI();
    // Without this flag the controls change on screen but queue no frames, so the cases that
    // expect writes depend on it.
    device_connected = true;
    // 2 is the advanced page. The headphone and mix sliders start the re-prepare timer on this
    // page and not on page 1.
    rv200_current_page = 2;
}

void TstRv200RightView::cleanup()
{
    // The window goes first, taking both pages with it, so no page is alive when the globals are
    // reset.
    m_window.reset();
    resetRv200State();
    resetDeviceState();
    sliderBusyFlags::clearAll();
}

// Registered second, sliders disabled, boxes on, mask shown, the level full, "平坦".
void TstRv200RightView::startState()
{
    // isVisible() is true only when the parents are shown as well, so the mask and level bar
    // checks further down need the window shown, even offscreen.
    m_window->show();
    QCOMPARE(registered(mute_boxes, 1), m_page->mute_box);
    QCOMPARE(registered(headphone_sliders, 1), m_page->headphone_slider);
    QCOMPARE(registered(paired_sliders, 1), m_page->mix_slider);
    // Exactly three entries, which the loop matches to this page's rows: the basic page adds no
    // slider to this list.
    QCOMPARE(dynamics_sliders.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(registered(dynamics_sliders, i), m_page->dyn_sliders[i]);
        QVERIFY(!m_page->dyn_sliders[i]->isEnabled());
        QCOMPARE(m_page->dyn_sliders[i]->objectName(), QString::number(1000 + i));
    }
    QVERIFY(!m_page->headphone_slider->isEnabled());
    QVERIFY(!m_page->mix_slider->isEnabled());
    QCOMPARE(lookOf(m_page->mix_slider), QStringLiteral("M0"));
    QCOMPARE(m_page->dyn_sliders[0]->value(), 100); // mic_gain_value's start
    // Both threshold sliders start at 40 but mean different levels: the limiter's text is position
    // - 40, so 0dB, and the compressor's is position - 80, so -40dB.
    QCOMPARE(m_page->dyn_sliders[1]->value(), 40);
    QCOMPARE(m_page->dyn_sliders[2]->value(), 40);
    QCOMPARE(m_page->value_labels[0]->text(), QStringLiteral("100"));
    QCOMPARE(m_page->value_labels[1]->text(), QStringLiteral("0dB"));
    QCOMPARE(m_page->value_labels[2]->text(), QStringLiteral("-40dB"));
    for (const QCheckBox *box : std::as_const(m_page->switch_boxes))
        QVERIFY(box->isChecked());
    QCOMPARE(m_page->switch_boxes[0]->objectName(), QStringLiteral("101"));
    QCOMPARE(m_page->detail_buttons[1]->objectName(), QStringLiteral("102"));
    QVERIFY(m_page->mask_label->isVisible());
    // The key is 200 plus the mode number, kept as text. It matches the object name of the mode's
    // button.
    QCOMPARE(m_page->eq_mode_key, QStringLiteral("200"));
    QCOMPARE(m_page->eq_mode_label->text(), QStringLiteral("平坦"));
    // 261 pixels is the green segment at full length.
    QCOMPARE(m_page->level_bars[0]->width(), 261);
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QVERIFY(bar->isVisible());
    // Building the page must neither queue a frame nor record a slider value, otherwise opening it
    // would already change the device.
    QVERIFY(write_queue.isEmpty());
    QVERIFY(m_slider_map.isEmpty());
}

void TstRv200RightView::eqButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("name"); // empty: the button's own
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("200 flat") << 0 << QString() << 0 << "平坦";
    QTest::newRow("201 high pass") << 1 << QString() << 1 << "高通";
    QTest::newRow("202 presence") << 2 << QString() << 2 << "临场效果增益";
    QTest::newRow("203 both") << 3 << QString() << 3 << "高通&临场效果增益";
    // Names other than 200, 201 and 202 fall through to mode 3: a button renamed to 250 sends 3,
    // while the key stays "250".
    QTest::newRow("another name: mode 3") << 0 << "250" << 3 << "高通&临场效果增益";
}

// A mode button shows its strip and name and queues 0x2025 at once.
void TstRv200RightView::eqButtons()
{
    QFETCH(int, button);
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(QString, shown);
    QPushButton *clicked = m_page->eq_buttons[button];
    // The rename has to come before the click, because the slot takes the mode from the button's
    // object name and not from its place in the row.
    if (!name.isEmpty())
        clicked->setObjectName(name);
    clicked->click();
    QCOMPARE(m_page->eq_mode_key, clicked->objectName());
    QCOMPARE(m_page->eq_mode_label->text(), shown);
    // The strip images count from 1 and the modes from 0, so mode 2 shows rv200_eq3_bgimg.png.
    QVERIFY(m_page->eq_strip->styleSheet().contains(QStringLiteral("rv200_eq%1_bgimg.png").arg(mode + 1)));
    // The whole list is compared, so a second frame for the same click would fail here too.
    QCOMPARE(queuedWrites(), (Writes{{0x2025, mode}}));

    // without a device the page changes and nothing is queued
    write_queue.clear();
    // The queue still holds the first click's frame, hence the clear above: whatever is found
    // afterwards comes from the click without a device.
    device_connected = false;
    // The next button, wrapping from 3 to 0, so the click asks for a different mode than the one
    // already shown.
    m_page->eq_buttons[(button + 1) % 4]->click();
    QVERIFY(write_queue.isEmpty());
}

void TstRv200RightView::eqReports_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("mode");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 3;
    // An unknown number is shown as mode 3 but not replaced by it: the key becomes "207", not
    // "203".
    QTest::newRow("7: mode 3") << 7 << 3;
}

// An EQ report shows its mode and keeps its number as the key that opening the page re-sends.
void TstRv200RightView::eqReports()
{
    QFETCH(int, value);
    QFETCH(int, mode);
    // Reports are named by the low byte of the id used for writing: 0x25 here belongs to 0x2025 in
    // eqButtons().
    m_page->receive_param(0x25, value);
    QCOMPARE(m_page->eq_mode_key, QString::number(200 + value));
    // Compared with the page's own list, so this case does not depend on the language.
    QCOMPARE(m_page->eq_mode_label->text(), m_page->eq_mode_names[mode]);
    QVERIFY(m_page->eq_strip->styleSheet().contains(QStringLiteral("rv200_eq%1_bgimg.png").arg(mode + 1)));
    QVERIFY(write_queue.isEmpty());
}

void TstRv200RightView::sliderChanges_data()
{
    QTest::addColumn<int>("slider"); // -2 headphone, -1 mix, 0..2 the dynamics rows
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("wire");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown"); // empty: no text
    QTest::addColumn<bool>("timer");
    // The headphone value goes out unscaled: position 30 is sent as 30.
    QTest::newRow("headphone on this page") << -2 << 2 << 30 << 0x2030 << 30 << "30" << "30" << true;
    QTest::newRow("headphone on the basic page: no re-prepare") << -2 << 1 << 30 << 0x2030 << 30 << "30" << "30" << false;
    // The mix is sent as 1000 + 10 * position: 99 gives 1990, 100 gives 2000 and 150 gives 2500.
    QTest::newRow("mix 99") << -1 << 2 << 99 << 0x2031 << 1990 << "31" << "" << true;
    QTest::newRow("mix 100 is 2000") << -1 << 2 << 100 << 0x2031 << 2000 << "31" << "" << true;
    QTest::newRow("mix on the basic page: no re-prepare") << -1 << 1 << 150 << 0x2031 << 2500 << "31" << "" << false;
    QTest::newRow("mic gain") << 0 << 1 << 55 << 0x2023 << 55 << "23" << "55" << true;
    // A threshold is sent as 2000 + 10 * dB. Limiter position 0 is -40 dB, so 1600, and compressor
    // position 0 is -80 dB, so 1200. Both reach 2000 at 0 dB, at positions 40 and 80.
    QTest::newRow("limiter 0 is -40dB") << 1 << 2 << 0 << 0x202D << 1600 << "2d" << "-40dB" << true;
    QTest::newRow("limiter 40 is 0dB") << 1 << 1 << 40 << 0x202D << 2000 << "2d" << "0dB" << true;
    QTest::newRow("compressor 0 is -80dB") << 2 << 2 << 0 << 0x2027 << 1200 << "27" << "-80dB" << true;
    QTest::newRow("compressor 80 is 0dB") << 2 << 1 << 80 << 0x2027 << 2000 << "27" << "0dB" << true;
}

// A move prepares the frame without queueing it and records the value; the headphone and the mix
// move the basic page's slider too; the re-prepare starts as each control's rule says.
void TstRv200RightView::sliderChanges()
{
    QFETCH(int, slider);
    QFETCH(int, page);
    QFETCH(int, value);
    QFETCH(int, id);
    QFETCH(int, wire);
    QFETCH(QString, key);
    QFETCH(QString, shown);
    QFETCH(bool, timer);
    // Replaces the page number set by init(), so that a row can run as if the basic page were
    // open.
    rv200_current_page = page;
    QSlider *moved = slider == -2 ? m_page->headphone_slider
                     : slider == -1 ? static_cast<QSlider *>(m_page->mix_slider)
                                    : m_page->dyn_sliders[slider];
    {
        // QSlider emits valueChanged only for a real change, and some rows ask for the position
        // the slider already has, such as limiter 40. It is first moved elsewhere silently; the
        // blocker ends with the braces, so the next setValue() is heard.
        const QSignalBlocker block(moved);
        moved->setValue(value == 0 ? 1 : 0);
    }
    moved->setValue(value);
    // A move leaves its frame in this single slot, where a later move replaces it. The write queue
    // must stay empty, unlike after an EQ button.
    const WriteRequest frame = pending_write_frame.get();
    QCOMPARE(idOf(frame), id);
    QCOMPARE(int(valueOf(frame)), wire);
    // The map is keyed by the low byte of the id in lower-case hex and holds the slider position,
    // not the wire value: mix 150 is recorded under "31" as 150 while the frame carries 2500.
    QCOMPARE(m_slider_map.value(key), uint(value));
    QVERIFY(write_queue.isEmpty());
    QCOMPARE(m_page->resend_timer->isActive(), timer);
    switch (slider) {
    case -2:
        QCOMPARE(m_page->headphone_value_label->text(), shown);
        QCOMPARE(m_basic->headphone_slider->value(), value);
        // The move itself marks the control as held. Until the release clears the flag, reports do
        // not move the slider.
        QCOMPARE(sliderBusyFlags::headphone_busy, 1);
        break;
    case -1:
        // The middle counts as the right side: 99 has the left look and 100 already the right one.
        QCOMPARE(lookOf(m_page->mix_slider), value < 100 ? QStringLiteral("M-left") : QStringLiteral("M-right"));
        QCOMPARE(m_basic->mix_slider->value(), value);
        QCOMPARE(sliderBusyFlags::mix_busy, 1);
        break;
    case 0:
        QCOMPARE(m_page->value_labels[0]->text(), shown);
        // The gain is kept in the shared mic_gain_value as well as in the map, so both have to
        // follow a move.
        QCOMPARE(mic_gain_value.load(), value);
        QCOMPARE(sliderBusyFlags::mic_gain_busy, 1);
        break;
    case 1:
        QCOMPARE(m_page->value_labels[1]->text(), shown);
        // Entry 0 of the shared list is the threshold as a slider position, the same entry
        // load_xianfuqi_data() shows again later.
        QCOMPARE(limiter_values.get().value(0), value);
        break;
    case 2:
        QCOMPARE(m_page->value_labels[2]->text(), shown);
        QCOMPARE(compressor_values.get().value(0), value);
        break;
    }
}

void TstRv200RightView::rePrepareAfterLastChange_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("wire");
    QTest::newRow("mic gain") << 0 << 0x2023 << 30;
    // Position 30 in each row: 1600 + 300 = 1900 for the limiter and 1200 + 300 = 1500 for the
    // compressor.
    QTest::newRow("limiter threshold") << 1 << 0x202D << 1900;
    QTest::newRow("compressor threshold") << 2 << 0x2027 << 1500;
}

// 40 ms after the last change the page's value is put back into the pending frame, once, after
// another control overwrote it.
void TstRv200RightView::rePrepareAfterLastChange()
{
    QFETCH(int, row);
    QFETCH(int, id);
    QFETCH(int, wire);
    rv200_current_page = 1; // the dynamics rows re-prepare on either page
    // Two moves in a row, so the frame put back must carry 30, the last position, and not 3, the
    // one that started the timer.
    m_page->dyn_sliders[row]->setValue(3);
    m_page->dyn_sliders[row]->setValue(30);
    QVERIFY(m_page->resend_timer->isActive());
    // Stands for another control's frame taking the single slot before the timer fires.
    pending_write_frame.set(kOtherFrame);
    // The wait runs the event loop, without which the timer could not fire. An inactive timer
    // afterwards means it does not repeat.
    QTRY_VERIFY(!m_page->resend_timer->isActive());
    QCOMPARE(idOf(pending_write_frame.get()), id);
    QCOMPARE(int(valueOf(pending_write_frame.get())), wire);
    QVERIFY(write_queue.isEmpty());
}

// Releases put the sliders on the recorded value (the user's last move, or a report that came
// meanwhile) and clear the busy flags; the threshold sliders' releases change nothing.
void TstRv200RightView::releaseReSync()
{
    // The move sets the busy flag, so the report of 70 is recorded but the slider stays at 20
    // until the release.
    m_page->headphone_slider->setValue(20);
    m_page->receive_param(0x30, 70); // held: the slider stays
    m_basic->receive_param(0x30, 70);
    QCOMPARE(m_page->headphone_slider->value(), 20);
    // The argument is not used as the new position: 0 is passed and both sliders go to the
    // recorded 70.
    m_page->headsetVolume_release_value(0);
    QCOMPARE(m_page->headphone_slider->value(), 70);
    QCOMPARE(m_basic->headphone_slider->value(), 70);
    QCOMPARE(m_page->headphone_value_label->text(), QStringLiteral("70"));
    QCOMPARE(sliderBusyFlags::headphone_busy, 0);

    m_page->mix_slider->setValue(40);
    // Only the basic page gets this report, yet this page's release finds it, because the recorded
    // value is shared. (2500 - 1000) / 10 gives 150, which also takes the look from left to right.
    m_basic->receive_param(0x31, 2500);
    QCOMPARE(m_page->mix_slider->value(), 40);
    m_page->hunyin_release_value(0);
    QCOMPARE(m_page->mix_slider->value(), 150);
    QCOMPARE(m_basic->mix_slider->value(), 150);
    QCOMPARE(lookOf(m_page->mix_slider), QStringLiteral("M-right"));
    QCOMPARE(sliderBusyFlags::mix_busy, 0);

    QSlider *gain = m_page->dyn_sliders[0];
    gain->setValue(10);
    m_page->receive_param(0x23, 90);
    QCOMPARE(gain->value(), 10);
    // The gain row has no release method called here, so its signal is emitted by hand. It belongs
    // to MySlider, hence the cast from the QSlider pointer the list holds. The 10 it carries is
    // passed over for the recorded 90.
    emit static_cast<MySlider *>(gain)->sliderReleasedAt(10);
    QCOMPARE(gain->value(), 90);
    QCOMPARE(m_page->value_labels[0]->text(), QStringLiteral("90"));
    QCOMPARE(sliderBusyFlags::mic_gain_busy, 0);

    // the thresholds: nothing, not even the busy flags
    write_queue.clear();
    for (int row : {1, 2}) {
        auto *threshold = static_cast<MySlider *>(m_page->dyn_sliders[row]);
        threshold->setValue(5);
        // Taken after setValue(), which prepares a frame itself, so a difference later could come
        // only from the release.
        const WriteRequest before = pending_write_frame.get();
        // Set by hand, so that a flag still at 1 after the release shows that a threshold does not
        // clear it.
        sliderBusyFlags::mic_gain_busy = 1;
        emit threshold->sliderReleasedAt(5);
        QCOMPARE(threshold->value(), 5);
        QCOMPARE(pending_write_frame.get(), before);
        QCOMPARE(sliderBusyFlags::mic_gain_busy, 1);
    }
    QVERIFY(write_queue.isEmpty());
}

// Nothing recorded yet for a control: a release leaves the sliders where they are.
void TstRv200RightView::releaseWithoutStoredValue()
{
    {
        // Blocked signals keep the change slot from running. An ordinary setValue() would record
        // 33 in the map, and the case needs an empty one.
        const QSignalBlocker block(m_page->headphone_slider);
        m_page->headphone_slider->setValue(33);
    }
    {
        const QSignalBlocker block(m_page->mix_slider);
        m_page->mix_slider->setValue(44);
    }
    {
        const QSignalBlocker block(m_page->dyn_sliders[0]);
        m_page->dyn_sliders[0]->setValue(55);
    }
    // The silent moves above did not set the flags, so they are set here to show that a release
    // clears them even with nothing recorded.
    sliderBusyFlags::headphone_busy = sliderBusyFlags::mix_busy = sliderBusyFlags::mic_gain_busy = 1;
    m_page->headsetVolume_release_value(0);
    m_page->hunyin_release_value(0);
    emit static_cast<MySlider *>(m_page->dyn_sliders[0])->sliderReleasedAt(55);
    // Looking up a missing key in the map yields 0, which must not be taken for a recorded
    // position: the slider stays at 33 instead of dropping to 0.
    QCOMPARE(m_page->headphone_slider->value(), 33);
    QCOMPARE(m_page->mix_slider->value(), 44);
    QCOMPARE(m_page->dyn_sliders[0]->value(), 55);
    QCOMPARE(sliderBusyFlags::headphone_busy, 0);
    QCOMPARE(sliderBusyFlags::mix_busy, 0);
    QCOMPARE(sliderBusyFlags::mic_gain_busy, 0);
    // The releases must not leave an entry behind either, since a later release would take it for
    // a real value.
    QVERIFY(m_slider_map.isEmpty());
}

void TstRv200RightView::reports_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("shown"); // the slider afterwards (7 before)
    // The distance from 2000 is divided and cut toward zero: (1995 - 2000) / 10 is 0, so the
    // position is 100. Counting up from 1000 would give 99 and the left look.
    QTest::newRow("mix 1995 -> 100") << 0x31 << 1995 << false << 100;
    QTest::newRow("mix 1000 -> 0") << 0x31 << 1000 << false << 0;
    QTest::newRow("mix 3000 -> 200") << 0x31 << 3000 << false << 200;
    QTest::newRow("mix while held") << 0x31 << 3000 << true << 7;
    QTest::newRow("mic gain 80") << 0x23 << 80 << false << 80;
    QTest::newRow("mic gain while held") << 0x23 << 80 << true << 7;
    QTest::newRow("headphone 42") << 0x30 << 42 << false << 42;
    QTest::newRow("headphone while held") << 0x30 << 42 << true << 7;
}

// The device's reports move the sliders unless the user holds them; the mic gain is recorded in
// both maps and mic_gain_value in every case; nothing is sent.
void TstRv200RightView::reports()
{
    QFETCH(int, key);
    QFETCH(int, value);
    QFETCH(bool, busy);
    QFETCH(int, shown);
    QSlider *slider = key == 0x31 ? static_cast<QSlider *>(m_page->mix_slider)
                      : key == 0x23 ? m_page->dyn_sliders[0]
                                    : m_page->headphone_slider;
    {
        // 7 is not an expected result in any row except the held ones, so it tells a slider that
        // stayed from one that moved. The blocker keeps the 7 out of the maps.
        const QSignalBlocker block(slider);
        slider->setValue(7);
    }
    // A reference, so the assignment below reaches the global flag that receive_param() checks.
    uint8_t &flag = key == 0x31 ? sliderBusyFlags::mix_busy
                    : key == 0x23 ? sliderBusyFlags::mic_gain_busy
                                  : sliderBusyFlags::headphone_busy;
    flag = busy ? 1 : 0;
    m_page->receive_param(uint8_t(key), value);
    QCOMPARE(slider->value(), shown);
    // A held mix slider keeps its start look M0, because the silent move to 7 did not restyle it.
    if (key == 0x31)
        QCOMPARE(lookOf(m_page->mix_slider), busy ? QStringLiteral("M0") : shown < 100 ? "M-left" : "M-right");
    // With the same value in both maps, the report leaves no difference between the wanted and the
    // sent gain, even while the slider is held.
    if (key == 0x23) {
        QCOMPARE(m_slider_map.value("23"), uint(value));
        QCOMPARE(sent_slider_map.value("23"), uint(value));
        QCOMPARE(mic_gain_value.load(), value);
        // A held gain row keeps its start text 100, although mic_gain_value already has the
        // reported 80.
        QCOMPARE(m_page->value_labels[0]->text(), QString::number(busy ? 100 : value));
    }
    if (key == 0x30)
        QCOMPARE(m_page->headphone_value_label->text(), busy ? QStringLiteral("0") : QString::number(value));
    QCOMPARE(m_basic->headphone_slider->value(), 0); // the basic page follows its own reports
    QCOMPARE(m_basic->mix_slider->value(), 0);
    QVERIFY(write_queue.isEmpty());
}

void TstRv200RightView::levelMeter_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("orange"); // -1: hidden
    QTest::addColumn<bool>("red");
    QTest::newRow("2000 lights everything") << 2000 << 261 << 58 << true;
    QTest::newRow("above 2000 too") << 2900 << 261 << 58 << true;
    // The orange segment starts after the green one is full: at 1800 green has its 261 pixels and
    // orange 17 of its 58.
    QTest::newRow("1800") << 1800 << 261 << 17 << false;
    // The level is (raw - 1000) / 10, so 74 here, and 74 / 75 of 261 pixels is 257.5, cut to 257.
    // Orange is hidden rather than drawn with no width.
    QTest::newRow("1740") << 1740 << 257 << -1 << false;
    QTest::newRow("1000: no green") << 1000 << 0 << -1 << false;
    // Values below 1000 would give a negative level. They end at width 0 like 1000 itself.
    QTest::newRow("below 1000: no green") << 200 << 0 << -1 << false;
}

void TstRv200RightView::levelMeter()
{
    QFETCH(int, raw);
    QFETCH(int, green);
    QFETCH(int, orange);
    QFETCH(bool, red);
    m_window->show();
    m_page->receive_param(0x34, raw);
    QCOMPARE(m_page->level_bars[0]->width(), green);
    QCOMPARE(m_page->level_bars[1]->isVisible(), orange >= 0);
    // The width matters only while the segment is visible, so a hidden one is not measured.
    if (orange >= 0)
        QCOMPARE(m_page->level_bars[1]->width(), orange);
    QCOMPARE(m_page->level_bars[2]->isVisible(), red);
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QCOMPARE(bar->height(), 12);
}

// A report while this page's box is checked hides the meter; the next one unmuted shows it.
void TstRv200RightView::levelFollowsThisPagesMute()
{
    m_window->show();
    m_page->receive_param(0x22, 1);
    // 2000 lights every segment when unmuted, so if they are hidden now, the mute is the reason.
    m_page->receive_param(0x34, 2000);
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QVERIFY(!bar->isVisible());
    m_page->receive_param(0x22, 0);
    m_page->receive_param(0x34, 2000);
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QVERIFY(bar->isVisible());
    // A mute that comes as a report must not go back to the device as a write.
    QVERIFY(write_queue.isEmpty());
}

// The box mirrors into the basic page, whose slot sends the mute once.
void TstRv200RightView::muteMirror()
{
    m_page->mute_box->click();
    QVERIFY(m_basic->mute_box->isChecked());
    m_page->mute_box->click();
    QVERIFY(!m_basic->mute_box->isChecked());
    // One frame per click: if both pages' slots sent the mute, there would be four here.
    QCOMPARE(queuedWrites(), (Writes{{0x2022, 1}, {0x2022, 0}}));
    // the basic page's box sets this one
    m_basic->mute_box->click();
    QVERIFY(m_page->mute_box->isChecked());
    // Reading the queue did not empty it, so the two earlier frames are still there. The third is
    // the basic page's click, and setting this page's box in return added none.
    QCOMPARE(write_queue.size(), 3);
}

void TstRv200RightView::switchBoxes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("connected");
    QTest::newRow("limiter") << 0 << 0x202C << true;
    QTest::newRow("compressor") << 1 << 0x2026 << true;
    QTest::newRow("limiter without a device") << 0 << 0x202C << false;
}

// Off disables the detail button and the threshold slider with the disabled look; on enables both.
void TstRv200RightView::switchBoxes()
{
    QFETCH(int, row);
    QFETCH(int, id);
    QFETCH(bool, connected);
    device_connected = connected;
    // The sliders start disabled, so without this the check that switching off disables the
    // threshold would pass by itself.
    for (QSlider *slider : std::as_const(m_page->dyn_sliders))
        slider->setEnabled(true); // as the window does after the full read
    QCheckBox *box = m_page->switch_boxes[row];
    QPushButton *detail = m_page->detail_buttons[row];
    // Slider 0 is the microphone gain, which has no switch box, so the thresholds sit one index
    // after their boxes.
    QSlider *threshold = m_page->dyn_sliders[row + 1];
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!detail->isEnabled());
    QVERIFY(!threshold->isEnabled());
    QCOMPARE(lookOf(threshold), QStringLiteral("A-disabled"));
    QVERIFY(threshold->styleSheet().contains("rv200_round__disabled.png"));
    box->click();
    QVERIFY(detail->isEnabled());
    QVERIFY(threshold->isEnabled());
    QCOMPARE(lookOf(threshold), QStringLiteral("A"));
    // Without a device the look changes in the same way, but neither click queues a frame.
    QCOMPARE(queuedWrites(), connected ? (Writes{{id, 0}, {id, 1}}) : Writes{});
    // the other row is left alone
    QVERIFY(m_page->detail_buttons[1 - row]->isEnabled());
}

void TstRv200RightView::detailButtons()
{
    QSignalSpy asked(m_page, &rv200_rightview::show_limitOrcomp_view);
    m_page->detail_buttons[0]->click();
    m_page->detail_buttons[1]->click();
    QCOMPARE(asked.size(), 2);
    // The signal carries the panel number, which is the button's index plus 1: 1 for the limiter
    // and 2 for the compressor.
    QCOMPARE(asked[0][0].toInt(), 1);
    QCOMPARE(asked[1][0].toInt(), 2);
    QVERIFY(write_queue.isEmpty());
}

void TstRv200RightView::fullRead_data()
{
    QTest::addColumn<int>("limiterRaw");
    QTest::addColumn<int>("limiterPosition");
    QTest::addColumn<QString>("limiterText");
    QTest::addColumn<int>("compressorRaw");
    QTest::addColumn<int>("compressorPosition");
    QTest::addColumn<QString>("compressorText");
    QTest::newRow("lowest") << 1600 << 0 << "-40dB" << 1200 << 0 << "-80dB";
    QTest::newRow("0 dB") << 2000 << 40 << "0dB" << 2000 << 80 << "0dB";
    // (1995 - 2000) / 10 is cut to 0, so both rows show 0dB at their top positions 40 and 80, not
    // one step lower.
    QTest::newRow("1995 cuts toward zero") << 1995 << 40 << "0dB" << 1995 << 80 << "0dB";
    // 1800 is -20 dB, so limiter position 40 - 20 = 20. 1500 is -50 dB, so compressor position 80
    // - 50 = 30.
    QTest::newRow("middle") << 1800 << 20 << "-20dB" << 1500 << 30 << "-50dB";
}

// The full read's values are shown; the basic page, refreshed first, already has the mute, so the
// mirror runs and nothing is sent; the maps stay untouched.
void TstRv200RightView::fullRead()
{
    QFETCH(int, limiterRaw);
    QFETCH(int, limiterPosition);
    QFETCH(QString, limiterText);
    QFETCH(int, compressorRaw);
    QFETCH(int, compressorPosition);
    QFETCH(QString, compressorText);
    // The order matters: a checkbox set to the state it already has emits no toggled signal, so
    // the mirror cannot start the basic page's slot that queues 0x2022.
    m_basic->refresh_page(1, 1995, 0, 0, 64);
    // The arguments are mute, raw mix, EQ mode, gain, the two raw thresholds, the limiter and
    // compressor switches and the headphone volume.
    m_page->refresh_page(1, 1995, 2, 77, limiterRaw, compressorRaw, 1, 1, 64);
    QVERIFY(m_page->mute_box->isChecked());
    QCOMPARE(m_page->mix_slider->value(), 100);
    QCOMPARE(lookOf(m_page->mix_slider), QStringLiteral("M-right"));
    QCOMPARE(m_page->headphone_slider->value(), 64);
    QCOMPARE(m_page->headphone_value_label->text(), QStringLiteral("64"));
    QCOMPARE(m_page->eq_mode_key, QStringLiteral("202"));
    QCOMPARE(m_page->eq_mode_label->text(), QStringLiteral("临场效果增益"));
    QCOMPARE(m_page->dyn_sliders[0]->value(), 77);
    QCOMPARE(m_page->value_labels[0]->text(), QStringLiteral("77"));
    QCOMPARE(m_page->dyn_sliders[1]->value(), limiterPosition);
    QCOMPARE(m_page->value_labels[1]->text(), limiterText);
    QCOMPARE(m_page->dyn_sliders[2]->value(), compressorPosition);
    QCOMPARE(m_page->value_labels[2]->text(), compressorText);
    QVERIFY(write_queue.isEmpty());
    QVERIFY(m_slider_map.isEmpty());
    // The page shows 77, but showing a full read does not write the shared values, so
    // mic_gain_value and the limiter's list still have their start values 100 and 40.
    QCOMPARE(mic_gain_value.load(), 100);
    QCOMPARE(limiter_values.get().value(0), 40);
}

// A switched-off row in the full read: box off, detail button and threshold slider disabled with
// the disabled look; a switched-on row keeps the slider's enabled state and gets the normal look.
void TstRv200RightView::fullReadSwitchedOff()
{
    // EQ number 9 keeps its own key "209" and is shown as mode 3, as in eqReports(). The mute is
    // 0, which the basic page's box already has, so the mirror sends nothing.
    m_page->refresh_page(0, 2000, 9, 50, 2000, 2000, 0, 1, 0);
    QVERIFY(!m_page->switch_boxes[0]->isChecked());
    QVERIFY(!m_page->detail_buttons[0]->isEnabled());
    QVERIFY(!m_page->dyn_sliders[1]->isEnabled());
    QCOMPARE(lookOf(m_page->dyn_sliders[1]), QStringLiteral("A-disabled"));
    QVERIFY(m_page->switch_boxes[1]->isChecked());
    QVERIFY(!m_page->dyn_sliders[2]->isEnabled()); // disabled until the window enables it
    QCOMPARE(lookOf(m_page->dyn_sliders[2]), QStringLiteral("A"));
    QCOMPARE(m_page->eq_mode_key, QStringLiteral("209"));
    QCOMPARE(m_page->eq_mode_label->text(), m_page->eq_mode_names[3]);

    // Enabled by hand in place of the window. The next read switches the limiter on and must leave
    // this state alone, while a click on the box would enable the slider itself.
    m_page->dyn_sliders[1]->setEnabled(true);
    m_page->refresh_page(0, 2000, 0, 50, 2000, 2000, 1, 0, 0);
    QVERIFY(m_page->switch_boxes[0]->isChecked());
    QVERIFY(m_page->dyn_sliders[1]->isEnabled());
    QCOMPARE(lookOf(m_page->dyn_sliders[1]), QStringLiteral("A"));
    QVERIFY(!m_page->detail_buttons[1]->isEnabled());
    QVERIFY(write_queue.isEmpty()); // the boxes' signals were blocked
}

// After a panel closes the threshold rows show the stored positions; nothing is prepared.
void TstRv200RightView::thresholdReload()
{
    // The page uses just the first entry of each list: 10 - 40 gives -30dB and 75 - 80 gives -5dB.
    limiter_values.set({10, 100, 200});
    compressor_values.set({75, 100, 200, 1, 1});
    // A marker frame: had the reload run the sliders' change slots, a threshold frame would have
    // replaced it and the map would hold "2d" and "27".
    pending_write_frame.set(kOtherFrame);
    m_page->load_xianfuqi_data();
    m_page->load_yasuoqi_data();
    QCOMPARE(m_page->dyn_sliders[1]->value(), 10);
    QCOMPARE(m_page->value_labels[1]->text(), QStringLiteral("-30dB"));
    QCOMPARE(m_page->dyn_sliders[2]->value(), 75);
    QCOMPARE(m_page->value_labels[2]->text(), QStringLiteral("-5dB"));
    QCOMPARE(pending_write_frame.get(), kOtherFrame);
    QVERIFY(m_slider_map.isEmpty());
}

void TstRv200RightView::texts_data()
{
    QTest::addColumn<bool>("english");
    // The order counts, because the case compares whole lists: labels in the order they were
    // created, then the texts of the two switch boxes.
    QTest::addColumn<QStringList>("captions"); // mute, headphone, mix, EQ, gain, limiter, compressor
    QTest::addColumn<QStringList>("modes");
    QTest::newRow("Chinese") << false
                             << QStringList{"麦克风静音", "耳机音量", "监听混音比例", "均衡器", "麦克风增益", "限制器", "压缩器"}
                             << QStringList{"平坦", "高通", "临场效果增益", "高通&临场效果增益"};
    QTest::newRow("English") << true
                             << QStringList{"Mute", "Headphone Output", "Monitor Mix", "EQ", "Gain", "Limiter", "Compressor"}
                             << QStringList{"Flat", "High pass", "Presence boost", "High pass & Presence boost"};
}

// The page's texts come from the language installed when it is built.
void TstRv200RightView::texts()
{
    QFETCH(bool, english);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, modes);
    // the English texts are the translations of the Chinese sources; Chinese needs none
    QTranslator translator;
    if (english) {
        QVERIFY(translator.load(QStringLiteral(":/rv200_lang/rv200_zh.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    // A second advanced page on the stack, since the one from init() was built without the
    // translator. It goes out of scope before cleanup() deletes the parent, so the parent does not
    // delete it as well.
    rv200_rightview page(m_window.get());
    page.resize(496, 604);
    page.initUI();
    // Removed straight after the build: the texts checked below, including the mode name shown for
    // a later report, must come from what the page stored while it was built.
    QCoreApplication::removeTranslator(&translator);

    QStringList shown;
    // The page also has value, level and picture labels, so the captions are picked by their text.
    // A missing or untranslated one leaves the list short and fails the comparison.
    for (const QLabel *label : page.findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (captions.contains(label->text()))
            shown.append(label->text());
    }
    // The limiter and compressor captions are the texts of their boxes, not labels, so they are
    // added last.
    for (const QCheckBox *box : std::as_const(page.switch_boxes))
        shown.append(box->text());
    QCOMPARE(shown, captions);
    QCOMPARE(page.eq_mode_names, modes);
    QCOMPARE(page.eq_mode_label->text(), modes[0]);
    page.receive_param(0x25, 3);
    QCOMPARE(page.eq_mode_label->text(), modes[3]);
}

// Provides main() with the application object the widgets need. The moc output has to be included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstRv200RightView)
#include "tst_rv200_rightview.moc"
