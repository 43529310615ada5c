#pragma once

#include "basewindow.h"
#include "send_receive_massage_control.h"

#include <QByteArray>
#include <QList>

#include <atomic>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace KavroFirmwareUpdata {

class DFU_thread;
class lq350_leftview;
class lq350_rightview;
class rv200_check_updateView;
class rv200_progress_view;
class rv200_setting_view;

// The LQ350 microphone's control window. It opens the device through the one DevOperator,
// identifies it ("Q9RT02"), reads every parameter once, shows them on its basic and advanced
// pages, sends the user's changes (slider values through a 200 ms send-on-change poll, choices
// at once), follows the device's reports and hot plugging, and runs the firmware update.
class window_lq350 : public basewindow
{
    Q_OBJECT
public:
    static constexpr quint32 kProductId = 0x0101;
    static constexpr int kPollMs = 200;
    static constexpr int kPageLockMs = 300;
    // the device's settling waits on the GUI thread: after the open, and after an arrival
    static constexpr int kOpenSettleMs = 300;
    static constexpr int kArrivalSettleMs = 1000;
    // the waits in use; tests shorten those that are not what they test
    static inline std::atomic<int> openSettleMs{kOpenSettleMs};
    static inline std::atomic<int> arrivalSettleMs{kArrivalSettleMs};

    explicit window_lq350(QWidget *parent = nullptr);
    ~window_lq350() override;

    void initDevice();
    void initUI();
    void setSliderDisabled(bool disabled);

    QTimer *poll_timer = nullptr;
    QTimer *page_timer = nullptr;
    lq350_leftview *left_page = nullptr;
    lq350_rightview *right_page = nullptr;
    QLabel *status_label = nullptr;
    DFU_thread *recv_thread = nullptr;
    QCheckBox *settings_box = nullptr;
    rv200_setting_view *setting_view = nullptr;
    rv200_check_updateView *update_view = nullptr;
    rv200_progress_view *progress_view = nullptr;
    QList<QByteArray> firmware_packets;
    QPushButton *basic_button = nullptr;
    QPushButton *advanced_button = nullptr;

signals:
    void sendMsgSignals();
    void lq350BackClick();
    void dfuReadFileData();

public slots:
    void OnConnectDevice();
    void OnDisConnectDevice();
    void refresh_main_UI();
    void receive_sys_data();
    void handleTimeout();
    void disableHandleTimeout();
    void sendLastHandleTimeout();
    void open_basic_orhigh();
    void open_basic();
    void open_high();
    void setting_change(int state);
    void languge_click(int language);
    void check_version_click();
    void setting_mouse_click();
    void DFU_updata();
    void progress_value(int sent);
    void sendMessage_fail_hand(int result);
    void isDfuStatus(int state);
    void maingetModelCodel();
    void back_click();

private:
    // the identification reads, with the codes of an earlier identification dropped
    void startIdentification();
    // the dynamics-off frames of a page switch, and what the device then holds
    void sendDynamicsOff();
    void showStatus(const QString &text, bool connected);
    static void informationBox(const QString &text, bool yesAndNo = false);

    send_receive_massage_control param_builder;
};

} // namespace KavroFirmwareUpdata
