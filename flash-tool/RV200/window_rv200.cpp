/*
 * Runs the control window of one USB microphone. It advances reply by reply: initDevice or
 * OnConnectDevice asks for device info, maingetModelCodel checks the model code and asks for the
 * upgrade flag, isDfuStatus asks for the full read, and refresh_main_UI fills the pages from the
 * replies. Slider values travel through the shared maps m_slider_map and sent_slider_map, which a
 * timer polls, while page switches are sent at once through param_builder. The operator, maps and
 * slider registries are shared state outside the window. The pages and panels are null until
 * initUI has run, so slots touching them need it first.
 */
#include "window_rv200.h"

#include "common_funtion.h"
#include "devicestate.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "microphonefirmwarepackets.h"
#include "microphonefullread.h"
#include "microphonelook.h"
#include "microphonewindow.h"
#include "myslider.h"
#include "mytitlebar.h"
#include "rv200_check_updateview.h"
#include "rv200_leftview.h"
#include "rv200_progress_view.h"
#include "rv200_rightview.h"
#include "rv200_setting_view.h"
#include "rv200_xianzhiqi_view.h"
#include "rv200_yasuoqi_view.h"
#include "rv200state.h"
#include "rv200values.h"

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
#include <QSlider>
#include <QTimer>

namespace KavroFirmwareUpdata {

namespace {

using namespace MicrophoneParameter;

const char *const kRedStatusStyle = "font-family:'Source Han Sans CN Medium';color:red;font-size:13px;";
const char *const kWhiteStatusStyle = "font-family:'Source Han Sans CN Medium';color:white;font-size:15px;";

// a threshold slider switched off
const char *const kDisabledSliderStyle =
    "QSlider::groove:horizontal{background:rgba(0,0,0,100);height:4px;border:0px solid #FFFFFF;"
    "border-image:url(:/image/images/rv200_right_slider_bgimg.png);}"
    "QSlider::handle:horizontal{width:12px;height:12px;margin-top:-4px;margin-bottom:-4px;margin-left:0px;"
    "margin-right:0px;border-image:url(:/image/images/rv200_round__disabled.png);}"
    "QSlider::sub-page:horizontal{background:rgba(0,0,0,100);border-radius:4px;"
    "border-image:url(:/image/images/rv200_right_addslider_disabled.png);}";

// every parameter the window takes from the full read
const QList<quint16> kShownParameters = {
    kMute, kMicGain, kEqMode, kCompressorOn, kCompressorThreshold, kCompressorGain, kCompressorAttack,
    kCompressorRelease, kCompressorRatio, kLimiterOn, kLimiterThreshold, kLimiterAttack, kLimiterRelease,
    kHeadphone, kMonitorMix, kTone, kPickupDistance, kPageMode, kModelName0, quint16(kModelName0 + 1), quint16(kModelName0 + 2),
    kFirmwareMajor, kFirmwareMinor, kFirmwarePatch};

// the parameters of the pages' and panels' sliders, sent on change
const QList<quint16> kSendOnChangeParameters = {
    kHeadphone, kMonitorMix, kMicGain, kLimiterThreshold, kLimiterAttack, kLimiterRelease,
    kCompressorThreshold, kCompressorAttack, kCompressorRelease, kCompressorRatio, kCompressorGain};

// Shows a value the device or a preset already has. With the signals blocked, setValue raises no
// valueChanged, so the update is not taken for a user's move. Null is accepted because callers
// pass on what registered() finds for an index.
void setSliderValue(QSlider *slider, int value)
{
    if (!slider)
        return;
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

// The shared pointer may be null, so methods keep the loaded value in a local and test that before
// using it.
DevOperator *devOperator()
{
    return g_dev_operator.load();
}

} // namespace

// The buttons, label and lock timer are made here and not in initUI, because initDevice runs first
// and the slots it leads to use them.
window_rv200::window_rv200(QWidget *parent)
    : basewindow(parent)
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/images/logo.ico")));
    QFontDatabase::addApplicationFont(QStringLiteral(":/image/TZS_300/SourceHanSansCN Medium.ttf"));
    setFixedSize(kWidth, kHeight);
    basic_button = new QPushButton(this);
    advanced_button = new QPushButton(this);
    settings_box = new QCheckBox(this);
    status_label = new QLabel(this);
    page_timer = new QTimer(this);
    connect(page_timer, &QTimer::timeout, this, &window_rv200::disableHandleTimeout);
    connect(m_titleBar, &MyTitleBar::signalButtonCloseClicked, this, &window_rv200::back_view_click);
}

window_rv200::~window_rv200()
{
    // Deleting a child widget takes it off its parent's list, so the base class does not delete it
    // again. Deleting null does nothing, which covers a window whose initUI or initDevice never
    // ran.
    delete limiter_view;
    delete compressor_view;
    delete poll_timer;
    // a window closed other than through its title bar still ends its receive thread
    micwindow::endReceiveThread(recv_thread);
}

// Call it once per window: a second call would add another connection and another poll timer. Old
// replies are dropped before anything is requested, because refresh_main_UI counts what that list
// holds.
void window_rv200::initDevice()
{
    if (DevOperator *op = devOperator()) {
        op->param_replies.clear();
        connect(this, &window_rv200::sendMsgSignals, op, &DevOperator::rv200_startSendMsg);
        emit sendMsgSignals();
        // identification starts: a code left from an earlier device would spoil the new one
        model_code_bytes.clear();
        // Device info is requested only after a successful open. Otherwise the same identification
        // starts from OnConnectDevice.
        if (op->openDeviceByPid(kProductId)) {
            is_modelconnect = true;
            expected_product_id = kProductId;
            qDebug() << "USB连接成功";
            param_builder.read_device_info();
        } else {
            qDebug() << "USB连接失败";
        }
        micwindow::connectOperator(this, op);
    }
    poll_timer = new QTimer(this);
    poll_timer->setInterval(kPollMs);
    connect(poll_timer, &QTimer::timeout, this, &window_rv200::handleTimeout);
    poll_timer->start();
    recv_thread = micwindow::startReceiveThread(devOperator());
}

void window_rv200::initUI()
{
    // The registries are shared and read by index, so entries of an earlier window must go before
    // this window's pages are built. Otherwise index 0, 1 or 2 of dynamics_sliders could still
    // mean an old slider.
    clearMicrophoneRegistries();
    dynamics_sliders.clear();

    micwindow::setUpTitleRow(this);
    left_page = micwindow::addPage<rv200_leftview>(this, 15);
    right_page = micwindow::addPage<rv200_rightview>(this, 518);
    connect(right_page, &rv200_rightview::show_limitOrcomp_view, this, &window_rv200::click_limit_comp_view);
    connect(right_page, &rv200_rightview::WH70_timer_out, this, &window_rv200::WH70_timer_outfun);

    QFont font(QStringLiteral("Source Han Sans CN Medium"));
    font.setPixelSize(13);
    status_label->setGeometry(566, height() - 40, 300, 40);
    status_label->setFont(font);
    status_label->setText(tr("请插入USB设备"));
    status_label->setStyleSheet(QLatin1String(kRedStatusStyle));

    // The panels are created after the pages and therefore stack above them, so a shown panel
    // covers the whole window.
    setting_view = new rv200_setting_view(this);
    limiter_view = new rv200_xianzhiqi_view(this);
    compressor_view = new rv200_yasuoqi_view(this);
    update_view = new rv200_check_updateView(this);
    progress_view = new rv200_progress_view(this);
    setting_view->setGeometry(0, 0, width(), height());
    setting_view->initUI();
    limiter_view->setGeometry(0, 0, width(), height());
    limiter_view->initUI();
    compressor_view->setGeometry(0, 0, width(), height());
    compressor_view->initUI();
    update_view->setGeometry(0, 0, width(), height());
    update_view->initUI();
    progress_view->setGeometry(0, 0, width(), height());
    progress_view->initUI();
    for (QWidget *panel : std::initializer_list<QWidget *>{setting_view, limiter_view, compressor_view, update_view,
                                                           progress_view})
        panel->hide();
    connect(setting_view, &rv200_setting_view::check_version, this, &window_rv200::check_version_click);
    connect(setting_view, &rv200_setting_view::setting_mouse_press, this, &window_rv200::setting_mouse_click);
    connect(limiter_view, &rv200_xianzhiqi_view::close_xianfuqi_view, this, &window_rv200::main_load_xianfuqi_data);
    connect(compressor_view, &rv200_yasuoqi_view::close_yasuoqi_view, this, &window_rv200::main_load_yasuoqi_data);
    connect(update_view, &rv200_check_updateView::updata_DFU, this, &window_rv200::DFU_updata);
    // The panels were created after this box and would cover it. Raising it keeps it clickable
    // while the settings panel is open.
    settings_box->raise();
}

// Second step of identification. A code equal to kModelCode leads on to the upgrade flag, whose
// state isDfuStatus takes; another code is shown in a box and the sequence stops there, with no
// parameters read.
void window_rv200::maingetModelCodel()
{
    // taken once: the next identification collects its own code
    const QList<uint8_t> bytes = model_code_bytes.clear();
    if (bytes.isEmpty())
        return; // this identification's code was checked already
    const QString code = modelCodeText(bytes);
    if (code == kModelCode) {
        device_connected = true;
        status_label->setText(tr("同步设备参数中..."));
        param_builder.read_dfu_mode();
        return;
    }
    showInformation(code + QStringLiteral("获取model失败"));
}

// State 0 goes on to the full read; another state is reported as upgrade mode and nothing more is
// read. The system switch 1 sent here is matched by the 0 that refresh_main_UI sends once the
// pages are filled.
void window_rv200::isDfuStatus(int state)
{
    if (state == 0) {
        param_builder.send_system_switch(1);
        device_connected = true;
        if (DevOperator *op = devOperator())
            op->param_replies.clear();
        param_builder.read_all_params();
        return;
    }
    status_label->setText(tr("LQ350设备为升级模式"));
    status_label->setStyleSheet(QLatin1String(kWhiteStatusStyle));
}

// Works on one snapshot of the replies and checks it before touching a widget, so an incomplete
// read leaves the window as it was, apart from the message.
void window_rv200::refresh_main_UI()
{
    DevOperator *op = devOperator();
    if (!op)
        return;
    const QList<QByteArray> replies = op->param_replies.items();
    // each value comes from the reply about its own parameter; a reply missing is as bad as
    // too few of them
    const MicrophoneFullRead read(replies);
    if (replies.size() < MicrophoneFullRead::kMinimumReplies || !read.hasAll(kShownParameters)) {
        showInformation(tr("获取背景参数失败"));
        return;
    }

    const QString name = read.modelName();
    status_label->setStyleSheet(QLatin1String(kWhiteStatusStyle));
    status_label->setText(tr("已连接") + QStringLiteral(" ") + name + tr("设备"));
    setting_view->model_label->setText(tr("产品型号: ") + name);

    basic_button->setEnabled(true);
    advanced_button->setEnabled(true);
    setSliderDisabled(false);

    const QString version = micwindow::keepFirmwareVersion(read);
    setting_view->firmware_label->setText(tr("固件版本: ") + version);

    const int mute = read.byte(kMute);
    const int mixRaw = read.word(kMonitorMix);
    const int headphone = read.byte(kHeadphone);
    const int micGain = read.byte(kMicGain);
    const int limiterRaw = read.word(kLimiterThreshold);
    const int compressorRaw = read.word(kCompressorThreshold);
    left_page->refresh_page(mute, mixRaw, read.byte(kTone), read.byte(kPickupDistance), headphone);
    right_page->refresh_page(mute, mixRaw, read.byte(kEqMode), micGain, limiterRaw, compressorRaw,
                             read.byte(kLimiterOn), read.byte(kCompressorOn), headphone);

    // The order matters, because click_limit_comp_view reads these lists by index. They hold
    // slider positions, whereas the pages above are given the raw bytes and words.
    limiter_values.set({read.position(kLimiterThreshold), read.position(kLimiterAttack),
                        read.position(kLimiterRelease)});
    compressor_values.set({read.position(kCompressorThreshold), read.position(kCompressorAttack),
                           read.position(kCompressorRelease), read.position(kCompressorRatio),
                           read.position(kCompressorGain)});

    // the device holds these now, the panels' values included: a later move back to a value
    // sent before must be sent
    holdFullRead(m_slider_map, sent_slider_map, read, kSendOnChangeParameters);

    // The device counts pages from 0 and rv200_current_page from 1: stored page 0 becomes 1, the
    // basic page, and 1 becomes 2, the advanced page. With it set here, a click on the page
    // already shown sends nothing.
    const int page = read.byte(kPageMode);
    rv200_current_page = page + 1;
    showPage(page == 0 ? 1 : 2);

    param_builder.send_system_switch(0);
}

// The masks are opposites: the left page is covered in advanced mode, the right page in basic
// mode.
void window_rv200::showPage(int page)
{
    QPushButton *button = page == 1 ? basic_button : advanced_button;
    {
        const QSignalBlocker block(button);
        button->setChecked(true);
    }
    left_page->mask_label->setVisible(page != 1);
    right_page->mask_label->setVisible(page == 1);
}

void window_rv200::receive_sys_data()
{
    DevOperator *op = devOperator();
    if (!op)
        return;
    // every report once, in order: a later one may have overwritten last_reply by now
    for (const QByteArray &report : op->takeReplies())
        handleReport(report);
}

// A report that does not parse is dropped. Operation 3 is offered to both pages whatever its key,
// while operation 4 with key 0x24 answers the read that open_high sends.
void window_rv200::handleReport(const QByteArray &report)
{
    MicrophoneReport fields;
    if (!MicrophoneReport::parse(report, &fields))
        return;
    if (fields.op == 3) {
        left_page->receive_param(fields.key, fields.value);
        right_page->receive_param(fields.key, fields.value);
    }
    if (fields.key == 0x24 && fields.op == 4)
        applyDynamicsPreset(fields.value & 0xFF);
}

// Last step of opening the advanced page: sends preset C with the gain the device reported, then
// brings sliders, labels, panels and maps in line with it. Nothing is read back, so the numbers
// below must agree with what the preset sets.
void window_rv200::applyDynamicsPreset(int micGain)
{
    param_builder.send_preset_c(quint16(micGain));
    // Index 0 is the microphone gain, 1 the limiter threshold and 2 the compressor threshold.
    // Positions 40 and 80 are labelled 0dB.
    const int values[] = {micGain, 40, 80};
    for (int i = 0; i < 3; ++i)
        setSliderValue(registered(dynamics_sliders, i), values[i]);
    const QStringList texts = {QString::number(micGain), QStringLiteral("0dB"), QStringLiteral("0dB")};
    for (int i = 0; i < 3 && i < right_page->value_labels.size(); ++i)
        right_page->value_labels[i]->setText(texts[i]);
    for (QPushButton *button : std::as_const(right_page->detail_buttons))
        button->setEnabled(false);
    // Starts at 1 because the gain slider stays usable while the two thresholds are fixed by the
    // preset.
    for (int i = 1; i < 3; ++i) {
        if (QSlider *slider = registered(dynamics_sliders, i))
            slider->setEnabled(false);
    }
    limiter_values.set({40, 100, 200});
    limiter_view->set_values(40, 100, 200);
    compressor_values.set({80, 100, 200, 1, 1});
    // The list holds attack before release, but the view is given release first, so 100 and 200
    // change places here just as they do in click_limit_comp_view.
    compressor_view->set_values(80, 200, 100, 1, 1);
    // what preset C left on the device, the panels' values included
    const QList<QPair<const char *, uint>> held = {{"23", uint(micGain)}, {"2d", 40}, {"27", 80}, {"2e", 100},
                                                    {"2f", 200},          {"29", 100}, {"2a", 200}, {"2b", 1},
                                                    {"28", 1}};
    for (const auto &[key, value] : held)
        holdDeviceValue(m_slider_map, sent_slider_map, QLatin1String(key), value);
}

void window_rv200::handleTimeout()
{
    micwindow::pollSendOnChange(m_slider_map, sent_slider_map);
}

// Buttons and masks are set before the early return, so clicking the open page's button again
// cannot leave it unchecked, yet sends nothing. A real switch sends 1, the page, the preset and
// the tone; disableHandleTimeout sends the closing 0.
void window_rv200::open_basic()
{
    advanced_button->setChecked(false);
    basic_button->setChecked(true);
    left_page->mask_label->hide();
    right_page->mask_label->show();
    if (rv200_current_page == 1)
        return;
    rv200_current_page = 1;
    param_builder.send_system_switch(1);
    param_builder.send_page_mode(0);
    // Box 0 goes with slider 1 and box 1 with slider 2, since slider 0 is the microphone gain.
    // Blocked signals keep the unchecking from acting like a user's click.
    for (int i = 0; i < right_page->switch_boxes.size() && i < 2; ++i) {
        QCheckBox *box = right_page->switch_boxes[i];
        {
            const QSignalBlocker block(box);
            box->setChecked(false);
        }
        if (QSlider *slider = registered(dynamics_sliders, i + 1))
            slider->setStyleSheet(QLatin1String(kDisabledSliderStyle));
    }

    // Keys "100", "101" and "102" are sent as distances 0, 1 and 2; the first two share preset B
    // and the last takes preset A. With another key no preset goes out, so the maps keep their old
    // values.
    const QString distance = left_page->selected_distance;
    bool presetSent = true;
    if (distance == QLatin1String("100")) {
        param_builder.send_preset_b();
        param_builder.send_pickup_distance(0);
    } else if (distance == QLatin1String("101")) {
        param_builder.send_preset_b();
        param_builder.send_pickup_distance(1);
    } else if (distance == QLatin1String("102")) {
        param_builder.send_preset_a();
        param_builder.send_pickup_distance(2);
    } else {
        presetSent = false;
    }
    param_builder.send_tone(miclook::toneIndex(left_page->selected_tone));

    const bool far = distance == QLatin1String("102");
    // At distance "102" the compressor threshold is position 52. Position 80 reads 0dB, so the
    // label is 52 - 80 = -28dB.
    const int values[] = {100, far ? 80 : 40, far ? 52 : 80};
    const QStringList texts = {QStringLiteral("100"), QStringLiteral("0dB"),
                               far ? QStringLiteral("-28dB") : QStringLiteral("0dB")};
    const char *const keys[] = {"23", "2d", "27"};
    for (int i = 0; i < 3; ++i) {
        QSlider *slider = registered(dynamics_sliders, i);
        setSliderValue(slider, values[i]);
        // the preset queued: the device holds what the slider shows (a position beyond its
        // range is shown at the end, as the preset's value is)
        if (presetSent && device_connected)
            holdDeviceValue(m_slider_map, sent_slider_map, QLatin1String(keys[i]),
                            uint(slider ? slider->value() : values[i]));
    }
    for (int i = 0; i < 3 && i < right_page->value_labels.size(); ++i)
        right_page->value_labels[i]->setText(texts[i]);

    // Locking the other button for 600 ms keeps a second switch from starting before this one has
    // sent its closing 0.
    advanced_button->setEnabled(false);
    page_timer->start(kPageLockMs);
}

// The gain for the dynamics is not known yet here: read_param_2024 asks for it, and the answer
// reaches applyDynamicsPreset through handleReport.
void window_rv200::open_high()
{
    advanced_button->setChecked(true);
    basic_button->setChecked(false);
    left_page->mask_label->show();
    right_page->mask_label->hide();
    if (rv200_current_page == 2)
        return;
    rv200_current_page = 2;
    param_builder.send_system_switch(1);
    param_builder.send_page_mode(1);
    // The keys are offset by 200, so key "203" is sent as mode 3.
    param_builder.send_eq_mode(right_page->eq_mode_key.toInt() - 200);
    param_builder.read_param_2024();
    basic_button->setEnabled(false);
    page_timer->start(kPageLockMs);
}

void window_rv200::disableHandleTimeout()
{
    basic_button->setEnabled(true);
    advanced_button->setEnabled(true);
    param_builder.send_system_switch(0);
    // The timer repeats, so without this stop it would send the closing 0 again every 600 ms.
    page_timer->stop();
}

void window_rv200::OnConnectDevice()
{
    device_connected = true;
    is_modelconnect = true;
    if (DevOperator *op = devOperator())
        op->param_replies.clear();
    // identification starts again: an arrival announced twice replaces the pending reads and the
    // code collected so far instead of appending a second code
    info_read_queue.clear();
    model_code_bytes.clear();
    param_builder.read_device_info();
    qDebug() << "usb插入------";
}

void window_rv200::OnDisConnectDevice()
{
    qDebug() << "usb拔出------";
    // Stopped first, because its timeout would enable the page buttons again after the device has
    // gone.
    page_timer->stop();
    micwindow::forgetDevice();
    status_label->setText(tr("请插入USB设备"));
    status_label->setStyleSheet(QLatin1String(kRedStatusStyle));
    left_page->mask_label->show();
    right_page->mask_label->show();
    for (QPushButton *button : {basic_button, advanced_button}) {
        button->setEnabled(false);
        button->setChecked(false);
    }
    setSliderDisabled(true);
}

void window_rv200::back_view_click()
{
    if (DevOperator *op = devOperator())
        op->param_replies.clear();
    // The receive thread ends before the device state is forgotten, so it cannot keep working on
    // state that is being reset.
    micwindow::endReceiveThread(recv_thread);
    OnDisConnectDevice();
    emit rv200BackClick();
    close();
}

void window_rv200::setting_change(int state)
{
    setting_view->setVisible(state != 0);
}

void window_rv200::setting_mouse_click()
{
    // Box and panel change together, so the next click on the box opens the panel again.
    settings_box->setChecked(false);
    setting_view->hide();
}

void window_rv200::check_version_click()
{
    micwindow::checkImageVersion(settings_box, setting_view, update_view, rv200_check_updateView::kRv200ImageFile,
                                 rv200_check_updateView::kRv200ImageNumber);
    emit dfuReadFileData();
}

// Does nothing without an operator and an identified device. The size of firmware_packets later
// serves as the total in progress_value.
void window_rv200::DFU_updata()
{
    DevOperator *op = devOperator();
    if (!device_connected || !op)
        return;
    micwindow::startFirmwareUpdate(op, update_view->records, firmware_packets, progress_view);
}

// The percentage is cut, not rounded: 1 of 3 packets gives 33%. The count is tested first to avoid
// dividing by zero.
void window_rv200::progress_value(int sent)
{
    const qsizetype count = firmware_packets.size();
    progress_view->progress_bar->setValue(sent);
    if (count > 0)
        progress_view->percent_label->setText(QString::number(int(sent / double(count) * 100.0)) + QStringLiteral("%"));
    if (sent >= count)
        progress_view->hide();
}

// Result 1 is failure and 2 success; another number is shown as it stands.
void window_rv200::sendMessage_fail_hand(int result)
{
    progress_view->hide();
    if (result == 1) {
        QMessageBox box(QMessageBox::Information, tr("提示"), tr("升级失败"), QMessageBox::Yes | QMessageBox::No);
        // A dialog may turn an auto-default button into its default. Clearing both properties
        // keeps Enter from pressing one unasked.
        for (QAbstractButton *button : box.buttons()) {
            if (auto *push = qobject_cast<QPushButton *>(button)) {
                push->setAutoDefault(false);
                push->setDefault(false);
            }
        }
        box.exec();
        return;
    }
    showInformation(result == 2 ? tr("升级成功") : QString::number(result));
}

void window_rv200::showInformation(const QString &text)
{
    QMessageBox::information(nullptr, tr("提示"), text, QMessageBox::Yes);
}

void window_rv200::isdfu_handleTimeout()
{
    pending_write_frame.set({0x4B, 0xC4, 0x0A, 0x00, 0x00, 0x0B, 0x01, 0x00, 0x02, 0x24, 0xFF, 0x00});
}

// Kind 1 opens the limiter panel, another kind the compressor's. With fewer than 16 replies
// collected, just the first slider, the threshold, is loaded and the others keep their positions.
void window_rv200::click_limit_comp_view(int kind)
{
    DevOperator *op = devOperator();
    const bool fullRead = op && op->param_replies.size() >= 16;
    const QList<int> limiter = limiter_values.get();
    const QList<int> compressor = compressor_values.get();
    if (kind == 1) {
        limiter_view->show();
        limiter_view->retranslate_ui();
        if (fullRead)
            limiter_view->set_values(limiter[0], limiter[1], limiter[2]);
        else if (!limiter_view->sliders.isEmpty())
            setSliderValue(limiter_view->sliders.first(), limiter[0]);
        return;
    }
    compressor_view->show();
    if (fullRead)
        compressor_view->set_values(compressor[0], compressor[2], compressor[1], compressor[3], compressor[4]);
    else if (!compressor_view->sliders.isEmpty())
        setSliderValue(compressor_view->sliders.first(), compressor[0]);
}

void window_rv200::main_load_xianfuqi_data()
{
    right_page->load_xianfuqi_data();
}

void window_rv200::main_load_yasuoqi_data()
{
    right_page->load_yasuoqi_data();
}

void window_rv200::setSliderDisabled(bool disabled)
{
    micwindow::setSlidersDisabled({&headphone_sliders, &paired_sliders, &dynamics_sliders}, disabled);
}

void window_rv200::WH70_timer_outfun()
{
    emit dfuReadFileData();
}

} // namespace KavroFirmwareUpdata
