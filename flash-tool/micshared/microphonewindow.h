#pragma once

#include "devoperator.h"

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <initializer_list>

class QSlider;

namespace KavroFirmwareUpdata {

class DFU_thread;
class MicrophoneFullRead;
class rv200_check_updateView;
class rv200_progress_view;
class rv200_setting_view;

// How both microphone windows handle their device and their shared panels; each window keeps
// its model's own rules (identification, pages, presets) and calls these.
namespace micwindow {

// The basic and advanced page buttons above the pages: checkable, disabled until a full read.
void setUpPageButtons(QPushButton *basic, QPushButton *advanced, const QString &basicText, const QString &advancedText);
// the settings box at the right end of the title row
void setUpSettingsBox(QCheckBox *box, int windowWidth);

// The title row wired to the window's slots: the page buttons to open_basic and open_high, the
// settings box to setting_change.
template <class Window>
void setUpTitleRow(Window *window)
{
    setUpPageButtons(window->basic_button, window->advanced_button, Window::tr("基础"), Window::tr("高级"));
    QObject::connect(window->basic_button, &QPushButton::clicked, window, &Window::open_basic);
    QObject::connect(window->advanced_button, &QPushButton::clicked, window, &Window::open_high);
    setUpSettingsBox(window->settings_box, window->width());
    QObject::connect(window->settings_box, &QCheckBox::stateChanged, window, &Window::setting_change);
}

// A page of the window at x below the title row, built and shown.
template <class Page>
Page *addPage(QWidget *window, int x)
{
    auto *page = new Page(window);
    page->setGeometry(x, 96, 496, 604);
    page->initUI();
    page->show();
    return page;
}

// The operator's device, report and update signals to the window's slots of the same roles.
template <class Window>
void connectOperator(Window *window, DevOperator *op)
{
    QObject::connect(op, &DevOperator::connectDevice, window, &Window::OnConnectDevice);
    QObject::connect(op, &DevOperator::disconnectDevice, window, &Window::OnDisConnectDevice);
    QObject::connect(op, &DevOperator::rv200_refresh_main_signal, window, &Window::refresh_main_UI);
    QObject::connect(op, &DevOperator::rv200_sysreceive_datasignal, window, &Window::receive_sys_data);
    QObject::connect(op, &DevOperator::rv200_progress_current_value, window, &Window::progress_value);
    QObject::connect(op, &DevOperator::rv200_break_fail_mess, window, &Window::sendMessage_fail_hand);
    QObject::connect(op, &DevOperator::blockDfuStatus, window, &Window::isDfuStatus);
    QObject::connect(op, &DevOperator::blockModelCodel, window, &Window::maingetModelCodel);
}

// The window's receive thread on op, started; ended with endReceiveThread (which empties thread).
DFU_thread *startReceiveThread(DevOperator *op);
void endReceiveThread(DFU_thread *&thread);

// One tick of the send-on-change poll: the pending frame is queued when its parameter's value
// now differs from the one sent last (and a device is there); that value counts as sent.
void pollSendOnChange(QMap<QString, uint> &current, QMap<QString, uint> &sent);

// A device gone: nothing connected, its replies dropped, nothing left queued or collected.
void forgetDevice();

// The full read's firmware version, kept for the update check: "V<major>.<minor>.<patch>".
QString keepFirmwareVersion(const MicrophoneFullRead &read);

// The settings' version check: the panel closes and the model's image file is fetched.
void checkImageVersion(QCheckBox *settingsBox, rv200_setting_view *settingView, rv200_check_updateView *updateView,
                       const QString &imageFile, int imageNumber);

// The firmware update starts: the fetched records become packets for op's pump and the
// progress view shows from 0.
void startFirmwareUpdate(DevOperator *op, const QList<QByteArray> &records, QList<QByteArray> &packets,
                         rv200_progress_view *progressView);

// Every registered slider of these lists enabled or not.
void setSlidersDisabled(std::initializer_list<const QList<QPointer<QSlider>> *> lists, bool disabled);

} // namespace micwindow

} // namespace KavroFirmwareUpdata
