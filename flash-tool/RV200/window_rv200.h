#pragma once

#include "basewindow.h"
#include "send_receive_massage_control.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace KavroFirmwareUpdata {

class DFU_thread;
class rv200_check_updateView;
class rv200_leftview;
class rv200_progress_view;
class rv200_rightview;
class rv200_setting_view;
class rv200_xianzhiqi_view;
class rv200_yasuoqi_view;

// The RV200 microphone's control window: it opens the microphone through the shared operator,
// checks its model code and upgrade flag, reads every parameter once and shows them on the basic
// and the advanced page, sends the user's changes (slider moves through the 200 ms send-on-change
// poll, buttons at once), follows the device's own reports and plugging, and runs the firmware
// update. The model selector shows it, then calls initDevice and initUI.
class window_rv200 : public basewindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 1023;
    static constexpr int kHeight = 737;
    static constexpr quint32 kProductId = 0x0100;
    static inline const QString kModelCode = QStringLiteral("Q9RT01");
    static constexpr int kPollMs = 200;     // send-on-change poll
    static constexpr int kPageLockMs = 600; // the other page button stays disabled after a switch

    explicit window_rv200(QWidget *parent = nullptr);
    ~window_rv200() override;

    void initDevice();
    void initUI();

    QPushButton *basic_button = nullptr;
    QPushButton *advanced_button = nullptr;
    QCheckBox *settings_box = nullptr;
    QLabel *status_label = nullptr;
    rv200_leftview *left_page = nullptr;
    rv200_rightview *right_page = nullptr;
    rv200_xianzhiqi_view *limiter_view = nullptr;
    rv200_yasuoqi_view *compressor_view = nullptr;
    rv200_setting_view *setting_view = nullptr;
    rv200_check_updateView *update_view = nullptr;
    rv200_progress_view *progress_view = nullptr;
    DFU_thread *recv_thread = nullptr;
    QList<QByteArray> firmware_packets;
    QTimer *poll_timer = nullptr;
    QTimer *page_timer = nullptr;

signals:
    void sendMsgSignals();
    void rv200BackClick();
    void dfuReadFileData();

public slots:
    void open_basic();
    void open_high();
    void back_view_click();
    void check_version_click();
    void OnConnectDevice();
    void OnDisConnectDevice();
    void setting_change(int state);
    void handleTimeout();
    void disableHandleTimeout();
    void isdfu_handleTimeout();
    void click_limit_comp_view(int kind);
    void refresh_main_UI();
    void receive_sys_data();
    void main_load_xianfuqi_data();
    void main_load_yasuoqi_data();
    void DFU_updata();
    void progress_value(int sent);
    void sendMessage_fail_hand(int result);
    void setting_mouse_click();
    void maingetModelCodel();
    void isDfuStatus(int state);
    void setSliderDisabled(bool disabled);
    void WH70_timer_outfun();

private:
    // one report taken from the operator's hand-over
    void handleReport(const QByteArray &report);
    // the reply about 0x2024 after the advanced page was opened: preset C and its values
    void applyDynamicsPreset(int micGain);
    // the stored page's button checked (signals blocked) and the masks to match
    void showPage(int page);
    void showInformation(const QString &text);

    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
