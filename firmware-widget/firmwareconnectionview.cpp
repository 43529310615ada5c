// The cabling view: the animation and text that show which cable a part's run waits for.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "firmwarestyle.h"

#include <QLabel>
#include <QMovie>
#include <QTextEdit>

namespace VelmorixFirmwareUpgrade {

QString FirmwareUpgradeWidget::pcCableText() const
{
    return m_deviceModel == N6 ? tr("请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。")
                               : tr("请使用USB线连接图示USB口和电脑，\n接入后自动完成升级。");
}

QString FirmwareUpgradeWidget::otgCableText() const
{
    return m_deviceModel == N6 ? tr("请使用配件附带USB线接入图示DC-5V和OTG口,\n继续完成升级。")
                               : tr("请使用配件附带的USB线，接入并保持USB-C和OTG口\n与电脑的连接。");
}

// Replaces the animation but does not start it; a caller that wants it to run calls start() on the
// new tipMovie.
void FirmwareUpgradeWidget::setTipPicture(bool otgPhase)
{
    QString picture;
    if (m_deviceModel == N6)
        picture = otgPhase ? QStringLiteral(":/new/prefix1/image/dc5v_otg.gif") : QStringLiteral(":/new/prefix1/image/dc5v_pc.gif");
    else
        picture = otgPhase ? QStringLiteral(":/new/prefix1/image/pc_otg.gif") : QStringLiteral(":/new/prefix1/image/pc.gif");
    if (tipMovie) {
        tipMovie->stop();
        delete tipMovie;
    }
    // The label is the movie's parent because QLabel::setMovie() takes no ownership. The previous
    // movie is deleted above, so repeated switches do not pile up movies under the label.
    tipMovie = new QMovie(picture, QByteArray(), tipMoiveLb);
    tipMoiveLb->setMovie(tipMovie);
}

void FirmwareUpgradeWidget::showConnectionView(bool otgPhase)
{
    verCompLb->hide();
    notesEdit->hide();
    notesIconLb->hide();
    notesTitleLb->hide();
    notesLineLb->hide();
    // Must come before tipMovie->start(), since it swaps in a new, stopped movie.
    setTipPicture(otgPhase);
    tipMoiveLb->show();
    tipMovie->start();
    // Only the OTG phase writes these texts; in the PC phase both labels keep what was set
    // earlier, such as the cable text from setDeviceModel().
    if (otgPhase) {
        detectLb->setText(tr("正在检测OTG接入..."));
        cableTipLb->setText(otgCableText());
    }
    detectLb->show();
    cableTipLb->show();
    upgradeBar->setBackgroundColor(kBarColor);
    rocketLb->hide();
    upgradeBtnLb->hide();
    m_isWaitingForUSB = true;
    updateWaitingLabelLayout();
    waitingIconLb->show();
    waitingLb->show();
}

// Needs an earlier setTipPicture(), as tipMovie is used unchecked. It brings back the version and
// notes widgets only: the rocket, the button label, the waiting widgets and m_isWaitingForUSB stay
// as showConnectionView() left them.
void FirmwareUpgradeWidget::hideConnectionView()
{
    tipMovie->stop();
    tipMoiveLb->hide();
    detectLb->hide();
    cableTipLb->hide();
    verCompLb->show();
    notesEdit->show();
    notesIconLb->show();
    notesTitleLb->show();
    notesLineLb->show();
}

} // namespace VelmorixFirmwareUpgrade
