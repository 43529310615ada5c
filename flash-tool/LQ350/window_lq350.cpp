/*
 * Drives one LQ350 microphone from identification to live editing. Each step asks the device for
 * what the next one needs: startIdentification requests the model code, maingetModelCodel checks
 * it and asks for the DFU mode, isDfuStatus starts the full read, and refresh_main_UI fills the
 * pages from it. After that the lq350 slider maps, shared with code outside the class, carry
 * slider values to the 200 ms poll, while device reports reach the pages through receive_sys_data.
 * initUI has to run before the slots that touch the pages or the setting, update and progress
 * views, because those pointers are null until then.
 */
#include "window_lq350.h"

#include "common_funtion.h"
#include "devicestate.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "lq350_leftview.h"
#include "lq350_rightview.h"
#include "lq350state.h"
#include "microphonefirmwarepackets.h"
#include "microphonefullread.h"
#include "microphonelook.h"
#include "microphonewindow.h"
#include "microphonestate.h"
#include "myslider.h"
#include "mytitlebar.h"
#include "rv200_check_updateview.h"
#include "rv200_progress_view.h"
#include "rv200_setting_view.h"
#include "sliderbusyflags.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace KavroFirmwareUpdata {

namespace {

// maingetModelCodel compares the whole text with this, so a code that has only partly arrived does
// not match.
const QString kModelCode = QStringLiteral("Q9RT02");
const QString kRedStatus = QStringLiteral("font-family:'Source Han Sans CN Medium';color:red;font-size:15px;");
const QString kWhiteStatus = QStringLiteral("font-family:'Source Han Sans CN Medium';color:white;font-size:15px;");

// the parameters the window shows, every one needed from the full read
using namespace MicrophoneParameter;
// refresh_main_UI rejects the whole read when one of these ids is missing, so an id added here
// must be one the device answers in a full read.
const std::initializer_list<quint16> kShownParameters{
    kMute,        kMicGain,      kEqMode,         kCompressorOn, kCompressorThreshold, kLimiterOn,
    kLimiterThreshold, kHeadphone, kTone,         kPageMode,     kLightSwitch,         kLightBrightness,
    kLightColour, kModelName0,   quint16(kModelName0 + 1), quint16(kModelName0 + 2), kFirmwareMajor,
    kFirmwareMinor, kFirmwarePatch, kDspMajor, kDspMinor};

} // namespace

// Creates the widgets that must exist before initUI, so that status text, buttons and settings box
// can be used at once. param_builder is a member as well as a child of the window; it is destroyed
// before the base class deletes its children and so is not deleted twice.
window_lq350::window_lq350(QWidget *parent)
    : basewindow(parent)
    , param_builder(this)
{
    // As a child widget it would otherwise appear together with the window.
    param_builder.hide();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/images/logo.ico")));
    QFontDatabase::addApplicationFont(QStringLiteral(":/image/TZS_300/SourceHanSansCN Medium.ttf"));
    setFixedSize(1023, 737);

    settings_box = new QCheckBox(this);
    basic_button = new QPushButton(this);
    advanced_button = new QPushButton(this);
    status_label = new QLabel(this);
    connect(m_titleBar, &MyTitleBar::signalButtonCloseClicked, this, &window_lq350::back_click);

    // The timer repeats by default, so disableHandleTimeout has to stop it to get one shot per
    // page switch.
    page_timer = new QTimer(this);
    connect(page_timer, &QTimer::timeout, this, &window_lq350::disableHandleTimeout);
    send_last_timer = new QTimer(this);
    connect(send_last_timer.data(), &QTimer::timeout, this, &window_lq350::sendLastHandleTimeout);
}

window_lq350::~window_lq350()
{
    // the receive thread ends with the window (a new window starts its own)
    micwindow::endReceiveThread(recv_thread);
}

void window_lq350::startIdentification()
{
    // modelCodeText is given the whole list, so bytes left from an earlier run would spoil the
    // exact comparison.
    model_code_bytes.clear();
    param_builder.read_device_info();
}

// Opens the device if it is there, and starts the poll and the receive thread in either case, so
// that a microphone plugged in later finds them running. Call it once per window: a second call
// would add another poll timer and replace the recv_thread pointer the destructor relies on.
void window_lq350::initDevice()
{
    DevOperator *op = g_dev_operator;
    if (op) {
        connect(this, &window_lq350::sendMsgSignals, op, &DevOperator::rv200_startSendMsg);
        emit sendMsgSignals();
        if (op->openDeviceByPid(kProductId)) {
            is_modelconnect = true;
            QThread::msleep(openSettleMs);
            startIdentification();
            qDebug() << "lq350USB连接成功";
            expected_product_id = kProductId;
        } else {
            device_connected = false;
            qDebug() << "lq350USB连接失败";
        }
        micwindow::connectOperator(this, op);
    }
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, &window_lq350::handleTimeout);
    poll_timer->start(kPollMs);
    // Started last, after connectOperator has tied the window to the operator.
    recv_thread = micwindow::startReceiveThread(op);
}

void window_lq350::initUI()
{
    // Has to come before the pages are added; cleared later, the registries would lose what the
    // new pages put into them.
    clearMicrophoneRegistries();

    micwindow::setUpTitleRow(this);
    left_page = micwindow::addPage<lq350_leftview>(this, 15);
    right_page = micwindow::addPage<lq350_rightview>(this, 518);

    // The three views cover the whole window and stay hidden until needed. Being created after the
    // pages, they lie above them in the stacking order.
    setting_view = new rv200_setting_view(this);
    setting_view->setGeometry(rect());
    setting_view->initUI();
    setting_view->hide();
    connect(setting_view, &rv200_setting_view::change_languge, this, &window_lq350::languge_click);
    connect(setting_view, &rv200_setting_view::check_version, this, &window_lq350::check_version_click);
    connect(setting_view, &rv200_setting_view::setting_mouse_press, this, &window_lq350::setting_mouse_click);
    update_view = new rv200_check_updateView(this);
    update_view->setGeometry(rect());
    update_view->initUI();
    update_view->hide();
    connect(update_view, &rv200_check_updateView::updata_DFU, this, &window_lq350::DFU_updata);
    progress_view = new rv200_progress_view(this);
    progress_view->setGeometry(rect());
    progress_view->initUI();
    progress_view->hide();
    // The box was created in the constructor and would lie under the full-window views; raised, it
    // can still be clicked to close the setting view.
    settings_box->raise();

    status_label->setGeometry(566, height() - 40, 300, 40);
    status_label->setText(tr("请插入USB设备"));
    status_label->setStyleSheet(kRedStatus);
}

void window_lq350::setSliderDisabled(bool disabled)
{
    micwindow::setSlidersDisabled({&headphone_sliders, &paired_sliders}, disabled);
}

void window_lq350::showStatus(const QString &text, bool connected)
{
    status_label->setText(text);
    status_label->setStyleSheet(connected ? kWhiteStatus : kRedStatus);
}

// The box is modal and runs its own event loop, so the caller stops here until it is closed while
// timers and other slots go on running. Callers should bring the window into a consistent state
// first.
void window_lq350::informationBox(const QString &text, bool yesAndNo)
{
    QMessageBox::information(nullptr, tr("提示"), text,
                             yesAndNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Yes));
}

// Second step of the identification. Until the collected bytes spell the expected code it returns
// and leaves them in place, so a later call can see them together with new ones.
void window_lq350::maingetModelCodel()
{
    const QList<uint8_t> bytes = model_code_bytes.items();
    const QString code = modelCodeText(bytes);
    qDebug() << code << "modeleCodel------" << bytes;
    if (code != kModelCode)
        return;
    device_connected = true;
    info_read_queue.clear();
    // Emptied so that a further call cannot match the same bytes again and restart the read.
    model_code_bytes.clear();
    status_label->setText(tr("同步设备参数中..."));
    param_builder.read_dfu_mode();
}

// A non-zero state means upgrade mode: the status line says so and no parameters are read. Zero
// leads on to the full read that refresh_main_UI evaluates.
void window_lq350::isDfuStatus(int state)
{
    if (state != 0) {
        showStatus(tr("LQ350设备为升级模式"), true);
        return;
    }
    // The counterpart with 0 goes out at the end of refresh_main_UI, once the values are shown.
    param_builder.send_system_switch(1);
    device_connected = true;
    // Replies left from before would count towards the minimum number of replies and could supply
    // old values for the new read.
    if (DevOperator *op = g_dev_operator)
        op->param_replies.clear();
    param_builder.read_all_params();
}

// Takes over the full read as a whole: if it is incomplete, no value reaches the pages and their
// controls are not enabled here. Without an operator the list is empty, which fails the same
// check.
void window_lq350::refresh_main_UI()
{
    DevOperator *op = g_dev_operator;
    const QList<QByteArray> replies = op ? op->param_replies.items() : QList<QByteArray>();
    qDebug() << "main刷新数据------" << replies.size();
    settings_box->setEnabled(true);
    const MicrophoneFullRead read(replies);
    // every value is taken by its parameter id: a reply lost or repeated moves no other value
    if (replies.size() < MicrophoneFullRead::kMinimumReplies || !read.hasAll(kShownParameters)) {
        informationBox(tr("获取背景参数失败"));
        return;
    }

    const QString model = read.modelName();
    showStatus(tr("已连接") + QStringLiteral(" ") + model + tr("设备"), true);
    setting_view->model_label->setText(tr("产品型号: ") + model);

    basic_button->setEnabled(true);
    advanced_button->setEnabled(true);
    setSliderDisabled(false);
    for (QPushButton *button : std::as_const(left_page->light_switch_buttons))
        button->setEnabled(true);

    const QString firmware = micwindow::keepFirmwareVersion(read);
    setting_view->firmware_label->setText(tr("固件版本: ") + firmware);
    const QString dsp = QStringLiteral("V%1.%2").arg(read.byte(kDspMajor)).arg(read.byte(kDspMinor));
    setting_view->dsp_label->setText(tr("DSP版本: ") + dsp);

    // The device counts pages from 0 and the window from 1: byte 0 becomes page 1, byte 1 becomes
    // page 2. open_basic and open_high compare with this number to tell a real switch from a
    // repeated click.
    lq350_current_page = read.byte(kPageMode) + 1;
    if (read.byte(kPageMode) != 0) {
        // Blocked so that showing the device's page does not act on slots tied to the button's
        // state, as a switch by the user would.
        const QSignalBlocker block(advanced_button);
        advanced_button->setChecked(true);
        // The masks work as a pair: the advanced page covers the top of the left page and frees
        // the right one, the basic page does the reverse.
        left_page->top_mask->show();
        right_page->mask_label->hide();
    } else {
        const QSignalBlocker block(basic_button);
        basic_button->setChecked(true);
        left_page->top_mask->hide();
        right_page->mask_label->show();
    }
    left_page->light_mask->hide();

    left_page->refreshValues(read.byte(kMute), read.word(kHeadphone), read.byte(kMicGain), read.byte(kTone),
                             read.byte(kLightSwitch), read.byte(kLightBrightness), read.byte(kLightColour));
    right_page->refreshValues(read.byte(kMute), read.word(kHeadphone), read.byte(kMicGain), read.byte(kEqMode),
                              read.byte(kLimiterOn), read.word(kLimiterThreshold), read.byte(kCompressorOn),
                              read.word(kCompressorThreshold));
    // the device holds these now: a later move back to a value sent before is sent
    holdFullRead(lq350_slider_map, lq350_sent_map, read,
                 {kHeadphone, kMicGain, kLightBrightness, kLimiterThreshold, kCompressorThreshold});

    param_builder.send_system_switch(0);
}

// Hands the device's own reports to both pages. The left page gets three values of a report, from
// bytes 8, 10 and 12, the right page only the first.
void window_lq350::receive_sys_data()
{
    DevOperator *op = g_dev_operator;
    if (!op)
        return;
    // each announced report once, in order; those that come while no device is usable are dropped
    const QList<QByteArray> reports = op->takeReplies();
    if (!device_connected)
        return;
    for (const QByteArray &report : reports) {
        // Byte 12 is the highest index read below, hence the minimum of 13. Only with 3 in byte 5
        // is byte 6 taken as the parameter id.
        if (report.size() < 13 || quint8(report[5]) != 3)
            continue;
        const auto id = uint8_t(report[6]);
        left_page->applyDevicePush(id, quint8(report[8]), quint8(report[10]), quint8(report[12]));
        right_page->applyDevicePush(id, quint8(report[8]));
    }
}

void window_lq350::handleTimeout()
{
    // The map holds one value per key, so several moves between two ticks leave just the latest
    // one to send.
    micwindow::pollSendOnChange(lq350_slider_map, lq350_sent_map);
}

// Repeats the slider change noted last in last_changed_kind and last_changed_value. Each case
// pairs the builder call with its own map key; the two must name the same parameter, since the
// poll works from the map. An unknown kind sends nothing and only stops the timer.
void window_lq350::sendLastHandleTimeout()
{
    const uint value = last_changed_value;
    switch (last_changed_kind) {
    case kHeadphoneKind:
        param_builder.prepare_headphone_volume(uint8_t(value));
        lq350_slider_map[QStringLiteral("30")] = value;
        break;
    case kMicGainKind:
        param_builder.prepare_mic_gain(uint8_t(value));
        lq350_slider_map[QStringLiteral("23")] = value;
        break;
    case kBrightnessKind:
        param_builder.prepare_light_brightness(uint8_t(value));
        lq350_slider_map[QStringLiteral("37")] = value;
        break;
    case kLimiterThresholdKind:
        param_builder.prepare_limiter_threshold(int(value));
        lq350_slider_map[QStringLiteral("2d")] = value;
        break;
    case kCompressorThresholdKind:
        param_builder.prepare_compressor_threshold(int(value));
        lq350_slider_map[QStringLiteral("27")] = value;
        break;
    default:
        break;
    }
    qDebug() << "xxjjjjxxxbbbbb" << sliderBusyFlags::lq350_mic_gain_busy;
    // The timer repeats, so without the stop the same value would be repeated at each interval.
    if (send_last_timer)
        send_last_timer->stop();
}

// The maps keep thresholds as slider positions, not decibels, and 0 dB is the position at the full
// range. That is why the range constants are stored as the values the device holds.
void window_lq350::sendDynamicsOff()
{
    param_builder.send_dynamics_off();
    // the device's thresholds are at 0 dB now
    holdDeviceValue(lq350_slider_map, lq350_sent_map, QStringLiteral("2d"), uint(lq350_rightview::kLimiterRange));
    holdDeviceValue(lq350_slider_map, lq350_sent_map, QStringLiteral("27"), uint(lq350_rightview::kCompressorRange));
}

void window_lq350::open_basic_orhigh() {}

// Switches to the basic page. Buttons and masks are set before the check for the current page, so
// a click on the page already shown puts its look right without sending anything.
void window_lq350::open_basic()
{
    basic_button->setChecked(true);
    advanced_button->setChecked(false);
    right_page->mask_label->show();
    left_page->top_mask->hide();
    if (lq350_current_page == 1)
        return;
    lq350_current_page = 1;
    param_builder.send_page_mode(0);
    sendDynamicsOff();
    right_page->resetDynamics(false);
    // The reset covers the dynamics only; the tone chosen on the left page is sent again for the
    // new mode, as open_high does with the EQ mode.
    param_builder.send_tone(miclook::toneIndex(left_page->selected_tone));
    // Holds off the switch back for 300 ms, until disableHandleTimeout enables both buttons.
    advanced_button->setEnabled(false);
    page_timer->start(kPageLockMs);
}

void window_lq350::open_high()
{
    advanced_button->setChecked(true);
    basic_button->setChecked(false);
    right_page->mask_label->hide();
    left_page->top_mask->show();
    if (lq350_current_page == 2)
        return;
    lq350_current_page = 2;
    param_builder.send_page_mode(1);
    // The key is numeric text offset by 200: "203" sends mode 3. toInt gives 0 for other text,
    // which would send -200, so the key must hold a number by now.
    param_builder.send_eq_mode(right_page->eq_mode_key.toInt() - 200);
    sendDynamicsOff();
    right_page->resetDynamics(true);
    basic_button->setEnabled(false);
    page_timer->start(kPageLockMs);
}

void window_lq350::disableHandleTimeout()
{
    basic_button->setEnabled(true);
    advanced_button->setEnabled(true);
    page_timer->stop();
}

// A device plugged in later takes the same path as one found by initDevice, starting with the
// model code. The wait blocks the GUI thread, one second by default.
void window_lq350::OnConnectDevice()
{
    QThread::msleep(arrivalSettleMs);
    is_modelconnect = true;
    if (DevOperator *op = g_dev_operator)
        op->param_replies.clear();
    startIdentification();
    device_connected = true;
    qDebug() << "usb插入------";
}

// Returns the window to its unplugged look; back_click uses it too. The pages are tested because
// they are null before initUI, while the buttons, box and label exist from the constructor on.
void window_lq350::OnDisConnectDevice()
{
    qDebug() << "usb拔出------";
    // Stopped first: a pending page lock would otherwise run out later and enable the page buttons
    // with no device attached.
    page_timer->stop();
    micwindow::forgetDevice();
    showStatus(tr("请插入USB设备"), false);
    if (right_page)
        right_page->mask_label->show();
    if (left_page) {
        left_page->top_mask->show();
        for (QPushButton *button : std::as_const(left_page->light_switch_buttons))
            button->setEnabled(false);
        left_page->light_mask->show();
    }
    for (QPushButton *button : {basic_button, advanced_button}) {
        button->setEnabled(false);
        button->setChecked(false);
    }
    setSliderDisabled(true);
    settings_box->setEnabled(false);
}

void window_lq350::setting_change(int state)
{
    setting_view->setVisible(state != 0);
}

void window_lq350::languge_click(int) {}

void window_lq350::check_version_click()
{
    micwindow::checkImageVersion(settings_box, setting_view, update_view, rv200_check_updateView::kLq350ImageFile,
                                 rv200_check_updateView::kLq350ImageNumber);
    emit dfuReadFileData();
}

// Clears the box as well as hiding the view; left checked, the next click would only uncheck it
// instead of opening the settings.
void window_lq350::setting_mouse_click()
{
    settings_box->setChecked(false);
    setting_view->hide();
}

// Starts an update only with an operator, a connected device and at least one image record.
// progress_value takes the size of firmware_packets as its total, so the list must not change
// while the update runs.
void window_lq350::DFU_updata()
{
    DevOperator *op = g_dev_operator;
    if (!op || !device_connected || update_view->records.isEmpty())
        return;
    qDebug() << update_view->records.size() << "333xxxllllll";
    micwindow::startFirmwareUpdate(op, update_view->records, firmware_packets, progress_view);
}

void window_lq350::progress_value(int sent)
{
    progress_view->progress_bar->setValue(sent);
    // With no packets there is no total to divide by, so only the bar is set.
    const qsizetype count = firmware_packets.size();
    if (count <= 0)
        return;
    // Truncated, not rounded: 199 of 200 packets are 99.5 and show as 99%, so 100% appears only
    // when the last packet is counted.
    const int percent = int(std::trunc(double(sent) / double(count) * 100.0));
    qDebug() << "send_message" << percent << sent << count;
    progress_view->percent_label->setText(QString::number(percent) + QStringLiteral("%"));
    if (sent >= count)
        progress_view->hide();
}

// Result 1 is a failed update and 2 a successful one; other numbers are shown as an error code.
// The progress view is hidden first because the message box holds up this slot.
void window_lq350::sendMessage_fail_hand(int result)
{
    progress_view->hide();
    if (result == 1)
        informationBox(tr("升级失败"), true);
    else if (result == 2)
        informationBox(tr("升级成功"));
    else
        informationBox(tr("发送数据错误，错误码：") + QString::number(result));
}

// Goes through the unplug steps before the signal, so a directly connected receiver runs after the
// device state has been dropped, not halfway through.
void window_lq350::back_click()
{
    OnDisConnectDevice();
    emit lq350BackClick();
    close(); // deleted once control is back in the event loop
}

} // namespace KavroFirmwareUpdata
