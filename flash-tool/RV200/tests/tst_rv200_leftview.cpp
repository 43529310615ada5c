// The RV200 basic page alone (offscreen): its send-on-change preparation, the frames it queues,
// the device's reports and the full read's values. A check box and two sliders registered after
// the page stand in for the advanced page's controls.
#include "devicestate.h"
#include "rv200frames.h"
#include "myslider.h"
#include "rv200_leftview.h"
#include "rv200state.h"
#include "sliderbusyflags.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace KavroFirmwareUpdata;

namespace {

QString styleOf(const QWidget *widget)
{
    return widget->styleSheet();
}

} // namespace

class TstRv200LeftView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void levelMeter_data();
    void levelMeter();
    void levelHiddenWhileMuted();
    void mixLookAndWireValue_data();
    void mixLookAndWireValue();
    void mixAndHeadphoneReports_data();
    void mixAndHeadphoneReports();
    void headphoneMoveAndRePrepare();
    void toneChoices();
    void distanceChoices_data();
    void distanceChoices();
    void fullReadValues();
    void muteGoesThroughThePage();

private:
    std::unique_ptr<QWidget> m_window;
    rv200_leftview *m_page = nullptr;
    // the advanced page's registered controls
    QCheckBox *m_otherMute = nullptr;
    QSlider *m_otherHeadphone = nullptr;
    QSlider *m_otherMix = nullptr;
};

void TstRv200LeftView::init()
{
    resetDeviceState();
    resetRv200State();
    sliderBusyFlags::clearAll();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1023, 737);
    m_page = new rv200_leftview(m_window.get());
    m_page->setGeometry(15, 96, 496, 604);
    m_page->initUI();
    m_otherMute = new QCheckBox(m_window.get());
    m_otherHeadphone = new QSlider(m_window.get());
    m_otherMix = new QSlider(m_window.get());
    m_otherMix->setRange(0, 200);
    mute_boxes.append(m_otherMute);
    headphone_sliders.append(m_otherHeadphone);
    paired_sliders.append(m_otherMix);
    device_connected = true;
}

void TstRv200LeftView::cleanup()
{
    m_window.reset();
    resetRv200State();
    resetDeviceState();
    sliderBusyFlags::clearAll();
}

void TstRv200LeftView::levelMeter_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("orange"); // -1: hidden
    QTest::addColumn<bool>("red");
    QTest::newRow("2000: level 100") << 2000 << 261 << 58 << true;
    QTest::newRow("above 2000: held at 100") << 2600 << 261 << 58 << true;
    QTest::newRow("1800: level 80") << 1800 << 261 << 17 << false;
    QTest::newRow("1750: level 75, w 261") << 1750 << 261 << 0 << false;
    QTest::newRow("1740: level 74") << 1740 << 257 << -1 << false;
    QTest::newRow("1000: level 0") << 1000 << 0 << -1 << false;
}

// The input level's bars from a device report (0x2034).
void TstRv200LeftView::levelMeter()
{
    QFETCH(int, raw);
    QFETCH(int, green);
    QFETCH(int, orange);
    QFETCH(bool, red);
    m_window->show();
    m_page->receive_param(0x34, raw);
    QVERIFY(m_page->level_bars[0]->isVisible());
    QCOMPARE(m_page->level_bars[0]->width(), green);
    QCOMPARE(m_page->level_bars[1]->isVisible(), orange >= 0);
    if (orange >= 0)
        QCOMPARE(m_page->level_bars[1]->width(), orange);
    QCOMPARE(m_page->level_bars[2]->isVisible(), red);
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QCOMPARE(bar->height(), 12);
    QVERIFY(write_queue.isEmpty());
}

void TstRv200LeftView::levelHiddenWhileMuted()
{
    m_window->show();
    m_page->receive_param(0x34, 2000);
    QVERIFY(m_page->level_bars[2]->isVisible());
    {
        const QSignalBlocker block(m_otherMute);
        m_otherMute->setChecked(true);
    }
    m_page->receive_param(0x34, 2000);
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QVERIFY(!bar->isVisible());
}

void TstRv200LeftView::mixLookAndWireValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("look");
    QTest::addColumn<int>("wire");
    QTest::newRow("0") << 0 << "left" << 1000;
    QTest::newRow("99") << 99 << "left" << 1990;
    QTest::newRow("100: the centre") << 100 << "right" << 2000;
    QTest::newRow("200") << 200 << "right" << 3000;
}

// A mix move prepares the frame (not queued), records the value, moves the advanced page's
// slider and takes the look of its side.
void TstRv200LeftView::mixLookAndWireValue()
{
    QFETCH(int, value);
    QFETCH(QString, look);
    QFETCH(int, wire);
    rv200_current_page = 1;
    m_page->mix_slider->setValue(value == 0 ? 1 : 0); // a change either way
    m_page->mix_slider->setValue(value);
    QCOMPARE(m_page->mix_slider->property("mixLook").toString(), look);
    QVERIFY(styleOf(m_page->mix_slider).contains(look == "left" ? "rv200_micslider_left.png" : "rv200_micslider_right.png"));
    const WriteRequest frame = pending_write_frame.get();
    QCOMPARE(idOf(frame), 0x2031);
    QCOMPARE(int(valueOf(frame)), wire);
    QCOMPARE(m_slider_map.value("31"), uint(value));
    QCOMPARE(m_otherMix->value(), value);
    QCOMPARE(sliderBusyFlags::mix_busy, 1);
    QVERIFY(write_queue.isEmpty());
    QVERIFY(m_page->resend_timer->isActive());

    // the release puts every paired slider on the recorded value and clears the busy flag
    m_otherMix->setValue(3);
    m_page->mix_release_value(0);
    QCOMPARE(m_otherMix->value(), value);
    QCOMPARE(sliderBusyFlags::mix_busy, 0);
}

void TstRv200LeftView::mixAndHeadphoneReports_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("mapKey");
    QTest::addColumn<int>("mapped");
    QTest::newRow("mix 1995 -> 100") << 0x31 << 1995 << false << 100 << "31" << 100;
    QTest::newRow("mix 1985 -> 99") << 0x31 << 1985 << false << 99 << "31" << 99;
    QTest::newRow("mix while moved: slider stays") << 0x31 << 2500 << true << 7 << "31" << 150;
    QTest::newRow("headphone 42") << 0x30 << 42 << false << 42 << "30" << 42;
    QTest::newRow("headphone while moved: slider stays") << 0x30 << 42 << true << 7 << "30" << 42;
}

// The device's own reports update the slider (unless the user holds it) and both maps, so that
// the window's poll does not send them back; nothing is queued.
void TstRv200LeftView::mixAndHeadphoneReports()
{
    QFETCH(int, key);
    QFETCH(int, value);
    QFETCH(bool, busy);
    QFETCH(int, shown);
    QFETCH(QString, mapKey);
    QFETCH(int, mapped);
    QSlider *slider = key == 0x31 ? static_cast<QSlider *>(m_page->mix_slider) : m_page->headphone_slider;
    {
        const QSignalBlocker block(slider);
        slider->setValue(7);
    }
    (key == 0x31 ? sliderBusyFlags::mix_busy : sliderBusyFlags::headphone_busy) = busy ? 1 : 0;
    m_page->receive_param(uint8_t(key), value);
    QCOMPARE(slider->value(), shown);
    QCOMPARE(m_slider_map.value(mapKey), uint(mapped));
    QCOMPARE(sent_slider_map.value(mapKey), uint(mapped));
    if (key == 0x30 && !busy)
        QCOMPARE(m_page->headphone_value_label->text(), QString::number(value));
    QVERIFY(write_queue.isEmpty());
    QCOMPARE(m_otherMix->value(), 0); // not told: nothing was moved by the user
}

// A headphone move prepares its frame; on the basic page the re-prepare 40 ms later puts the
// page's last change back into the pending frame after another control overwrote it; on the
// advanced page no re-prepare starts.
void TstRv200LeftView::headphoneMoveAndRePrepare()
{
    rv200_current_page = 2;
    m_page->headphone_slider->setValue(30);
    QCOMPARE(idOf(pending_write_frame.get()), 0x2030);
    QCOMPARE(valueOf(pending_write_frame.get()), 30);
    QCOMPARE(m_slider_map.value("30"), 30u);
    QCOMPARE(m_otherHeadphone->value(), 30);
    QCOMPARE(m_page->headphone_value_label->text(), QStringLiteral("30"));
    QVERIFY(!m_page->resend_timer->isActive());

    rv200_current_page = 1;
    m_page->headphone_slider->setValue(55);
    QVERIFY(m_page->resend_timer->isActive());
    // another control prepares its own frame meanwhile
    pending_write_frame.set(WriteRequest{0x4B, 0xC4, 0x0B, 0, 0, 3, 0x23, 0x20, 9, 0, 0, 0});
    QTRY_VERIFY(!m_page->resend_timer->isActive());
    QCOMPARE(idOf(pending_write_frame.get()), 0x2030);
    QCOMPARE(valueOf(pending_write_frame.get()), 55);
    QVERIFY(write_queue.isEmpty());

    // the release puts both headphone sliders on the recorded value
    m_otherHeadphone->setValue(1);
    m_page->headsetVolume_release_value(0);
    QCOMPARE(m_otherHeadphone->value(), 55);
    QCOMPARE(m_page->headphone_slider->value(), 55);
    QCOMPARE(sliderBusyFlags::headphone_busy, 0);
}

// Tones are queued at once; the legacy one is 3 and lights its own button until another tone.
void TstRv200LeftView::toneChoices()
{
    m_page->legacy_button->click();
    QCOMPARE(m_page->selected_tone, QStringLiteral("jingdian"));
    QVERIFY(styleOf(m_page->legacy_button).contains("jingdian_btn_high.png"));
    QVERIFY(styleOf(m_page->tone_strip).contains("rv200_yinse.png"));
    const QStringList names{"dichen", "ziran", "mingliang"};
    for (int i = 0; i < 3; ++i) {
        m_page->tone_buttons[i]->click();
        QCOMPARE(m_page->selected_tone, names[i]);
        QVERIFY(!styleOf(m_page->legacy_button).contains("jingdian_btn_high.png"));
        QVERIFY(styleOf(m_page->tone_strip).contains(names[i] + "_btn.png"));
    }
    QCOMPARE(queuedWrites(), (QList<QPair<int, int>>{{0x2032, 3}, {0x2032, 0}, {0x2032, 1}, {0x2032, 2}}));

    // without a device nothing is queued
    write_queue.clear();
    device_connected = false;
    m_page->tone_buttons[0]->click();
    QVERIFY(write_queue.isEmpty());
}

void TstRv200LeftView::distanceChoices_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("range");
    QTest::newRow("near") << 0 << "rv200_near.png" << "5CM-10CM";
    QTest::newRow("mid") << 1 << "rv200_mid.png" << "11CM-30CM";
    QTest::newRow("far") << 2 << "rv200_far.png" << "31CM-60CM";
}

void TstRv200LeftView::distanceChoices()
{
    QFETCH(int, button);
    QFETCH(QString, picture);
    QFETCH(QString, range);
    m_page->distance_buttons[button]->click();
    QCOMPARE(m_page->selected_distance, QString::number(100 + button));
    QVERIFY(styleOf(m_page->distance_picture).contains(picture));
    QCOMPARE(m_page->distance_range_label->text(), range);
    QCOMPARE(queuedWrites(), (QList<QPair<int, int>>{{0x2033, button}}));
}

// The full read's values are shown; nothing is sent and the maps stay as they were.
void TstRv200LeftView::fullReadValues()
{
    m_page->refresh_page(1, 1985, 5, 3, 64);
    QVERIFY(m_page->mute_box->isChecked());
    QCOMPARE(m_page->mix_slider->value(), 99);
    QCOMPARE(m_page->mix_slider->property("mixLook").toString(), QStringLiteral("left"));
    QCOMPARE(m_page->headphone_slider->value(), 64);
    QCOMPARE(m_page->headphone_value_label->text(), QStringLiteral("64"));
    QCOMPARE(m_page->selected_tone, QStringLiteral("jingdian")); // above 3: the legacy look
    QVERIFY(styleOf(m_page->legacy_button).contains("jingdian_btn_high.png"));
    QCOMPARE(m_page->selected_distance, QStringLiteral("103"));
    QVERIFY(styleOf(m_page->distance_picture).contains("rv200_far.png"));
    QCOMPARE(m_page->distance_range_label->text(), QStringLiteral("31CM-60CM"));
    QVERIFY(write_queue.isEmpty());
    QVERIFY(m_slider_map.isEmpty());
    QVERIFY(!m_otherMute->isChecked());
    QCOMPARE(m_otherHeadphone->value(), 0);

    m_page->refresh_page(0, 2000, 1, 0, 10);
    QVERIFY(!m_page->mute_box->isChecked());
    QCOMPARE(m_page->mix_slider->property("mixLook").toString(), QStringLiteral("right"));
    QCOMPARE(m_page->selected_tone, QStringLiteral("ziran"));
    QVERIFY(!styleOf(m_page->legacy_button).contains("jingdian_btn_high.png"));
    QCOMPARE(m_page->selected_distance, QStringLiteral("100"));
    QVERIFY(write_queue.isEmpty());
}

// Either page's mute reaches the device through this page's slot; muting hides the level.
void TstRv200LeftView::muteGoesThroughThePage()
{
    m_window->show();
    m_page->receive_param(0x34, 2000);
    m_page->mute_box->setChecked(true);
    QVERIFY(m_otherMute->isChecked());
    for (const QLabel *bar : std::as_const(m_page->level_bars))
        QVERIFY(!bar->isVisible());
    m_page->mute_box->setChecked(false);
    QVERIFY(!m_otherMute->isChecked());
    QCOMPARE(queuedWrites(), (QList<QPair<int, int>>{{0x2022, 1}, {0x2022, 0}}));
    // a device report sets the box without sending
    m_page->receive_param(0x22, 1);
    QVERIFY(m_page->mute_box->isChecked());
    QCOMPARE(write_queue.size(), 2);
}

QTEST_MAIN(TstRv200LeftView)
#include "tst_rv200_leftview.moc"
