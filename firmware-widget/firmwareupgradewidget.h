#pragma once

#include "velmorixfirmwareupgrade_global.h"

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class QPushButton;
class QTextEdit;
class QTimer;
class ClickableProgressBar;

class TstFirmwareUpgradeWidget;

namespace Parlox {
class KavroHIDManager;
}

namespace VelmorixFirmwareUpgrade {

enum DeviceModel { N5 = 0, N6 = 1 };
enum Language { Chinese = 0, English = 1 };
enum UpgradePlan { None = 0, PcOnly = 1, OtgOnly = 2, Both = 3 };

VELMORIXFIRMWAREUPGRADE_EXPORT void setLanguage(Language language);
VELMORIXFIRMWAREUPGRADE_EXPORT Language getCurrentLanguage();

// The firmware upgrade dialog of the audio interface: reads the PC and OTG firmware versions over
// HID, asks the update server for newer ones, decides the upgrade plan and reports it, follows
// the interface's product ids and recovers a device left in firmware-upgrade mode.
class VELMORIXFIRMWAREUPGRADE_EXPORT FirmwareUpgradeWidget : public QWidget
{
    Q_OBJECT

public:
    // Delays of the Parts' single shots, in ms.
    static constexpr int kDfuFlagReadDelayMs = 500;
    static constexpr int kModelSwitchReadDelayMs = 2000;
    static constexpr int kN6OtgStartDelayMs = 6000;
    static constexpr int kN5OtgStartDelayMs = 8000;
    // "0.0.0" answers taken as the real version during the read after an upgrade
    static constexpr int kZeroVersionLimit = 5;
    static constexpr int kVendorId = 0x3A9E;

    explicit FirmwareUpgradeWidget(QWidget *parent = nullptr);
    ~FirmwareUpgradeWidget() override;

    void setDeviceModel(DeviceModel model);
    void startAutoRecoverUpgrade();

signals:
    void upgradeDisplayMsg(QString disPlayVer, bool isUpgradeNeeded);
    void onDeviceBrickedDetected();
    void n6otgConnected();

private slots:
    void ConnectingN6(const QList<QString> &devices);
    void onHidConnetChanged(int remove);
    void onReceiveHIDdata(QByteArray receiveData);
    void onFirmwareDownloaded();
    void onDfuProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onDfuTimeout();
    void onReadFirmwareTxt();

private:
    friend class ::TstFirmwareUpgradeWidget;

    // version reading and plan
    void handle_Randow_RD(QByteArray reply);
    void handle_Continue_RD(QByteArray reply);
    void handle_Randow_WR(QByteArray reply);
    int compareVersion(const QString &a, const QString &b);
    UpgradePlan decideUpgradePlan();
    bool isFirmwareTooOld() const;
    void queueDfuFlagRead();
    bool fetchRemoteVersion(const QString &url, QString &version);

    // device detection
    void initParlox();
    int pcNormalPid() const;
    int pcDfuPid() const;
    int otgNormalPid() const;
    int otgDfuPid() const;
    bool isDfuPid(int pid) const;
    int resolvePcTargetPid() const;
    int resolveOtgTargetPid() const;
    void onOtgConnectedForOtgOnly();
    void onOtgConnectedForBoth();

    // update-server addresses
    QString pcVersionUrl() const;
    QString otgVersionUrl() const;
    QString pcFirmwareDownloadUrl() const;
    QString otgFirmwareDownloadUrl() const;

    // dialog
    void setupUI();
    void retranslateUI();
    void updateUIByUpgradeState();
    void startDownloadAndUpgrade();
    void startUpgradeWithExternalTool(const QString &firmwarePath, int pid);

    bool m_dragging = false;
    QPoint m_dragPosition;
    QLabel *titleLb = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *verCompLb = nullptr;
    QLabel *newVerLb = nullptr;
    QLabel *curVerLb = nullptr;
    QTextEdit *notesEdit = nullptr;
    QLabel *tooOldLb = nullptr;
    QLabel *tipMoiveLb = nullptr;
    QMovie *tipMovie = nullptr;
    QLabel *cableTipLb = nullptr;
    Parlox::KavroHIDManager *m_hid = nullptr;
    QString m_remotePcVersion;
    QString m_devicePcVersion;
    QString m_remoteOtgVersion;
    QString m_deviceOtgVersion;
    QString m_pcFirmwarePath;
    QString m_otgFirmwarePath;
    QString m_pcDownloadUrl;
    QString m_otgDownloadUrl;
    UpgradePlan m_upgradePlan = None;
    ClickableProgressBar *upgradeBar = nullptr;
    QProcess *m_dfuProcess = nullptr;
    QTimer *m_progressTimer = nullptr;
    QTimer *m_dfuTimeoutTimer = nullptr;
    bool m_autoRecoverRunning = false;
    bool m_isFailureRetry = false;
    bool m_isUpgrading = false;
    bool m_pcDownloaded = false;
    bool m_otgDownloaded = false;
    bool m_pcUpgradeCompleted = false;
    bool m_isChinese = true;
    bool m_isWaitingForUSB = true;
    DeviceModel m_deviceModel = N6;
    int m_lastDetectedOtgPid = 0;
    int m_lastDetectedPcPid = 0;
    int m_lastPercent = -1;
    QDateTime m_lastPercentTime;
    bool m_postUpgradeRead = false;
    int m_zeroVersionCount = 0;
};

} // namespace VelmorixFirmwareUpgrade
