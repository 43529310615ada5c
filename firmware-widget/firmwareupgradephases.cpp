// The parts' runs in the plan's order: the PC part after its cabling view, the OTG part once it is
// connected.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "kavrohidmanager.h"

#include <QDebug>
#include <QLabel>
#include <QMovie>
#include <QTextEdit>
#include <QTimer>

namespace VelmorixFirmwareUpgrade {

// The images are in and fit their parts: the parts are flashed in the plan's order, each once
// its cable is in.
void FirmwareUpgradeWidget::startUpgradeByPlan()
{
    // Starting a part means showing its cabling view and then waiting: a fixed delay for the PC
    // part, the n6otgConnected signal for the OTG part. In a two-part plan the OTG start also
    // depends on the status poll having marked the PC part as done.
    switch (m_upgradePlan) {
    case PcOnly:
        qDebug() << "[Upgrade] 开始执行 PC 固件升级流程";
        showConnectionView(false);
        upgradeBar->setValue(0);
        QTimer::singleShot(kPcPhaseDelayMs, this, &FirmwareUpgradeWidget::startPcPhase);
        break;
    case OtgOnly: {
        qDebug() << "[Upgrade] 开始执行 OTG 固件升级流程";
        showConnectionView(true);
        // Connected before ConnectingN6 is given the device list, so that a signal emitted during
        // that call is not missed. Being queued, the handler runs from the event loop after this
        // function has returned.
        connect(this, &FirmwareUpgradeWidget::n6otgConnected, this, &FirmwareUpgradeWidget::onOtgConnectedForOtgOnly,
                Qt::QueuedConnection);
        QList<QString> paths;
        if (m_hid)
            m_hid->getKavroHIDListPath(paths);
        ConnectingN6(paths);
        break;
    }
    case Both: {
        qDebug() << "[Upgrade] 先升 PC 再升 OTG";
        // Removes every receiver of the signal first, so that starting again after a failed run
        // does not leave two handlers and launch the tool twice.
        disconnect(this, &FirmwareUpgradeWidget::n6otgConnected, nullptr, nullptr);
        connect(this, &FirmwareUpgradeWidget::n6otgConnected, this, &FirmwareUpgradeWidget::onOtgConnectedForBoth,
                Qt::QueuedConnection);
        showConnectionView(false);
        QTimer::singleShot(kPcPhaseDelayMs, this, &FirmwareUpgradeWidget::startPcPhase);
        QList<QString> paths;
        if (m_hid)
            m_hid->getKavroHIDListPath(paths);
        ConnectingN6(paths);
        break;
    }
    case None:
        break;
    }
}

void FirmwareUpgradeWidget::startPcPhase()
{
    hideConnectionView();
    if (m_hid) {
        // The device list is taken afresh after the cabling delay, before the target pid is
        // resolved, since the user may have plugged or unplugged something meanwhile.
        QList<QString> paths;
        m_hid->getKavroHIDListPath(paths);
        ConnectingN6(paths);
    }
    startUpgradeWithExternalTool(m_pcFirmwarePath, resolvePcTargetPid());
}

void FirmwareUpgradeWidget::onOtgConnectedForOtgOnly()
{
    // One connection is enough for a run. Without this, a further n6otgConnected during flashing
    // would start the tool again.
    disconnect(this, &FirmwareUpgradeWidget::n6otgConnected, nullptr, nullptr);
    qDebug() << "Detect the OTG connected to N6, start upgrade otg firmware...";
    if (tipMovie)
        tipMovie->stop();
    if (tipMoiveLb)
        tipMoiveLb->hide();
    if (cableTipLb)
        cableTipLb->hide();
    if (verCompLb)
        verCompLb->show();
    if (notesEdit)
        notesEdit->show();
    startUpgradeWithExternalTool(m_otgFirmwarePath, resolveOtgTargetPid());
}

void FirmwareUpgradeWidget::onOtgConnectedForBoth()
{
    disconnect(this, &FirmwareUpgradeWidget::n6otgConnected, nullptr, nullptr);
    qDebug() << "[OTG] OTG设备已就绪，延迟后启动OTG升级";
    // Waits 6 s on an N6 and 8 s on other models before the OTG tool is launched.
    QTimer::singleShot(m_deviceModel == N6 ? kN6OtgStartDelayMs : kN5OtgStartDelayMs, this, [this] {
        // Checked after the delay, not before: the run may have failed meanwhile, which clears
        // m_isUpgrading, and the OTG image must not be started ahead of a completed PC part.
        if (m_isUpgrading && m_pcUpgradeCompleted) {
            qDebug() << "Detect the OTG connected to N6, start upgrade OTG firmware...";
            startUpgradeWithExternalTool(m_otgFirmwarePath, resolveOtgTargetPid());
        }
    });
}

} // namespace VelmorixFirmwareUpgrade
