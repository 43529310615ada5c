#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "controlmessages.h"
#include "kavrohidmanager.h"
#include "labeltextfit.h"
#include "networking_class.h"
#include "appdatafolder.h"
#include "firmwarefile.h"
#include "programnames.h"
#include "statusfile.h"
#include "boundedfile.h"
#include "updateserveraddress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTranslator>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <utility>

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

// Colours of the upgrade bar by view; the flows read the progress colour back to know whether
// the OTG wait of a two-part upgrade is up.
const QColor kBarColor(48, 49, 60);
const QColor kProgressColor(73, 74, 86);
const QColor kOtgWaitColor(248, 74, 75);
const QColor kOfferColor(87, 110, 246);
const QColor kTooOldColor(248, 74, 75);
const QColor kFailureColor(35, 77, 75);
const QColor kFailureBorderColor(47, 212, 179);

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
    static QTranslator *translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    g_language = language;
    QApplication::setFont(QFont(language == Chinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI")));
    if (language == English) {
        auto *english = new QTranslator;
        if (english->load(QStringLiteral(":/VELMORIX/Translate/VelmorixFirmwareUpgrade_en.qm"))) {
            QCoreApplication::installTranslator(english);
            translator = english;
            qDebug() << "VelmorixCustomLibrary: English translation loaded";
        } else {
            qWarning() << "VelmorixCustomLibrary: Failed to load English translation";
            delete english;
        }
    } else {
        qDebug() << "VelmorixCustomLibrary: Using Chinese (source language)";
    }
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

    const QString staleProgress = AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
    if (QFile::exists(staleProgress)) {
        QFile::remove(staleProgress);
        qDebug() << "[Init] Removed stale progress file:" << staleProgress;
    }

    setFixedSize(472, 418);
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("FirmwareUpgradeWidget"));
    setStyleSheet(QStringLiteral("#FirmwareUpgradeWidget {  border: 1px solid rgba(69, 70, 83, 1);  border-radius: 4px;  "
                                 "background-color: rgba(31, 32, 40, 1);}"));
    setWindowTitle(tr("固件升级"));

    setupUI();
    retranslateUI();
    LabelTextFit::keepFitted(this);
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
    m_toolStartTimer = new QTimer(this);
    m_toolStartTimer->setSingleShot(true);
    connect(m_dfuProcess, &QProcess::started, this, &FirmwareUpgradeWidget::onToolStarted);
    connect(m_dfuProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_toolStarting) {
            m_toolStarting = false;
            m_toolStartTimer->stop();
            qDebug() << "Start KavroFirmwareUpdata.exe failed.";
            showUpgradeFailureUI();
        }
    });
    connect(m_toolStartTimer, &QTimer::timeout, this, [this] {
        if (!m_toolStarting)
            return;
        m_toolStarting = false;
        qDebug() << "Start KavroFirmwareUpdata.exe failed.";
        killTool();
        showUpgradeFailureUI();
    });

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
    if (m_progressTimer->isActive())
        m_progressTimer->stop();
    if (m_dfuTimeoutTimer->isActive())
        m_dfuTimeoutTimer->stop();
    // the child must be gone before its QProcess: bounded waits, no events handled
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

void FirmwareUpgradeWidget::queryRemoteVersion(bool pc)
{
    const int serial = pc ? ++m_pcQuerySerial : ++m_otgQuerySerial;
    (pc ? m_pcQueryPending : m_otgQueryPending) = true;
    networking_class::instance()->getVersion(pc ? pcVersionUrl() : otgVersionUrl(), this, [this, pc, serial](const QString &version) {
        if (serial != (pc ? m_pcQuerySerial : m_otgQuerySerial))
            return; // replaced by a later query of the part, or forgotten by a model switch
        (pc ? m_pcQueryPending : m_otgQueryPending) = false;
        (pc ? m_remotePcVersion : m_remoteOtgVersion) = version;
        qDebug() << (pc ? "Remote PC Firmware Version is: " : "Remote OTG Firmware Version is: ") << version;
        onRemoteVersionAnswered();
    });
}

void FirmwareUpgradeWidget::onRemoteVersionAnswered()
{
    if (versionQueryPending())
        return;
    decideWhenVersionsKnown();
    if (const std::function<void()> next = std::exchange(m_afterVersions, {}))
        next();
}

void FirmwareUpgradeWidget::forgetVersionQueries()
{
    ++m_pcQuerySerial;
    ++m_otgQuerySerial;
    m_pcQueryPending = false;
    m_otgQueryPending = false;
    m_afterVersions = {};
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
            // modal over the dialog, without a loop of its own
            auto *box = new QMessageBox(QMessageBox::Warning, tr("提示"), tr("当前设备是固件升级模式"), QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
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
        } else {
            m_deviceOtgVersion = version;
            qDebug() << "DEVICE OTG VERSION : " << version;
        }
        // the answer comes later; the decision waits for it
        queryRemoteVersion(isPc);
    }
    decideWhenVersionsKnown();
}

void FirmwareUpgradeWidget::decideWhenVersionsKnown()
{
    const QString &failure = networking_class::kFailureMarker;
    if (versionQueryPending() || m_remotePcVersion == failure || m_remoteOtgVersion == failure || m_devicePcVersion.isEmpty()
        || m_deviceOtgVersion.isEmpty())
        return;
    if (!m_postUpgradeRead && m_isUpgrading && m_upgradePlan == None) {
        // an upgrade started before any plan was known takes the one decided now
        m_upgradePlan = decideUpgradePlan();
        qDebug().noquote() << "[Upgrade] 升级已开始，采用刚确定的升级计划: " + QString::number(m_upgradePlan);
    } else if (!m_postUpgradeRead && m_isUpgrading) {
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
        if (!m_isUpgrading && !m_autoRecoverRunning && !m_leavingDfuAfterUpgrade) {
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

namespace {

// How the update server knows a part's firmware: the project its version is asked under and the
// number of its image file.
struct PartOnServer
{
    const char *project;
    int fileNumber;
};

PartOnServer partOnServer(DeviceModel model, bool pc)
{
    static constexpr PartOnServer parts[2][2] = {{{"N5MCU", 153}, {"N5OTG", 154}}, {{"N6MCU", 155}, {"N6OTG", 156}}};
    return parts[model == N5 ? 0 : 1][pc ? 0 : 1];
}

} // namespace

QString FirmwareUpgradeWidget::pcVersionUrl() const
{
    return UpdateServerAddress::versionQueryUrl(QLatin1String(partOnServer(m_deviceModel, true).project)).toString();
}

QString FirmwareUpgradeWidget::otgVersionUrl() const
{
    return UpdateServerAddress::versionQueryUrl(QLatin1String(partOnServer(m_deviceModel, false).project)).toString();
}

QString FirmwareUpgradeWidget::pcFirmwareDownloadUrl() const
{
    return UpdateServerAddress::fileDownloadUrl(partOnServer(m_deviceModel, true).fileNumber).toString();
}

QString FirmwareUpgradeWidget::otgFirmwareDownloadUrl() const
{
    return UpdateServerAddress::fileDownloadUrl(partOnServer(m_deviceModel, false).fileNumber).toString();
}

// ---- download and tool runs

QString FirmwareUpgradeWidget::firmwareFolder()
{
    const QString allUsers = qEnvironmentVariable("ALLUSERSPROFILE");
    // without it, a folder of the user's own (never one that other users can write)
    const QString base = !allUsers.isEmpty() ? allUsers : AppDataFolder::path() + QStringLiteral("/AllUsers");
    return base + QStringLiteral("/Kavro/Kavro Link") + QStringLiteral("/kavroExe");
}

QString FirmwareUpgradeWidget::firmwareFilePrefix() const
{
    return m_deviceModel == N6 ? QStringLiteral("N6") : QStringLiteral("N5");
}

QString FirmwareUpgradeWidget::firmwareTxtPath() const
{
    const QString folder = AppDataFolder::path();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/Firmware_bin.txt");
}

QList<QString> FirmwareUpgradeWidget::buildDfuArgs(const QString &bin, int pid) const
{
    QList<QString> args{bin, QStringLiteral("--pid"), QStringLiteral("%1").arg(pid & 0xFFFF, 4, 16, QLatin1Char('0'))};
    if (isDfuPid(pid))
        args << QStringLiteral("--already-in-dfu");
    return args;
}

bool FirmwareUpgradeWidget::toolRunning() const
{
    return m_dfuProcess && m_dfuProcess->state() != QProcess::NotRunning;
}

// The end arrives as QProcess::finished; until then the tool counts as running.
void FirmwareUpgradeWidget::killTool()
{
    if (!toolRunning())
        return;
    m_dfuProcess->kill();
}

void FirmwareUpgradeWidget::onUpgradeBarClicked()
{
    qDebug() << "clicked upgrade process, start upgrade...";
    upgradeBar->setClickable(false);
    failIconLb->hide();
    failLb->hide();
    upgradeBar->clearBorder();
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

namespace {

// A version as the update-server client passes it on: dot-separated decimal numbers, or the
// client's failure marker. Anything else never reaches a file name.
QString versionForFileName(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return pattern.match(version).hasMatch() ? version : networking_class::kFailureMarker;
}

} // namespace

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
    QFile::remove(m_pcFirmwarePath);
    QFile::remove(m_otgFirmwarePath);

    auto *network = networking_class::instance();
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

// Both images as the tool will read them, and as the device will take them: a complete transfer
// (the client removes any other) that parses, whose header names the part and model it goes to
// and whose version is the one the server offered.
bool FirmwareUpgradeWidget::imagesFitTheirTargets()
{
    const int model = m_deviceModel == N6 ? FirmwareFile::kModelN6 : FirmwareFile::kModelN5;
    const struct
    {
        QString path;
        int part;
        QString version;
    } images[] = {{m_pcFirmwarePath, FirmwareFile::kPartPc, m_remotePcVersion},
                  {m_otgFirmwarePath, FirmwareFile::kPartOtg, m_remoteOtgVersion}};
    for (const auto &image : images) {
        const BoundedFile::Result file = BoundedFile::read(image.path, networking_class::imageMaxBytes);
        if (!file.ok()) {
            qDebug() << "[Upgrade] firmware image missing:" << image.path << file.error;
            return false;
        }
        const QList<QByteArray> records = FirmwareFile::parse(file.bytes);
        const QString version = FirmwareFile::versionText(records);
        if (version.isEmpty()) {
            qDebug() << "[Upgrade] firmware image unusable:" << image.path;
            return false;
        }
        const int part = FirmwareFile::headerPart(records);
        const int imageModel = FirmwareFile::headerModel(records);
        if (part != image.part || imageModel != model || image.version == networking_class::kFailureMarker
            || compareVersion(version.mid(1), image.version) != 0) {
            qDebug().noquote() << "[Upgrade] firmware image not for its target: " + image.path + " part " + QString::number(part)
                                      + " model " + QString::number(imageModel) + " version " + version + ", wanted part "
                                      + QString::number(image.part) + " model " + QString::number(model) + " version "
                                      + image.version;
            return false;
        }
    }
    return true;
}

void FirmwareUpgradeWidget::onFirmwareDownloaded()
{
    qDebug() << "========####enter onFirmwareDownloaded";
    auto *network = networking_class::instance();
    auto fileReady = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() && info.size() > 0;
    };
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
    if (!imagesFitTheirTargets()) {
        stopWithFailure();
        return;
    }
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

void FirmwareUpgradeWidget::showConnectionView(bool otgPhase)
{
    verCompLb->hide();
    notesEdit->hide();
    notesIconLb->hide();
    notesTitleLb->hide();
    notesLineLb->hide();
    setTipPicture(otgPhase);
    tipMoiveLb->show();
    tipMovie->start();
    if (otgPhase) {
        detectLb->setText(tr("正在检测OTG接入..."));
        cableTipLb->setText(otgCableText());
    }
    detectLb->show();
    cableTipLb->show();
    upgradeBar->setBackgroundColor(kBarColor);
    rocketLb->hide();
    upgradeBtnLb->hide();
    m_isWaitingForUSB = true;
    updateWaitingLabelLayout();
    waitingIconLb->show();
    waitingLb->show();
}

void FirmwareUpgradeWidget::hideConnectionView()
{
    tipMovie->stop();
    tipMoiveLb->hide();
    detectLb->hide();
    cableTipLb->hide();
    verCompLb->show();
    notesEdit->show();
    notesIconLb->show();
    notesTitleLb->show();
    notesLineLb->show();
}

void FirmwareUpgradeWidget::startPcPhase()
{
    hideConnectionView();
    if (m_hid) {
        QList<QString> paths;
        m_hid->getKavroHIDListPath(paths);
        ConnectingN6(paths);
    }
    startUpgradeWithExternalTool(m_pcFirmwarePath, resolvePcTargetPid());
}

void FirmwareUpgradeWidget::startUpgradeWithExternalTool(const QString &bin, int pid)
{
    qDebug().noquote() << "startUpgradeWithExternalTool pid=" + QString::number(pid, 16)
                              + " lastDetectedPcPid=" + QString::number(m_lastDetectedPcPid, 16)
                              + " lastDetectedOtgPid=" + QString::number(m_lastDetectedOtgPid, 16)
                              + " autoRecover=" + (m_autoRecoverRunning ? "true" : "false");
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    const QString statusPath = firmwareTxtPath();
    if (QFile::exists(statusPath))
        QFile::remove(statusPath);

    const QString exePath = QCoreApplication::applicationDirPath() + QStringLiteral("/")
                          + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kFirmwareFlashTool));
    qDebug() << "##222 exePath is: " << exePath;
    // each stop below would leave the flow waiting for ever: the user gets the retry instead
    if (!QFile::exists(exePath)) {
        qDebug() << "KavroFirmwareUpdata.exe isn't exit.";
        showUpgradeFailureUI();
        return;
    }
    if (bin.isEmpty() || !QFile::exists(bin)) {
        qDebug() << "Firmware upgrade bin file isn't exit.";
        showUpgradeFailureUI();
        return;
    }
    const QList<QString> args = buildDfuArgs(bin, pid);
    qDebug().noquote() << "[Upgrade] tool arguments: " + args.join(QLatin1Char(' '));
    m_toolStarting = true;
    m_toolStartTimer->start(kToolStartTimeoutMs);
    if (toolRunning()) {
        // the previous run was killed and has not ended yet: this one starts when it has
        connect(m_dfuProcess, &QProcess::finished, this, [this, exePath, args] {
            if (m_toolStarting)
                launchTool(exePath, args);
        }, Qt::SingleShotConnection);
        return;
    }
    launchTool(exePath, args);
}

void FirmwareUpgradeWidget::launchTool(const QString &exePath, const QList<QString> &args)
{
    // the tool writes a debug line per packet: nothing of it is kept
    m_dfuProcess->setStandardOutputFile(QProcess::nullDevice());
    m_dfuProcess->setStandardErrorFile(QProcess::nullDevice());
    m_dfuProcess->start(exePath, args, QIODevice::ReadWrite);
}

void FirmwareUpgradeWidget::onToolStarted()
{
    if (!m_toolStarting)
        return;
    m_toolStarting = false;
    m_toolStartTimer->stop();
    upgradeBar->setBackgroundColor(kBarColor);
    const bool otgRun = m_upgradePlan == Both && m_pcUpgradeCompleted;
    upgradeBar->setValue(otgRun ? 50 : 0);
    upgradeProgDisPlay->setText(otgRun ? QStringLiteral("50%") : QStringLiteral("0%"));
    const bool keepWaitingView = otgRun && upgradeBar->progressColor() == kOtgWaitColor;
    qDebug() << "[startUpgrade] keepWaitingUI=" << keepWaitingView;
    if (!keepWaitingView) {
        rocketLb->hide();
        upgradeBtnLb->hide();
        m_isWaitingForUSB = false;
        updateWaitingLabelLayout();
        waitingIconLb->show();
        waitingLb->show();
        upgradeProgDisPlay->show();
    }
    m_dfuTimeoutTimer->start(kToolRunLimitMs);
    m_progressTimer->start(kStatusPollMs);
}

void FirmwareUpgradeWidget::onDfuTimeout()
{
    killTool();
}

void FirmwareUpgradeWidget::onDfuProcessFinished(int exitCode, QProcess::ExitStatus)
{
    qDebug() << "KavroFirmwareUpdata.exe process exit, exitCode=" << exitCode;
    if (m_dfuTimeoutTimer->isActive())
        m_dfuTimeoutTimer->stop();
}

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
    const bool running = toolRunning();
    if (s == QLatin1String("100%") && !running) {
        qDebug() << "[状态] 进度100%且进程已退出，视为升级成功";
        s = QStringLiteral("success 1");
    }

    if (s.endsWith(QLatin1Char('%')) && !s.startsWith(QLatin1String("success"))) {
        bool isNumber = false;
        const int n = s.chopped(1).toInt(&isNumber);
        if (!isNumber)
            return;
        // Stall watch. The tool stands at 0 % through its first pauses, so 0 % counts only
        // once the tool has ended (killed at the run limit, or gone by itself).
        const QDateTime now = QDateTime::currentDateTime();
        if (m_lastPercent == -1) {
            if (n >= 1 || !running) {
                m_lastPercent = n;
                m_lastPercentTime = now;
            }
        } else if (n != m_lastPercent) {
            m_lastPercent = n;
            m_lastPercentTime = now;
        } else if (m_lastPercentTime.isValid() && m_lastPercentTime.msecsTo(now) >= kStallMs) {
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
        if (m_upgradePlan == Both)
            shown = n / 2 + (m_pcUpgradeCompleted ? 50 : 0);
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
    m_progressTimer->stop();
    m_dfuTimeoutTimer->stop();
    const QStringList parts = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int status = parts.value(1).toInt();
    if (status == 1 && (m_upgradePlan != Both || m_pcUpgradeCompleted)) {
        completeUpgrade();
    } else if (status == 1) {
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
    killTool();
}

void FirmwareUpgradeWidget::completeUpgrade()
{
    qDebug() << "Successfully upgrade !!!";
    qDebug() << "[VersionRead] 清空版本号，准备重新读取";
    m_autoRecoverRunning = false;
    m_lastDetectedOtgPid = 0;
    m_isUpgrading = false;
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

// ---- dialog

namespace {

// Style sheets of the dialog's widgets.
const char kS1[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-size:14px; font-weight:700; letter-spacing:0px; text-align:left;}";
const char kS2[] = "QPushButton{border:0px; image:url(:/new/prefix1/image/close.png);}QPushButton:hover{ image:url(:/new/prefix1/image/close_h.png)}";
const char kS3[] = "border:0px; border-radius:4px; background-color:rgba(48, 49, 60, 1);";
const char kS4[] = "QLabel{background: transparent; border: none;}";
const char kS5[] = "border:0px; border-radius:0px; background-color:rgba(255, 255, 255, 0.2);";
const char kS6[] = "QLabel{border:0px; color:rgba(255,255,255,0.7); font-size:16px; font-weight:400;}";
const char kS7[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-size:14px; font-weight:400;}";
const char kS8[] = "QLabel{border:0px; color:rgba(47,212,179,1); font-family:\"%1\"; font-size:20px; font-weight:700;}";
const char kS9[] = "QLabel{border:0px; color:rgba(255,255,255,0.7); font-size:14px; font-weight:400; letter-spacing:0px; text-align:left;}";
const char kS10[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:14px; font-weight:400; letter-spacing:0px; text-align:left;}";
const char kS11[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:16px; font-weight:700; letter-spacing:0px; text-align:left;}";
const char kS12[] = "QTextEdit {  border: none;  background: transparent;  color: rgba(255, 255, 255, 0.7);  font-family: '%1';  font-size: 14px;  font-weight: 400;  letter-spacing: 0px;}QScrollBar:vertical {  background: transparent;  width: 5px;  margin: 0px;  border: none;}QScrollBar::handle:vertical {  background: rgba(255,255,255,0.15);  width: 5px;  min-height: 60px;  max-height: 60px;  border-radius: 2.4px;  border: none;}QScrollBar::handle:vertical:hover {  background: rgba(255,255,255,0.5);}QScrollBar::handle:vertical:pressed {  background: rgba(255,255,255,0.7);}QScrollBar::add-line:vertical {  height: 0px;  border: none;}QScrollBar::sub-line:vertical {  height: 0px;  border: none;}QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {  background: transparent;  border: none;}";
const char kS13[] = "QLabel{border:0px; color:rgba(255,255,255,0.5); font-size:16px; font-weight:700; letter-spacing:0px; text-align:center;}";
const char kS14[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:16px; font-weight:700;}";
const char kS15[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-size:14px; font-weight:400; letter-spacing:0px; text-align:center;}";
const char kS16[] = "QLabel{border:0px; color:rgba(255,255,255,0.85); font-family:\"Microsoft YaHei\"; font-size:16px; font-weight:700; letter-spacing:0px; text-align:center;}";
const char kS17[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:16px; font-weight:700; letter-spacing:0px; text-align:center;}";
const char kS18[] = "QLabel{border:0px; color:rgba(246,180,54,1); font-size:16px; font-weight:700; letter-spacing:0px;}";
const char kS19[] = "QLabel{border:0px; color:rgba(255,255,255,0.7); font-size:14px; font-weight:400; letter-spacing:0px;}";
const char kS20[] = "QLabel{border:0px; color:rgba(248,74,75,1); font-size:14px; font-weight:700; letter-spacing:0px; text-align:center;}";
const char kS21[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:14px; font-weight:700;}";
const char kS22[] = "QLabel{border:0px; font-family:\"Microsoft YaHei\"; font-size:14px;}";
const char kS23[] = "QLabel{border:0px; color:rgba(255,255,255,0.5); font-family:\"Microsoft YaHei\"; font-size:16px; font-weight:700; letter-spacing:0px; text-align:center;}";
const char kT1[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:16px; font-weight:700;}";
const char kT2[] = "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:14px; font-weight:700;}";
const char kT3[] = "QLabel{border:0px; font-family:\"%1\"; font-size:14px;}";
const char kT4[] = "QLabel{border:0px; color:rgba(47,212,179,1);font-family:\"%1\";font-size:16px; font-weight:700; letter-spacing:0px; text-align:center;}";

QString styled(const char *sheet, const QString &font)
{
    return QString::fromUtf8(sheet).arg(font);
}

QLabel *pictureLabel(QWidget *parent, const QRect &geometry, const QString &resource)
{
    auto *label = new QLabel(parent);
    label->setGeometry(geometry);
    const QPixmap picture(resource);
    if (!picture.isNull())
        label->setPixmap(picture.scaled(geometry.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

QLabel *textLabel(QWidget *parent, const QRect &geometry, const QString &text, const char *sheet)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    if (sheet)
        label->setStyleSheet(QString::fromUtf8(sheet));
    return label;
}

} // namespace

QString FirmwareUpgradeWidget::pcCableText() const
{
    return m_deviceModel == N6 ? tr("请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。")
                               : tr("请使用USB线连接图示USB口和电脑，\n接入后自动完成升级。");
}

QString FirmwareUpgradeWidget::otgCableText() const
{
    return m_deviceModel == N6 ? tr("请使用配件附带USB线接入图示DC-5V和OTG口,\n继续完成升级。")
                               : tr("请使用配件附带的USB线，接入并保持USB-C和OTG口\n与电脑的连接。");
}

void FirmwareUpgradeWidget::setTipPicture(bool otgPhase)
{
    QString picture;
    if (m_deviceModel == N6)
        picture = otgPhase ? QStringLiteral(":/new/prefix1/image/dc5v_otg.gif") : QStringLiteral(":/new/prefix1/image/dc5v_pc.gif");
    else
        picture = otgPhase ? QStringLiteral(":/new/prefix1/image/pc_otg.gif") : QStringLiteral(":/new/prefix1/image/pc.gif");
    if (tipMovie) {
        tipMovie->stop();
        delete tipMovie;
    }
    tipMovie = new QMovie(picture, QByteArray(), tipMoiveLb);
    tipMoiveLb->setMovie(tipMovie);
}

QString FirmwareUpgradeWidget::offlineLinkText(bool underline) const
{
    return QStringLiteral("<a style=\"color:rgba(87,110,246,1); text-decoration:%1; font-weight:700;\" href=\"%2\">%3</a>")
        .arg(underline ? QStringLiteral("underline") : QStringLiteral("none"), kOfflineToolHost + kOfflineToolPath,
             tr("前往官网下载>>").toHtmlEscaped());
}

void FirmwareUpgradeWidget::setupUI()
{
    titleLb = textLabel(this, {24, 16, 130, 19}, tr("固件升级"), kS1);
    closeBtn = new QPushButton(this);
    closeBtn->setGeometry(436, 12, 24, 24);
    closeBtn->setStyleSheet(QString::fromUtf8(kS2));
    verCompLb = textLabel(this, {32, 55, 408, 80}, QString(), kS3);
    pictureLabel(verCompLb, {0, 0, 4, 80}, QStringLiteral(":/new/prefix1/image/blue_rect.png"))->setStyleSheet(QString::fromUtf8(kS4));
    textLabel(verCompLb, {187, 20, 1, 40}, QString(), kS5);
    noNewVerLb = textLabel(verCompLb, {24, 29, 150, 21}, tr("无新版固件"), kS6);
    noNewVerLb->setWordWrap(true);
    noNewVerLb->hide();
    newVerTitleLb = textLabel(verCompLb, {24, 16, 42, 19}, tr("新版本"), kS7);
    newVerTitleLb->hide();
    newVerDotLb = pictureLabel(verCompLb, {24, 47, 9, 9}, QStringLiteral(":/new/prefix1/image/green_circle.png"));
    newVerDotLb->hide();
    newVerLb = textLabel(verCompLb, {39, 38, 80, 26}, tr("--"), nullptr);
    newVerLb->setStyleSheet(styled(kS8, QStringLiteral("Microsoft YaHei")));
    newVerLb->hide();
    curVerTitleLb = textLabel(verCompLb, {207, 16, 56, 19}, tr("当前版本"), kS9);
    curVerLb = textLabel(verCompLb, {208, 42, 55, 19}, tr("--"), nullptr);
    curVerLb->setStyleSheet(styled(kS10, QStringLiteral("Microsoft YaHei")));
    notesIconLb = pictureLabel(this, {32, 160, 20, 20}, QStringLiteral(":/new/prefix1/image/book.png"));
    notesIconLb->setStyleSheet(QString::fromUtf8(kS4));
    notesTitleLb = textLabel(this, {60, 159, 64, 21}, tr("新版概述"), kS11);
    notesLineLb = textLabel(this, {32, 192, 408, 1}, QString(), kS5);
    notesEdit = new QTextEdit(this);
    notesEdit->setGeometry(32, 204, 428, 119);
    // the server's notes are shown as plain text: no markup, links or remote resources
    notesEdit->setAcceptRichText(false);
    notesEdit->setPlainText(QStringLiteral("--"));
    notesEdit->setReadOnly(true);
    notesEdit->setFrameShape(QFrame::NoFrame);
    notesEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notesEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesEdit->setStyleSheet(styled(kS12, QStringLiteral("Microsoft YaHei")));
    upgradeBar = new ClickableProgressBar(this);
    upgradeBar->setGeometry(32, 346, 408, 48);
    upgradeBar->setRange(0, 100);
    upgradeBar->setValue(0);
    upgradeBar->setTextVisible(true);
    rocketLb = pictureLabel(upgradeBar, {158, 14, 20, 20}, QStringLiteral(":/new/prefix1/image/rocket.png"));
    rocketLb->setStyleSheet(QString::fromUtf8(kS4));
    rocketLb->hide();
    upgradeBtnLb = textLabel(upgradeBar, {186, 13, 64, 21}, tr("立即升级"), kS13);
    upgradeBtnLb->hide();
    tooOldLb = textLabel(upgradeBar, {0, 0, 408, 48}, tr("固件版本过低，无法升级"), kS14);
    tooOldLb->setAlignment(Qt::AlignCenter);
    tooOldLb->hide();
    upgradeProgDisPlay = textLabel(this, {218, 323, 38, 19}, QString(), kS15);
    waitingIconLb = pictureLabel(upgradeBar, {101, 12, 24, 24}, QStringLiteral(":/new/prefix1/image/waitting.png"));
    waitingIconLb->setStyleSheet(QString::fromUtf8(kS4));
    waitingIconLb->hide();
    waitingLb = textLabel(upgradeBar, {133, 13, 174, 21}, tr("升级中，请勿关闭设备..."), kS16);
    waitingLb->hide();
    doneIconLb = pictureLabel(upgradeBar, {156, 12, 24, 24}, QStringLiteral(":/new/prefix1/image/check_mark.png"));
    doneIconLb->setStyleSheet(QString::fromUtf8(kS4));
    doneIconLb->hide();
    doneLb = textLabel(upgradeBar, {188, 13, 64, 21}, tr("升级完成"), kS17);
    doneLb->hide();
    tipMoiveLb = textLabel(this, {32, 59, 408, 128}, QString(), kS4);
    tipMoiveLb->setScaledContents(true);
    tipMoiveLb->hide();
    setTipPicture(false);
    detectLb = textLabel(this, {122, 203, 229, 21}, tr("正在检测USB接入..."), kS18);
    detectLb->setAlignment(Qt::AlignCenter);
    detectLb->hide();
    cableTipLb = textLabel(this, {59, 232, 352, 57}, pcCableText(), kS19);
    cableTipLb->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    cableTipLb->setWordWrap(true);
    cableTipLb->hide();
    failIconLb = pictureLabel(this, {95, 317, 24, 24}, QStringLiteral(":/new/prefix1/image/exclamation_mark.png"));
    failIconLb->setStyleSheet(QString::fromUtf8(kS4));
    failIconLb->hide();
    failLb = textLabel(this, {122, 319, 256, 19}, tr("升级失败！请拔插设备后重新开始升级"), kS20);
    failLb->setAlignment(Qt::AlignCenter);
    failLb->hide();
    offlineTipLb = new QLabel(tr("需使用离线升级工具进行更新，"), this);
    offlineTipLb->setStyleSheet(QString::fromUtf8(kS21));
    offlineTipLb->adjustSize();
    offlineTipLb->hide();
    offlineIconLb = new QLabel(this);
    offlineIconLb->setFixedSize(24, 24);
    offlineIconLb->setPixmap(QPixmap(QStringLiteral(":/new/prefix1/image/exclamation_mark.png"))
                                 .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    offlineIconLb->setStyleSheet(QString::fromUtf8(kS4));
    offlineIconLb->hide();
    offlineLinkLb = new QLabel(this);
    offlineLinkLb->setTextFormat(Qt::RichText);
    offlineLinkLb->setText(offlineLinkText(false));
    offlineLinkLb->setOpenExternalLinks(true);
    offlineLinkLb->setCursor(Qt::PointingHandCursor);
    offlineLinkLb->setStyleSheet(QString::fromUtf8(kS22));
    offlineLinkLb->adjustSize();
    offlineLinkLb->hide();

    connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(upgradeBar, &ClickableProgressBar::clicked, this, &FirmwareUpgradeWidget::onUpgradeBarClicked);
    offlineLinkLb->installEventFilter(this);
}

void FirmwareUpgradeWidget::layoutOfflineRow()
{
    const int w = (380 - offlineLinkLb->width() - offlineTipLb->width()) / 2;
    offlineIconLb->move(w + 32, (offlineTipLb->height() - 24) / 2 + 319);
    offlineTipLb->move(w + 60, 319);
    offlineLinkLb->move(w + 60 + offlineTipLb->width(), 319);
}

void FirmwareUpgradeWidget::retranslateUI()
{
    m_isChinese = getCurrentLanguage() == Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (m_isChinese ? "Chinese" : "English");
    const QString font = m_isChinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI");
    const bool zh = m_isChinese;
    titleLb->setText(tr("固件升级"));
    const bool needUpgrade = m_upgradePlan != None;
    const bool failure = m_isFailureRetry && m_autoRecoverRunning && !m_isUpgrading;

    tooOldLb->setText(tr("固件版本过低，无法升级"));
    tooOldLb->setStyleSheet(styled(kT1, font));
    offlineTipLb->setText(tr("需使用离线升级工具进行更新，"));
    offlineTipLb->setStyleSheet(styled(kT2, font));
    offlineTipLb->adjustSize();
    offlineLinkLb->setText(offlineLinkText(false));
    offlineLinkLb->setStyleSheet(styled(kT3, font));
    offlineLinkLb->adjustSize();
    // also while the dialog is hidden: the row shows with the sizes of the new texts
    layoutOfflineRow();

    newVerTitleLb->setText(tr("新版本"));
    newVerTitleLb->setGeometry(zh ? QRect(24, 16, 42, 19) : QRect(24, 16, 90, 19));
    curVerTitleLb->setText(tr("当前版本"));
    curVerTitleLb->setGeometry(zh ? QRect(207, 16, 56, 19) : QRect(207, 16, 110, 19));
    newVerLb->setStyleSheet(styled(kS8, font));
    curVerLb->setStyleSheet(styled(kS10, font));
    notesTitleLb->setText(tr("新版概述"));
    notesTitleLb->setGeometry(zh ? QRect(60, 159, 64, 21) : QRect(60, 159, 100, 21));

    const auto *network = networking_class::instance();
    const QString notes = zh ? network->m_remark : network->m_remarkEn;
    if (!notes.isEmpty()) {
        notesEdit->setPlainText(needUpgrade ? notes : QStringLiteral("--"));
        notesEdit->setStyleSheet(styled(kS12, font));
    }

    noNewVerLb->setText(tr("无新版固件"));
    noNewVerLb->setGeometry(zh ? QRect(24, 29, 150, 21) : QRect(24, 19, 150, 42));
    rocketLb->setGeometry(zh ? QRect(158, 14, 20, 20) : QRect(142, 14, 20, 20));
    if (failure)
        upgradeBtnLb->setGeometry(zh ? QRect(116, 13, 176, 21) : QRect(46, 13, 317, 21));
    else if (needUpgrade)
        upgradeBtnLb->setGeometry(zh ? QRect(186, 13, 64, 21) : QRect(170, 13, 105, 21));
    else
        upgradeBtnLb->setGeometry(zh ? QRect(172, 13, 64, 21) : QRect(156, 13, 105, 21));
    doneIconLb->setGeometry(zh ? QRect(156, 12, 24, 24) : QRect(117, 12, 24, 24));
    doneLb->setGeometry(zh ? QRect(188, 13, 64, 21) : QRect(149, 13, 142, 21));
    failIconLb->setGeometry(zh ? QRect(95, 317, 24, 24) : QRect(32, 317, 24, 24));
    failLb->setGeometry(zh ? QRect(122, 319, 256, 19) : QRect(58, 319, 364, 19));

    const bool otgPhase = m_upgradePlan == OtgOnly || (m_upgradePlan == Both && m_pcUpgradeCompleted);
    detectLb->setText(otgPhase ? tr("正在检测OTG接入...") : tr("正在检测USB接入..."));
    cableTipLb->setText(otgPhase ? otgCableText() : pcCableText());

    if (failure) {
        upgradeBtnLb->setText(tr("我已拔插设备，重新升级"));
        upgradeBtnLb->setStyleSheet(styled(kT4, font));
    } else {
        upgradeBtnLb->setText(tr("立即升级"));
    }
    doneLb->setText(tr("升级完成"));
    failLb->setText(tr("升级失败！请拔插设备后重新开始升级"));
    updateWaitingLabelLayout();
}

void FirmwareUpgradeWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUI();
    QWidget::changeEvent(event);
}

void FirmwareUpgradeWidget::updateWaitingLabelLayout()
{
    const bool zh = m_isChinese;
    if (m_isWaitingForUSB) {
        waitingLb->setText(tr("待USB线接入图示口..."));
        waitingIconLb->setGeometry(zh ? QRect(108, 12, 24, 24) : QRect(51, 12, 24, 24));
        waitingLb->setGeometry(zh ? QRect(140, 13, 159, 21) : QRect(83, 13, 290, 21));
    } else {
        waitingLb->setText(tr("升级中，请勿关闭设备..."));
        waitingIconLb->setGeometry(zh ? QRect(101, 12, 24, 24) : QRect(44, 12, 24, 24));
        waitingLb->setGeometry(zh ? QRect(133, 13, 174, 21) : QRect(76, 13, 310, 21));
    }
}

void FirmwareUpgradeWidget::refreshNotes()
{
    const auto *network = networking_class::instance();
    const QString notes = m_isChinese ? network->m_remark : network->m_remarkEn;
    if (!notes.isEmpty())
        notesEdit->setPlainText(notes);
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
        upgradeBtnLb->setGeometry(m_isChinese ? QRect(172, 13, 64, 21) : QRect(156, 13, 105, 21));
        upgradeBtnLb->setStyleSheet(QString::fromUtf8(kS23));
        upgradeBtnLb->show();
        upgradeProgDisPlay->hide();
        return;
    }
    const bool tooOld = isFirmwareTooOld();
    const auto showVersionsAndNotes = [this] {
        noNewVerLb->hide();
        newVerTitleLb->show();
        newVerDotLb->show();
        newVerLb->show();
        if (!m_remotePcVersion.isEmpty() && m_remotePcVersion != networking_class::kFailureMarker)
            newVerLb->setText(QStringLiteral("V") + m_remotePcVersion);
        notesEdit->show();
        refreshNotes();
        // asked again so that the notes are fresh; the version itself is not used
        networking_class::instance()->getVersion(pcVersionUrl(), this, [this](const QString &) {
            if (m_upgradePlan != None && !m_isUpgrading && !m_isFailureRetry)
                refreshNotes();
        });
    };
    if (!tooOld) {
        upgradeBar->setBackgroundColor(kOfferColor);
        upgradeBar->setValue(0);
        upgradeBar->setClickable(true);
        upgradeBar->clearBorder();
        for (QWidget *widget : {static_cast<QWidget *>(tooOldLb), static_cast<QWidget *>(offlineIconLb),
                                static_cast<QWidget *>(offlineTipLb), static_cast<QWidget *>(offlineLinkLb),
                                static_cast<QWidget *>(doneIconLb), static_cast<QWidget *>(doneLb),
                                static_cast<QWidget *>(waitingIconLb), static_cast<QWidget *>(waitingLb),
                                static_cast<QWidget *>(failIconLb), static_cast<QWidget *>(failLb),
                                static_cast<QWidget *>(upgradeProgDisPlay)})
            widget->hide();
        upgradeBtnLb->setText(tr("立即升级"));
        rocketLb->show();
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
    offlineTipLb->adjustSize();
    offlineLinkLb->adjustSize();
    layoutOfflineRow();
    showVersionsAndNotes();
    qDebug() << "[VersionCheck] firmware too old, upgrade blocked. PC:" << m_devicePcVersion << " OTG:" << m_deviceOtgVersion;
}

void FirmwareUpgradeWidget::showUpgradeFailureUI()
{
    m_toolStarting = false;
    m_toolStartTimer->stop();
    if (m_upgradePlan == Both && m_pcUpgradeCompleted)
        m_upgradePlan = OtgOnly;
    m_isFailureRetry = true;
    m_isUpgrading = false;
    m_autoRecoverRunning = true;
    tipMovie->stop();
    tipMoiveLb->hide();
    detectLb->hide();
    cableTipLb->hide();
    verCompLb->show();
    notesEdit->show();
    notesIconLb->show();
    notesTitleLb->show();
    notesLineLb->show();
    upgradeProgDisPlay->hide();
    upgradeBar->setValue(0);
    upgradeProgDisPlay->setText(QStringLiteral("0%"));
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
    upgradeBtnLb->setGeometry(m_isChinese ? QRect(116, 13, 176, 21) : QRect(46, 13, 317, 21));
    upgradeBtnLb->show();
}

bool FirmwareUpgradeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == offlineLinkLb) {
        if (event->type() == QEvent::Enter)
            offlineLinkLb->setText(offlineLinkText(true));
        else if (event->type() == QEvent::Leave)
            offlineLinkLb->setText(offlineLinkText(false));
    }
    return QWidget::eventFilter(watched, event);
}

void FirmwareUpgradeWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    if (event->button() == Qt::LeftButton && position.y() < 40 && !closeBtn->geometry().contains(position)) {
        m_dragging = true;
        m_dragPosition = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FirmwareUpgradeWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragPosition);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FirmwareUpgradeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace VelmorixFirmwareUpgrade
