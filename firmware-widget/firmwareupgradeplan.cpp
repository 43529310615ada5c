// The upgrade plan: which parts are older than the server's, decided once every version is known.

#include "firmwareupgradewidget.h"

#include "networking_class.h"

#include <QDebug>

namespace VelmorixFirmwareUpgrade {

namespace {

// Compares the device's PC and OTG firmware versions with the server's and turns the result into a
// plan. Nothing is decided until both device versions are in and no server query is pending or
// failed; what happens then depends on whether the dialog is idle, in a run, or reading back after
// one. A run that already has a plan keeps it, and the read after an upgrade renews the plan
// without repainting. The limit here marks device firmware too old for the dialog to offer an
// upgrade.
const QString kTooOldLimit = QStringLiteral("1.1.1");

// None would also come out as "OtgOnly". The caller logs through this only after the None case has
// been taken by an earlier branch.
const char *planName(UpgradePlan plan)
{
    switch (plan) {
    case Both: return "Both";
    case PcOnly: return "PcOnly";
    default: return "OtgOnly";
    }
}

} // namespace

void FirmwareUpgradeWidget::decideWhenVersionsKnown()
{
    const QString &failure = networking_class::kFailureMarker;
    // Whichever answer comes last gets past this test; earlier calls return without touching the
    // plan.
    if (versionQueryPending() || m_remotePcVersion == failure || m_remoteOtgVersion == failure || m_devicePcVersion.isEmpty()
        || m_deviceOtgVersion.isEmpty())
        return;
    if (!m_postUpgradeRead && m_isUpgrading && m_upgradePlan == None) {
        // an upgrade started before any plan was known takes the one decided now
        m_upgradePlan = decideUpgradePlan();
        qDebug().noquote() << "[Upgrade] 升级已开始，采用刚确定的升级计划: " + QString::number(m_upgradePlan);
    } else if (!m_postUpgradeRead && m_isUpgrading) {
        // The plan is left alone because the running phases and the progress scaling read it. Once
        // the PC part is flashed, a new decision could turn Both into OtgOnly halfway through.
        qDebug().noquote() << "[Upgrade] 升级进行中，保持当前升级计划: " + QString::fromLatin1(planName(m_upgradePlan))
                                  + " PC版本:" + m_devicePcVersion + " OTG版本:" + m_deviceOtgVersion;
    } else if (!m_postUpgradeRead) {
        // Stored before the view is updated, since updateUIByUpgradeState and isFirmwareTooOld
        // both read it.
        m_upgradePlan = decideUpgradePlan();
        updateUIByUpgradeState();
        switch (m_upgradePlan) {
        case None: qDebug() << "[Upgrade] 不需要升级"; break;
        case PcOnly:
            qDebug() << "[Upgrade] 需要升级 PC 固件。device=" << m_devicePcVersion << "remote=" << m_remotePcVersion;
            break;
        case OtgOnly: qDebug() << "[Upgrade] 需要升级 OTG 固件"; break;
        case Both: qDebug() << "[Upgrade] PC + OTG 都需要升级 （先升级PC再升级OTG）"; break;
        }
    } else {
        qDebug() << "[VersionRead] 升级后等待期，跳过UI刷新" << " PC:" << m_devicePcVersion << " OTG:" << m_deviceOtgVersion;
        // Cleared after one use, so the next complete set of versions is handled normally again
        // and repaints the dialog.
        m_postUpgradeRead = false;
        m_zeroVersionCount = 0;
        m_upgradePlan = decideUpgradePlan();
    }
}

// Compares part by part as numbers and returns -1, 0 or 1, so 1.10.0 is newer than 1.9.9. Missing
// or non-numeric parts count as 0, which makes 1.2 equal to 1.2.0.
int FirmwareUpgradeWidget::compareVersion(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
        const int x = left.value(i).toInt();
        const int y = right.value(i).toInt();
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}

// Besides returning the plan, it emits upgradeDisplayMsg at every call, so it is no silent query.
UpgradePlan FirmwareUpgradeWidget::decideUpgradePlan()
{
    const bool needPc = !m_devicePcVersion.isEmpty() && !m_remotePcVersion.isEmpty()
                     && compareVersion(m_devicePcVersion, m_remotePcVersion) < 0;
    const bool needOtg = !m_deviceOtgVersion.isEmpty() && !m_remoteOtgVersion.isEmpty()
                      && compareVersion(m_deviceOtgVersion, m_remoteOtgVersion) < 0;
    QString shown;
    if (!m_devicePcVersion.isEmpty() && !m_remotePcVersion.isEmpty())
        shown = compareVersion(m_devicePcVersion, m_remotePcVersion) < 0 ? m_remotePcVersion : m_devicePcVersion;
    else
        shown = !m_remotePcVersion.isEmpty() ? m_remotePcVersion : m_devicePcVersion;
    emit upgradeDisplayMsg(shown, needPc || needOtg);
    if (needPc && needOtg)
        return Both;
    if (needPc)
        return PcOnly;
    if (needOtg)
        return OtgOnly;
    return None;
}

bool FirmwareUpgradeWidget::isFirmwareTooOld() const
{
    // compareVersion is not declared const although it changes nothing, hence the cast.
    auto *self = const_cast<FirmwareUpgradeWidget *>(this);
    const bool old = (!m_devicePcVersion.isEmpty() && self->compareVersion(m_devicePcVersion, kTooOldLimit) < 0)
                  || (!m_deviceOtgVersion.isEmpty() && self->compareVersion(m_deviceOtgVersion, kTooOldLimit) < 0);
    // One part below the limit is enough: 1.1.0 counts as too old, 1.1.1 does not. Without an
    // update to offer, or during recovery or a retry, age does not block.
    return m_upgradePlan != None && old && !m_autoRecoverRunning;
}

} // namespace VelmorixFirmwareUpgrade
