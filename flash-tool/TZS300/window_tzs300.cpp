/*
 * Builds the TZS300 window and keeps its status line in step with the USB device. The constructor
 * places the three pages, moves a device worker to its own thread, starts its loop through a
 * signal, and then tries to open the device directly. Later plugging and unplugging arrives as
 * worker signals, handled by the same two status helpers. The pages are not connected to each
 * other here: the window passes list rows, saves and the panel switch between them. On the way out
 * the loop has to stop before the worker and pages are deleted.
 */
#include "window_tzs300.h"

#include "common_funtion.h"
#include "devicestate.h"
#include "devoperator.h"
#include "send_receive_massage_control.h"
#include "tzs300_back_leftview.h"
#include "tzs300_back_midview.h"
#include "tzs300_back_rightview.h"

#include <QDebug>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QThread>

namespace KavroFirmwareUpdata {

namespace {

// The picture is a strip of three button states side by side, and the border-image numbers cut it
// in the order top, right, bottom, left. In a strip 66 pixels wide, cutting 44 from the right
// leaves the first 22, cutting 22 on both sides leaves the middle, and cutting 44 from the left
// leaves the last. The one arg() call fills all three %1 places.
QString imageButtonStyle(const char *picture)
{
    return QStringLiteral("QPushButton{border-image:url(:/image/images/%1) 0 44 0 0;}"
                          "QPushButton:hover{border-image:url(:/image/images/%1) 0 22 0 22;}"
                          "QPushButton:pressed{border-image:url(:/image/images/%1) 0 0 0 44;}")
        .arg(QLatin1String(picture));
}

// Changes a copy of the label's palette and sets it back, so its other colours stay. QPalette::All
// covers the inactive and disabled groups too, which keeps the colour when the window loses focus.
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

window_tzs300::window_tzs300(QWidget *parent)
    : basewindow(parent)
{
    // on a first run this also writes the preset store's first form, only when there is no
    // store: a lost marker must not wipe the user's presets
    common_funtion().check_first_run();
    // Registered before the status font is looked up by its family name further down.
    QFontDatabase::addApplicationFont(QStringLiteral(":/image/TZS_300/SourceHanSansCN Medium.ttf"));
    setFixedSize(kWidth, kHeight);

    auto *logo = new QLabel(this);
    logo->setGeometry(10, 500, 154, 49);
    logo->setPixmap(QPixmap(QStringLiteral(":/image/images/tzs300_kavro.png")));

    auto *output = new QPushButton(this);
    output->setGeometry(20, 75, 20, 20);
    output->setStyleSheet(QStringLiteral("border-image:url(:/image/images/tzs300_output_btn.png)"));
    auto *system = new QPushButton(this);
    system->setGeometry(904, 72, 100, 25);
    // Two states side by side: cutting 100 from the right shows the left half, cutting 100 from
    // the left shows the pressed half.
    system->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/image/images/tzs300_sys_btn.png) 0 100 0 0;}"
                                         "QPushButton:pressed{border-image:url(:/image/images/tzs300_sys_btn.png) 0 0 0 100;}"));

    left_view = new tzs300_back_leftview(this);
    left_view->setGeometry(8, 100, 170, 593);
    mid_view = new tzs300_back_midview(this);
    mid_view->setGeometry(187, 100, 346, 593);
    right_view = new tzs300_back_rightview(this);
    right_view->setGeometry(543, 100, 471, 593);
    // The casts give the three different page types one pointer type, which the list in braces
    // needs.
    for (QWidget *page : {static_cast<QWidget *>(left_view), static_cast<QWidget *>(mid_view),
                          static_cast<QWidget *>(right_view)})
        page->show();
    connect(right_view, &tzs300_back_rightview::switch_status, this, &window_tzs300::receive_highswith_status);

    const char *const pictures[] = {"tzs300_fb_btn.png", "tzs300_tt_btn.png", "tzs300_ins_btn.png"};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(this);
        // The three buttons start at x 20, 68 and 116.
        button->setGeometry(20 + 48 * i, height() - 35, 22, 22);
        button->setStyleSheet(imageButtonStyle(pictures[i]));
    }

    QFont font(QStringLiteral("Source Han Sans CN Medium"));
    font.setPixelSize(13);
    status_label = new QLabel(this);
    status_label->setGeometry(566, height() - 40, 300, 40);
    status_label->setFont(font);
    showDisconnected();

    auto *upgrade = new QPushButton(QStringLiteral("    固件升级"), this);
    upgrade->setGeometry(width() - 142, height() - 35, 100, 26);
    upgrade->setStyleSheet(QStringLiteral("border-image:url(:/image/images/tzs300_upgrade_btn.png);color:white;font-size:13px"));
    upgrade->setFont(font);

    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    dev_operator = new DevOperator;
    worker_thread = new QThread;
    dev_operator->moveToThread(worker_thread);
    worker_thread->start(QThread::InheritPriority);
    connect(this, &window_tzs300::sendMsgSignals, dev_operator, &DevOperator::startSendMsg);
    // The worker now lives in the other thread, so this call is queued there and returns at once;
    // calling startSendMsg directly would run its loop on the GUI thread.
    emit sendMsgSignals();

    // The worker's connect and disconnect signals are connected only further down, so the outcome
    // of this first attempt is shown by the branches here.
    if (dev_operator->openTzs300Device()) {
        tzs300_collect_replies = true;
        send_receive_massage_control().send_tzs300_requests();
        showConnected();
    } else {
        qDebug() << "拔出USB";
        showDisconnected();
    }

    connect(dev_operator, &DevOperator::connectDevice, this, &window_tzs300::OnConnectDevice);
    connect(dev_operator, &DevOperator::disconnectDevice, this, &window_tzs300::OnDisConnectDevice);
    connect(dev_operator, &DevOperator::refresh_main_signal, this, &window_tzs300::refresh_main_UI);
    connect(right_view, &tzs300_back_rightview::user_message, this, &window_tzs300::refresh_user_customaudio);
    connect(left_view, &tzs300_back_leftview::click_userlist_row, this, &window_tzs300::refresh_user_massage);
}

window_tzs300::~window_tzs300()
{
    // The request loop never ends by itself: stop it, and only when its thread has ended
    // release the worker and the pages that fill its queue.
    dev_operator->requestStop();
    // quit() ends the thread's event loop, which gets its turn only after the request loop has
    // returned, hence the stop request first.
    worker_thread->quit();
    worker_thread->wait();
    delete worker_thread;
    delete dev_operator;
    // The pages are children of this window; deleting one removes it from its parent, so the base
    // destructor does not delete it again.
    delete mid_view;
    delete left_view;
    delete right_view;
}

// Turns the version's two hexadecimal digits into text: 0x12 becomes "12" and is shown as V1.2.
// Both positions are read, so the constant must be at least 0x10.
QString window_tzs300::connectedStatusText()
{
    const QString digits = QString::number(kFirmwareVersion, 16);
    return QStringLiteral("产品型号 TZS-300   |   固件版本：V") + digits.at(0) + QLatin1Char('.') + digits.at(1);
}

void window_tzs300::showConnected()
{
    setTextColour(status_label, Qt::white);
    status_label->setText(connectedStatusText());
}

void window_tzs300::showDisconnected()
{
    status_label->setText(QStringLiteral("请插入USB设备"));
    setTextColour(status_label, QColor(255, 0, 0));
}

// Each new connection sends the requests again, with reply collecting switched on before they go
// out.
void window_tzs300::OnConnectDevice()
{
    qDebug() << "插入USB";
    tzs300_collect_replies = true;
    send_receive_massage_control().send_tzs300_requests();
    showConnected();
}

void window_tzs300::OnDisConnectDevice()
{
    qDebug() << "拔出USB";
    tzs300_collect_replies = false;
    showDisconnected();
}

// Carries the row clicked on the left page to the right page, which loads that preset into its
// sliders.
void window_tzs300::refresh_user_massage(int row)
{
    qDebug() << "刷新了数据" << row;
    right_view->apply_user_preset(row);
}

void window_tzs300::receive_highswith_status(bool on)
{
    mid_view->switch_panel->setVisible(on);
}

// The selection is dropped before the list is rebuilt, so the rebuild starts with no row chosen.
void window_tzs300::refresh_user_customaudio()
{
    left_view->selected_row = -1;
    left_view->refresh_user_list();
}

// the collected replies are not shown
void window_tzs300::refresh_main_UI()
{
}

} // namespace KavroFirmwareUpdata
