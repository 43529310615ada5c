// What the dialog shows of the plan (no update, an offer, firmware too old) and of a failed run.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "firmwarestyle.h"
#include "networking_class.h"

#include <QDebug>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>

namespace VelmorixFirmwareUpgrade {

// Turns the upgrade plan, version strings and run flags held by the widget into what is visible.
// The plan picks one of three views: no update, an offer, or firmware too old, where the bar
// cannot be clicked. Both views with an update share one step that shows the versions and notes,
// first from the text already held and again when the server answers. A failed run has its own
// view, which sets the flags that keep later plan updates from painting over it and prepares the
// state for a retry.
void FirmwareUpgradeWidget::updateUIByUpgradeState()
{
    // showUpgradeFailureUI sets both flags, so the failure view stays until one of them is
    // cleared. Without this return, a version answer arriving after a failure would replace the
    // retry caption with the plan's view.
    if (m_isFailureRetry && m_autoRecoverRunning) {
        qDebug() << "[updateUIByUpgradeState] 当前处于失败重试状态，跳过UI更新";
        return;
    }
    // An empty version leaves the label's previous text standing instead of showing a bare "V".
    if (!m_remotePcVersion.isEmpty())
        newVerLb->setText(QStringLiteral("V") + m_remotePcVersion);
    if (!m_devicePcVersion.isEmpty())
        curVerLb->setText(QStringLiteral("V") + m_devicePcVersion);
    if (m_upgradePlan == None) {
        upgradeBar->setBackgroundColor(kBarColor);
        tooOldLb->hide();
        offlineIconLb->hide();
        offlineTipLb->hide();
        offlineLinkLb->hide();
        noNewVerLb->show();
        newVerTitleLb->hide();
        newVerDotLb->hide();
        newVerLb->hide();
        doneIconLb->hide();
        doneLb->hide();
        rocketLb->hide();
        notesEdit->setPlainText(QStringLiteral("--"));
        upgradeBtnLb->setText(tr("立即升级"));
        // The English caption needs 105 px where the Chinese one takes 64, so each language has
        // its own rectangle.
        upgradeBtnLb->setGeometry(m_isChinese ? QRect(172, 13, 64, 21) : QRect(156, 13, 105, 21));
        upgradeBtnLb->setStyleSheet(QString::fromUtf8(kS23));
        upgradeBtnLb->show();
        upgradeProgDisPlay->hide();
        return;
    }
    // Read after the None case has returned. It also comes out false while m_autoRecoverRunning is
    // set, so a device under recovery gets the offer even if its version is below the limit.
    const bool tooOld = isFirmwareTooOld();
    const auto showVersionsAndNotes = [this] {
        noNewVerLb->hide();
        newVerTitleLb->show();
        newVerDotLb->show();
        newVerLb->show();
        // The marker for a failed query travels in the same string as a version, so it is filtered
        // out here to keep it from being shown as one.
        if (!m_remotePcVersion.isEmpty() && m_remotePcVersion != networking_class::kFailureMarker)
            newVerLb->setText(QStringLiteral("V") + m_remotePcVersion);
        notesEdit->show();
        refreshNotes();
        // asked again so that the notes are fresh; the version itself is not used
        networking_class::instance()->getVersion(pcVersionUrl(), this, [this](const QString &) {
            // The answer comes later, when the plan may have become None or a run may have started
            // or failed. The state is tested again so that a late answer does not change the notes
            // under another view.
            if (m_upgradePlan != None && !m_isUpgrading && !m_isFailureRetry)
                refreshNotes();
        });
    };
    if (!tooOld) {
        upgradeBar->setBackgroundColor(kOfferColor);
        upgradeBar->setValue(0);
        upgradeBar->setClickable(true);
        upgradeBar->clearBorder();
        // Clears what the too-old, finished, waiting and failed views may have left, since this
        // view can follow any of them.
        for (QWidget *widget : {static_cast<QWidget *>(tooOldLb), static_cast<QWidget *>(offlineIconLb),
                                static_cast<QWidget *>(offlineTipLb), static_cast<QWidget *>(offlineLinkLb),
                                static_cast<QWidget *>(doneIconLb), static_cast<QWidget *>(doneLb),
                                static_cast<QWidget *>(waitingIconLb), static_cast<QWidget *>(waitingLb),
                                static_cast<QWidget *>(failIconLb), static_cast<QWidget *>(failLb),
                                static_cast<QWidget *>(upgradeProgDisPlay)})
            widget->hide();
        upgradeBtnLb->setText(tr("立即升级"));
        rocketLb->show();
        // 14 px further right than in the no-update view (186 against 172, 170 against 156), as
        // the rocket icon is shown here as well.
        upgradeBtnLb->setGeometry(m_isChinese ? QRect(186, 13, 64, 21) : QRect(170, 13, 105, 21));
        upgradeBtnLb->show();
        upgradeBtnLb->setStyleSheet(QString::fromUtf8(kS17));
        upgradeBtnLb->raise();
        showVersionsAndNotes();
        return;
    }
    upgradeBar->setBackgroundColor(kTooOldColor);
    upgradeBar->setClickable(false);
    rocketLb->hide();
    upgradeBtnLb->hide();
    tooOldLb->show();
    tooOldLb->raise();
    upgradeProgDisPlay->hide();
    noNewVerLb->hide();
    newVerTitleLb->show();
    newVerDotLb->show();
    newVerLb->show();
    doneIconLb->hide();
    doneLb->hide();
    offlineIconLb->show();
    offlineTipLb->show();
    offlineLinkLb->show();
    // Both labels take the size of their present text before layoutOfflineRow runs, because that
    // text differs in length by language.
    offlineTipLb->adjustSize();
    offlineLinkLb->adjustSize();
    layoutOfflineRow();
    showVersionsAndNotes();
    qDebug() << "[VersionCheck] firmware too old, upgrade blocked. PC:" << m_devicePcVersion << " OTG:" << m_deviceOtgVersion;
}

// Copies the notes of the chosen language from the shared network object. Empty notes leave the
// present text alone, so a query that brought none does not blank the box.
void FirmwareUpgradeWidget::refreshNotes()
{
    const auto *network = networking_class::instance();
    const QString notes = m_isChinese ? network->m_remark : network->m_remarkEn;
    if (!notes.isEmpty())
        notesEdit->setPlainText(notes);
}

// Ends the run in the widget's state and offers a retry. It does not stop m_progressTimer, so the
// polling code stops that timer before calling here.
void FirmwareUpgradeWidget::showUpgradeFailureUI()
{
    m_toolStarting = false;
    m_toolStartTimer->stop();
    // With the PC part already flashed, a retry has only the OTG part left. The change also
    // affects progress: under OtgOnly a tool report of 40% is shown as 40, while under Both it
    // would be 70.
    if (m_upgradePlan == Both && m_pcUpgradeCompleted)
        m_upgradePlan = OtgOnly;
    m_isFailureRetry = true;
    m_isUpgrading = false;
    m_autoRecoverRunning = true;
    hideConnectionView();
    upgradeProgDisPlay->hide();
    upgradeBar->setValue(0);
    upgradeProgDisPlay->setText(QStringLiteral("0%"));
    // Back to "no percentage seen", so that the stall watch of the next run does not measure from
    // the last value of this one.
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    upgradeBar->setBackgroundColor(kFailureColor);
    upgradeBar->setBorderColor(kFailureBorderColor);
    upgradeBar->setBorderWidth(2);
    upgradeBar->setClickable(true);
    failIconLb->show();
    failLb->show();
    rocketLb->hide();
    waitingIconLb->hide();
    waitingLb->hide();
    upgradeBtnLb->setText(tr("我已拔插设备，重新升级"));
    upgradeBtnLb->setStyleSheet(styled(kT4, m_isChinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI")));
    // The two rectangles differ in width, 176 and 317 px, but both are centred near x = 204.
    upgradeBtnLb->setGeometry(m_isChinese ? QRect(116, 13, 176, 21) : QRect(46, 13, 317, 21));
    upgradeBtnLb->show();
}

} // namespace VelmorixFirmwareUpgrade
