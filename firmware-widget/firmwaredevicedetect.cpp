// The interface's product ids: which part is present and in which mode, the model they tell, and
// the HID link to the PC part.

#include "firmwareupgradewidget.h"

#include "kavrohidmanager.h"

#include <QDebug>
#include <QLabel>
#include <QTimer>

namespace VelmorixFirmwareUpgrade {

namespace {

constexpr int kN5DfuPid = 0x0010;
constexpr int kN6DfuPid = 0x00FF;

} // namespace

void FirmwareUpgradeWidget::initParlox()
{
    m_hid = Parlox::KavroHIDManager::instance();
    m_hid->acquire();
    // Queued connections run the slots later from this object's event loop, even when the signal
    // comes from another thread. The link may have changed by then, so the slots ask
    // getConnected() again.
    connect(m_hid, &Parlox::KavroHIDManager::deviceListChanged, this, &FirmwareUpgradeWidget::ConnectingN6,
            Qt::QueuedConnection);
    connect(m_hid, &Parlox::KavroHIDManager::blockReceiveData, this, &FirmwareUpgradeWidget::onReceiveHIDdata,
            Qt::QueuedConnection);
    connect(m_hid, &Parlox::KavroHIDManager::blockHidConnetStatus, this, &FirmwareUpgradeWidget::onHidConnetChanged,
            Qt::QueuedConnection);
}

int FirmwareUpgradeWidget::pcNormalPid() const { return m_deviceModel == N5 ? 0x0001 : 0x000E; }
int FirmwareUpgradeWidget::pcDfuPid() const { return m_deviceModel == N5 ? kN5DfuPid : kN6DfuPid; }
int FirmwareUpgradeWidget::otgNormalPid() const { return m_deviceModel == N5 ? 0x0012 : 0x001F; }
// For N5 the normal and DFU ids of the OTG part are equal, so the id alone cannot tell its mode;
// ConnectingN6() tests the normal id first and takes that branch.
int FirmwareUpgradeWidget::otgDfuPid() const { return m_deviceModel == N5 ? 0x0012 : 0x0065; }

bool FirmwareUpgradeWidget::isDfuPid(int pid) const
{
    return pid == pcDfuPid() || pid == otgDfuPid();
}

// The id last seen on the bus wins, and 0 means none was seen since the model was set. Without a
// sighting, N6 gives 0x00FF during auto recovery and 0x000E otherwise.
int FirmwareUpgradeWidget::resolvePcTargetPid() const
{
    if (m_lastDetectedPcPid != 0)
        return m_lastDetectedPcPid;
    return m_autoRecoverRunning ? pcDfuPid() : pcNormalPid();
}

int FirmwareUpgradeWidget::resolveOtgTargetPid() const
{
    return m_lastDetectedOtgPid != 0 ? m_lastDetectedOtgPid : otgNormalPid();
}

// Works in two steps: it reads the ids from all paths into flags and the last seen ids, then takes
// at most one action, in the order OTG stage, recovery, opening the HID link. It is run by the
// manager's list signal and directly by setDeviceModel().
void FirmwareUpgradeWidget::ConnectingN6(const QList<QString> &devices)
{
    qDebug() << "[ConnectingN6] START - m_isUpgrading=" << m_isUpgrading << " m_autoRecoverRunning=" << m_autoRecoverRunning;
    qDebug().noquote() << "[FirmwareUpgradeWidget定时器扫描] 发现 " + QString::number(devices.size()) + " 个设备";
    QString pcPath;
    bool found = false;
    bool dfu = false;
    bool otg = false;
    bool otgDfu = false;
    int detectedPid = 0;
    for (const QString &path : devices) {
        const QString lower = path.toLower();
        const qsizetype at = lower.indexOf(QLatin1String("pid_"));
        if (at < 0)
            continue;
        // Takes the four characters after "pid_": "pid_00ff" gives "00ff", which is 255. Paths
        // without the tag or with non-hex digits are skipped.
        const QString digits = lower.mid(at + 4, 4);
        qDebug() << "2pid is: " << digits;
        bool isHex = false;
        const int pid = digits.toInt(&isHex, 16);
        if (!isHex)
            continue;
        // the model is read anew for every path: a DFU id switches it for the paths after it
        if (pid == pcNormalPid()) {
            pcPath = path;
            found = true;
            detectedPid = pcNormalPid();
            qDebug() << "find N6 device";
        } else if (pid == kN5DfuPid || pid == kN6DfuPid) {
            // Both models' DFU ids are accepted here, whatever the current model, so a part in DFU
            // mode can correct a wrong model choice.
            dfu = true;
            if (pid == kN5DfuPid && m_deviceModel == N6) {
                m_deviceModel = N5;
                qDebug() << "[ConnectingN6] 检测到N5 DFU PID，自动切换 model 为 N5";
            } else if (pid == kN6DfuPid && m_deviceModel != N6) {
                m_deviceModel = N6;
                qDebug() << "[ConnectingN6] 检测到N6 DFU PID，自动切换 model 为 N6";
            }
            qDebug() << "find DFU device, pid=" << QString::number(pid, 16);
            detectedPid = pid;
        } else if (pid == otgNormalPid()) {
            otg = true;
            m_lastDetectedOtgPid = pid;
            qDebug() << "find N6 OTG device";
        } else if (pid == otgDfuPid()) {
            otgDfu = true;
            // Once the normal id has been seen it is kept: on N6, 0x0065 after 0x001F leaves
            // 0x001F, and resolveOtgTargetPid() goes on returning that.
            if (m_lastDetectedOtgPid != otgNormalPid())
                m_lastDetectedOtgPid = otgDfuPid();
            qDebug() << "find N6 OTG DFU device";
        }
    }
    // A scan without the PC part keeps the earlier id, so resolvePcTargetPid() still has an answer
    // while the part is away.
    if (detectedPid != 0)
        m_lastDetectedPcPid = detectedPid;

    // In the OTG stage the PC part is not handled at all: no recovery starts and no link is
    // opened. The signal is sent again for each list that holds the OTG part.
    if (m_isUpgrading && (m_upgradePlan == OtgOnly || (m_upgradePlan == Both && m_pcUpgradeCompleted))) {
        if (otg || otgDfu) {
            qDebug() << "OTG already present, trigger OTG upgrade directly";
            emit n6otgConnected();
        } else {
            qDebug() << "OTG ready phase, but OTG device not found yet";
        }
        return;
    }

    qDebug() << "[ConnectingN6] foundN6=" << found << " foundN6DFU=" << dfu << " foundN6OTG=" << otg
             << " foundN6OTGDFU=" << otgDfu;
    if (!found && dfu) {
        // A DFU id counts as a broken device only when no run, recovery or exit from DFU after an
        // upgrade is under way; in those cases it is expected.
        if (!m_isUpgrading && !m_autoRecoverRunning && !m_leavingDfuAfterUpgrade) {
            // Both flags are set before the signal because its handler runs inside the emit; a
            // device list handled during that time must not start a second recovery.
            m_isUpgrading = true;
            m_autoRecoverRunning = true;
            emit onDeviceBrickedDetected(); // the recovery runs before this returns
            qDebug() << "find DFU PID and trigger auto recover.";
        }
    } else if (!found && (otg || otgDfu) && m_isUpgrading) {
        qDebug() << "[ConnectingN6] only the OTG part is present while upgrading";
    } else if (found && m_hid && !m_hid->getConnected() && !pcPath.isEmpty()) {
        // The data threads are started only once the handle is open.
        if (m_hid->openHIDHandle(pcPath, kVendorId, pcNormalPid(), 0)) {
            m_hid->createKavroSendDataThread();
            m_hid->createKavroReceiveDataThread();
            qDebug() << "connected N6 successfully!!!";
        }
    }
}

void FirmwareUpgradeWidget::onHidConnetChanged(int remove)
{
    // a removal handled while the manager reports a link is an earlier link's (see KnobControlPage)
    if (remove == 1 && m_hid && m_hid->getConnected()) {
        qDebug() << "[状态] removal of an earlier link ignored: connected again";
        return;
    }
    if (remove == 1) {
        qDebug() << "\n[状态] 设备已断开！定时器应该切换到1秒快速扫描";
        if (m_hid) {
            m_hid->closeKavroSendDataThread();
            m_hid->closeKavroReceiveDataThread();
        }
    } else if (remove == 0) {
        qDebug() << "[状态] 设备连接信号";
    }
}

void FirmwareUpgradeWidget::setDeviceModel(DeviceModel model)
{
    if (model == m_deviceModel)
        return;
    m_deviceModel = model;
    qDebug() << "setDeviceModel:" << (model == N6 ? "N6" : "N5");
    // During a run only the model, and with it the expected ids, changes; the versions, plan and
    // progress of the run must survive.
    if (m_isUpgrading) {
        qDebug() << "[setDeviceModel] 升级进行中，跳过UI更新";
        return;
    }
    setTipPicture(false);
    cableTipLb->setText(pcCableText());

    m_devicePcVersion.clear();
    m_deviceOtgVersion.clear();
    m_remotePcVersion.clear();
    m_remoteOtgVersion.clear();
    m_autoRecoverRunning = false;
    m_isFailureRetry = false;
    m_pcDownloaded = false;
    m_otgDownloaded = false;
    m_pcUpgradeCompleted = false;
    m_lastDetectedOtgPid = 0;
    m_lastDetectedPcPid = 0;
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    m_upgradePlan = None;
    forgetVersionQueries();
    // Drops every receiver of the signal, so a handler connected for the old model's plan cannot
    // fire for the new one.
    disconnect(this, &FirmwareUpgradeWidget::n6otgConnected, nullptr, nullptr);

    if (!m_hid)
        return;
    QList<QString> paths;
    m_hid->getKavroHIDListPath(paths);
    // Padded to four lowercase hex digits to match the lowered path: 0x000E becomes "pid_000e".
    const QString normal = QStringLiteral("pid_%1").arg(pcNormalPid(), 4, 16, QLatin1Char('0'));
    const QString dfu = QStringLiteral("pid_%1").arg(pcDfuPid(), 4, 16, QLatin1Char('0'));
    bool present = false;
    for (const QString &path : paths) {
        const QString lower = path.toLower();
        present = present || lower.contains(normal) || lower.contains(dfu);
    }
    if (present && m_hid->getConnected()) {
        qDebug() << "[setDeviceModel] target device already connected, skip disconnect/reconnect";
        queueDfuFlagRead();
    } else {
        // The threads are closed before the link they work on. ConnectingN6() then runs at once on
        // the paths just read, so it may open the new link or start a recovery before this method
        // goes on.
        m_hid->closeKavroSendDataThread();
        m_hid->closeKavroReceiveDataThread();
        m_hid->disconnectDevice(0);
        ConnectingN6(paths);
    }
    // With this as context the timer is dropped if the widget is destroyed first. The link is
    // checked again because it may have opened or gone during the delay.
    QTimer::singleShot(kModelSwitchReadDelayMs, this, [this] {
        if (m_hid && m_hid->getConnected()) {
            qDebug() << "2000 singleShot";
            queueDfuFlagRead();
        }
    });
}

} // namespace VelmorixFirmwareUpgrade
