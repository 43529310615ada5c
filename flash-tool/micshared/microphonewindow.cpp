/*
 * Carries out the device and panel steps common to both microphone windows, mostly on process-wide
 * state: the pending frame, the write queue, the connection flags and the firmware version. A
 * window starts its receive thread, polls its sliders' values into the write queue tick by tick,
 * and clears what is left when the device goes. An update turns the records into packets for the
 * operator, and the progress view counts in packets.
 */
#include "microphonewindow.h"

#include "common_funtion.h"
#include "devicestate.h"
#include "dfu_thread.h"
#include "microphonefirmwarepackets.h"
#include "microphonefullread.h"
#include "microphonestate.h"
#include "rv200_check_updateview.h"
#include "rv200_progress_view.h"
#include "rv200_setting_view.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace KavroFirmwareUpdata::micwindow {

namespace {

const char *const kPageButtonStyle =
    "QPushButton{border-image:url(:/image/images/rv200_ba_hi_btn.png);font-family:'Source Han Sans CN Medium';"
    "font-size:15px;color:white;}"
    "QPushButton:hover{border-image:url(:/image/images/rv200_ba_hi_btn.png);color:rgb(54,54,54);}"
    "QPushButton:pressed{border-image:url(:/image/images/rv200_ba_hi_lig_btn.png);}"
    "QPushButton:checked{border-image:url(:/image/images/rv200_ba_hi_lig_btn.png);}";

// three 21-pixel states side by side: unchecked, unchecked hover, checked
const char *const kSettingsBoxStyle =
    "QCheckBox::indicator{width:21px;height:21px;}"
    "QCheckBox::indicator:unchecked{border-image:url(:/image/images/rv200_setting_btn.png) 0 42 0 0;}"
    "QCheckBox::indicator:unchecked:hover{border-image:url(:/image/images/rv200_setting_btn.png) 0 21 0 21;}"
    "QCheckBox::indicator:checked{border-image:url(:/image/images/rv200_setting_btn.png) 0 0 0 42;}";

} // namespace

void setUpPageButtons(QPushButton *basic, QPushButton *advanced, const QString &basicText, const QString &advancedText)
{
    basic->setGeometry(15, 67, 80, 26);
    basic->setText(basicText);
    advanced->setGeometry(98, 67, 80, 26);
    advanced->setText(advancedText);
    for (QPushButton *button : {basic, advanced}) {
        // The style's :checked picture shows only on a checkable button.
        button->setCheckable(true);
        button->setEnabled(false);
        button->setStyleSheet(QLatin1String(kPageButtonStyle));
    }
}

void setUpSettingsBox(QCheckBox *box, int windowWidth)
{
    // In a window 500 pixels wide the box sits at x 460, with 19 pixels free to its right.
    box->setGeometry(windowWidth - 40, 70, 21, 21);
    box->setStyleSheet(QLatin1String(kSettingsBoxStyle));
}

DFU_thread *startReceiveThread(DevOperator *op)
{
    auto *thread = new DFU_thread;
    // Set before start(), because the new thread may run at once.
    thread->dev_operator = op;
    thread->start(QThread::InheritPriority);
    return thread;
}

void endReceiveThread(DFU_thread *&thread)
{
    if (!thread)
        return;
    // Stop, wait, then delete: destroying a QThread that still runs aborts the program. The null
    // left in the caller's pointer makes a second call return at once.
    thread->requestStop();
    thread->wait();
    delete thread;
    thread = nullptr;
}

void pollSendOnChange(QMap<QString, uint> &current, QMap<QString, uint> &sent)
{
    // One copy serves the whole tick, so the key and the queued frame belong together even if the
    // pending frame is replaced meanwhile.
    const WriteRequest frame = pending_write_frame.get();
    const QString key = parameterKey(frame[6]);
    const auto now = current.constFind(key);
    if (now == current.constEnd())
        return; // not a slider's frame
    const auto last = sent.constFind(key);
    // Byte 5 is the operation, 3 for a write. With 40 in current and 60 in sent the frame is
    // queued and sent becomes 40, so the next tick queues nothing.
    if ((last == sent.constEnd() || *last != *now) && device_connected && frame[5] == 3)
        write_queue.append(frame);
    sent[key] = *now;
}

void forgetDevice()
{
    device_connected = false;
    is_modelconnect = false;
    if (DevOperator *op = g_dev_operator)
        op->param_replies.clear();
    write_queue.clear();
    info_read_queue.clear();
    model_code_bytes.clear();
}

QString keepFirmwareVersion(const MicrophoneFullRead &read)
{
    using namespace MicrophoneParameter;
    device_firmware_major = read.byte(kFirmwareMajor);
    device_firmware_minor = read.byte(kFirmwareMinor);
    device_firmware_patch = read.byte(kFirmwarePatch);
    const QString version = QStringLiteral("V%1.%2.%3")
                                .arg(device_firmware_major.load())
                                .arg(device_firmware_minor.load())
                                .arg(device_firmware_patch.load());
    device_firmware_version.set(version);
    return version;
}

void checkImageVersion(QCheckBox *settingsBox, rv200_setting_view *settingView, rv200_check_updateView *updateView,
                       const QString &imageFile, int imageNumber)
{
    // Unticking a ticked box emits stateChanged, which also runs the window's setting_change slot.
    settingsBox->setChecked(false);
    settingView->hide();
    const QString file = common_funtion::dataFolder() + imageFile;
    updateView->set_file_path(file);
    updateView->start_download(rv200_check_updateView::imageUrl(imageNumber), file);
}

void startFirmwareUpdate(DevOperator *op, const QList<QByteArray> &records, QList<QByteArray> &packets,
                         rv200_progress_view *progressView)
{
    // The count of an earlier update must not carry over to the new packet list.
    op->sent_count = 0;
    packets = microphoneFirmwarePackets(records);
    op->packet_list.assign(packets);
    // One step per packet: an 11-byte header and a 64-byte record make 3 packets, so the bar's end
    // is 3.
    progressView->progress_bar->setMaximum(int(packets.size()));
    progressView->progress_bar->setValue(0);
    progressView->show();
}

void setSlidersDisabled(std::initializer_list<const QList<QPointer<QSlider>> *> lists, bool disabled)
{
    for (const auto *list : lists) {
        for (const QPointer<QSlider> &slider : *list) {
            // The QPointer is null once its slider has been destroyed.
            if (slider)
                slider->setDisabled(disabled);
        }
    }
}

} // namespace KavroFirmwareUpdata::micwindow
