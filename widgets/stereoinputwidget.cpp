/*
 * Builds a fixed-size page with a left and a right picture, their names and one checkable button
 * that binds or unbinds the pair. The bound state and both names live in members from which the
 * widgets are redrawn. setBindInfo only stores them, so refreshBindView has to follow before the
 * page shows them. A click, or a refresh that changes the button, passes through onBindToggled,
 * which stores the state, redraws and emits stereoBindStatusChanged.
 */
#include "stereoinputwidget.h"

#include "velmorixcustomlibrary.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

using namespace VelmorixCustomLibrary;

namespace {

constexpr int kPictureSize = 128;
const QString kNameStyle = QStringLiteral(
    "QLabel{background: transparent;color:rgba(255,255,255,1);font-size:20px;font-weight:700; border: none;}");
// Between rules of equal weight the last one wins, so a bound button keeps its clicked picture
// under the mouse because :checked stands after :hover; the more specific :checked:hover then
// gives it a hover picture of its own.
const QString kBindButtonStyle = QStringLiteral(
    "QPushButton{border: none;border-radius: 0px;background-color: transparent; color: rgba(255, 255, 255, 0.7);"
    "font-size:14px; font-weight:400; text-align: center;padding: 0px;image: url(:/new/prefix1/image/bind_unclicked.png);}"
    "QPushButton:hover{image: url(:/new/prefix1/image/bind_unclicked_h.png);color: rgba(255, 255, 255, 1);}"
    "QPushButton:pressed{image: url(:/new/prefix1/image/bind_clicked.png);color: rgba(255, 255, 255, 1);}"
    "QPushButton:checked{image: url(:/new/prefix1/image/bind_clicked.png);color: rgba(255, 255, 255, 1);}"
    "QPushButton:checked:hover{image: url(:/new/prefix1/image/bind_clicked_h.png);color: rgba(255, 255, 255, 1);}");

} // namespace

StereoInputWidget::StereoInputWidget(QWidget *parent)
    : QWidget(parent)
    , m_aliasName1(QStringLiteral("In 1"))
    , m_aliasName2(QStringLiteral("In 2"))
{
    // Runs after the names are set, since the labels and the description are built from them.
    setupUi();
}

void StereoInputWidget::setupUi()
{
    setFixedSize(748, 400);
    // A QWidget subclass paints the background and border of its style sheet only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("StereoInputWidget{border-radius: 0px; border: 1px solid rgba(255, 255, 255, 0.12); "
                                 "background-color:rgba(20, 21, 27, 1);}"));
    m_pictures[false] = QPixmap(QStringLiteral(":/new/prefix1/image/stereo_unclicked.png"));
    m_pictures[true] = QPixmap(QStringLiteral(":/new/prefix1/image/stereo_clicked.png"));

    m_title = new QLabel(tr("立体声输入连接"), this);
    m_title->setGeometry(40, 24, 118, 21);
    m_title->setStyleSheet(QStringLiteral(
        "QLabel{background: transparent;color:rgba(255,255,255,1);font-size:16px;font-weight:700; border: none;}"));

    m_description = new QLabel(description(), this);
    m_description->setWordWrap(true);
    m_description->setGeometry(40, 53, 668, 77);
    m_description->setStyleSheet(QStringLiteral(
        "QLabel{background: transparent;color:rgba(255,255,255,0.5);font-size:14px;font-weight:400; border: none;}"));

    m_leftPicture = new QLabel(this);
    m_leftPicture->setGeometry(198, 152, kPictureSize, kPictureSize);
    m_rightPicture = new QLabel(this);
    m_rightPicture->setGeometry(422, 152, kPictureSize, kPictureSize);
    for (QLabel *picture : {m_leftPicture, m_rightPicture})
        picture->setStyleSheet(QStringLiteral("QLabel{background: transparent; border: none}"));
    showPictures();

    m_leftName = new QLabel(m_aliasName1, this);
    m_leftName->setGeometry(182, 284, 160, 32);
    m_rightName = new QLabel(m_aliasName2, this);
    m_rightName->setGeometry(406, 284, 160, 32);
    for (QLabel *name : {m_leftName, m_rightName}) {
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(kNameStyle);
    }

    m_bindButton = new QPushButton(tr("绑定"), this);
    m_bindButton->setGeometry(334, 202, 80, 28);
    m_bindButton->setCheckable(true);
    m_bindButton->setStyleSheet(kBindButtonStyle);
    connect(m_bindButton, &QPushButton::toggled, this, &StereoInputWidget::onBindToggled);
}

QString StereoInputWidget::description() const
{
    // The two-argument arg() fills the repeated %1 and %2 in one pass, so a name that itself
    // contains "%2" is shown as it is.
    return tr("点击绑定，会将 %1 和 %2 绑定为立体声，%1 会作为左声道，%2 作为右声道。解除绑定后 %1 和 %2 将恢复独立使用。")
        .arg(m_aliasName1, m_aliasName2);
}

void StereoInputWidget::showPictures()
{
    // The aspect ratio is kept: a 256 x 128 source would become 128 x 64.
    const QPixmap picture =
        m_pictures[m_bound].scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_leftPicture->setPixmap(picture);
    m_rightPicture->setPixmap(picture);
}

// Until refreshBindView runs, the button can still show the earlier state while isBind() returns
// the new one.
void StereoInputWidget::setBindInfo(bool bound, const QString &aliasName1, const QString &aliasName2)
{
    m_bound = bound;
    m_aliasName1 = aliasName1;
    m_aliasName2 = aliasName2;
}

// With m_bound true and the button unchecked, the first call toggles it and the signal goes out; a
// second call finds it checked and emits nothing.
void StereoInputWidget::refreshBindView()
{
    // a change of the checked state runs onBindToggled, which emits the new state
    m_bindButton->setChecked(m_bound);
    showPictures();
    m_leftName->setText(m_aliasName1);
    m_rightName->setText(m_aliasName2);
    updateDescription();
}

void StereoInputWidget::setAliasName1(const QString &name)
{
    // The description contains this name too but is not rebuilt here; updateDescription does that.
    m_aliasName1 = name;
    m_leftName->setText(name);
}

void StereoInputWidget::setAliasName2(const QString &name)
{
    m_aliasName2 = name;
    m_rightName->setText(name);
}

void StereoInputWidget::updateDescription()
{
    m_description->setText(description());
}

void StereoInputWidget::onBindToggled(bool checked)
{
    // Stored before the signal goes out, so a receiver that asks isBind() gets the new state.
    m_bound = checked;
    m_bindButton->setText(m_bound ? tr("解绑") : tr("绑定"));
    qDebug() << (m_bound ? "current bind status is bind" : "current bind status is not bind");
    showPictures();
    emit stereoBindStatusChanged(checked);
}

void StereoInputWidget::retranslateUi()
{
    // Any language other than Chinese takes the wider title, 175 instead of 118 pixels.
    const bool english = getCurrentLanguage() != Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (english ? "English" : "Chinese");
    m_title->setText(tr("立体声输入连接"));
    m_title->setGeometry(40, 24, english ? 175 : 118, 21);
    updateDescription();
    m_leftName->setText(m_aliasName1);
    m_rightName->setText(m_aliasName2);
    m_bindButton->setText(m_bound ? tr("解绑") : tr("绑定"));
}

void StereoInputWidget::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed; texts already set with tr()
    // do not change by themselves.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}
