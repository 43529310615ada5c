// The dialog's language: the translator installed, and the texts, fonts and places of each language.

#include "firmwareupgradewidget.h"

#include "firmwarestyle.h"
#include "networking_class.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QTextEdit>
#include <QTranslator>

namespace VelmorixFirmwareUpgrade {

namespace {

// Holds the language shared by the whole module and carries a change of it to the widgets.
// setLanguage swaps the translator, records the language and sends each widget a LanguageChange
// event; the dialog's changeEvent answers with retranslateUI. That method reads the language back
// and sets texts, fonts and places anew from the current upgrade state, so a switch is possible in
// the middle of a run.
Language g_language = Chinese;

} // namespace

void setLanguage(Language language)
{
    // Holds the installed translator between calls; null means that the Chinese source texts are
    // in use.
    static QTranslator *translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    // Must be set before the events below, because retranslateUI reads it through
    // getCurrentLanguage.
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
    // The list includes child widgets. sendEvent delivers at once and does not take ownership, so
    // the event can live on the stack and the dialog has its new texts when this function returns.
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

void FirmwareUpgradeWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUI();
    QWidget::changeEvent(event);
}

// Needs the widgets from setupUI, as it uses them without a null test. It can be repeated at will,
// since it derives everything from members and changes no upgrade state besides m_isChinese.
void FirmwareUpgradeWidget::retranslateUI()
{
    m_isChinese = getCurrentLanguage() == Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (m_isChinese ? "Chinese" : "English");
    const QString font = m_isChinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI");
    const bool zh = m_isChinese;
    titleLb->setText(tr("固件升级"));
    const bool needUpgrade = m_upgradePlan != None;
    // The longer retry text belongs to a failed automatic recovery that has stopped; a run in
    // progress keeps the normal text.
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
    // Empty notes leave the text and style of the field as they were.
    if (!notes.isEmpty()) {
        notesEdit->setPlainText(needUpgrade ? notes : QStringLiteral("--"));
        notesEdit->setStyleSheet(styled(kS12, font));
    }

    noNewVerLb->setText(tr("无新版固件"));
    // The English text may wrap onto two lines: 42 high from 19 has its middle at 40, the same as
    // one line of 21 from 29, in a panel 80 high.
    noNewVerLb->setGeometry(zh ? QRect(24, 29, 150, 21) : QRect(24, 19, 150, 42));
    rocketLb->setGeometry(zh ? QRect(158, 14, 20, 20) : QRect(142, 14, 20, 20));
    // Each place keeps the content centred in the bar, which is 408 wide. In Chinese, rocket and
    // text span 158 to 250, the text alone 172 to 236 and the retry text 116 to 292; the middle is
    // 204 each time.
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

    // The same condition as for resuming in onUpgradeBarClicked: the OTG part is next once the PC
    // part is done or not planned.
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

} // namespace VelmorixFirmwareUpgrade
