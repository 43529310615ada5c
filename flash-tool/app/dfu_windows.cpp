/*
 * Flashes a firmware image and reports percentages and the result both in its window and in a
 * status file for another reader. The constructor drives the whole job: it opens the device,
 * parses the image, sends the reset, queues the packets and then starts the receive thread. From
 * there the worker's signals move the progress panel and append lines to the status file, until
 * one result line closes the transfer. The DSP path shares the progress panel but hands the work
 * to an outside program, and upgrade_kind tells the two apart. Fatal ends go through endProcess,
 * which stops the threads and does not return.
 */
#include "dfu_windows.h"

#include "appdatafolder.h"
#include "boundedfile.h"
#include "devicestate.h"
#include "dfu_0206_view.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "firmwarefile.h"
#include "myedit_view.h"
#include "rv200_progress_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace KavroFirmwareUpdata {

namespace {

const char *const kEnglishTexts = ":/rv200_lang/rv200_zh.qm"; // English texts for the Chinese sources
const char *const kChineseTexts = ":/rv200_lang/rv200_en.qm"; // no texts: the Chinese sources show

} // namespace

// Blocks the GUI thread until the device is open, and can end the whole process when it cannot be
// opened or the image gives no records. The order matters: status file and widgets come first
// because the later steps write to them, and the worker's signals are connected before the
// transfer starts.
DFU_windows::DFU_windows(const QString &firmwarePath, int exitMode, bool alreadyInDfu, int targetPid,
                         QWidget *parent)
    : QMainWindow(parent)
    , firmware_path(firmwarePath)
    , exit_mode(exitMode)
    , already_in_dfu(alreadyInDfu)
    , target_pid(targetPid)
{
    otg_firmware = firmware_path.contains(QLatin1String("K5otg"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/images/logo.ico")));
    QFontDatabase::addApplicationFont(QStringLiteral(":/image/TZS_300/SourceHanSansCN Medium.ttf"));
    setFixedSize(kWidth, kHeight);
    // Installed before the widgets are built, so that their first tr() calls already find the
    // English texts.
    if (translator.load(QString::fromLatin1(kEnglishTexts)))
        QApplication::installTranslator(&translator);

    // Empties the status file before any step below can write a result to it.
    initStatusFile();
    initUI();

    // the pump runs in its own thread from now on and waits for work
    dev_operator = new DevOperator;
    // The worker has no parent, which moving it to another thread requires; the signal emitted
    // below is then queued to that thread instead of running the pump here.
    dev_thread = new QThread;
    dev_operator->moveToThread(dev_thread);
    dev_thread->start(QThread::InheritPriority);
    connect(this, &DFU_windows::sendMsgSignals, dev_operator, &DevOperator::rv200_startSendMsg);
    emit sendMsgSignals();

    // the connect loop, blocking the GUI thread
    const int attempts = already_in_dfu ? kConnectAttemptsInDfu : kConnectAttempts;
    // The loop has no end condition of its own: it leaves by the break or through endProcess. With
    // 3 attempts, i runs 0, 1, 2 with a pause before the second and third, and the failure at i =
    // 2 ends the tool.
    for (int i = 0;; ++i) {
        if (i > 0) {
            qDebug() << "USB连接重试第" << i << "次，等待设备枚举...";
            QThread::msleep(unsigned(connectRetryMs));
        }
        // A target pid below 1 means none was asked for, so a supported device will do; otherwise
        // only the given pid is tried.
        const bool open = target_pid < 1 ? dev_operator->openSupportedDevice()
                                         : dev_operator->openDeviceWithPid(quint32(target_pid));
        if (open) {
            qDebug() << "USB连接成功，重试次数:" << i;
            break;
        }
        if (i + 1 >= attempts) {
            qDebug() << "USB连接失败，已尝试" << attempts << "次";
            // The reader of the status file learns of the failure from this line, so it is written
            // before the process ends.
            writeStatus(QStringLiteral("success -1\n"));
            endProcess();
        }
    }
    qDebug() << "USB连接成功";
    device_connected = true;
    is_modelconnect = true;
    // Old replies, packets and the sent count are cleared before the transfer is prepared, so that
    // it starts from zero.
    dev_operator->param_replies.clear();
    dev_operator->packet_list.clear();
    dev_operator->packet_batch.clear();
    dev_operator->sent_count = 0;
    status_label->setStyleSheet(QStringLiteral("color:black"));
    status_label->setText(tr("已连接设备"));

    // before the transfer starts: a report sent before its connection exists is lost
    connect(dev_operator, &DevOperator::connectDevice, this, &DFU_windows::OnConnectDevice);
    connect(dev_operator, &DevOperator::disconnectDevice, this, &DFU_windows::OnDisConnectDevice);
    connect(dev_operator, &DevOperator::rv200_progress_current_value, this, &DFU_windows::progress_value);
    connect(dev_operator, &DevOperator::rv200_break_fail_mess, this, &DFU_windows::sendMessage_fail_hand);

    // Starts the flash without waiting for a click; the confirm button runs the same method.
    update_click();

    // the receive thread starts only now: nothing reads the device during the reset frame's tries
    recv_thread = new DFU_thread;
    // The thread needs its device before it runs, so the pointer is set ahead of start().
    recv_thread->dev_operator = dev_operator;
    recv_thread->start(QThread::InheritPriority);
}

// The receive thread goes first because it works on dev_operator, then the worker's own thread.
// Only when both have ended is dev_operator deleted. The DSP view was created without a parent, so
// it is deleted here too; deleting a null pointer does nothing.
DFU_windows::~DFU_windows()
{
    if (recv_thread) {
        recv_thread->requestStop();
        recv_thread->wait();
        delete recv_thread;
    }
    if (dev_operator)
        dev_operator->requestStop();
    if (dev_thread) {
        dev_thread->quit();
        dev_thread->wait();
        delete dev_thread;
    }
    delete dev_operator;
    delete dsp_view;
}

QString DFU_windows::statusFilePath()
{
    return AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
}

// The folder lies beside the application's data folder, not in it: for a data folder ".../Org/App"
// the result is ".../Org/HubUpgrade".
QString DFU_windows::hubUpgradeFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    const QString first = locations.value(0);
    return QFileInfo(first).dir().path() + QStringLiteral("/HubUpgrade");
}

void DFU_windows::makeStatusFolders()
{
    // When the folder exists already, mkdir just returns false and changes nothing, so the result
    // is not looked at.
    QDir().mkdir(hubUpgradeFolder());
    // on a fresh home the data folder does not exist yet, and a flash's result would be lost
    QDir().mkpath(QFileInfo(statusFilePath()).path());
}

// Opening with Truncate is the whole purpose: it creates the file or empties it, so that lines
// from an earlier run cannot be taken for this one's.
void DFU_windows::initStatusFile()
{
    makeStatusFolders();
    status_file.setFileName(statusFilePath());
    if (status_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Truncate | QIODevice::Text))
        status_file.close();
}

// Appends text and closes the file again on each call, so that a reader sees every line at once
// and a sudden process end loses none. Returns false, with nothing written, when the file cannot
// be opened.
bool DFU_windows::writeStatus(const QString &text)
{
    makeStatusFolders();
    status_file.setFileName(statusFilePath());
    if (!status_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return false;
    status_stream.setDevice(&status_file);
    // lines end with CR LF, as text mode writes them where the tool comes from
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    status_stream << lines;
    // The stream has its own buffer: it must reach the file before the close, and the stream is
    // detached so that it does not keep pointing at a closed file.
    status_stream.flush();
    status_stream.setDevice(nullptr);
    status_file.close();
    return true;
}

// Call it on the GUI thread, since it waits for the other two. The pointers are checked because
// the constructor can come here before the receive thread exists. Code after a call to it does not
// run.
void DFU_windows::endProcess()
{
    if (recv_thread) {
        recv_thread->requestStop();
        recv_thread->wait();
    }
    // The pump must be told to stop first: quit() only takes effect once control is back in the
    // thread's event loop, and wait() would otherwise block.
    if (dev_operator)
        dev_operator->requestStop();
    if (dev_thread) {
        dev_thread->quit();
        dev_thread->wait();
    }
    QApplication::quit();
    // _Exit skips destructors and exit handlers and need not flush the C streams, so pending
    // output is pushed out by hand.
    fflush(stdout);
    fflush(stderr);
    // the threads are stopped; the process-wide state is left to the system
    std::_Exit(0);
}

// Creates the widgets once; the texts that follow the language are filled in by retranslate at the
// end, which needs the labels and buttons it touches to exist.
void DFU_windows::initUI()
{
    status_label = new QLabel(this);
    status_label->setGeometry(20, 170, 200, 30);
    status_label->setStyleSheet(QStringLiteral("color:red"));

    language_label = new QLabel(this);
    language_label->setGeometry(width() - 200, 0, 80, 20);
    language_label->setStyleSheet(QStringLiteral(
        "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:15px;"
        "font-family:'Source Han Sans CN Medium'"));

    language_box = new QComboBox(this);
    language_box->setGeometry(language_label->x() + 80, 0, 100, language_label->height());
    language_box->addItems({QStringLiteral("简体中文"), QStringLiteral("English")});
    // English is preselected before the signal is connected, so this does not run change_language;
    // the constructor has loaded the matching texts already.
    language_box->setCurrentIndex(1);
    connect(language_box, &QComboBox::currentIndexChanged, this, &DFU_windows::change_language);

    mcu_button = new QPushButton(this);
    mcu_button->setGeometry(10, 60, 60, 25);
    connect(mcu_button, &QPushButton::clicked, this, &DFU_windows::dfu_click);

    mcu_path_edit = new myEdit_view(this);
    mcu_path_edit->setGeometry(80, mcu_button->y(), 340, 25);
    mcu_path_edit->document()->setDefaultTextOption(QTextOption(Qt::AlignBottom));
    mcu_path_edit->setLineWrapMode(QTextEdit::NoWrap);
    mcu_path_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mcu_path_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(mcu_path_edit, &myEdit_view::drop_block, this, &DFU_windows::mcudropClick);

    mcu_version_label = new QLabel(QStringLiteral("V0.0.0"), this);
    mcu_version_label->setGeometry(mcu_path_edit->x() + 350, 60, 50, 30);
    mcu_version_label->hide();

    confirm_button = new QPushButton(this);
    // Centred across the window: half of what the 110 pixel button leaves free lies on either
    // side.
    confirm_button->setGeometry((kWidth - 110) / 2, kHeight - 80, 110, 40);
    connect(confirm_button, &QPushButton::clicked, this, &DFU_windows::update_click);

    // the DSP controls: created hidden, nothing shows them
    dsp_button = new QPushButton(tr("DSP固件"), this);
    dsp_button->setGeometry(10, 70, 60, 25);
    dsp_button->hide();
    connect(dsp_button, &QPushButton::clicked, this, &DFU_windows::dsp_btn_click);

    dsp_path_edit = new QTextEdit(this);
    dsp_path_edit->setGeometry(80, 70, 340, 25);
    dsp_path_edit->setPlaceholderText(tr("请输入DSP固件路径"));
    dsp_path_edit->setLineWrapMode(QTextEdit::NoWrap);
    dsp_path_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dsp_path_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dsp_path_edit->hide();

    dsp_version_label = new QLabel(QStringLiteral("V0.0.0"), this);
    dsp_version_label->setGeometry(dsp_path_edit->x() + 350, 70, 50, 30);
    dsp_version_label->hide();

    dsp_confirm_button = new QPushButton(tr("确认DSP固件升级"), this);
    dsp_confirm_button->setGeometry(195, kHeight - 80, 110, 40);
    dsp_confirm_button->hide();
    connect(dsp_confirm_button, &QPushButton::clicked, this, &DFU_windows::updatedsp_click);

    result_label = new QLabel(this);
    result_label->setObjectName(QStringLiteral("result_label"));
    result_label->setGeometry(kWidth - 220, 170, 200, 30);
    result_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Covers the whole window and is created after the other widgets, so it lies on top of them
    // while shown.
    progress_view = new rv200_progress_view(this);
    progress_view->setGeometry(0, 0, kWidth, kHeight);
    progress_view->initUI();
    progress_view->hide();

    retranslate();
}

// Sets the texts again from the translator now installed. Texts that depend on state are chosen
// anew from device_connected and result_code, so a language change keeps what they report.
void DFU_windows::retranslate()
{
    mcu_button->setText(tr("MCU固件"));
    mcu_path_edit->setPlaceholderText(tr("请输入MCU固件路径"));
    language_label->setText(tr("语言切换："));
    confirm_button->setText(tr("确认"));
    status_label->setText(device_connected ? tr("已连接设备") : tr("请连接设备"));
    showResult();
}

// Shows result_code: 2 is success, 1 is failure, and any other value, such as the 0 set when a
// transfer starts, empties the label.
void DFU_windows::showResult()
{
    if (result_code == 2) {
        result_label->setStyleSheet(QStringLiteral("color:green"));
        result_label->setText(tr("升级成功"));
    } else if (result_code == 1) {
        result_label->setStyleSheet(QStringLiteral("color:red"));
        result_label->setText(tr("升级失败"));
    } else {
        result_label->clear();
    }
}

// Reads an image into firmware_records. The old records are dropped first, so each early return
// leaves the list empty, which update_click takes as a reason to end the tool.
void DFU_windows::parseImage(const QString &path)
{
    mcu_path_edit->setText(path);
    mcu_version_label->show();
    // Back to the MCU kind, so that progress is counted in packets and written to the status file
    // again.
    upgrade_kind = 0;
    firmware_records.clear();

    QString name = mcu_path_edit->toPlainText();
    // a local-file URL names the file behind it
    if (name.left(4) == QLatin1String("file"))
        name = QUrl(name).toLocalFile();
    if (name.isEmpty())
        return;
    // The read is limited to kMaxImageBytes, and a refused file is reported in a message box that
    // waits for an answer.
    const BoundedFile::Result file = BoundedFile::read(name, FirmwareFile::kMaxImageBytes);
    if (!file.ok()) {
        QMessageBox::information(nullptr, QStringLiteral("Title"), QStringLiteral("打开错误+") + file.error,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        return;
    }
    const QByteArray &bytes = file.bytes;
    if (bytes.isEmpty())
        return;
    firmware_records = FirmwareFile::parse(bytes);
    // An image without a version text leaves the stored version and the label as they were.
    const QString version = FirmwareFile::versionText(firmware_records);
    if (!version.isEmpty()) {
        firmware_file_version.set(version);
        mcu_version_label->setText(version);
    }
}

void DFU_windows::dfu_click()
{
    parseImage(firmware_path);
}

void DFU_windows::mcudropClick(const QString &path)
{
    parseImage(path);
}

// Starts one MCU transfer. The image is read afresh each time, and the result state is reset
// before the first packet is queued, so that progress_value and sendMessage_fail_hand accept
// reports again.
void DFU_windows::update_click()
{
    dfu_click();
    if (firmware_records.isEmpty())
        endProcess();
    dev_operator->sent_count = 0;
    result_written = false;
    result_code = 0;
    showResult();
    dfu_packets = FirmwareFile::packets(firmware_records);
    // The queue is emptied before the reset and filled only after it, so the pump finds no packet
    // of the new image to send ahead of the reset frame.
    dev_operator->packet_list.clear();
    dev_operator->flushInput();
    dev_operator->sendDfuReset();
    dev_operator->packet_list.assign(dfu_packets);
    // Progress is counted in packets, so the bar's maximum is their number.
    progress_view->progress_bar->setMaximum(int(dfu_packets.size()));
    progress_view->progress_bar->setValue(0);
    progress_view->show();
}

// Serves both kinds of upgrade. For the DSP kind the total comes from the outside program's output
// and nothing goes to the status file. For the MCU kind the total is the number of packets, and
// each report also appends a line such as "25%" for 50 of 200.
void DFU_windows::progress_value(int value)
{
    if (upgrade_kind == 1) {
        const int total = dsp_view ? dsp_view->dsp_total : 0;
        progress_view->progress_bar->setValue(value);
        // no total yet: nothing to divide by
        const int percent = total > 0 ? int(double(value) / total * 100) : 0;
        qDebug() << value << total << percent;
        progress_view->percent_label->setText(QString::number(percent) + QLatin1Char('%'));
        return;
    }
    // after the result nothing more: the reader takes the file's last line as the result
    if (upgrade_kind != 0 || result_written)
        return;
    const int packets = int(dfu_packets.size());
    progress_view->progress_bar->setValue(value);
    // The division is done in double because whole numbers would give 0 until the end; the cast
    // then rounds down, so 199 of 200 is 99%.
    const int percent = packets > 0 ? int(double(value) / packets * 100) : 0;
    progress_view->percent_label->setText(QString::number(percent) + QLatin1Char('%'));
    writeStatus(QString::number(percent) + QStringLiteral("%\n"));
    // All packets are counted, so the panel goes; the result line is written separately by
    // sendMessage_fail_hand.
    if (value >= packets)
        progress_view->hide();
}

// Code 2 means success and code 1 failure; other codes only hide the panel. The result line is
// written before result_written is set, and from then on progress_value adds no more lines for the
// MCU transfer.
void DFU_windows::sendMessage_fail_hand(int code)
{
    progress_view->hide();
    // one result per transfer: a time-out and the device's later reports do not add more
    if ((code != 1 && code != 2) || result_written)
        return;
    writeStatus(code == 2 ? QStringLiteral("success 1\n") : QStringLiteral("success -1\n"));
    result_written = true;
    // the panel is gone: the window itself shows how the transfer ended
    result_code = code;
    showResult();
    // With an exit mode of 2 or more the tool ends by itself after the result; below that the
    // window stays open and shows it.
    if (exit_mode >= 2)
        endProcess();
}

void DFU_windows::dsp_btn_click()
{
    // QSettings reads the whole file itself: only a regular one of a settings file's size
    const BoundedFile::Result stored = BoundedFile::read(QString::fromLatin1(kSettingsFile), kMaxSettingsFileBytes);
    // When the settings file was refused, the folder stays empty and the dialog chooses its own
    // starting place.
    const QString folder = stored.ok() ? QSettings(QString::fromLatin1(kSettingsFile), QSettings::IniFormat)
                                             .value(QStringLiteral("LastFilePath"))
                                             .toString()
                                       : QString();
    const QString file = QFileDialog::getOpenFileName(this, tr("选择升级文件"), folder,
                                                      QStringLiteral("Document files (*.bin)"));
    // A cancelled dialog returns an empty name, which keeps the path entered before.
    if (!file.isEmpty())
        dsp_path_edit->setText(file);
}

// Checks the chosen DSP image and hands it to the outside program. The version is taken as four
// characters ahead of a four-character extension: "dsp_1.02.bin" has 12 characters, so the four
// from position 4 are "1.02".
void DFU_windows::updatedsp_click()
{
    upgrade_kind = 1;
    QString name = dsp_path_edit->toPlainText();
    if (name.left(4) == QLatin1String("file"))
        name = QUrl(name).toLocalFile();
    if (name.isEmpty())
        return;
    // the version sits just before the ".bin" extension
    dsp_version_label->setText(name.mid(name.size() - 8, 4));
    // the outside program reads the file; here it only has to be a regular file that opens
    QFile file(name);
    QString refusal;
    if (BoundedFile::openRegular(file, &refusal) != BoundedFile::Status::Ok) {
        QMessageBox::information(this, QStringLiteral("Title"), tr("打开错误") + refusal,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        return;
    }
    // Closed again before the outside program is started on the same file.
    file.close();
    dsp_version_label->show();
    // The view is created once and kept for later runs. Connecting again on each click would
    // deliver every progress report several times.
    if (!dsp_view) {
        dsp_view = new dfu_0206_view;
        connect(dsp_view, &dfu_0206_view::dsp_progress_value, this, &DFU_windows::dsp_kt0206_progress_val);
        connect(dsp_view, &dfu_0206_view::dsp_finish_progress, this, &DFU_windows::dsp_kt0206_finish);
    }
    progress_view->progress_bar->setValue(0);
    progress_view->percent_label->setText(QStringLiteral("0%"));
    progress_view->show();
    // The outside program is told which device to use by the pid of the worker's device, read at
    // this moment.
    dsp_view->dsp_pid = int(dev_operator->device_pid.load());
    dsp_view->startUpgrade(name);
}

// The total is known only from the program's output, so the bar's maximum is set again with each
// report, before the value that is measured against it.
void DFU_windows::dsp_kt0206_progress_val(int value)
{
    progress_view->progress_bar->setMaximum(dsp_view->dsp_total);
    progress_value(value);
}

// Code 1 is the only success. The result is shown in a message box and not written to the status
// file.
void DFU_windows::dsp_kt0206_finish(int code)
{
    progress_view->hide();
    const QString text = code == 1 ? tr("DSP 升级成功,请重新连接设备") : tr("DSP 升级失败");
    QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes);
}

void DFU_windows::OnConnectDevice()
{
    is_modelconnect = true;
    // Remembered so that a later language change picks the connected text again.
    device_connected = true;
    qDebug() << "usb插入------";
    status_label->setStyleSheet(QStringLiteral("color:black"));
    status_label->setText(tr("已连接设备"));
}

void DFU_windows::OnDisConnectDevice()
{
    qDebug() << "usb拔出------";
    status_label->setText(tr("请连接设备"));
    status_label->setStyleSheet(QStringLiteral("color:red"));
}

// The index follows the order of the language box: 0 is Chinese, 1 is English. One translator
// object serves both, since load() replaces its previous texts. When loading fails the translator
// is not installed again, but the language number still changes.
void DFU_windows::change_language(int index)
{
    if (index == 1) {
        if (translator.load(QString::fromLatin1(kEnglishTexts)))
            QApplication::installTranslator(&translator);
        current_language = 1;
    } else if (index == 0) {
        if (translator.load(QString::fromLatin1(kChineseTexts)))
            QApplication::installTranslator(&translator);
        current_language = 0;
    }
    // The widgets keep the strings they were given, so a new translator shows only after the texts
    // are set again.
    retranslate();
}

void DFU_windows::closeEvent(QCloseEvent *event)
{
    // the visible window's close ends the tool like its other ends
    event->accept();
    // Closing the window thus also stops both threads, and the process is gone before the window's
    // destructor could run.
    endProcess();
}

} // namespace KavroFirmwareUpdata
