// The images' downloads, one part after the other, into the firmware folder.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "firmwarestyle.h"
#include "appdatafolder.h"
#include "networking_class.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QUrl>

namespace VelmorixFirmwareUpgrade {

namespace {

// A version as the update-server client passes it on: dot-separated decimal numbers, or the
// client's failure marker. Anything else never reaches a file name.
QString versionForFileName(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    // "1.0.12" passes unchanged, while an empty text, "V1.0" or "../1" gives the failure marker,
    // so no path separator can come in through a version.
    return pattern.match(version).hasMatch() ? version : networking_class::kFailureMarker;
}

} // namespace

// Only builds the path; startImageDownloads creates the folder. An unset variable and an empty one
// are treated alike, since both read as an empty string.
QString FirmwareUpgradeWidget::firmwareFolder()
{
    const QString allUsers = qEnvironmentVariable("ALLUSERSPROFILE");
    // without it, a folder of the user's own (never one that other users can write)
    const QString base = !allUsers.isEmpty() ? allUsers : AppDataFolder::path() + QStringLiteral("/AllUsers");
    return base + QStringLiteral("/Kavro/Kavro Link") + QStringLiteral("/kavroExe");
}

// Keeps the two models' images apart in the shared folder. Any model other than N6 counts as N5
// here, as it does in imagesFitTheirTargets.
QString FirmwareUpgradeWidget::firmwareFilePrefix() const
{
    return m_deviceModel == N6 ? QStringLiteral("N6") : QStringLiteral("N5");
}

void FirmwareUpgradeWidget::onUpgradeBarClicked()
{
    qDebug() << "clicked upgrade process, start upgrade...";
    upgradeBar->setClickable(false);
    failIconLb->hide();
    failLb->hide();
    upgradeBar->clearBorder();
    // Has to be worked out before startDownloadAndUpgrade, which clears m_pcUpgradeCompleted. With
    // plan Both and the PC part done, resume is true and the plan narrows to OtgOnly; with the PC
    // part not done, it stays Both and starts from the beginning.
    const bool resume = m_upgradePlan == OtgOnly || (m_upgradePlan == Both && m_pcUpgradeCompleted);
    m_autoRecoverRunning = false;
    m_isFailureRetry = false;
    m_lastDetectedOtgPid = 0;
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    // a retry after a failed OTG phase flashes only the OTG part
    if (resume)
        m_upgradePlan = OtgOnly;
    startDownloadAndUpgrade();
}

// Entered by a click on the bar and by continueAutoRecover. Both images are fetched whatever the
// plan, because imagesFitTheirTargets later checks the pair.
void FirmwareUpgradeWidget::startDownloadAndUpgrade()
{
    qDebug() << "[Upgrade] startDownloadAndUpgrade: plan" << m_upgradePlan << "PC target pid"
             << QString::number(resolvePcTargetPid(), 16);
    upgradeBar->setProgressColor(kProgressColor);
    m_isUpgrading = true;
    m_pcDownloaded = false;
    m_otgDownloaded = false;
    m_pcUpgradeCompleted = false;
    // the downloads wait for the versions (and the plan) that are still being asked for
    if (m_remotePcVersion.isEmpty() || m_remoteOtgVersion.isEmpty() || versionQueryPending()) {
        // Stored before the queries go out, so that an answer finds it in place. It may run much
        // later, hence the test of m_isUpgrading: a flow that has ended meanwhile starts no
        // download.
        m_afterVersions = [this] {
            qDebug() << "[Upgrade] fetch remote PC firmware version:" << m_remotePcVersion;
            qDebug() << "[Upgrade] fetch remote OTG firmware version:" << m_remoteOtgVersion;
            if (m_isUpgrading)
                startImageDownloads();
        };
        queryRemoteVersion(true);
        queryRemoteVersion(false);
        return;
    }
    startImageDownloads();
}

// Starts the PC transfer only; onFirmwareDownloaded starts the OTG one when this has ended. The
// addresses and paths are therefore kept in members. An N6 with PC version 1.2.3 gets the file
// N6_PC1.2.3.bin.
void FirmwareUpgradeWidget::startImageDownloads()
{
    const QString folder = firmwareFolder();
    QDir().mkpath(folder);
    m_pcDownloadUrl = pcFirmwareDownloadUrl();
    m_pcFirmwarePath = folder + QStringLiteral("/") + firmwareFilePrefix() + QStringLiteral("_PC")
                     + versionForFileName(m_remotePcVersion) + QStringLiteral(".bin");
    m_otgDownloadUrl = otgFirmwareDownloadUrl();
    m_otgFirmwarePath = folder + QStringLiteral("/") + firmwareFilePrefix() + QStringLiteral("_OTG")
                      + versionForFileName(m_remoteOtgVersion) + QStringLiteral(".bin");
    // Files of an earlier run must go first: the existence test below and the size test in
    // onFirmwareDownloaded would otherwise take an old image for the new one.
    QFile::remove(m_pcFirmwarePath);
    QFile::remove(m_otgFirmwarePath);

    auto *network = networking_class::instance();
    // Connected before the transfer starts so that its end is not missed. The unique connection
    // keeps a repeated start from calling the slot twice for one transfer.
    connect(network, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded,
            Qt::UniqueConnection);
    network->download(QUrl(m_pcDownloadUrl), m_pcFirmwarePath);
    // a file that cannot be written starts no transfer, so no end of it would ever come
    if (!QFile::exists(m_pcFirmwarePath)) {
        qDebug() << "[Upgrade] cannot write the firmware image:" << m_pcFirmwarePath;
        disconnect(network, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded);
        showUpgradeFailureUI();
    }
}

// Runs at the end of each of the two transfers. The signal hands over no file name, so
// m_pcDownloaded tells which one ended: false means the PC image, true the OTG image.
void FirmwareUpgradeWidget::onFirmwareDownloaded()
{
    qDebug() << "========####enter onFirmwareDownloaded";
    auto *network = networking_class::instance();
    // An empty file counts as a failed transfer, just like a missing one.
    auto fileReady = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() && info.size() > 0;
    };
    // Disconnects first so that a later signal cannot re-enter a flow that has failed, then
    // removes both images so that no half of a pair stays behind.
    const auto stopWithFailure = [this, network] {
        disconnect(network, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded);
        QFile::remove(m_pcFirmwarePath);
        QFile::remove(m_otgFirmwarePath);
        showUpgradeFailureUI();
    };
    if (!m_pcDownloaded) {
        if (!fileReady(m_pcFirmwarePath)) {
            qDebug() << "waitting for all firmware download well.";
            stopWithFailure();
            return;
        }
        m_pcDownloaded = true;
        qDebug() << "PC firmware download well, this path is: " << m_pcFirmwarePath;
        qDebug() << "Starting OTG firmware download...";
        network->download(QUrl(m_otgDownloadUrl), m_otgFirmwarePath);
        if (!QFile::exists(m_otgFirmwarePath)) {
            qDebug() << "[Upgrade] cannot write the firmware image:" << m_otgFirmwarePath;
            stopWithFailure();
        }
        // The connection stays in place here, because the end of the OTG transfer has to call this
        // slot again.
        return;
    }
    if (!m_otgDownloaded && fileReady(m_otgFirmwarePath)) {
        m_otgDownloaded = true;
        qDebug() << "OTG firmware download well, this path is: " << m_otgFirmwarePath;
    }
    if (!m_otgDownloaded) {
        qDebug() << "waitting for all firmware download well.";
        stopWithFailure();
        return;
    }
    disconnect(network, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded);
    qDebug() << "all firmware has downlaod well, start upgrade...";
    if (m_upgradePlan == None) {
        qDebug() << "[Upgrade] 当前无需升级";
        return;
    }
    // Last gate before flashing. Both images must pass even if the plan flashes only one of them.
    if (!imagesFitTheirTargets()) {
        stopWithFailure();
        return;
    }
    startUpgradeByPlan();
}

} // namespace VelmorixFirmwareUpgrade
