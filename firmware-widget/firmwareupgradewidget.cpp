// FirmwareUpgradeWidget: construction, teardown, and dragging the frameless window by its title row.

#include "firmwareupgradewidget.h"

#include "clickableprogressbar.h"
#include "appdatafolder.h"
#include "kavrohidmanager.h"
#include "labeltextfit.h"
#include "networking_class.h"

#include <QDebug>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace VelmorixFirmwareUpgrade {

// Builds the dialog in a fixed order and takes it apart again. Construction removes an old status
// file, sets up the window, creates the widgets before their texts, then starts device handling
// and the tool process, and finally schedules a first flag read. The destructor cuts the signal
// connections before it stops the timers and the tool, so that no slot runs on a half-destroyed
// object. The mouse handlers replace the title bar that a frameless window lacks.
FirmwareUpgradeWidget::FirmwareUpgradeWidget(QWidget *parent)
    : QWidget(parent)
{
    qDebug() << "========================================";
    qDebug() << "[Constructor] FirmwareUpgradeWidget CREATED!";
    qDebug() << "[Constructor] Initial state: m_isUpgrading=" << m_isUpgrading
             << " m_autoRecoverRunning=" << m_autoRecoverRunning;
    qDebug() << "========================================";

    const QString staleProgress = AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
    // The status poll trusts whatever the file's last line says, so a "100%" left from an earlier
    // session could pass for the result of a new run.
    if (QFile::exists(staleProgress)) {
        QFile::remove(staleProgress);
        qDebug() << "[Init] Removed stale progress file:" << staleProgress;
    }

    setFixedSize(472, 418);
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // A plain QWidget subclass does not paint the background and border of its style sheet without
    // this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The sheet below selects by this name, which keeps the border and background off the child
    // widgets. Both have to change together.
    setObjectName(QStringLiteral("FirmwareUpgradeWidget"));
    setStyleSheet(QStringLiteral("#FirmwareUpgradeWidget {  border: 1px solid rgba(69, 70, 83, 1);  border-radius: 4px;  "
                                 "background-color: rgba(31, 32, 40, 1);}"));
    setWindowTitle(tr("固件升级"));

    setupUI();
    retranslateUI();
    LabelTextFit::keepFitted(this);
    initParlox();

    // Direct, so recovery starts inside the emit and its state changes are in place when the
    // emitting code continues.
    connect(this, &FirmwareUpgradeWidget::onDeviceBrickedDetected, this,
            &FirmwareUpgradeWidget::startAutoRecoverUpgrade, Qt::DirectConnection);

    // The destructor uses the process and both timers without null checks, so they have to exist
    // by the end of construction.
    setupToolProcess();

    // bound to the widget: never fires after it is gone
    QTimer::singleShot(kDfuFlagReadDelayMs, this, [this] { queueDfuFlagRead(); });

    qDebug() << "[Constructor] Finished. m_isUpgrading=" << m_isUpgrading
             << " m_autoRecoverRunning=" << m_autoRecoverRunning;
}

// Can block for up to about 800 ms if the tool ignores the request to terminate: 300 ms for that,
// then 500 ms after the kill.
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
        // The manager is given back through release() and not deleted here. Its signals were
        // disconnected above, before this call.
        m_hid->release();
        m_hid = nullptr;
    }
    qDebug() << "[Destructor] Cleanup completed";
}

void FirmwareUpgradeWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // The top 40 px act as the title row. The close button lies outside the drag area, so that a
    // press there does not begin a move.
    if (event->button() == Qt::LeftButton && position.y() < 40 && !closeBtn->geometry().contains(position)) {
        m_dragging = true;
        // Keeps the distance from the window's corner to the cursor. Pressed at (500, 300) with
        // the window at (400, 290) it is (100, 10), and moving the cursor to (520, 310) then puts
        // the window at (420, 300).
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
    // Releasing any button ends the drag, not just the left one that began it.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace VelmorixFirmwareUpgrade
