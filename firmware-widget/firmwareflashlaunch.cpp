// The flashing tool's process: its arguments, its start and its run, each within a limit.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "firmwarestyle.h"
#include "programnames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace VelmorixFirmwareUpgrade {

// The tool's process, the limit of its start and run, and the poll of its status file.
void FirmwareUpgradeWidget::setupToolProcess()
{
    m_dfuProcess = new QProcess(this);
    m_dfuTimeoutTimer = new QTimer(this);
    m_dfuTimeoutTimer->setSingleShot(true);
    m_progressTimer = new QTimer(this);
    // The start(kStatusPollMs) in onToolStarted replaces this interval.
    m_progressTimer->setInterval(100);
    // Connected before the one-time handler that startUpgradeWithExternalTool may add. Qt calls
    // slots in the order of connection, so the old run's limit is stopped before the next run is
    // launched.
    connect(m_dfuProcess, &QProcess::finished, this, &FirmwareUpgradeWidget::onDfuProcessFinished);
    connect(m_dfuTimeoutTimer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onDfuTimeout);
    connect(m_progressTimer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onReadFirmwareTxt);
    m_toolStartTimer = new QTimer(this);
    m_toolStartTimer->setSingleShot(true);
    connect(m_dfuProcess, &QProcess::started, this, &FirmwareUpgradeWidget::onToolStarted);
    // A process that fails to start emits no finished signal, so this is where that case is
    // caught. Other errors, such as the crash reported after a kill, are passed over here.
    // m_toolStarting makes sure that one start is reported as failed only once.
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
        // Cleared before the kill, so that a late started signal is ignored and a launch still
        // waiting for the previous run's end does not happen.
        m_toolStarting = false;
        qDebug() << "Start KavroFirmwareUpdata.exe failed.";
        killTool();
        showUpgradeFailureUI();
    });
}

// The pid is cut to 16 bits and written as four lower-case hex digits: 0x5A becomes "005a" and
// 0x12345 becomes "2345". The path needs no quotes despite the space in the folder name, because
// QProcess takes the arguments as a list.
QList<QString> FirmwareUpgradeWidget::buildDfuArgs(const QString &bin, int pid) const
{
    QList<QString> args{bin, QStringLiteral("--pid"), QStringLiteral("%1").arg(pid & 0xFFFF, 4, 16, QLatin1Char('0'))};
    if (isDfuPid(pid))
        args << QStringLiteral("--already-in-dfu");
    return args;
}

// A process that is still starting counts as running too.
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

// Returns before the tool runs. The outcome of the start comes later, through onToolStarted, the
// error handler or the start limit.
void FirmwareUpgradeWidget::startUpgradeWithExternalTool(const QString &bin, int pid)
{
    qDebug().noquote() << "startUpgradeWithExternalTool pid=" + QString::number(pid, 16)
                              + " lastDetectedPcPid=" + QString::number(m_lastDetectedPcPid, 16)
                              + " lastDetectedOtgPid=" + QString::number(m_lastDetectedOtgPid, 16)
                              + " autoRecover=" + (m_autoRecoverRunning ? "true" : "false");
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    // The status file of an earlier run has to be gone before polling begins, or its old contents
    // would be read as the progress of this run.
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
    // Set before the launch, since QProcess may report a failed start while start() is still
    // executing. The limit begins here as well, so it also covers the wait for a killed run to
    // end.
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

// Needs a process that is not running, because QProcess ignores start() on a running one. Its
// caller sees to that.
void FirmwareUpgradeWidget::launchTool(const QString &exePath, const QList<QString> &args)
{
    // the tool writes a debug line per packet: nothing of it is kept
    m_dfuProcess->setStandardOutputFile(QProcess::nullDevice());
    m_dfuProcess->setStandardErrorFile(QProcess::nullDevice());
    m_dfuProcess->start(exePath, args, QIODevice::ReadWrite);
}

void FirmwareUpgradeWidget::onToolStarted()
{
    // The start limit has already ended this attempt and shown the failure, so a late start must
    // not bring the progress view back.
    if (!m_toolStarting)
        return;
    m_toolStarting = false;
    m_toolStartTimer->stop();
    upgradeBar->setBackgroundColor(kBarColor);
    // With plan Both the OTG run is the second half of one bar and begins at 50. An OtgOnly run
    // has no first half and begins at 0.
    const bool otgRun = m_upgradePlan == Both && m_pcUpgradeCompleted;
    upgradeBar->setValue(otgRun ? 50 : 0);
    upgradeProgDisPlay->setText(otgRun ? QStringLiteral("50%") : QStringLiteral("0%"));
    // The bar's colour serves as state here: while it still has the OTG waiting colour, the labels
    // on show are left as they are.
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
    // The run limit counts from the real start, not from the request.
    m_dfuTimeoutTimer->start(kToolRunLimitMs);
    m_progressTimer->start(kStatusPollMs);
}

// Only kills; the rest follows when the process reports its end to onDfuProcessFinished.
void FirmwareUpgradeWidget::onDfuTimeout()
{
    killTool();
}

// The exit code is logged but decides nothing here. Stopping the limit keeps it from killing a
// following run, and the status poll is not stopped here.
void FirmwareUpgradeWidget::onDfuProcessFinished(int exitCode, QProcess::ExitStatus)
{
    qDebug() << "KavroFirmwareUpdata.exe process exit, exitCode=" << exitCode;
    if (m_dfuTimeoutTimer->isActive())
        m_dfuTimeoutTimer->stop();
}

} // namespace VelmorixFirmwareUpgrade
