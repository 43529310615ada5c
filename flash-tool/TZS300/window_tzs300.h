#pragma once

#include "basewindow.h"

class QLabel;
class QThread;

namespace KavroFirmwareUpdata {

class DevOperator;
class tzs300_back_leftview;
class tzs300_back_midview;
class tzs300_back_rightview;

// The TZS300 mixer's window: the three pages, its own device worker running the TZS300
// request loop on its own thread, and a status line with the product and firmware version.
class window_tzs300 : public basewindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 1023;
    static constexpr int kHeight = 737;
    // the firmware version shown, as two hexadecimal digits
    static constexpr int kFirmwareVersion = 0x12;

    Q_INVOKABLE explicit window_tzs300(QWidget *parent = nullptr);
    ~window_tzs300() override;

    static QString connectedStatusText();

    QLabel *status_label = nullptr;
    DevOperator *dev_operator = nullptr;
    QThread *worker_thread = nullptr;
    tzs300_back_midview *mid_view = nullptr;
    tzs300_back_leftview *left_view = nullptr;
    tzs300_back_rightview *right_view = nullptr;

signals:
    void sendMsgSignals();

public slots:
    void OnConnectDevice();
    void OnDisConnectDevice();
    void refresh_user_massage(int row);
    void receive_highswith_status(bool on);
    void refresh_user_customaudio();
    void refresh_main_UI();

private:
    void showConnected();
    void showDisconnected();
};

} // namespace KavroFirmwareUpdata
