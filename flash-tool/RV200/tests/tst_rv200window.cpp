// The RV200 window against the simulated RV200 of a daemon of the test's own, created as the
// model selector creates it: identification, the full read, send on change, page switches,
// plugging, going back and the firmware update, checked in the frames that reached the device.
#include "cdevicemanager.h"
#include "chidbase.h"
#include "common_funtion.h"
#include "devicestate.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "micwindowfixture.h"
#include "modalanswerer.h"
#include "myslider.h"
#include "mytitlebar.h"
#include "rv200_check_updateview.h"
#include "rv200_leftview.h"
#include "rv200_progress_view.h"
#include "rv200_rightview.h"
#include "rv200_setting_view.h"
#include "rv200state.h"
#include "sliderbusyflags.h"
#include "updateservertestsupport.h"
#include "window_rv200.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

using namespace KavroFirmwareUpdata;
using namespace MicTestSupport;
using HidManager = CDeviceManager<CHidBase>;

namespace {

constexpr int kReadyTimeoutMs = 20000;
constexpr int kTransferTimeoutMs = 60000;

// the order of the first frame of each kind in what the host wrote
int firstIndex(const QList<LoggedFrame> &frames, quint8 op, quint16 id, int value = -1)
{
    for (int i = 0; i < frames.size(); ++i) {
        if (frames[i].op == op && frames[i].id == id && (value < 0 || frames[i].value == value))
            return i;
    }
    return -1;
}

int lastIndex(const QList<LoggedFrame> &frames, quint8 op, quint16 id, int value = -1)
{
    for (int i = int(frames.size()) - 1; i >= 0; --i) {
        if (frames[i].op == op && frames[i].id == id && (value < 0 || frames[i].value == value))
            return i;
    }
    return -1;
}

QList<quint16> ids(std::initializer_list<int> values)
{
    QList<quint16> list;
    for (int value : values)
        list << quint16(value);
    return list;
}

} // namespace

class TstRv200Window : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readyState_data();
    void readyState();
    void identificationStops_data();
    void identificationStops();
    void oneReplyTwice();
    void sendOnChange();
    void reconnectionSendsTheLastValueAgain();
    void pageSwitchToBasic_data();
    void pageSwitchToBasic();
    void pageSwitchToAdvanced();
    void currentPageButtonSendsNothing();
    void plug();
    void arrivalNotifiedAgain();
    void back();
    void firmwareFromTheUpdateServer();
    void firmwareResults_data();
    void firmwareResults();
    void failedFrameCode();
    void removalDuringTransfer();
    void upgradeFailedBoxHasNoDefault();

private:
    // the selector's steps: show, initDevice, initUI, the title
    window_rv200 *createWindow();
    // the window shows the device's values and the device got the system switch 0
    void waitReady();
    QList<quint16> writes(quint16 id) const { return m_daemon.writes(kRv200, id); }
    void clearBusyFlags() { sliderBusyFlags::clearAll(); }

    MicDaemon m_daemon;
    std::unique_ptr<SelectorOperator> m_selector;
    std::unique_ptr<ModalAnswerer> m_answerer;
    QPointer<window_rv200> m_window;
    QTranslator m_translator;
};

void TstRv200Window::init()
{
    resetDeviceState();
    resetRv200State();
    sliderBusyFlags::clearAll();
    QDir(common_funtion::dataFolder()).removeRecursively();
    common_funtion().save_language(0);
    HidManager::closeWaitMs = 1;
    // the pacing is not what these cases test; a loaded machine answers late now and then
    DevOperator::paramReadPauseMs = 1;
    DevOperator::ackWindowMs = 2000;
    DevOperator::headerAnsweredPauseMs = 50;
    DevOperator::firstPacketsPauseMs = 50;
    QVERIFY(m_daemon.start());
    QVERIFY(m_daemon.plug(kRv200));
    m_selector = std::make_unique<SelectorOperator>();
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TstRv200Window::cleanup()
{
    if (m_answerer)
        for (const auto &box : m_answerer->seen)
            qWarning() << "box" << box.title << box.text << box.buttons;
    delete m_window.data();
    m_answerer.reset();
    m_selector.reset();
    QCoreApplication::removeTranslator(&m_translator);
    QVERIFY(m_daemon.stop());
    resetDeviceState();
    resetRv200State();
    DevOperator::paramReadPauseMs = DevOperator::kParamReadPauseMs;
    DevOperator::ackWindowMs = DevOperator::kAckWindowMs;
    DevOperator::headerAnsweredPauseMs = DevOperator::kHeaderAnsweredPauseMs;
    DevOperator::firstPacketsPauseMs = DevOperator::kFirstPacketsPauseMs;
    HidManager::closeWaitMs = HidManager::kCloseWaitMs;
}

window_rv200 *TstRv200Window::createWindow()
{
    installStoredLanguage(m_translator);
    m_window = new window_rv200;
    m_window->show();
    m_window->initDevice();
    m_window->initUI();
    m_window->setWindowTitle(QStringLiteral("R Dock"));
    return m_window;
}

void TstRv200Window::waitReady()
{
    QVERIFY(m_window);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->basic_button->isEnabled(), kReadyTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!writes(0x100B).isEmpty() && writes(0x100B).constLast() == 0, kReadyTimeoutMs);
}

void TstRv200Window::readyState_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("model");
    QTest::newRow("Chinese, basic page stored") << 0 << 0 << "已连接 RV200 设备" << "固件版本: V1.0.0" << "产品型号: RV200 ";
    QTest::newRow("English, advanced page stored")
        << 1 << 1 << "Connected RV200 Device" << "Firmware version:V1.0.0" << "Model number:RV200 ";
}

// Identification, the full read and its refresh: the values shown, the stored page, the
// versions, and the system switch 1 before the full read and 0 after it.
void TstRv200Window::readyState()
{
    QFETCH(int, language);
    QFETCH(int, pageMode);
    QFETCH(QString, status);
    QFETCH(QString, firmware);
    QFETCH(QString, model);
    common_funtion().save_language(language);
    // the device's own values: headphone 35, mix 2500 (position 150), mute off, tone bright,
    // distance mid, the stored page
    for (const auto &[id, value] : QList<QPair<int, int>>{
             {0x2030, 35}, {0x2031, 2500}, {0x2022, 0}, {0x2032, 2}, {0x2033, 1}, {0x2035, pageMode}})
        QVERIFY(m_daemon.control({"model-change", interfaceName(kRv200), QString::number(id), QString::number(value)}));
    createWindow();
    waitReady();

    QCOMPARE(m_window->windowTitle(), QStringLiteral("R Dock"));
    QCOMPARE(m_window->status_label->text(), status);
    QVERIFY(m_window->status_label->styleSheet().contains("color:white"));
    QVERIFY(m_window->advanced_button->isEnabled());
    QCOMPARE(m_window->basic_button->text(), language == 1 ? QStringLiteral("Basic") : QStringLiteral("基础"));
    QCOMPARE(m_window->advanced_button->text(), language == 1 ? QStringLiteral("Pro") : QStringLiteral("高级"));
    QVERIFY(m_window->left_page->headphone_slider->isEnabled());
    QVERIFY(m_window->left_page->mix_slider->isEnabled());
    QVERIFY(registered(dynamics_sliders, 0)->isEnabled());
    QCOMPARE(m_window->left_page->headphone_slider->value(), 35);
    QCOMPARE(m_window->left_page->mix_slider->value(), 150);
    QVERIFY(!m_window->left_page->mute_box->isChecked());
    QCOMPARE(m_window->left_page->selected_tone, QStringLiteral("mingliang"));
    QCOMPARE(m_window->left_page->selected_distance, QStringLiteral("101"));
    QCOMPARE(rv200_current_page, pageMode + 1);
    QCOMPARE(m_window->basic_button->isChecked(), pageMode == 0);
    QCOMPARE(m_window->advanced_button->isChecked(), pageMode == 1);
    QCOMPARE(m_window->left_page->mask_label->isVisible(), pageMode == 1);
    QCOMPARE(m_window->right_page->mask_label->isVisible(), pageMode == 0);
    QCOMPARE(m_window->setting_view->firmware_label->text(), firmware);
    QCOMPARE(m_window->setting_view->model_label->text(), model);
    QCOMPARE(device_firmware_version.get(), QStringLiteral("V1.0.0"));
    // the device's values are in both maps (mend)
    QCOMPARE(m_slider_map.value("30"), 35u);
    QCOMPARE(sent_slider_map.value("30"), 35u);
    QCOMPARE(sent_slider_map.value("31"), 150u);
    QCOMPARE(sent_slider_map.value("23"), 50u);
    QCOMPARE(sent_slider_map.value("2d"), 40u); // 0x202D holds 2000, 0 dB

    const QList<LoggedFrame> frames = m_daemon.framesWritten(kRv200);
    QCOMPARE(writes(0x100B), ids({1, 0}));
    QVERIFY(firstIndex(frames, 4, 0x1008) < firstIndex(frames, 3, 0x100B, 1));
    QVERIFY(firstIndex(frames, 3, 0x100B, 1) < firstIndex(frames, 4, 0x0012));
    QVERIFY(lastIndex(frames, 3, 0x100B, 0) > firstIndex(frames, 4, 0x0012));
    QCOMPARE(m_answerer->seen.size(), 0);
}

void TstRv200Window::identificationStops_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");
    QTest::newRow("another model code") << QStringList{"model-code", "0x0100", "Q9RT07"} << "Q9RT07获取model失败"
                                        << "请插入USB设备";
    QTest::newRow("upgrade flag") << QStringList{"model-upgrade", "0x0100", "on"} << QString() << "LQ350设备为升级模式";
}

// Another model code gives the box and no read; the upgrade flag the white notice and no full
// read, with the update still reachable through the settings.
void TstRv200Window::identificationStops()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, box);
    QFETCH(QString, status);
    QVERIFY(m_daemon.control(fault));
    createWindow();
    if (!box.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(m_answerer->seen.size(), 1, kReadyTimeoutMs);
        QCOMPARE(m_answerer->seen[0].title, QStringLiteral("提示"));
        QCOMPARE(m_answerer->seen[0].text, box);
        QCOMPARE(m_answerer->seen[0].buttons, QStringList{"Yes"});
        QCOMPARE(m_daemon.reads(kRv200, 0x1008), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_window->status_label->text(), status, kReadyTimeoutMs);
        QVERIFY(m_window->status_label->styleSheet().contains("color:white"));
        m_window->settings_box->click();
        QVERIFY(m_window->setting_view->isVisible());
        QVERIFY(m_window->setting_view->check_button->isEnabled());
        QSignalSpy download(m_window, &window_rv200::dfuReadFileData);
        emit m_window->setting_view->check_version();
        QCOMPARE(download.size(), 1);
        QVERIFY(!m_window->setting_view->isVisible());
    }
    QTest::qWait(3 * window_rv200::kPollMs);
    QCOMPARE(m_window->status_label->text(), status);
    QCOMPARE(m_daemon.reads(kRv200, 0x2022), 0);
    QVERIFY(!m_window->basic_button->isEnabled());
}

// A read answered twice: its copy is not counted, the values are those of the device.
void TstRv200Window::oneReplyTwice()
{
    QVERIFY(m_daemon.control({"model-change", "0x0100", "0x2030", "61"}));
    QVERIFY(m_daemon.control({"model-fault", "0x0100", "twice", "0x2025"}));
    createWindow();
    waitReady();
    QCOMPARE(m_window->left_page->headphone_slider->value(), 61);
    QCOMPARE(m_window->status_label->text(), QStringLiteral("已连接 RV200 设备"));
    QCOMPARE(m_answerer->seen.size(), 0);
}

// Only the one pending frame is sent per period; a move away and back sends nothing; a report
// of the device is not sent back.
void TstRv200Window::sendOnChange()
{
    createWindow();
    waitReady();
    rv200_leftview *page = m_window->left_page;
    page->headphone_slider->setValue(40);
    page->mix_slider->setValue(150);
    QTRY_COMPARE(writes(0x2031), ids({2500}));
    QTest::qWait(3 * window_rv200::kPollMs);
    QCOMPARE(writes(0x2030), QList<quint16>());

    page->mix_slider->setValue(160);
    page->mix_slider->setValue(150);
    QTest::qWait(3 * window_rv200::kPollMs);
    QCOMPARE(writes(0x2031), ids({2500}));

    page->headphone_slider->setValue(45);
    QTRY_COMPARE(writes(0x2030), ids({45}));
    // the page's re-prepare is over before the device reports
    QTRY_VERIFY(!page->resend_timer->isActive());
    clearBusyFlags();
    // the headphone's frame is still the pending one when the device reports another value
    QVERIFY(m_daemon.control({"model-change", "0x0100", "0x2030", "77"}));
    QTRY_COMPARE(page->headphone_slider->value(), 77);
    QTest::qWait(3 * window_rv200::kPollMs);
    QCOMPARE(writes(0x2030), ids({45}));
    QCOMPARE(sent_slider_map.value("30"), 77u);
}

// After a reconnection at which the device holds another value, a move back to the value sent
// before the removal is sent (mend).
void TstRv200Window::reconnectionSendsTheLastValueAgain()
{
    createWindow();
    waitReady();
    m_window->left_page->headphone_slider->setValue(40);
    QTRY_COMPARE(writes(0x2030), ids({40}));
    clearBusyFlags();
    QVERIFY(m_daemon.unplug(kRv200));
    QTRY_VERIFY(!m_window->basic_button->isEnabled());
    QVERIFY(m_daemon.plug(kRv200)); // a fresh device: headphone 1
    waitReady();
    QCOMPARE(m_window->left_page->headphone_slider->value(), 1);
    m_window->left_page->headphone_slider->setValue(40);
    QTRY_COMPARE(writes(0x2030), ids({40}));
}

void TstRv200Window::pageSwitchToBasic_data()
{
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QList<quint16>>("compressorThreshold"); // 0x2027 of the preset: B 2000, A 1720
    QTest::addColumn<QList<quint16>>("pickup");
    QTest::addColumn<int>("toneSent");
    QTest::addColumn<QList<int>>("dynamics"); // the limiter's slider ends at 40
    QTest::addColumn<QString>("compressorText");
    QTest::newRow("near: preset B, distance 0") << "100" << "dichen" << ids({2000}) << ids({0}) << 0
                                                << QList<int>{100, 40, 80} << "0dB";
    QTest::newRow("mid: preset B, distance 1") << "101" << "ziran" << ids({2000}) << ids({1}) << 1
                                               << QList<int>{100, 40, 80} << "0dB";
    QTest::newRow("far: preset A, distance 2") << "102" << "mingliang" << ids({1720}) << ids({2}) << 2
                                               << QList<int>{100, 40, 52} << "-28dB";
    QTest::newRow("none known: no preset, tone 3") << "" << "" << QList<quint16>() << QList<quint16>() << 3
                                                   << QList<int>{100, 40, 80} << "0dB";
}

// From the advanced page: the preset the distance chooses, the tone again, the other page's
// button locked for 600 ms, the system switch 1 then 0.
void TstRv200Window::pageSwitchToBasic()
{
    QFETCH(QString, distance);
    QFETCH(QString, tone);
    QFETCH(QList<quint16>, compressorThreshold);
    QFETCH(QList<quint16>, pickup);
    QFETCH(int, toneSent);
    QFETCH(QList<int>, dynamics);
    QFETCH(QString, compressorText);
    QVERIFY(m_daemon.control({"model-change", "0x0100", "0x2035", "1"}));
    QVERIFY(m_daemon.control({"model-change", "0x0100", "0x2027", "1900"})); // -10 dB, position 70
    createWindow();
    waitReady();
    QCOMPARE(rv200_current_page, 2);
    m_window->left_page->selected_distance = distance;
    m_window->left_page->selected_tone = tone;
    QVERIFY(m_daemon.clearLog());

    m_window->basic_button->click();
    QVERIFY(!m_window->advanced_button->isEnabled());
    QVERIFY(m_window->basic_button->isChecked());
    QVERIFY(!m_window->left_page->mask_label->isVisible());
    QVERIFY(m_window->right_page->mask_label->isVisible());
    QCOMPARE(rv200_current_page, 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(registered(dynamics_sliders, i)->value(), dynamics[i]);
    QCOMPARE(m_window->right_page->value_labels[2]->text(), compressorText);
    // a preset queued: the maps hold what the device holds now (else what the full read held)
    QCOMPARE(sent_slider_map.value("27"), compressorThreshold.isEmpty() ? 70u : uint(dynamics[2]));
    for (QCheckBox *box : m_window->right_page->switch_boxes)
        QVERIFY(!box->isChecked());
    QTRY_COMPARE(writes(0x2032), ids({quint16(toneSent)}));
    QCOMPARE(writes(0x2027), compressorThreshold);
    QCOMPARE(writes(0x2033), pickup);
    QCOMPARE(writes(0x2035), ids({0}));
    const QList<LoggedFrame> frames = m_daemon.framesWritten(kRv200);
    QCOMPARE(firstIndex(frames, 3, 0x100B, 1), 0);
    QVERIFY(firstIndex(frames, 3, 0x2032) > firstIndex(frames, 3, 0x2035));
    // the lock ends with the system switch 0
    QTRY_VERIFY(m_window->advanced_button->isEnabled());
    QTRY_COMPARE(writes(0x100B), ids({1, 0}));
}

// To the advanced page: system switch, page mode 1, the EQ mode from the page's key, the read of
// 0x2024 and on its reply preset C with that value.
void TstRv200Window::pageSwitchToAdvanced()
{
    QVERIFY(m_daemon.control({"model-change", "0x0100", "0x2024", "33"}));
    createWindow();
    waitReady();
    QCOMPARE(rv200_current_page, 1);
    QVERIFY(m_daemon.clearLog());
    m_window->advanced_button->click();
    QVERIFY(!m_window->basic_button->isEnabled());
    QVERIFY(m_window->left_page->mask_label->isVisible());
    QVERIFY(!m_window->right_page->mask_label->isVisible());
    QTRY_COMPARE(writes(0x2023), ids({33}));
    QCOMPARE(writes(0x2035), ids({1}));
    QCOMPARE(writes(0x2025), ids({0}));
    QCOMPARE(m_daemon.reads(kRv200, 0x2024), 1);
    QTRY_COMPARE(registered(dynamics_sliders, 0)->value(), 33);
    QCOMPARE(m_window->right_page->value_labels[0]->text(), QStringLiteral("33"));
    QCOMPARE(m_window->right_page->value_labels[2]->text(), QStringLiteral("0dB"));
    for (QPushButton *button : m_window->right_page->detail_buttons)
        QVERIFY(!button->isEnabled());
    QCOMPARE(limiter_values.get(), QList<int>({40, 100, 200}));
    QCOMPARE(compressor_values.get(), QList<int>({80, 100, 200, 1, 1}));
    QCOMPARE(sent_slider_map.value("23"), 33u);
    QCOMPARE(sent_slider_map.value("2f"), 200u);
    QTRY_VERIFY(m_window->basic_button->isEnabled());
    QTRY_COMPARE(writes(0x100B), ids({1, 0}));
}

void TstRv200Window::currentPageButtonSendsNothing()
{
    createWindow();
    waitReady();
    QVERIFY(m_daemon.clearLog());
    m_window->basic_button->click();
    QVERIFY(m_window->basic_button->isChecked());
    QVERIFY(!m_window->advanced_button->isChecked());
    QVERIFY(m_window->advanced_button->isEnabled());
    QVERIFY(!m_window->page_timer->isActive());
    QTest::qWait(3 * window_rv200::kPollMs);
    QCOMPARE(m_daemon.framesWritten(kRv200).size(), 0);
}

// Removal: the red request, both masks, everything disabled; arrival: identified again.
void TstRv200Window::plug()
{
    createWindow();
    waitReady();
    QVERIFY(m_daemon.unplug(kRv200));
    QTRY_COMPARE(m_window->status_label->text(), QStringLiteral("请插入USB设备"));
    QVERIFY(m_window->status_label->styleSheet().contains("color:red"));
    QVERIFY(m_window->left_page->mask_label->isVisible());
    QVERIFY(m_window->right_page->mask_label->isVisible());
    for (QPushButton *button : {m_window->basic_button, m_window->advanced_button}) {
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->isChecked());
    }
    QVERIFY(!m_window->left_page->headphone_slider->isEnabled());
    QVERIFY(!registered(dynamics_sliders, 2)->isEnabled());
    QVERIFY(!device_connected);

    QVERIFY(m_daemon.clearLog());
    QVERIFY(m_daemon.plug(kRv200));
    waitReady();
    QCOMPARE(m_window->status_label->text(), QStringLiteral("已连接 RV200 设备"));
    QCOMPARE(m_answerer->seen.size(), 0);
}

// An arrival heard again while the device is open identifies it again, without the model box
// (mend: the code is collected afresh).
void TstRv200Window::arrivalNotifiedAgain()
{
    createWindow();
    waitReady();
    QVERIFY(m_daemon.clearLog());
    QVERIFY(m_daemon.control({"hid-double-arrival", "0x0100"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.reads(kRv200, 0x0002) >= 1, kReadyTimeoutMs);
    waitReady();
    QTest::qWait(3 * window_rv200::kPollMs);
    QCOMPARE(m_answerer->seen.size(), 0);
    QCOMPARE(m_window->status_label->text(), QStringLiteral("已连接 RV200 设备"));
}

// The title bar's close: the window goes, its receive thread ends, and a new window connects.
void TstRv200Window::back()
{
    createWindow();
    waitReady();
    QSignalSpy backs(m_window.data(), &window_rv200::rv200BackClick);
    bool threadEnded = false;
    connect(m_window->recv_thread, &QThread::finished, this, [&threadEnded] { threadEnded = true; },
            Qt::DirectConnection);
    MyTitleBar *titleBar = m_window->findChild<MyTitleBar *>();
    QVERIFY(titleBar);
    emit titleBar->signalButtonCloseClicked();
    QCOMPARE(backs.size(), 1);
    QVERIFY(threadEnded);
    QTRY_VERIFY(!m_window);
    QVERIFY(!device_connected);

    QVERIFY(m_daemon.clearLog());
    createWindow();
    waitReady();
    QCOMPARE(m_window->status_label->text(), QStringLiteral("已连接 RV200 设备"));
}

// The image of the update-server stand-in through the real pump: progress to 100 %, the panel
// hidden, "升级成功", and the device's new version after it came back.
void TstRv200Window::firmwareFromTheUpdateServer()
{
    TestUpdateServer server;
    QVERIFY(server.start(QJsonObject{{"modelImageVersions", QJsonObject{{"14", "2.3.4"}}}}));
    server.exportVariables();
    createWindow();
    waitReady();
    m_answerer->answer(QStringLiteral("Yes"));
    emit m_window->setting_view->check_version();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->update_view->isVisible(), kReadyTimeoutMs);
    QCOMPARE(m_window->update_view->mode, 1);
    QSignalSpy progress(m_selector->op.get(), &DevOperator::rv200_progress_current_value);
    QTest::mouseClick(m_window->update_view->update_button, Qt::LeftButton);
    QVERIFY(m_window->progress_view->isVisible());
    const int packets = int(m_window->firmware_packets.size());
    QVERIFY(packets > 1);
    QCOMPARE(m_window->progress_view->progress_bar->maximum(), packets);
    for (const QByteArray &packet : m_window->firmware_packets)
        QCOMPARE(packet.size(), 64);
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer->seen.size(), 1, kTransferTimeoutMs);
    QCOMPARE(m_answerer->seen[0].text, QStringLiteral("升级成功"));
    QCOMPARE(m_answerer->seen[0].buttons, QStringList{"Yes"});
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.constLast().constFirst().toInt(), packets);
    QCOMPARE(m_window->progress_view->percent_label->text(), QStringLiteral("100%"));
    QVERIFY(!m_window->progress_view->isVisible());
    // the microphone came back with its new version
    QTRY_COMPARE_WITH_TIMEOUT(m_window->setting_view->firmware_label->text(), QStringLiteral("固件版本: V2.3.4"),
                              kReadyTimeoutMs);
    server.stop();
}

void TstRv200Window::firmwareResults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("status 2") << QStringList{"fw-fail", "2"} << "升级失败" << QStringList{"Yes", "No"};
    QTest::newRow("error flag") << QStringList{"fw-fail", "error"} << "升级失败" << QStringList{"Yes", "No"};
}

void TstRv200Window::firmwareResults()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    QVERIFY(m_daemon.control(fault));
    createWindow();
    waitReady();
    TestUpdateServer server;
    QVERIFY(server.start(QJsonObject{{"modelImageVersions", QJsonObject{{"14", "2.3.4"}}}}));
    server.exportVariables();
    emit m_window->setting_view->check_version();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->update_view->isVisible(), kReadyTimeoutMs);
    QTest::mouseClick(m_window->update_view->update_button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer->seen.size(), 1, kTransferTimeoutMs);
    QCOMPARE(m_answerer->seen[0].title, QStringLiteral("提示"));
    QCOMPARE(m_answerer->seen[0].text, text);
    QCOMPARE(m_answerer->seen[0].buttons, buttons);
    QVERIFY(!m_window->progress_view->isVisible());
    server.stop();
}

// A frame that fails its three tries: the box with the pump's negative code.
void TstRv200Window::failedFrameCode()
{
    createWindow();
    waitReady();
    QVERIFY(m_daemon.control({"hid-drop-replies", "on", "0x0100"}));
    m_window->left_page->distance_buttons[2]->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer->seen.size(), 1, kReadyTimeoutMs);
    QCOMPARE(m_answerer->seen[0].text, QString::number(HidManager::kNoAcknowledgement));
    QCOMPARE(m_answerer->seen[0].buttons, QStringList{"Yes"});
}

// A removal in the middle of a transfer: both masks, the progress panel stays.
void TstRv200Window::removalDuringTransfer()
{
    // the removal comes in the pause after the answered header packet
    DevOperator::headerAnsweredPauseMs = DevOperator::kHeaderAnsweredPauseMs;
    createWindow();
    waitReady();
    TestUpdateServer server;
    QVERIFY(server.start(QJsonObject{{"modelImageVersions", QJsonObject{{"14", "2.3.4"}}}}));
    server.exportVariables();
    emit m_window->setting_view->check_version();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->update_view->isVisible(), kReadyTimeoutMs);
    QSignalSpy progress(m_selector->op.get(), &DevOperator::rv200_progress_current_value);
    QTest::mouseClick(m_window->update_view->update_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kTransferTimeoutMs);
    QVERIFY(m_daemon.unplug(kRv200));
    QTRY_COMPARE(m_window->status_label->text(), QStringLiteral("请插入USB设备"));
    QVERIFY(m_window->left_page->mask_label->isVisible());
    QVERIFY(m_window->right_page->mask_label->isVisible());
    QVERIFY(m_window->progress_view->isVisible());
    server.stop();
}

// "升级失败" offers Yes and No and neither is the default.
void TstRv200Window::upgradeFailedBoxHasNoDefault()
{
    createWindow();
    m_answerer.reset(); // the box is read and closed here
    bool seen = false;
    QStringList buttons;
    QStringList defaults;
    QTimer::singleShot(0, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            seen = true;
            for (QAbstractButton *button : box->buttons()) {
                buttons << button->text().remove('&');
                if (auto *push = qobject_cast<QPushButton *>(button); push && (push->isDefault() || push->autoDefault()))
                    defaults << push->text();
            }
            box->reject();
        }
    });
    m_window->sendMessage_fail_hand(1);
    QVERIFY(seen);
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains("Yes") && buttons.contains("No"));
    QCOMPARE(defaults, QStringList());
}

QTEST_MAIN(TstRv200Window)
#include "tst_rv200window.moc"
