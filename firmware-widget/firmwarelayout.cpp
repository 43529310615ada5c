// The dialog's widgets, their places, and the offline-tool row with its link.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "firmwarestyle.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

namespace VelmorixFirmwareUpgrade {

namespace {

// Builds the dialog once and keeps its movable rows in place. setupUI creates the labels, the
// notes field and the bar at fixed positions, many of them hidden, and other methods then switch
// between states by showing and hiding them. Texts whose width depends on the language are placed
// again by layoutOfflineRow and updateWaitingLabelLayout. Hovering over the offline link reaches
// eventFilter, which swaps its text for an underlined one.
QLabel *pictureLabel(QWidget *parent, const QRect &geometry, const QString &resource)
{
    auto *label = new QLabel(parent);
    label->setGeometry(geometry);
    const QPixmap picture(resource);
    // A picture that cannot be loaded leaves an empty label of the right size, so callers need no
    // null test.
    if (!picture.isNull())
        label->setPixmap(picture.scaled(geometry.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

// A null sheet leaves the style to the caller, for texts whose font depends on the language.
QLabel *textLabel(QWidget *parent, const QRect &geometry, const QString &text, const char *sheet)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    if (sheet)
        label->setStyleSheet(QString::fromUtf8(sheet));
    return label;
}

} // namespace

// The underline is part of the markup, so hovering needs a new text rather than a new style sheet.
// Escaping turns the ">>" of the label into "&gt;&gt;", which keeps it from being read as markup.
QString FirmwareUpgradeWidget::offlineLinkText(bool underline) const
{
    return QStringLiteral("<a style=\"color:rgba(87,110,246,1); text-decoration:%1; font-weight:700;\" href=\"%2\">%3</a>")
        .arg(underline ? QStringLiteral("underline") : QStringLiteral("none"), kOfflineToolHost + kOfflineToolPath,
             tr("前往官网下载>>").toHtmlEscaped());
}

// Has to run before any method that touches the widgets. The order of creation matters too: later
// siblings are drawn above earlier ones, so the tip picture and the detection texts lie over the
// version panel and the notes when shown.
void FirmwareUpgradeWidget::setupUI()
{
    titleLb = textLabel(this, {24, 16, 130, 19}, tr("固件升级"), kS1);
    closeBtn = new QPushButton(this);
    closeBtn->setGeometry(436, 12, 24, 24);
    closeBtn->setStyleSheet(QString::fromUtf8(kS2));
    // A label without text serves as the panel; its children use coordinates relative to it. The
    // divider, 40 high from 20, is thus centred in the 80 of the panel.
    verCompLb = textLabel(this, {32, 55, 408, 80}, QString(), kS3);
    pictureLabel(verCompLb, {0, 0, 4, 80}, QStringLiteral(":/new/prefix1/image/blue_rect.png"))->setStyleSheet(QString::fromUtf8(kS4));
    textLabel(verCompLb, {187, 20, 1, 40}, QString(), kS5);
    noNewVerLb = textLabel(verCompLb, {24, 29, 150, 21}, tr("无新版固件"), kS6);
    noNewVerLb->setWordWrap(true);
    noNewVerLb->hide();
    newVerTitleLb = textLabel(verCompLb, {24, 16, 42, 19}, tr("新版本"), kS7);
    newVerTitleLb->hide();
    newVerDotLb = pictureLabel(verCompLb, {24, 47, 9, 9}, QStringLiteral(":/new/prefix1/image/green_circle.png"));
    newVerDotLb->hide();
    newVerLb = textLabel(verCompLb, {39, 38, 80, 26}, tr("--"), nullptr);
    newVerLb->setStyleSheet(styled(kS8, QStringLiteral("Microsoft YaHei")));
    newVerLb->hide();
    curVerTitleLb = textLabel(verCompLb, {207, 16, 56, 19}, tr("当前版本"), kS9);
    curVerLb = textLabel(verCompLb, {208, 42, 55, 19}, tr("--"), nullptr);
    curVerLb->setStyleSheet(styled(kS10, QStringLiteral("Microsoft YaHei")));
    notesIconLb = pictureLabel(this, {32, 160, 20, 20}, QStringLiteral(":/new/prefix1/image/book.png"));
    notesIconLb->setStyleSheet(QString::fromUtf8(kS4));
    notesTitleLb = textLabel(this, {60, 159, 64, 21}, tr("新版概述"), kS11);
    notesLineLb = textLabel(this, {32, 192, 408, 1}, QString(), kS5);
    notesEdit = new QTextEdit(this);
    notesEdit->setGeometry(32, 204, 428, 119);
    // the server's notes are shown as plain text: no markup, links or remote resources
    notesEdit->setAcceptRichText(false);
    notesEdit->setPlainText(QStringLiteral("--"));
    notesEdit->setReadOnly(true);
    notesEdit->setFrameShape(QFrame::NoFrame);
    notesEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notesEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesEdit->setStyleSheet(styled(kS12, QStringLiteral("Microsoft YaHei")));
    upgradeBar = new ClickableProgressBar(this);
    upgradeBar->setGeometry(32, 346, 408, 48);
    // The value is a percentage.
    upgradeBar->setRange(0, 100);
    upgradeBar->setValue(0);
    upgradeBar->setTextVisible(true);
    rocketLb = pictureLabel(upgradeBar, {158, 14, 20, 20}, QStringLiteral(":/new/prefix1/image/rocket.png"));
    rocketLb->setStyleSheet(QString::fromUtf8(kS4));
    rocketLb->hide();
    upgradeBtnLb = textLabel(upgradeBar, {186, 13, 64, 21}, tr("立即升级"), kS13);
    upgradeBtnLb->hide();
    tooOldLb = textLabel(upgradeBar, {0, 0, 408, 48}, tr("固件版本过低，无法升级"), kS14);
    tooOldLb->setAlignment(Qt::AlignCenter);
    tooOldLb->hide();
    // A child of the dialog, not of the bar: it ends at 323 + 19 = 342, just above the bar's top
    // at 346.
    upgradeProgDisPlay = textLabel(this, {218, 323, 38, 19}, QString(), kS15);
    waitingIconLb = pictureLabel(upgradeBar, {101, 12, 24, 24}, QStringLiteral(":/new/prefix1/image/waitting.png"));
    waitingIconLb->setStyleSheet(QString::fromUtf8(kS4));
    waitingIconLb->hide();
    waitingLb = textLabel(upgradeBar, {133, 13, 174, 21}, tr("升级中，请勿关闭设备..."), kS16);
    waitingLb->hide();
    doneIconLb = pictureLabel(upgradeBar, {156, 12, 24, 24}, QStringLiteral(":/new/prefix1/image/check_mark.png"));
    doneIconLb->setStyleSheet(QString::fromUtf8(kS4));
    doneIconLb->hide();
    doneLb = textLabel(upgradeBar, {188, 13, 64, 21}, tr("升级完成"), kS17);
    doneLb->hide();
    tipMoiveLb = textLabel(this, {32, 59, 408, 128}, QString(), kS4);
    tipMoiveLb->setScaledContents(true);
    tipMoiveLb->hide();
    setTipPicture(false);
    detectLb = textLabel(this, {122, 203, 229, 21}, tr("正在检测USB接入..."), kS18);
    detectLb->setAlignment(Qt::AlignCenter);
    detectLb->hide();
    cableTipLb = textLabel(this, {59, 232, 352, 57}, pcCableText(), kS19);
    cableTipLb->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    cableTipLb->setWordWrap(true);
    cableTipLb->hide();
    failIconLb = pictureLabel(this, {95, 317, 24, 24}, QStringLiteral(":/new/prefix1/image/exclamation_mark.png"));
    failIconLb->setStyleSheet(QString::fromUtf8(kS4));
    failIconLb->hide();
    failLb = textLabel(this, {122, 319, 256, 19}, tr("升级失败！请拔插设备后重新开始升级"), kS20);
    failLb->setAlignment(Qt::AlignCenter);
    failLb->hide();
    offlineTipLb = new QLabel(tr("需使用离线升级工具进行更新，"), this);
    offlineTipLb->setStyleSheet(QString::fromUtf8(kS21));
    // layoutOfflineRow computes with the widths of this label and the link, so both must be fitted
    // to their text first.
    offlineTipLb->adjustSize();
    offlineTipLb->hide();
    offlineIconLb = new QLabel(this);
    offlineIconLb->setFixedSize(24, 24);
    offlineIconLb->setPixmap(QPixmap(QStringLiteral(":/new/prefix1/image/exclamation_mark.png"))
                                 .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    offlineIconLb->setStyleSheet(QString::fromUtf8(kS4));
    offlineIconLb->hide();
    offlineLinkLb = new QLabel(this);
    offlineLinkLb->setTextFormat(Qt::RichText);
    offlineLinkLb->setText(offlineLinkText(false));
    // Qt opens the address itself, so no slot is connected for the link.
    offlineLinkLb->setOpenExternalLinks(true);
    offlineLinkLb->setCursor(Qt::PointingHandCursor);
    offlineLinkLb->setStyleSheet(QString::fromUtf8(kS22));
    offlineLinkLb->adjustSize();
    offlineLinkLb->hide();

    connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(upgradeBar, &ClickableProgressBar::clicked, this, &FirmwareUpgradeWidget::onUpgradeBarClicked);
    // Lets eventFilter see when the pointer enters and leaves the link.
    offlineLinkLb->installEventFilter(this);
}

// Centres icon, tip and link as one group in the 408 wide area that starts at 32. The 380 is 408
// less the icon's 24 and a gap of 4. With a tip of 180 and a link of 120, w is 40: the icon goes
// to 72, the tip to 100 and the link to 280, ending at 400 with 40 left over on the right too.
void FirmwareUpgradeWidget::layoutOfflineRow()
{
    const int w = (380 - offlineLinkLb->width() - offlineTipLb->width()) / 2;
    // Centres the icon on the text line: a tip 20 high gives (20 - 24) / 2 = -2, so the icon sits
    // at 317.
    offlineIconLb->move(w + 32, (offlineTipLb->height() - 24) / 2 + 319);
    offlineTipLb->move(w + 60, 319);
    offlineLinkLb->move(w + 60 + offlineTipLb->width(), 319);
}

// Reads m_isWaitingForUSB and m_isChinese, so callers set these first. Text and place change
// together because the widths differ; the text begins 8 after the icon, as in 108 + 24 + 8 = 140.
void FirmwareUpgradeWidget::updateWaitingLabelLayout()
{
    const bool zh = m_isChinese;
    if (m_isWaitingForUSB) {
        waitingLb->setText(tr("待USB线接入图示口..."));
        waitingIconLb->setGeometry(zh ? QRect(108, 12, 24, 24) : QRect(51, 12, 24, 24));
        waitingLb->setGeometry(zh ? QRect(140, 13, 159, 21) : QRect(83, 13, 290, 21));
    } else {
        waitingLb->setText(tr("升级中，请勿关闭设备..."));
        waitingIconLb->setGeometry(zh ? QRect(101, 12, 24, 24) : QRect(44, 12, 24, 24));
        waitingLb->setGeometry(zh ? QRect(133, 13, 174, 21) : QRect(76, 13, 310, 21));
    }
}

bool FirmwareUpgradeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == offlineLinkLb) {
        if (event->type() == QEvent::Enter)
            offlineLinkLb->setText(offlineLinkText(true));
        else if (event->type() == QEvent::Leave)
            offlineLinkLb->setText(offlineLinkText(false));
    }
    // The event is passed on in every case, so the label still handles the pointer and the click
    // itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace VelmorixFirmwareUpgrade
