#pragma once

#include "velmorixfirmwareupgrade_global.h"

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMouseEvent;
class QMovie;
class QPushButton;
class QTextEdit;
class QTimer;
class ClickableProgressBar;

class TstFirmwareUpgradeWidget;
class TstFirmwareUpgradeFlow;
class TstFirmwareDialog;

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
// Its functions are defined by job, one file a job (the private groups below name theirs); the
// slots and handlers with the group they serve; construction and the window's drag in
// firmwareupgradewidget.cpp.
class VELMORIXFIRMWAREUPGRADE_EXPORT FirmwareUpgradeWidget : public QWidget
{
    Q_OBJECT

public:
    // Delays and limits of the upgrade flows, in ms (tests shorten them here).
    static inline int kDfuFlagReadDelayMs = 500;
    static inline int kModelSwitchReadDelayMs = 2000;
    static inline int kN6OtgStartDelayMs = 6000;
    static inline int kN5OtgStartDelayMs = 8000;
    static inline int kPcPhaseDelayMs = 6000;        // connection view before the PC run
    static inline int kToolStartTimeoutMs = 3000;
    static inline int kToolRunLimitMs = 60000;
    static inline int kStatusPollMs = 100;
    static inline int kStallMs = 3000;               // a percent standing this long decides
    static inline int kPostUpgradeReadDelayMs = 2400;

    // the offline upgrade tool on the maker's update web site
    static inline const QString kOfflineToolHost = QStringLiteral("https://update.kavro.example");
    static inline const QString kOfflineToolPath = QStringLiteral("/limit/N5_N6%20Firmware%20Upgrade%20Tool.exe");
    // "0.0.0" answers taken as the real version during the read after an upgrade
    static constexpr int kZeroVersionLimit = 5;
    static constexpr int kVendorId = 0x3A9E;

    explicit FirmwareUpgradeWidget(QWidget *parent = nullptr);
    ~FirmwareUpgradeWidget() override;

    void setDeviceModel(DeviceModel model);
    void startAutoRecoverUpgrade();

    // The folder the firmware images are downloaded into ("ALLUSERSPROFILE", else a folder
    // under the user's own data folder).
    static QString firmwareFolder();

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
    friend class ::TstFirmwareUpgradeFlow;
    friend class ::TstFirmwareDialog;

    // version reading (firmwareversionread.cpp)
    void handle_Randow_RD(QByteArray reply);
    void handle_Continue_RD(QByteArray reply);
    void handle_Randow_WR(QByteArray reply);
    void queueDfuFlagRead();
    // Asks the server for one part's version; a later query of the same part replaces it.
    void queryRemoteVersion(bool pc);
    bool versionQueryPending() const { return m_pcQueryPending || m_otgQueryPending; }
    void onRemoteVersionAnswered();
    void forgetVersionQueries();

    // the plan (firmwareupgradeplan.cpp)
    int compareVersion(const QString &a, const QString &b);
    UpgradePlan decideUpgradePlan();
    bool isFirmwareTooOld() const;
    // The plan, once every version it needs is known and no query is out.
    void decideWhenVersionsKnown();

    // device detection (firmwaredevicedetect.cpp)
    void initParlox();
    int pcNormalPid() const;
    int pcDfuPid() const;
    int otgNormalPid() const;
    int otgDfuPid() const;
    bool isDfuPid(int pid) const;
    int resolvePcTargetPid() const;
    int resolveOtgTargetPid() const;

    // update-server addresses (firmwareserveraddress.cpp)
    QString pcVersionUrl() const;
    QString otgVersionUrl() const;
    QString pcFirmwareDownloadUrl() const;
    QString otgFirmwareDownloadUrl() const;

    // recovery of a device found in firmware-upgrade mode (firmwarerecovery.cpp)
    void continueAutoRecover();

    // downloads of the images (firmwaredownload.cpp)
    void onUpgradeBarClicked();
    void startDownloadAndUpgrade();
    void startImageDownloads();
    QString firmwareFilePrefix() const;

    // the downloaded images are whole and made for the parts, model and versions they go to
    // (firmwareimagecheck.cpp)
    bool imagesFitTheirTargets();

    // the parts' runs in the plan's order (firmwareupgradephases.cpp)
    void startUpgradeByPlan();
    void startPcPhase();
    void onOtgConnectedForOtgOnly();
    void onOtgConnectedForBoth();

    // the flashing tool's process (firmwareflashlaunch.cpp)
    void setupToolProcess();
    QList<QString> buildDfuArgs(const QString &bin, int pid) const;
    void startUpgradeWithExternalTool(const QString &bin, int pid);
    void launchTool(const QString &exePath, const QList<QString> &args);
    void onToolStarted();
    void killTool();
    bool toolRunning() const;

    // the tool's status file, polled while it runs (firmwarestatuspoll.cpp)
    QString firmwareTxtPath() const;
    void completeUpgrade();

    // the cabling view shown while a part's cable is awaited (firmwareconnectionview.cpp)
    void showConnectionView(bool otgPhase);
    void hideConnectionView();
    void setTipPicture(bool otgPhase);
    QString pcCableText() const;
    QString otgCableText() const;

    // what the dialog shows of the plan and of a failure (firmwarestateview.cpp)
    void updateUIByUpgradeState();
    void refreshNotes();
    void showUpgradeFailureUI();

    // the dialog's widgets and their places (firmwarelayout.cpp)
    void setupUI();
    void updateWaitingLabelLayout();
    void layoutOfflineRow();
    QString offlineLinkText(bool underline) const;

    // the texts and places of the language chosen (firmwarelanguage.cpp)
    void retranslateUI();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:

    bool m_dragging = false;
    QPoint m_dragPosition;
    QLabel *titleLb = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *verCompLb = nullptr;
    QLabel *newVerTitleLb = nullptr;
    QLabel *newVerDotLb = nullptr;
    QLabel *newVerLb = nullptr;
    QLabel *curVerTitleLb = nullptr;
    QLabel *curVerLb = nullptr;
    QTextEdit *notesEdit = nullptr;
    QLabel *upgradeBtnLb = nullptr;
    QLabel *tooOldLb = nullptr;
    QLabel *offlineTipLb = nullptr;
    QLabel *offlineIconLb = nullptr;
    QLabel *offlineLinkLb = nullptr;
    QLabel *noNewVerLb = nullptr;
    QLabel *rocketLb = nullptr;
    QLabel *upgradeProgDisPlay = nullptr;
    QLabel *waitingIconLb = nullptr;
    QLabel *waitingLb = nullptr;
    QLabel *doneIconLb = nullptr;
    QLabel *doneLb = nullptr;
    QLabel *detectLb = nullptr;
    QLabel *cableTipLb = nullptr;
    QMovie *tipMovie = nullptr;
    QLabel *tipMoiveLb = nullptr;
    QLabel *notesIconLb = nullptr;
    QLabel *notesTitleLb = nullptr;
    QLabel *notesLineLb = nullptr;
    QLabel *failIconLb = nullptr;
    QLabel *failLb = nullptr;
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
    // From a completed upgrade to its post-upgrade read: the part is still leaving DFU mode, which
    // is no bricked device.
    bool m_leavingDfuAfterUpgrade = false;
    int m_zeroVersionCount = 0;

    // Server version queries: the latest of each part counts; the plan waits for both.
    int m_pcQuerySerial = 0;
    int m_otgQuerySerial = 0;
    bool m_pcQueryPending = false;
    bool m_otgQueryPending = false;
    // what a flow does once the versions it asked for are in
    std::function<void()> m_afterVersions;
    // the tool run waiting for its process to start (or for the previous one to end)
    bool m_toolStarting = false;
    QTimer *m_toolStartTimer = nullptr;
};

} // namespace VelmorixFirmwareUpgrade
