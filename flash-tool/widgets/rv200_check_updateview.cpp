/*
 * Fetches a firmware image, compares its version with the connected device's and shows the outcome
 * in a small panel. The calls run from initUI() and set_file_path() to start_download(); the
 * network object's finish signal then leads through finish_downloadfile() and
 * parse_firmware_file() to show_result(). Confirming an offered update emits updata_DFU(), and the
 * flashing itself is left to whoever connects to it.
 */
#include "rv200_check_updateview.h"

#include "boundedfile.h"
#include "devicestate.h"
#include "firmwarefile.h"
#include "modelimageversion.h"
#include "networking_class.h"
#include "updateserveraddress.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <utility>

namespace KavroFirmwareUpdata {

namespace {

const char *const kLabelStyle =
    "background-color:rgb(0,0,0);color:white;font-size:15px;font-family:'Source Han Sans CN Medium'";

// arg() fills in both %1 places, so hovering changes only the text colour.
QString buttonStyle(const char *picture)
{
    return QStringLiteral("QPushButton{border-image:url(:/image/images/%1);font-family:'Source Han Sans CN Medium';"
                          "color:white;font-size:15px;}"
                          "QPushButton:hover{border-image:url(:/image/images/%1);font-family:'Source Han Sans CN Medium';"
                          "color:rgb(54,54,54);font-size:15px;}")
        .arg(QLatin1String(picture));
}

} // namespace

QUrl rv200_check_updateView::imageUrl(int fileNumber)
{
    return UpdateServerAddress::fileDownloadUrl(fileNumber);
}

rv200_check_updateView::rv200_check_updateView(QWidget *parent)
    : QWidget(parent)
{
    // An explicit hide keeps the view hidden when its parent is shown.
    hide();
}

// Has to run once before a result is shown, since show_result() uses the labels and buttons
// without checking them. In a view of 1000 by 600 the 250 by 180 panel sits at 375, 210.
void rv200_check_updateView::initUI()
{
    auto *background = new QLabel(this);
    background->setGeometry(width() / 2 - 125, (height() - 180) / 2, 250, 180);
    background->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_update_check.png")));

    const QString fileVersion = firmware_file_version.get();
    title_label = new QLabel(background);
    title_label->setGeometry(0, 30, 250, 40);
    offer_label = new QLabel(background);
    offer_label->setGeometry(0, 60, 250, 40);
    for (QLabel *label : {title_label, offer_label}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QLatin1String(kLabelStyle));
    }
    title_label->setText(tr("当前版本") + fileVersion + tr("已是最新版本"));
    offer_label->setText(fileVersion + tr("版本可用于该设备，可以安装"));

    cancel_button = new QPushButton(background);
    cancel_button->setGeometry(20, 120, 76, 26);
    cancel_button->setText(tr("取消"));
    cancel_button->setStyleSheet(buttonStyle("rv200_xianfu_reset.png"));
    connect(cancel_button, &QPushButton::clicked, this, &rv200_check_updateView::cancel_click);

    update_button = new QPushButton(background);
    update_button->setGeometry(154, 120, 76, 26);
    update_button->setText(tr("更新"));
    update_button->setStyleSheet(buttonStyle("rv200_xianfu_confirm.png"));
    connect(update_button, &QPushButton::clicked, this, &rv200_check_updateView::confirm_update_click);
}

void rv200_check_updateView::set_file_path(const QString &path)
{
    file_path = path;
}

void rv200_check_updateView::start_download(const QUrl &url, const QString &path)
{
    hide();
    // Marks the download as this view's own; finish_downloadfile() ignores the signal while this
    // is empty.
    m_downloadTarget = path;
    networking_class *network = networking_class::instance();
    network->download(url, path);
    // The unique connection keeps a second start before the finish from making the slot run twice
    // for one signal.
    connect(network, &networking_class::network_finish_download, this, &rv200_check_updateView::finish_downloadfile,
            Qt::UniqueConnection);
}

void rv200_check_updateView::finish_downloadfile()
{
    // another window's download
    if (m_downloadTarget.isEmpty())
        return;
    // The target is emptied and the signal disconnected before the file is looked at, so that
    // later downloads by other windows do not bring this view up.
    const QString target = std::exchange(m_downloadTarget, QString());
    disconnect(networking_class::instance(), &networking_class::network_finish_download, this,
               &rv200_check_updateView::finish_downloadfile);
    // A failed transfer leaves no file: nothing to read, nothing to offer.
    if (!QFile::exists(target)) {
        qWarning() << "[UpdateCheck] the download of" << target << "failed";
        return;
    }
    // This reads file_path, not the target checked above, so set_file_path() must have been given
    // the same path.
    parse_firmware_file();
    qDebug() << "22222xxxxxxxxx" << "下载完成";
}

// Old records go first, so a failed read leaves none behind, while the version fields change only
// once an image and its version have been read. A read error opens a message box; the other
// failures return 0 without one.
int rv200_check_updateView::parse_firmware_file()
{
    records.clear();
    if (file_path.isEmpty())
        return 0;
    const BoundedFile::Result file = BoundedFile::read(file_path, FirmwareFile::kMaxImageBytes);
    if (!file.ok()) {
        QMessageBox::information(parentWidget(), QStringLiteral("Title"), QStringLiteral("打开错误+") + file.error,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        return 0;
    }
    const QByteArray &image = file.bytes;
    if (image.isEmpty())
        return 0;
    const std::optional<std::array<qint8, 3>> version = ModelImageVersion::read(image);
    if (!version) {
        qWarning() << "[UpdateCheck]" << file_path << "is not a firmware image with a version (" << image.size()
                   << "bytes)";
        return 0;
    }
    records = FirmwareFile::parse(image);
    version_major = (*version)[0];
    version_minor = (*version)[1];
    version_patch = (*version)[2];
    // Has to be set before show_result(), which puts this text into the offer.
    firmware_file_version.set(QStringLiteral("V%1.%2.%3").arg(version_major).arg(version_minor).arg(version_patch));

    // 1.2.3 becomes 123 and is offered over 1.2.2, which is 122; an equal or lower number counts
    // as up to date. The weighting takes minor and patch as single digits.
    const int imageNumber = version_major * 100 + version_minor * 10 + version_patch;
    const int deviceNumber = int(device_firmware_major.load()) * 100 + int(device_firmware_minor.load()) * 10
                           + int(device_firmware_patch.load());
    show_result(imageNumber > deviceNumber ? 1 : 2);
    qDebug() << int(version_patch) << int(version_minor) << int(version_major) << firmware_file_version.get();
    return 1;
}

// Both modes share the same widgets, so mode 1 has to show again what mode 2 has hidden.
void rv200_check_updateView::show_result(int newMode)
{
    mode = newMode;
    show();
    if (mode == 1) {
        title_label->setText(tr("固件更新"));
        cancel_button->show();
        offer_label->show();
        update_button->move(154, 120);
        // confirm_update_click() tells the modes apart by this name, since the button's text
        // varies with the translation.
        update_button->setObjectName(QStringLiteral("updata"));
        offer_label->setText(firmware_file_version.get() + tr("版本可用于该设备，可以安装"));
        cancel_button->setText(tr("取消"));
        update_button->setText(tr("更新"));
    } else if (mode == 2) {
        title_label->setText(tr("当前版本") + device_firmware_version.get() + tr("已是最新版本"));
        cancel_button->hide();
        offer_label->hide();
        // Centres the lone 76-pixel button in the 250-pixel panel: (250 - 76) / 2 = 87.
        update_button->move(87, 100);
        update_button->setObjectName(QStringLiteral("NOupdata"));
        update_button->setText(tr("确定"));
    }
}

void rv200_check_updateView::cancel_click()
{
    hide();
}

void rv200_check_updateView::confirm_update_click()
{
    hide();
    if (update_button->objectName() == QLatin1String("updata"))
        emit updata_DFU();
}

} // namespace KavroFirmwareUpdata
