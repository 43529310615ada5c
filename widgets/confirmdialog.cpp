/*
 * Builds a frameless question from fixed positions and style sheets, and turns its buttons into
 * dialog results: the confirm button accepts, while the cancel button and the one in the corner
 * reject. The constructor sets default texts, which setTitle and setMessage replace.
 */
#include "confirmdialog.h"

#include "velmorixcustomlibrary.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// %1 is the normal and %2 the hover colour. The radius of 18 is half the buttons' height of 36 and
// gives them round ends.
const QString kRoundButtonStyle = QStringLiteral(
    "QPushButton{background-color:%1; border:none; border-radius:18px; color:white; font-size:14px;}"
    "QPushButton:hover{background-color:%2;}");

} // namespace

ConfirmDialog::ConfirmDialog(QWidget *parent)
    : QDialog(parent)
{
    setFixedSize(370, 202);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    // The window itself stays unpainted, so the area outside the background label's rounded
    // corners is see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    // Created first, so that the widgets added to the dialog later are stacked above it.
    m_background = new QLabel(this);
    m_background->setGeometry(0, 0, 370, 202);
    m_background->setStyleSheet(QStringLiteral(
        "QLabel{background-color:rgba(31, 32, 40, 1); border:1px solid rgba(255, 255, 255, 0.126); border-radius:4px;}"));

    m_title = new QLabel(tr("替换确认"), this);
    m_title->setGeometry(24, 24, 210, 21);
    m_title->setStyleSheet(QStringLiteral("QLabel{background:transparent; color:white; font-size:16px; font-weight:bold;}"));

    m_message = new QLabel(tr("该音频文件已存在，确认要替换吗？"), this);
    m_message->setGeometry(24, 65, 306, 38);
    // Long questions break into lines; the label's height of 38 is fixed, so a text set through
    // setMessage has to fit into it.
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("QLabel{background:transparent; color:white; font-size:14px;}"));

    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setGeometry(138, 143, 96, 36);
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_cancelButton->setStyleSheet(kRoundButtonStyle.arg(QStringLiteral("rgba(58, 59, 66, 1)"),
                                                        QStringLiteral("rgba(67, 68, 75, 1)")));
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_confirmButton = new QPushButton(tr("确认"), this);
    // Cancel ends at 138 + 96 = 234, which leaves a gap of 16. This one ends at 346, 24 from the
    // right edge, the same margin as the texts have on the left.
    m_confirmButton->setGeometry(250, 143, 96, 36);
    m_confirmButton->setCursor(Qt::PointingHandCursor);
    m_confirmButton->setStyleSheet(kRoundButtonStyle.arg(QStringLiteral("rgba(107, 127, 247, 1)"),
                                                         QStringLiteral("rgba(87, 110, 246, 1)")));
    connect(m_confirmButton, &QPushButton::clicked, this, &QDialog::accept);

    // A child of the background label, whose origin is the dialog's, so the coordinates mean the
    // same. The label's style names QLabel and does not apply to this button.
    m_exitButton = new QPushButton(m_background);
    m_exitButton->setGeometry(342, 12, 16, 16);
    m_exitButton->setStyleSheet(QStringLiteral(
        "QPushButton{background:transparent; border:none; image:url(:/new/prefix1/image/dialog_exit.png);}"
        "QPushButton:hover{image:url(:/new/prefix1/image/dialog_exit_hover.png);}"));
    connect(m_exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ConfirmDialog::setTitle(const QString &text)
{
    m_title->setText(text);
}

void ConfirmDialog::setMessage(const QString &text)
{
    m_message->setText(text);
}

void ConfirmDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        qDebug() << "Detected language switch. The language after switching is: "
                 << (VelmorixCustomLibrary::getCurrentLanguage() != VelmorixCustomLibrary::Chinese ? "English" : "Chinese");
    }
    // Passed on whatever its type, so that QDialog still handles it.
    QDialog::changeEvent(event);
}
