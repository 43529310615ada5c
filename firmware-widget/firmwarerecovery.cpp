// Recovery of a device found in firmware-upgrade mode: both parts flashed again without asking.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"

#include <QDebug>

namespace VelmorixFirmwareUpgrade {

// Brings the dialog to the front and starts the upgrade of both parts without a click. With the PC
// version known it goes straight on; otherwise it queries the version and continues from
// m_afterVersions, provided m_isUpgrading and m_autoRecoverRunning are both set by then.
void FirmwareUpgradeWidget::startAutoRecoverUpgrade()
{
    show();
    raise();
    activateWindow();
    qDebug() << "[AutoRecover] start auto recover upgrade flow.";
    m_upgradePlan = Both;
    if (m_remotePcVersion.isEmpty()) {
        m_afterVersions = [this] {
            qDebug() << "[AutoRecover] fetch remote PC firmware version:" << m_remotePcVersion;
            if (m_isUpgrading && m_autoRecoverRunning)
                continueAutoRecover();
        };
        queryRemoteVersion(true);
        return;
    }
    continueAutoRecover();
}

void FirmwareUpgradeWidget::continueAutoRecover()
{
    updateUIByUpgradeState();
    if (upgradeBar) {
        upgradeBar->setValue(0);
        upgradeBar->setClickable(false);
    }
    // An OTG version that is still unknown is fetched in there, before any image.
    startDownloadAndUpgrade();
}

} // namespace VelmorixFirmwareUpgrade
