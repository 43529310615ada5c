#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "controlmessages.h"
#include "kavrohidmanager.h"
#include "networking_class.h"
#include "updateserveraddress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

using VelmorixCustomLibrary::ControlFrame;
using VelmorixCustomLibrary::ControlMessages;

namespace VelmorixFirmwareUpgrade {

namespace {

Language g_language = Chinese;

constexpr quint16 kDfuModeFlag = 0x1008;
constexpr quint16 kPcVersionStart = 0x000B;
constexpr quint16 kOtgVersionStart = 0x0010;
constexpr quint16 kVersionCount = 3;
constexpr int kN5DfuPid = 0x0010;
constexpr int kN6DfuPid = 0x00FF;
const QString kTooOldLimit = QStringLiteral("1.1.1");
const QString kZeroVersion = QStringLiteral("0.0.0");

const char *planName(UpgradePlan plan)
{
    switch (plan) {
    case Both: return "Both";
    case PcOnly: return "PcOnly";
    default: return "OtgOnly";
    }
}

QString hexBytes(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i < qMin<qsizetype>(bytes.size(), 25); ++i)
        text += QStringLiteral(" %1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0'));
    if (bytes.size() > 25)
        text += QStringLiteral("...");
    return text;
}

} // namespace

void setLanguage(Language language)
{
    g_language = language;
    QApplication::setFont(QFont(language == Chinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI")));
    if (language == Chinese)
        qDebug() << "VelmorixCustomLibrary: Using Chinese (source language)";
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &change);
    }
}

Language getCurrentLanguage()
{
    return g_language;
}

FirmwareUpgradeWidget::FirmwareUpgradeWidget(QWidget *parent)
    : QWidget(parent)
{
    qDebug() << "========================================";
    qDebug() << "[Constructor] FirmwareUpgradeWidget CREATED!";
    qDebug() << "[Constructor] Initial state: m_isUpgrading=" << m_isUpgrading
             << " m_autoRecoverRunning=" << m_autoRecoverRunning;
    qDebug() << "========================================";

    const QString staleProgress = QDir::homePath() + QStringLiteral("/AppData/Roaming/KavroVelmorix2x2/Firmware_bin.txt");
    if (QFile::exists(staleProgress)) {
        QFile::remove(staleProgress);
        qDebug() << "[Init] Removed stale progress file:" << staleProgress;
    }

    setFixedSize(472, 418);
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("FirmwareUpgradeWidget"));
    setWindowTitle(tr("固件升级"));

    setupUI();
    retranslateUI();
    initParlox();

    connect(this, &FirmwareUpgradeWidget::onDeviceBrickedDetected, this,
            &FirmwareUpgradeWidget::startAutoRecoverUpgrade, Qt::DirectConnection);

    m_dfuProcess = new QProcess(this);
    m_dfuTimeoutTimer = new QTimer(this);
    m_dfuTimeoutTimer->setSingleShot(true);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_dfuProcess, &QProcess::finished, this, &FirmwareUpgradeWidget::onDfuProcessFinished);
    connect(m_dfuTimeoutTimer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onDfuTimeout);
    connect(m_progressTimer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onReadFirmwareTxt);

    // bound to the widget: never fires after it is gone
    QTimer::singleShot(kDfuFlagReadDelayMs, this, [this] { queueDfuFlagRead(); });

    qDebug() << "[Constructor] Finished. m_isUpgrading=" << m_isUpgrading
             << " m_autoRecoverRunning=" << m_autoRecoverRunning;
}

FirmwareUpgradeWidget::~FirmwareUpgradeWidget()
{
    qDebug() << "[Destructor] Starting cleanup...";
    if (m_hid)
        disconnect(m_hid, nullptr, this, nullptr);
    disconnect(networking_class::instance(), nullptr, this, nullptr);
    if (upgradeBar)
        disconnect(upgradeBar, nullptr, this, nullptr);
    disconnect(m_progressTimer, nullptr, this, nullptr);
    disconnect(m_dfuTimeoutTimer, nullptr, this, nullptr);
    disconnect(m_dfuProcess, nullptr, this, nullptr);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (m_progressTimer->isActive())
        m_progressTimer->stop();
    if (m_dfuTimeoutTimer->isActive())
        m_dfuTimeoutTimer->stop();
    if (m_dfuProcess->state() != QProcess::NotRunning) {
        m_dfuProcess->terminate();
        if (!m_dfuProcess->waitForFinished(300)) {
            m_dfuProcess->kill();
            m_dfuProcess->waitForFinished(500);
        }
    }
    if (m_hid) {
        m_hid->release();
        m_hid = nullptr;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    qDebug() << "[Destructor] Cleanup completed";
}

// ---- version reading and plan

void FirmwareUpgradeWidget::queueDfuFlagRead()
{
    if (m_hid)
        m_hid->DC_AddSendData(ControlMessages::instance()->buildRandomRead(kDfuModeFlag));
}

void FirmwareUpgradeWidget::onReceiveHIDdata(QByteArray receiveData)
{
    if (!receiveData.isEmpty() && receiveData.size() > 1 && receiveData[1] != 0)
        qDebug().noquote() << "[HID接收] 数据长度:" << receiveData.size() << " 内容:" + hexBytes(receiveData);
    if (receiveData.size() <= 5 || quint8(receiveData[5]) == ControlFrame::kDiscardedReplyByte5)
        return;
    switch (quint8(receiveData[4])) {
    case VelmorixCustomLibrary::RandomWrite:
        handle_Randow_WR(receiveData);
        break;
    case VelmorixCustomLibrary::RandomRead:
        handle_Randow_RD(receiveData);
        break;
    case VelmorixCustomLibrary::ContinuousRead:
        handle_Continue_RD(receiveData);
        break;
    default:
        break;
    }
}

// The server query blocks in a local event loop, where other replies are handled and where the
// widget may be deleted (the window's closing deletes the panels later): false then, and the
// caller must not touch the widget any more.
bool FirmwareUpgradeWidget::fetchRemoteVersion(const QString &url, QString &version)
{
    const QPointer<FirmwareUpgradeWidget> alive(this);
    const QString remote = networking_class::instance()->getVersion(url);
    if (!alive) {
        qDebug() << "[VersionRead] the widget was deleted during the server query";
        return false;
    }
    version = remote;
    return true;
}

void FirmwareUpgradeWidget::handle_Randow_WR(QByteArray)
{
}

void FirmwareUpgradeWidget::handle_Randow_RD(QByteArray reply)
{
    // only the pairs the report holds, whatever its length byte claims
    const QList<QPair<quint16, quint16>> pairs = ControlFrame::randomReadPairs(reply);
    for (const auto &[id, value] : pairs) {
        if (id != kDfuModeFlag)
            continue;
        qDebug() << " receive dfu mode is: " << (value != 0 ? "on" : "off");
        if (value != 0) {
            // the box's modal loop may delete the widget, and with it a box it owns
            const QPointer<FirmwareUpgradeWidget> alive(this);
            auto *box = new QMessageBox(QMessageBox::Warning, tr("提示"), tr("当前设备是固件升级模式"), QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->exec();
            if (!alive)
                return;
        } else if (m_hid) {
            m_hid->DC_AddSendData(ControlMessages::instance()->buildContinuousRead(kPcVersionStart, kVersionCount));
            m_hid->DC_AddSendData(ControlMessages::instance()->buildContinuousRead(kOtgVersionStart, kVersionCount));
        }
    }
}

void FirmwareUpgradeWidget::handle_Continue_RD(QByteArray reply)
{
    // a reply too short for its three values is not read
    const QList<quint16> values = ControlFrame::continuousValues(reply, kVersionCount);
    if (values.size() < kVersionCount)
        return;
    const quint16 start = ControlFrame::continuousStartId(reply);
    const QString version = QStringLiteral("%1.%2.%3").arg(qint16(values[0])).arg(qint16(values[1])).arg(qint16(values[2]));

    const bool isPc = start == kPcVersionStart;
    if (isPc || start == kOtgVersionStart) {
        bool accept = true;
        if (version != kZeroVersion) {
            m_zeroVersionCount = 0;
        } else if (m_postUpgradeRead) {
            ++m_zeroVersionCount;
            qDebug() << (isPc ? "[handle_Continue_RD] PC版本号为 0.0.0，重试计数:" : "[handle_Continue_RD] OTG版本号为 0.0.0，重试计数:")
                     << m_zeroVersionCount;
            if (m_zeroVersionCount < kZeroVersionLimit) {
                qDebug() << "[handle_Continue_RD] 暂时忽略 0.0.0，等待设备准备好";
                accept = false;
            } else {
                qDebug() << "[handle_Continue_RD] 连续5次收到 0.0.0，判定为设备变砖，接受此版本号";
                m_zeroVersionCount = 0;
            }
        }
        if (!accept)
            return;
        if (isPc) {
            m_devicePcVersion = version;
            qDebug() << "DEVICE PC VERSION : " << version;
            if (!fetchRemoteVersion(pcVersionUrl(), m_remotePcVersion))
                return;
            qDebug() << "Remote PC Firmware Version is: " << m_remotePcVersion;
        } else {
            m_deviceOtgVersion = version;
            qDebug() << "DEVICE OTG VERSION : " << version;
            if (!fetchRemoteVersion(otgVersionUrl(), m_remoteOtgVersion))
                return;
            qDebug() << "Remote OTG Firmware Version is: " << m_remoteOtgVersion;
        }
    }

    const QString &failure = networking_class::kFailureMarker;
    if (m_remotePcVersion == failure || m_remoteOtgVersion == failure || m_devicePcVersion.isEmpty()
        || m_deviceOtgVersion.isEmpty())
        return;
    if (!m_postUpgradeRead && m_isUpgrading) {
        qDebug().noquote() << "[Upgrade] 升级进行中，保持当前升级计划: " + QString::fromLatin1(planName(m_upgradePlan))
                                  + " PC版本:" + m_devicePcVersion + " OTG版本:" + m_deviceOtgVersion;
    } else if (!m_postUpgradeRead) {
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
        m_postUpgradeRead = false;
        m_zeroVersionCount = 0;
        m_upgradePlan = decideUpgradePlan();
    }
}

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
    auto *self = const_cast<FirmwareUpgradeWidget *>(this);
    const bool old = (!m_devicePcVersion.isEmpty() && self->compareVersion(m_devicePcVersion, kTooOldLimit) < 0)
                  || (!m_deviceOtgVersion.isEmpty() && self->compareVersion(m_deviceOtgVersion, kTooOldLimit) < 0);
    return m_upgradePlan != None && old && !m_autoRecoverRunning;
}

// ---- device detection

void FirmwareUpgradeWidget::initParlox()
{
    m_hid = Parlox::KavroHIDManager::instance();
    m_hid->acquire();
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
int FirmwareUpgradeWidget::otgDfuPid() const { return m_deviceModel == N5 ? 0x0012 : 0x0065; }

bool FirmwareUpgradeWidget::isDfuPid(int pid) const
{
    return pid == pcDfuPid() || pid == otgDfuPid();
}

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
            if (m_lastDetectedOtgPid != otgNormalPid())
                m_lastDetectedOtgPid = otgDfuPid();
            qDebug() << "find N6 OTG DFU device";
        }
    }
    if (detectedPid != 0)
        m_lastDetectedPcPid = detectedPid;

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
        if (!m_isUpgrading && !m_autoRecoverRunning) {
            m_isUpgrading = true;
            m_autoRecoverRunning = true;
            emit onDeviceBrickedDetected(); // the recovery runs before this returns
            qDebug() << "find DFU PID and trigger auto recover.";
        }
    } else if (!found && (otg || otgDfu) && m_isUpgrading) {
        qDebug() << "[ConnectingN6] only the OTG part is present while upgrading";
    } else if (found && m_hid && !m_hid->getConnected() && !pcPath.isEmpty()) {
        if (m_hid->openHIDHandle(pcPath, kVendorId, pcNormalPid(), 0)) {
            m_hid->createKavroSendDataThread();
            m_hid->createKavroReceiveDataThread();
            qDebug() << "connected N6 successfully!!!";
        }
    }
}

void FirmwareUpgradeWidget::onHidConnetChanged(int remove)
{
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
    if (m_isUpgrading) {
        qDebug() << "[setDeviceModel] 升级进行中，跳过UI更新";
        return;
    }
    if (tipMoiveLb && tipMovie) {
        tipMovie->stop();
        delete tipMovie;
        tipMovie = new QMovie(model == N6 ? QStringLiteral(":/new/prefix1/image/dc5v_pc.gif")
                                          : QStringLiteral(":/new/prefix1/image/pc.gif"), QByteArray(), this);
        tipMoiveLb->setMovie(tipMovie);
    }
    if (cableTipLb)
        cableTipLb->setText(model == N6 ? tr("请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。")
                                        : tr("请使用USB线连接图示USB口和电脑，\n接入后自动完成升级。"));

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
    disconnect(this, &FirmwareUpgradeWidget::n6otgConnected, nullptr, nullptr);

    if (!m_hid)
        return;
    QList<QString> paths;
    m_hid->getKavroHIDListPath(paths);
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
        m_hid->closeKavroSendDataThread();
        m_hid->closeKavroReceiveDataThread();
        m_hid->disconnectDevice(0);
        ConnectingN6(paths);
    }
    QTimer::singleShot(kModelSwitchReadDelayMs, this, [this] {
        if (m_hid && m_hid->getConnected()) {
            qDebug() << "2000 singleShot";
            queueDfuFlagRead();
        }
    });
}

void FirmwareUpgradeWidget::startAutoRecoverUpgrade()
{
    show();
    raise();
    activateWindow();
    qDebug() << "[AutoRecover] start auto recover upgrade flow.";
    m_upgradePlan = Both;
    if (m_remotePcVersion.isEmpty()) {
        if (!fetchRemoteVersion(pcVersionUrl(), m_remotePcVersion))
            return;
        qDebug() << "[AutoRecover] fetch remote PC firmware version:" << m_remotePcVersion;
    }
    updateUIByUpgradeState();
    if (upgradeBar) {
        upgradeBar->setValue(0);
        upgradeBar->setClickable(false);
    }
    startDownloadAndUpgrade();
}

void FirmwareUpgradeWidget::onOtgConnectedForOtgOnly()
{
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
    QTimer::singleShot(m_deviceModel == N6 ? kN6OtgStartDelayMs : kN5OtgStartDelayMs, this, [this] {
        if (m_isUpgrading && m_pcUpgradeCompleted) {
            qDebug() << "Detect the OTG connected to N6, start upgrade OTG firmware...";
            startUpgradeWithExternalTool(m_otgFirmwarePath, resolveOtgTargetPid());
        }
    });
}

// ---- update-server addresses

QString FirmwareUpgradeWidget::pcVersionUrl() const
{
    return UpdateServerAddress::versionServiceUrl(QStringLiteral("upinfo_test.aspx?proj_name=")
                                                  + (m_deviceModel == N5 ? "N5MCU" : "N6MCU")).toString();
}

QString FirmwareUpgradeWidget::otgVersionUrl() const
{
    return UpdateServerAddress::versionServiceUrl(QStringLiteral("upinfo_test.aspx?proj_name=")
                                                  + (m_deviceModel == N5 ? "N5OTG" : "N6OTG")).toString();
}

QString FirmwareUpgradeWidget::pcFirmwareDownloadUrl() const
{
    return UpdateServerAddress::versionServiceUrl(QStringLiteral("dnfile_test.aspx?f_sn=")
                                                  + (m_deviceModel == N5 ? "153" : "155")).toString();
}

QString FirmwareUpgradeWidget::otgFirmwareDownloadUrl() const
{
    return UpdateServerAddress::versionServiceUrl(QStringLiteral("dnfile_test.aspx?f_sn=")
                                                  + (m_deviceModel == N5 ? "154" : "156")).toString();
}

// ---- dialog: the parts the flows above touch

void FirmwareUpgradeWidget::setupUI()
{
    titleLb = new QLabel(this);
    titleLb->setGeometry(24, 16, 130, 19);
    closeBtn = new QPushButton(this);
    closeBtn->setGeometry(436, 12, 24, 24);
    connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
    verCompLb = new QLabel(this);
    verCompLb->setGeometry(32, 55, 408, 80);
    newVerLb = new QLabel(tr("--"), verCompLb);
    newVerLb->setGeometry(39, 38, 80, 26);
    newVerLb->hide();
    curVerLb = new QLabel(tr("--"), verCompLb);
    curVerLb->setGeometry(208, 42, 55, 19);
    notesEdit = new QTextEdit(this);
    notesEdit->setGeometry(32, 204, 428, 119);
    notesEdit->setReadOnly(true);
    notesEdit->setText(QStringLiteral("--"));
    upgradeBar = new ClickableProgressBar(this);
    upgradeBar->setGeometry(32, 346, 408, 48);
    upgradeBar->setRange(0, 100);
    upgradeBar->setValue(0);
    tooOldLb = new QLabel(tr("固件版本过低，无法升级"), upgradeBar);
    tooOldLb->setGeometry(0, 0, 408, 48);
    tooOldLb->setAlignment(Qt::AlignCenter);
    tooOldLb->hide();
    tipMoiveLb = new QLabel(this);
    tipMoiveLb->hide();
    tipMovie = new QMovie(QStringLiteral(":/new/prefix1/image/dc5v_pc.gif"), QByteArray(), this);
    tipMoiveLb->setMovie(tipMovie);
    cableTipLb = new QLabel(this);
    cableTipLb->hide();
}

void FirmwareUpgradeWidget::retranslateUI()
{
    m_isChinese = getCurrentLanguage() == Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (m_isChinese ? "Chinese" : "English");
    titleLb->setText(tr("固件升级"));
    tooOldLb->setText(tr("固件版本过低，无法升级"));
}

void FirmwareUpgradeWidget::updateUIByUpgradeState()
{
    if (m_isFailureRetry && m_autoRecoverRunning) {
        qDebug() << "[updateUIByUpgradeState] 当前处于失败重试状态，跳过UI更新";
        return;
    }
    if (!m_remotePcVersion.isEmpty())
        newVerLb->setText(QStringLiteral("V") + m_remotePcVersion);
    if (!m_devicePcVersion.isEmpty())
        curVerLb->setText(QStringLiteral("V") + m_devicePcVersion);
    if (m_upgradePlan == None) {
        tooOldLb->hide();
        newVerLb->hide();
        notesEdit->setText(QStringLiteral("--"));
        return;
    }
    const bool tooOld = isFirmwareTooOld();
    upgradeBar->setValue(0);
    upgradeBar->setClickable(!tooOld);
    tooOldLb->setVisible(tooOld);
    if (tooOld)
        tooOldLb->raise();
    newVerLb->show();
    notesEdit->show();
    if (tooOld)
        qDebug() << "[VersionCheck] firmware too old, upgrade blocked. PC:" << m_devicePcVersion << " OTG:" << m_deviceOtgVersion;
}

void FirmwareUpgradeWidget::startDownloadAndUpgrade()
{
    qDebug() << "[Upgrade] startDownloadAndUpgrade: plan" << m_upgradePlan << "PC target pid"
             << QString::number(resolvePcTargetPid(), 16);
}

void FirmwareUpgradeWidget::startUpgradeWithExternalTool(const QString &firmwarePath, int pid)
{
    qDebug() << "[Upgrade] startUpgradeWithExternalTool:" << firmwarePath << QString::number(pid, 16);
}

void FirmwareUpgradeWidget::onFirmwareDownloaded()
{
}

void FirmwareUpgradeWidget::onDfuProcessFinished(int, QProcess::ExitStatus)
{
}

void FirmwareUpgradeWidget::onDfuTimeout()
{
}

void FirmwareUpgradeWidget::onReadFirmwareTxt()
{
}

} // namespace VelmorixFirmwareUpgrade
