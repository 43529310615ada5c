// The LQ350 window against the simulated LQ350 of a daemon of the test's own, opened as the
// model selector opens it (show, initDevice, initUI) over the one operator: identification, the
// full read, send on change, page switches, the pages with the device, hot plugging, firmware, the
// texts of both languages and going back.
#include "devicestate.h"
#include "devoperator.h"
#include "firmwareimage.h"
#include "firmwarefile.h"
#include "lq350_leftview.h"
#include "lq350_rightview.h"
#include "lq350state.h"
#include "micwindowfixture.h"
#include "microphonestate.h"
#include "modalanswerer.h"
#include "myslider.h"
#include "mytitlebar.h"
#include "operatorfixture.h"
#include "rv200_check_updateview.h"
#include "rv200_progress_view.h"
#include "rv200_setting_view.h"
#include "sliderbusyflags.h"
#include "window_lq350.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

using namespace KavroFirmwareUpdata;
using namespace MicTestSupport;

namespace {

constexpr int kSyncMs = 15000;
constexpr int kTransferEndMs = 60000;
const QString kIface = interfaceName(kLq350);

using Writes = QList<QPair<int, int>>;

// every reply of a full read of the simulated LQ350 with its start values, in queue order
QList<QByteArray> fullReadReplies(const QMap<quint16, quint16> &changed = {})
{
    QList<quint16> ids;
    for (quint16 id = 0x2022; id <= 0x2033; ++id)
        ids.append(id);
    for (quint16 id = 0x2035; id <= 0x2038; ++id)
        ids.append(id);
    ids << 0x0003 << 0x0004 << 0x0005 << 0x000B << 0x000C << 0x000D << 0x000E << 0x0010 << 0x0011 << 0x0012;
    const QMap<quint16, quint16> values{{0x2022, 0}, {0x2023, 50}, {0x2025, 1}, {0x2027, 1700}, {0x202D, 1900},
                                        {0x2030, 66}, {0x2032, 2}, {0x2036, 1}, {0x2037, 40}, {0x2038, 4},
                                        {0x0003, 0x4857}, {0x0004, 0x3037}, {0x0005, 0x2020}, {0x000B, 3},
                                        {0x000C, 4}, {0x000D, 5}, {0x0010, 7}, {0x0011, 8}};
    QList<QByteArray> replies;
    for (quint16 id : std::as_const(ids))
        replies.append(readReply(id, changed.value(id, values.value(id, 0))));
    return replies;
}

} // namespace

class TstWindowLq350 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void ready_data();
    void ready();
    void freshDeviceInsideThePagesRanges();
    void upgradeMode();
    void fullReadByParameter_data();
    void fullReadByParameter();
    void sendOnChange();
    void pageSwitches();
    void limiterMovedBackAfterASwitch();
    void basicPageWithTheDevice();
    void devicePushes();
    void advancedPageWithTheDevice();
    void identificationAfterAWrongCode();
    void arrivalNotifiedAgain();
    void firmwarePackets();
    void firmwareThroughThePump();
    void firmwareResultBoxes_data();
    void firmwareResultBoxes();
    void unplugAndPlugAgain();
    void texts_data();
    void texts();
    void backClosesTheWindow();

private:
    // the window as the selector opens it
    void openWindow();
    void openReady(bool plug = true);
    QList<quint16> writesOf(quint16 id) const { return m_daemon->writes(kLq350, id); }

    std::unique_ptr<MicDaemon> m_daemon;
    std::unique_ptr<SelectorOperator> m_selector;
    QPointer<window_lq350> m_window;
};

void TstWindowLq350::init()
{
    resetDeviceState();
    resetLq350State();
    clearMicrophoneRegistries();
    sliderBusyFlags::clearAll();
    DevOperator::paramReadPauseMs = 1;
    DevOperator::ackWindowMs = 2000;
    DevOperator::headerAnsweredPauseMs = 50;
    DevOperator::firstPacketsPauseMs = 50;
    window_lq350::openSettleMs = 0;
    window_lq350::arrivalSettleMs = 0;
    m_daemon = std::make_unique<MicDaemon>();
    QVERIFY(m_daemon->start());
}

void TstWindowLq350::cleanup()
{
    delete m_window.data();
    m_selector.reset();
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
    resetLq350State();
    clearMicrophoneRegistries();
    resetDeviceState();
    sliderBusyFlags::clearAll();
    DevOperator::paramReadPauseMs = DevOperator::kParamReadPauseMs;
    DevOperator::ackWindowMs = DevOperator::kAckWindowMs;
    DevOperator::headerAnsweredPauseMs = DevOperator::kHeaderAnsweredPauseMs;
    DevOperator::firstPacketsPauseMs = DevOperator::kFirstPacketsPauseMs;
    window_lq350::openSettleMs = window_lq350::kOpenSettleMs;
    window_lq350::arrivalSettleMs = window_lq350::kArrivalSettleMs;
}

void TstWindowLq350::openWindow()
{
    m_selector = std::make_unique<SelectorOperator>();
    m_window = new window_lq350;
    m_window->show();
    m_window->initDevice();
    m_window->initUI();
    m_window->setWindowTitle(QStringLiteral("WH70"));
}

void TstWindowLq350::openReady(bool plug)
{
    if (plug)
        QVERIFY(m_daemon->plug(kLq350));
    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->status_label->text().startsWith(QStringLiteral("已连接")), kSyncMs);
    // the refresh ends with the system switch off
    QTRY_COMPARE(writesOf(0x100B), QList<quint16>({1, 0}));
}

void TstWindowLq350::ready_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::newRow("basic") << 0;
    QTest::newRow("advanced") << 1;
}

// "Q9RT02" and 0 for the upgrade flag end ready: the stored page active, the other masked, the
// versions in the settings view, the light section uncovered, the maps holding what is shown.
void TstWindowLq350::ready()
{
    QFETCH(int, pageMode);
    QVERIFY(m_daemon->plug(kLq350));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2035", QString::number(pageMode)}));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x202d", "1700"}));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2037", "35"}));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2030", "45"}));
    openReady(false);
    window_lq350 &w = *m_window;
    QCOMPARE(w.status_label->text(), QStringLiteral("已连接 WH70  设备"));
    QVERIFY(w.status_label->styleSheet().contains("color:white"));
    QCOMPARE(lq350_current_page, pageMode + 1);
    QCOMPARE(w.basic_button->isChecked(), pageMode == 0);
    QCOMPARE(w.advanced_button->isChecked(), pageMode != 0);
    QCOMPARE(w.left_page->top_mask->isVisible(), pageMode != 0);
    QCOMPARE(w.right_page->mask_label->isVisible(), pageMode == 0);
    QVERIFY(!w.left_page->light_mask->isVisible());
    QVERIFY(w.basic_button->isEnabled());
    QVERIFY(w.advanced_button->isEnabled());
    QVERIFY(w.settings_box->isEnabled());
    QVERIFY(w.left_page->headphone_slider->isEnabled());
    QVERIFY(w.right_page->mic_gain_slider->isEnabled());
    QVERIFY(w.left_page->light_switch_buttons[0]->isEnabled());
    QCOMPARE(w.setting_view->model_label->text(), QStringLiteral("产品型号: WH70  "));
    QCOMPARE(w.setting_view->firmware_label->text(), QStringLiteral("固件版本: V1.0.0"));
    QCOMPARE(w.setting_view->dsp_label->text(), QStringLiteral("DSP版本: V1.0"));
    QCOMPARE(device_firmware_version.get(), QStringLiteral("V1.0.0"));
    QCOMPARE(device_firmware_major.load(), 1);
    // the device's values: headphone 45, mic gain 50, limiter at 1700 (position 10), brightness 35
    QCOMPARE(w.left_page->headphone_slider->value(), 45);
    QCOMPARE(w.right_page->headphone_slider->value(), 45);
    QCOMPARE(w.left_page->mic_gain_slider->value(), 50);
    QCOMPARE(w.right_page->threshold_sliders[0]->value(), 10);
    QCOMPARE(w.right_page->threshold_labels[0]->text(), QStringLiteral("-30dB"));
    const QMap<QString, uint> held{{"30", 45}, {"23", 50}, {"37", 35}, {"2d", 10}, {"27", 80}};
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        QCOMPARE(lq350_slider_map.value(it.key(), 999), it.value());
        QCOMPARE(lq350_sent_map.value(it.key(), 999), it.value());
    }
    QCOMPARE(m_daemon->reads(kLq350, 0x0012), 1);
}

// A microphone out of the box: unmuted, both thresholds at 0 dB inside their sliders' ranges.
void TstWindowLq350::freshDeviceInsideThePagesRanges()
{
    openReady();
    window_lq350 &w = *m_window;
    QVERIFY(!w.left_page->mute_box->isChecked());
    QVERIFY(!w.right_page->mute_box->isChecked());
    QCOMPARE(w.right_page->threshold_sliders[0]->value(), 40);
    QCOMPARE(w.right_page->threshold_sliders[1]->value(), 80);
    QCOMPARE(w.right_page->threshold_labels[0]->text(), QStringLiteral("0dB"));
    QCOMPARE(w.right_page->threshold_labels[1]->text(), QStringLiteral("0dB"));
}

// A device in upgrade mode stops before the full read; the settings stay reachable.
void TstWindowLq350::upgradeMode()
{
    QVERIFY(m_daemon->plug(kLq350));
    QVERIFY(m_daemon->control({"model-upgrade", kIface, "on"}));
    openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->status_label->text(), QStringLiteral("LQ350设备为升级模式"), kSyncMs);
    QVERIFY(m_window->status_label->styleSheet().contains("color:white"));
    QTest::qWait(300);
    QCOMPARE(m_daemon->reads(kLq350, 0x2022), 0);
    QVERIFY(param_read_queue.isEmpty());
    QVERIFY(writesOf(0x100B).isEmpty());
    QVERIFY(m_window->settings_box->isEnabled());
    QVERIFY(!m_window->basic_button->isEnabled());
}

void TstWindowLq350::fullReadByParameter_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("shown");
    const QList<QByteArray> all = fullReadReplies();
    QTest::newRow("29 replies") << all.mid(0, 29) << false;
    QList<QByteArray> withoutMute = all;
    withoutMute.removeAt(0);
    withoutMute.append(readReply(0x2024, 9)); // 31 replies, the mute's missing
    QTest::newRow("one the window shows missing") << withoutMute << false;
    QList<QByteArray> twice = all;
    twice.insert(5, all[5]);
    QTest::newRow("a reply twice") << twice << true;
    QList<QByteArray> without2024 = all;
    without2024.removeAt(2);
    QTest::newRow("0x2024 missing: nothing moves") << without2024 << true;
    QList<QByteArray> shuffled = all;
    std::reverse(shuffled.begin(), shuffled.end());
    QTest::newRow("another order") << shuffled << true;
}

// The full read is taken by parameter id; a value the window shows that is missing (or fewer
// than 30 replies) shows the box and leaves the pages disabled.
void TstWindowLq350::fullReadByParameter()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, shown);
    openWindow(); // no device: nothing else fills the replies
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Yes"));
    m_selector->op->param_replies.assign(replies);
    m_window->refresh_main_UI();
    QVERIFY(m_window->settings_box->isEnabled());
    if (!shown) {
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("提示"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("获取背景参数失败"));
        QCOMPARE(answerer.seen[0].buttons, QStringList({"Yes"}));
        QVERIFY(!m_window->basic_button->isEnabled());
        QVERIFY(!m_window->left_page->headphone_slider->isEnabled());
        QCOMPARE(m_window->status_label->text(), QStringLiteral("请插入USB设备"));
        return;
    }
    QCOMPARE(answerer.seen.size(), 0);
    const window_lq350 &w = *m_window;
    QCOMPARE(w.status_label->text(), QStringLiteral("已连接 WH70  设备"));
    QCOMPARE(w.left_page->headphone_slider->value(), 66);
    QCOMPARE(w.left_page->mic_gain_slider->value(), 50);
    QCOMPARE(w.left_page->selected_tone, QStringLiteral("mingliang"));
    QVERIFY(w.left_page->colour_boxes[4]->isChecked());
    QCOMPARE(w.left_page->brightness_slider->value(), 40);
    QCOMPARE(w.right_page->eq_mode_key, QStringLiteral("201"));
    QCOMPARE(w.right_page->threshold_sliders[0]->value(), 30);
    QCOMPARE(w.right_page->threshold_sliders[1]->value(), 50);
    QCOMPARE(w.setting_view->firmware_label->text(), QStringLiteral("固件版本: V3.4.5"));
    QCOMPARE(w.setting_view->dsp_label->text(), QStringLiteral("DSP版本: V7.8"));
    QCOMPARE(device_firmware_version.get(), QStringLiteral("V3.4.5"));
}

// Several steps within one poll send one write with the last value; back to the value last sent
// sends nothing; send_last_timer prepares the moved slider again after another frame was built.
void TstWindowLq350::sendOnChange()
{
    openReady();
    window_lq350 &w = *m_window;
    w.poll_timer->stop(); // the ticks are the test's
    for (int value : {10, 20, 30})
        w.left_page->headphone_slider->setValue(value);
    QCOMPARE(send_last_timer->interval(), lq350_leftview::kSendLastMs);
    w.handleTimeout();
    QTRY_COMPARE(writesOf(0x2030), QList<quint16>({30}));
    w.handleTimeout(); // nothing changed since
    w.left_page->headphone_slider->setValue(40);
    w.left_page->headphone_slider->setValue(30);
    w.handleTimeout();
    w.right_page->headphone_slider->setValue(50);
    QCOMPARE(send_last_timer->interval(), lq350_rightview::kSendLastMs);
    w.handleTimeout();
    QTRY_COMPARE(writesOf(0x2030), QList<quint16>({30, 50}));

    // a tone chosen after a step overwrites the pending frame; the timer prepares the step again
    w.left_page->mic_gain_slider->setValue(77);
    w.left_page->tone_buttons[1]->click();
    QTRY_VERIFY(!send_last_timer->isActive());
    QCOMPARE(pending_write_frame.get()[6], 0x23);
    w.handleTimeout();
    QTRY_COMPARE(writesOf(0x2023), QList<quint16>({77}));

    // the poll's own timer sends a step by itself
    w.poll_timer->start();
    w.left_page->brightness_slider->setValue(90);
    QTRY_COMPARE(writesOf(0x2037), QList<quint16>({90}));
}

// "基础" on the basic page only re-checks; a switch sends its frames, locks the other button for
// 300 ms and resets the dynamics.
void TstWindowLq350::pageSwitches()
{
    openReady();
    window_lq350 &w = *m_window;
    QVERIFY(m_daemon->clearLog());
    w.basic_button->click();
    QVERIFY(w.basic_button->isChecked());
    QVERIFY(!w.advanced_button->isChecked());
    QVERIFY(write_queue.isEmpty());
    QVERIFY(!w.page_timer->isActive());

    w.advanced_button->click();
    QCOMPARE(lq350_current_page, 2);
    QVERIFY(w.advanced_button->isChecked());
    QVERIFY(!w.basic_button->isChecked());
    QVERIFY(!w.basic_button->isEnabled());
    QVERIFY(w.page_timer->isActive());
    QCOMPARE(w.page_timer->interval(), window_lq350::kPageLockMs);
    QVERIFY(!w.right_page->mask_label->isVisible());
    QVERIFY(w.left_page->top_mask->isVisible());
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!w.right_page->switch_boxes[i]->isChecked());
        QVERIFY(!w.right_page->threshold_sliders[i]->isEnabled());
        QCOMPARE(w.right_page->threshold_labels[i]->text(), QStringLiteral("0dB"));
    }
    QTRY_VERIFY(w.basic_button->isEnabled());
    QVERIFY(!w.page_timer->isActive());
    auto writes = [this] {
        Writes found;
        for (const LoggedFrame &frame : m_daemon->framesWritten(kLq350))
            if (frame.op == 3)
                found.append({frame.id, frame.value});
        return found;
    };
    // the EQ the device holds (0 at the start)
    QTRY_COMPARE(writes(), Writes({{0x2035, 1}, {0x2025, 0}, {0x2026, 0}, {0x2027, 2000}, {0x202C, 0}, {0x202D, 2000}}));

    QVERIFY(m_daemon->clearLog());
    w.basic_button->click();
    QCOMPARE(lq350_current_page, 1);
    QVERIFY(!w.advanced_button->isEnabled());
    QVERIFY(w.right_page->mask_label->isVisible());
    QVERIFY(!w.left_page->top_mask->isVisible());
    // the tone the device holds is 0 ("dichen")
    QTRY_COMPARE(writes(), Writes({{0x2035, 0}, {0x2026, 0}, {0x2027, 2000}, {0x202C, 0}, {0x202D, 2000}, {0x2032, 0}}));
    QTRY_VERIFY(w.advanced_button->isEnabled());
}

// The dynamics-off of a switch puts the thresholds at 0 dB: moving the limiter back to the
// position last sent before the switch is sent again.
void TstWindowLq350::limiterMovedBackAfterASwitch()
{
    openReady();
    window_lq350 &w = *m_window;
    w.poll_timer->stop();
    w.advanced_button->click();
    QTRY_VERIFY(w.basic_button->isEnabled());
    w.right_page->switch_boxes[0]->setChecked(true);
    QVERIFY(w.right_page->threshold_sliders[0]->isEnabled());
    w.right_page->threshold_sliders[0]->setValue(25);
    QCOMPARE(w.right_page->threshold_labels[0]->text(), QStringLiteral("-15dB"));
    w.handleTimeout();
    QTRY_VERIFY(writesOf(0x202D).endsWith(1850));

    w.basic_button->click();
    QTRY_VERIFY(w.advanced_button->isEnabled());
    w.advanced_button->click();
    QTRY_VERIFY(w.basic_button->isEnabled());
    w.right_page->switch_boxes[0]->setChecked(true);
    w.right_page->threshold_sliders[0]->setValue(25);
    w.handleTimeout();
    QTRY_COMPARE(writesOf(0x202D), QList<quint16>({2000, 1850, 2000, 2000, 1850}));
}

void TstWindowLq350::basicPageWithTheDevice()
{
    QVERIFY(m_daemon->plug(kLq350));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2022", "1"}));
    openReady(false);
    window_lq350 &w = *m_window;
    // a muted device: both boxes checked, nothing sent
    QVERIFY(w.left_page->mute_box->isChecked());
    QVERIFY(w.right_page->mute_box->isChecked());
    QVERIFY(writesOf(0x2022).isEmpty());

    w.left_page->legacy_button->click();
    QVERIFY(w.left_page->legacy_button->styleSheet().contains("jingdian_btn_high.png"));
    w.left_page->tone_buttons[0]->click();
    QVERIFY(!w.left_page->legacy_button->styleSheet().contains("jingdian_btn_high.png"));
    QTRY_COMPARE(writesOf(0x2032), QList<quint16>({3, 0}));

    w.left_page->light_switch_buttons[0]->click();
    QVERIFY(w.left_page->light_off_mask->isVisible());
    w.left_page->light_switch_buttons[1]->click();
    QVERIFY(!w.left_page->light_off_mask->isVisible());
    QTRY_COMPARE(writesOf(0x2036), QList<quint16>({0, 1}));

    QCheckBox *box = w.left_page->colour_boxes[5];
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(12, 12));
    QCOMPARE(w.left_page->colour_marker->x(), box->x() + 6);
    QTRY_COMPARE(writesOf(0x2038), QList<quint16>({5}));
}

// Reports of the device: a held slider stays while the maps learn the value; the light report's
// colour checks its box, one of 8 or more none.
void TstWindowLq350::devicePushes()
{
    openReady();
    window_lq350 &w = *m_window;
    w.left_page->headphone_slider->setValue(30); // held by the user
    QTRY_VERIFY(!send_last_timer->isActive());
    // on the device before it reports another value: a later write would undo that report
    QTRY_COMPARE(writesOf(0x2030), QList<quint16>({30}));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2030", "77"}));
    QTRY_COMPARE(lq350_sent_map.value("30"), 77u);
    QCOMPARE(lq350_slider_map.value("30"), 77u);
    QCOMPARE(w.left_page->headphone_slider->value(), 30);
    QCOMPARE(w.right_page->headphone_slider->value(), 30);
    sliderBusyFlags::clearAll();
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2023", "12"}));
    QTRY_COMPARE(w.left_page->mic_gain_slider->value(), 12);
    QCOMPARE(w.right_page->mic_gain_slider->value(), 12);

    QVERIFY(m_daemon->control({"model-light", kIface, "5"}));
    QTRY_VERIFY(w.left_page->colour_boxes[5]->isChecked());
    QVERIFY(m_daemon->control({"model-light", kIface, "8"}));
    QVERIFY(m_daemon->control({"model-change", kIface, "0x2023", "13"})); // a report after it
    QTRY_COMPARE(w.left_page->mic_gain_slider->value(), 13);
    QVERIFY(w.left_page->colour_boxes[5]->isChecked());
    for (int i = 0; i < 8; ++i)
        QCOMPARE(w.left_page->colour_boxes[i]->isChecked(), i == 5);
}

void TstWindowLq350::advancedPageWithTheDevice()
{
    openReady();
    window_lq350 &w = *m_window;
    w.advanced_button->click();
    QTRY_VERIFY(w.basic_button->isEnabled());
    w.right_page->eq_buttons[2]->click();
    QCOMPARE(w.right_page->eq_mode_label->text(), QStringLiteral("临场效果增益"));
    w.basic_button->click();
    QTRY_VERIFY(w.advanced_button->isEnabled());
    w.advanced_button->click();
    // the switch to the advanced page sends the EQ again
    QTRY_COMPARE(writesOf(0x2025), QList<quint16>({0, 2, 2}));

    w.right_page->mute_box->click();
    QVERIFY(w.left_page->mute_box->isChecked());
    QTRY_COMPARE(writesOf(0x2022), QList<quint16>({1}));
    QTest::qWait(100);
    QCOMPARE(writesOf(0x2022), QList<quint16>({1}));
}

// A wrong answer's characters do not stay for the next identification.
void TstWindowLq350::identificationAfterAWrongCode()
{
    QVERIFY(m_daemon->plug(kLq350));
    QVERIFY(m_daemon->control({"model-code", kIface, "Q9RT01"}));
    openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_daemon->reads(kLq350, 0x0002), 1, kSyncMs);
    QTest::qWait(300);
    QCOMPARE(m_window->status_label->text(), QStringLiteral("请插入USB设备"));
    QVERIFY(!device_connected);
    QCOMPARE(m_daemon->reads(kLq350, 0x1008), 0);

    QVERIFY(m_daemon->control({"model-code", kIface, "Q9RT02"}));
    m_window->OnConnectDevice(); // an arrival notice without a removal
    QTRY_VERIFY_WITH_TIMEOUT(m_window->status_label->text().startsWith(QStringLiteral("已连接")), kSyncMs);
}

// A removal and an arrival heard twice while the device is open: the window comes back ready.
void TstWindowLq350::arrivalNotifiedAgain()
{
    window_lq350::arrivalSettleMs = window_lq350::kArrivalSettleMs;
    openReady();
    QSignalSpy arrivals(m_selector->op.get(), &DevOperator::connectDevice);
    QVERIFY(m_daemon->control({"hid-double-arrival", kIface}));
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), 2, kSyncMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->status_label->text().startsWith(QStringLiteral("已连接")), kSyncMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_daemon->reads(kLq350, 0x0012), 2, kSyncMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->basic_button->isEnabled(), kSyncMs);
}

// The header packet, then a 130-byte record in three packets, the last zero-padded; nothing
// without a device or without records.
void TstWindowLq350::firmwarePackets()
{
    openReady();
    window_lq350 &w = *m_window;
    QByteArray header(11, '\0');
    header[1] = 11;
    QByteArray record(130, '\0');
    for (int i = 0; i < record.size(); ++i)
        record[i] = char(i + 1);
    w.update_view->records.clear();
    w.DFU_updata();
    QVERIFY(w.firmware_packets.isEmpty());
    QVERIFY(w.progress_view->isHidden());

    w.update_view->records = {header, record};
    device_connected = false;
    w.DFU_updata();
    QVERIFY(w.firmware_packets.isEmpty());

    device_connected = true;
    QSignalSpy ends(m_selector->op.get(), &DevOperator::rv200_break_fail_mess);
    w.DFU_updata();
    QCOMPARE(w.firmware_packets.size(), 4);
    for (const QByteArray &packet : std::as_const(w.firmware_packets)) {
        QCOMPARE(packet.size(), 64);
        QCOMPARE(quint8(packet[0]), 0x4B);
    }
    QCOMPARE(w.firmware_packets[0].mid(1, 11), header);
    QCOMPARE(w.firmware_packets[0].mid(12), QByteArray(52, '\0'));
    QCOMPARE(w.firmware_packets[1].mid(1), record.mid(0, 63));
    QCOMPARE(w.firmware_packets[2].mid(1), record.mid(63, 63));
    QCOMPARE(w.firmware_packets[3].mid(1), record.mid(126) + QByteArray(59, '\0'));
    QCOMPARE(w.progress_view->progress_bar->maximum(), 4);
    QCOMPARE(w.progress_view->progress_bar->value(), 0);
    QVERIFY(w.progress_view->isVisible());
    m_selector->op->packet_list.clear(); // not an image the device takes
    w.progress_value(2);
    QCOMPARE(w.progress_view->percent_label->text(), QStringLiteral("50%"));
    QVERIFY(w.progress_view->isVisible());
    w.progress_value(4);
    QCOMPARE(w.progress_view->percent_label->text(), QStringLiteral("100%"));
    QVERIFY(w.progress_view->isHidden());
}

// An image of the stand-in through the real pump ends in "升级成功".
void TstWindowLq350::firmwareThroughThePump()
{
    openReady();
    window_lq350 &w = *m_window;
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Yes"));
    const QList<QByteArray> records = FirmwareFile::parse(FirmwareImage::build(FirmwareImage::Part::Pc, 0x13, {2, 3, 4}));
    QVERIFY(records.size() > 1);
    w.update_view->records = records;
    w.DFU_updata();
    QVERIFY(w.progress_view->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, kTransferEndMs);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("提示"));
    QCOMPARE(answerer.seen[0].text, QStringLiteral("升级成功"));
    QCOMPARE(answerer.seen[0].buttons, QStringList({"Yes"}));
    QVERIFY(w.progress_view->isHidden());
    // the microphone comes back with the new version
    QTRY_VERIFY_WITH_TIMEOUT(m_window->status_label->text().startsWith(QStringLiteral("已连接")), kSyncMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.setting_view->firmware_label->text(), QStringLiteral("固件版本: V2.3.4"), kSyncMs);
}

void TstWindowLq350::firmwareResultBoxes_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("1: failed") << 1 << "升级失败" << QStringList{"Yes", "No"};
    QTest::newRow("2: done") << 2 << "升级成功" << QStringList{"Yes"};
    QTest::newRow("-100: another code") << -100 << "发送数据错误，错误码：-100" << QStringList{"Yes"};
    QTest::newRow("4: another code") << 4 << "发送数据错误，错误码：4" << QStringList{"Yes"};
}

void TstWindowLq350::firmwareResultBoxes()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    openWindow();
    m_window->progress_view->show();
    ModalAnswerer answerer;
    emit m_selector->op->rv200_break_fail_mess(result);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("提示"));
    QCOMPARE(answerer.seen[0].text, text);
    QCOMPARE(answerer.seen[0].buttons, buttons);
    QVERIFY(m_window->progress_view->isHidden());
}

// Unplugged in the ready state: everything disabled and masked, the red notice; plugged again:
// the whole sync after the 1000 ms pause.
void TstWindowLq350::unplugAndPlugAgain()
{
    window_lq350::arrivalSettleMs = window_lq350::kArrivalSettleMs;
    openReady();
    window_lq350 &w = *m_window;
    w.settings_box->setChecked(true);
    QVERIFY(m_daemon->unplug(kLq350));
    QTRY_COMPARE(w.status_label->text(), QStringLiteral("请插入USB设备"));
    QVERIFY(w.status_label->styleSheet().contains("color:red"));
    QVERIFY(!device_connected);
    QVERIFY(!is_modelconnect);
    QVERIFY(!w.basic_button->isEnabled());
    QVERIFY(!w.advanced_button->isEnabled());
    QVERIFY(!w.basic_button->isChecked());
    QVERIFY(!w.advanced_button->isChecked());
    QVERIFY(!w.settings_box->isEnabled());
    QVERIFY(w.left_page->top_mask->isVisible());
    QVERIFY(w.right_page->mask_label->isVisible());
    QVERIFY(w.left_page->light_mask->isVisible());
    QVERIFY(!w.left_page->light_switch_buttons[1]->isEnabled());
    for (QSlider *slider : {w.left_page->headphone_slider, w.left_page->mic_gain_slider, w.right_page->headphone_slider,
                            w.right_page->mic_gain_slider})
        QVERIFY(!slider->isEnabled());
    QVERIFY(w.poll_timer->isActive());

    QVERIFY(m_daemon->clearLog());
    QVERIFY(m_daemon->plug(kLq350));
    QTRY_VERIFY_WITH_TIMEOUT(w.status_label->text().startsWith(QStringLiteral("已连接")), kSyncMs);
    QVERIFY(w.basic_button->isEnabled());
    QVERIFY(w.settings_box->isEnabled());
    // the identification's first read comes at least the pause after the arrival
    const QStringList arrived = m_daemon->logLines(kIface, QStringLiteral("arrived"));
    const QStringList outs = m_daemon->logLines(kIface, QStringLiteral("out"));
    QVERIFY(!arrived.isEmpty());
    QVERIFY(!outs.isEmpty());
    const double pause = outs.first().section(' ', 0, 0).toDouble() - arrived.first().section(' ', 0, 0).toDouble();
    QVERIFY2(pause >= window_lq350::kArrivalSettleMs, qPrintable(QString::number(pause)));
}

void TstWindowLq350::texts_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected"); // basic, pro, no device, connected, model, firmware, DSP, title
    QTest::newRow("Chinese") << 0
                             << QStringList{"基础", "高级", "请插入USB设备", "已连接 WH70  设备", "产品型号: WH70  ",
                                            "固件版本: V1.0.0", "DSP版本: V1.0", "提示"};
    QTest::newRow("English") << 1
                             << QStringList{"Basic", "Pro", "Please insert USB device", "Connected WH70  Device",
                                            "Model number:WH70  ", "Firmware version:V1.0.0", "DSP version:V1.0", "Tips"};
}

// The texts of both languages; those without a translation stay Chinese.
void TstWindowLq350::texts()
{
    QFETCH(int, language);
    QFETCH(QStringList, expected);
    QVERIFY(common_funtion().save_language(language));
    QTranslator translator;
    const bool installed = installStoredLanguage(translator);
    if (language == 1) // the Chinese catalogue holds no entries: nothing to install
        QVERIFY(installed);
    QVERIFY(m_daemon->plug(kLq350));
    openWindow();
    QCOMPARE(m_window->basic_button->text(), expected[0]);
    QCOMPARE(m_window->advanced_button->text(), expected[1]);
    QCOMPARE(m_window->status_label->text(), expected[2]);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->status_label->text(), expected[3], kSyncMs);
    QCOMPARE(m_window->setting_view->model_label->text(), expected[4]);
    QCOMPARE(m_window->setting_view->firmware_label->text(), expected[5]);
    QCOMPARE(m_window->setting_view->dsp_label->text(), expected[6]);

    ModalAnswerer answerer;
    m_selector->op->param_replies.assign(fullReadReplies().mid(0, 29));
    m_window->refresh_main_UI();
    emit m_selector->op->rv200_break_fail_mess(-5);
    QTRY_COMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].title, expected[7]);
    QCOMPARE(answerer.seen[0].text, QStringLiteral("获取背景参数失败"));
    QCOMPARE(answerer.seen[1].text, QStringLiteral("发送数据错误，错误码：-5"));
    QCoreApplication::removeTranslator(&translator);
}

// The title bar's close: the device state cleared, lq350BackClick, the window gone with its
// receive thread.
void TstWindowLq350::backClosesTheWindow()
{
    openReady();
    QSignalSpy back(m_window.data(), &window_lq350::lq350BackClick);
    auto *titleBar = m_window->findChild<MyTitleBar *>();
    QVERIFY(titleBar);
    emit titleBar->signalButtonCloseClicked();
    QCOMPARE(back.size(), 1);
    QVERIFY(!device_connected);
    QVERIFY(!is_modelconnect);
    QTRY_VERIFY(m_window.isNull());
    QVERIFY(send_last_timer.isNull());
}

QTEST_MAIN(TstWindowLq350)
#include "tst_window_lq350.moc"
