// The tool's status file, read while the tool runs: progress, a stall, success or failure.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "firmwarestyle.h"
#include "appdatafolder.h"
#include "boundedfile.h"
#include "kavrohidmanager.h"
#include "statusfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QTimer>

namespace VelmorixFirmwareUpgrade {

// Follows a running flash through the last line of a text file that the external tool writes. Each
// poll takes that line as a percentage, a success report or nothing usable yet, and checks it
// against whether the process is still alive. Percentages move the bar and feed a stall watch; a
// success line ends the run, or in a two-part plan ends the PC half and starts the wait for the
// OTG device. Failures go to showUpgradeFailureUI, while full success goes to completeUpgrade,
// which clears the versions and reads them again after a delay.
QString FirmwareUpgradeWidget::firmwareTxtPath() const
{
    const QString folder = AppDataFolder::path();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/Firmware_bin.txt");
}

// One poll. Returning without a decision is normal: the timer keeps running and the next poll
// looks again.
void FirmwareUpgradeWidget::onReadFirmwareTxt()
{
    // A file that is not a regular one, or whose last line is longer than any status line,
    // counts as a file that cannot be opened.
    QFile file(firmwareTxtPath());
    QString refusal;
    const BoundedFile::Status opened = BoundedFile::openRegular(file, &refusal);
    StatusFile::LastLine last;
    if (opened == BoundedFile::Status::Ok) {
        last = StatusFile::lastLine(file);
        file.close();
        if (last.kind == StatusFile::LastLine::TooLong)
            refusal = QStringLiteral("last line longer than %1 bytes").arg(StatusFile::kMaxLineBytes);
    }
    if (opened != BoundedFile::Status::Ok || last.kind == StatusFile::LastLine::TooLong) {
        // While the tool runs, an unusable file may simply not be written yet, so the poll waits.
        // Once the process is gone nothing more will be written, and the run counts as failed.
        if (m_isUpgrading && !toolRunning()) {
            if (opened != BoundedFile::Status::Missing)
                qWarning() << "[状态] status file refused:" << refusal;
            qDebug() << "[状态] 进程已退出但无进度文件，判定为失败";
            m_progressTimer->stop();
            showUpgradeFailureUI();
        }
        return;
    }
    if (last.kind == StatusFile::LastLine::None) {
        if (m_isUpgrading && !toolRunning()) {
            qDebug() << "[状态] 进程已退出但进度文件为空，判定为失败";
            m_progressTimer->stop();
            showUpgradeFailureUI();
        }
        return;
    }
    QString s = last.text.trimmed();
    if (s.isEmpty())
        return;
    // Sampled once, so that the success test and the stall watch below work from the same answer.
    const bool running = toolRunning();
    if (s == QLatin1String("100%") && !running) {
        qDebug() << "[状态] 进度100%且进程已退出，视为升级成功";
        // The rewritten text no longer ends in a percent sign, so it skips the percentage branch
        // and is handled like the tool's own success line.
        s = QStringLiteral("success 1");
    }

    if (s.endsWith(QLatin1Char('%')) && !s.startsWith(QLatin1String("success"))) {
        bool isNumber = false;
        // "45%" gives 45. Something like "x%" is dropped, and the next poll tries again.
        const int n = s.chopped(1).toInt(&isNumber);
        if (!isNumber)
            return;
        // Stall watch. The tool stands at 0 % through its first pauses, so 0 % counts only
        // once the tool has ended (killed at the run limit, or gone by itself).
        const QDateTime now = QDateTime::currentDateTime();
        // Here -1 means no percentage counted yet. While the tool runs, 0% leaves it at -1, and
        // the first 1% starts the clock.
        if (m_lastPercent == -1) {
            if (n >= 1 || !running) {
                m_lastPercent = n;
                m_lastPercentTime = now;
            }
        } else if (n != m_lastPercent) {
            m_lastPercent = n;
            m_lastPercentTime = now;
        } else if (m_lastPercentTime.isValid() && m_lastPercentTime.msecsTo(now) >= kStallMs) {
            // A standstill at 100% is taken as finished. The poll timer is left running on
            // purpose: once the killed tool is gone, a later poll finds 100% without a process and
            // turns it into success.
            if (n >= 100) {
                qDebug() << "[状态] 进度100%停滞3秒，主动终止外部工具";
                killTool();
            } else {
                qDebug() << "[状态] 升级进度停滞3秒，判定为失败";
                m_progressTimer->stop();
                killTool();
                showUpgradeFailureUI();
            }
            return;
        }

        const bool otgRun = m_upgradePlan == Both && m_pcUpgradeCompleted;
        int shown = n;
        // In a two-part plan each part fills half of the bar. A report of 45% is shown as 22
        // during the PC part (integer division) and as 72 during the OTG part.
        if (m_upgradePlan == Both)
            shown = n / 2 + (m_pcUpgradeCompleted ? 50 : 0);
        // The wait colour doubles as the flag that the cabling view is still up. Changing the
        // colour inside the block makes the switch happen once, at the first report above 2%.
        if (otgRun && upgradeBar->progressColor() == kOtgWaitColor && n > 2) {
            qDebug() << "[onReadFirmwareTxt] 执行界面切换：隐藏动图，恢复版本号";
            hideConnectionView();
            upgradeProgDisPlay->show();
            m_isWaitingForUSB = false;
            updateWaitingLabelLayout();
            upgradeBar->setProgressColor(kProgressColor);
        }
        upgradeBar->setValue(shown);
        upgradeProgDisPlay->setText(QString::number(shown) + QStringLiteral("%"));
        return;
    }

    if (!s.startsWith(QLatin1String("success")))
        return;
    // Stopped before the result is handled, so that the same success line is not processed again
    // by another poll.
    m_progressTimer->stop();
    m_dfuTimeoutTimer->stop();
    const QStringList parts = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A line without a second word gives an empty string, hence 0, and ends in the failure branch.
    // "success 1" gives 1.
    const int status = parts.value(1).toInt();
    if (status == 1 && (m_upgradePlan != Both || m_pcUpgradeCompleted)) {
        completeUpgrade();
    } else if (status == 1) {
        // Set before the device list is handed on, because the delayed OTG start in
        // onOtgConnectedForBoth goes ahead only if it finds this flag.
        m_pcUpgradeCompleted = true;
        qDebug() << "PC upgrade completed, waiting for OTG device...";
        upgradeBar->setValue(50);
        upgradeProgDisPlay->setText(QStringLiteral("50%"));
        upgradeBar->setProgressColor(kOtgWaitColor);
        showConnectionView(true);
        QList<QString> paths;
        if (m_hid)
            m_hid->getKavroHIDListPath(paths);
        ConnectingN6(paths);
    } else {
        qDebug().noquote() << "[状态] 升级失败(status=" + QString::number(status) + ")，显示失败重试 UI";
        m_progressTimer->stop();
        showUpgradeFailureUI();
    }
    // The OTG run cannot already be under way here: n6otgConnected reaches onOtgConnectedForBoth
    // through a queued connection and a delay, so this ends the PC run's tool first.
    killTool();
}

void FirmwareUpgradeWidget::completeUpgrade()
{
    qDebug() << "Successfully upgrade !!!";
    qDebug() << "[VersionRead] 清空版本号，准备重新读取";
    m_autoRecoverRunning = false;
    m_lastDetectedOtgPid = 0;
    m_isUpgrading = false;
    // With both versions empty, decideWhenVersionsKnown does nothing until they have been read
    // anew. m_postUpgradeRead then makes it renew the plan without repainting the finished view.
    m_devicePcVersion.clear();
    m_deviceOtgVersion.clear();
    m_postUpgradeRead = true;
    m_leavingDfuAfterUpgrade = true;
    m_zeroVersionCount = 0;
    upgradeBar->setValue(100);
    upgradeProgDisPlay->setText(QStringLiteral("100%"));
    tipMovie->stop();
    tipMoiveLb->hide();
    detectLb->hide();
    cableTipLb->hide();
    upgradeBar->setProgressColor(kProgressColor);
    waitingIconLb->hide();
    waitingLb->hide();
    doneIconLb->show();
    doneLb->show();
    upgradeProgDisPlay->hide();
    // Bound to the widget, so it is dropped if the dialog is destroyed during the delay.
    QTimer::singleShot(kPostUpgradeReadDelayMs, this, [this] {
        m_leavingDfuAfterUpgrade = false;
        if (!m_hid)
            return;
        QList<QString> paths;
        m_hid->getKavroHIDListPath(paths);
        ConnectingN6(paths);
        queueDfuFlagRead();
    });
}

} // namespace VelmorixFirmwareUpgrade
