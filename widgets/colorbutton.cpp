/*
 * Makes a colour button from two stacked push buttons: MainViewColorBtn holds the checked state,
 * and the View_ColorBtn on top of it takes the mouse and draws. A left press on the swatch checks
 * the host, and the host's toggled signal carries its state back to the swatch, whose ring shows
 * it. So when a button group unchecks a host, that host's ring follows.
 */
#include "colorbutton.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

View_ColorBtn::View_ColorBtn(QWidget *parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setDefault(false);
    setAutoDefault(false);
    setFlat(true);
    setStyleSheet(QStringLiteral(
        "QPushButton{background-color:transparent;border:0px;}QPushButton:focus{border:0px;outline:0;}"
        "QToolTip{background-color:rgba(18,18,21,0.97);         color:rgba(255,255,255,0.9);         "
        "border:1px solid rgb(69,69,73);         border-radius:2px;font:12px;}"));
    m_swatch = new QLabel(this);
    m_swatch->setGeometry(kSwatchOffset, kSwatchOffset, kSwatchSize, kSwatchSize);
    // Presses on the label have to reach the button beneath, which handles them.
    m_swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void View_ColorBtn::setData(const ColorBtnData &data)
{
    m_data = data;
    if (data.usePixmap) {
        m_swatch->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        m_swatch->setScaledContents(true);
        m_swatch->setPixmap(data.pixmap);
    } else {
        m_swatchColor = data.fillColor;
        // The radius of 14 is half of kSwatchSize, which turns the 28 pixel square into a circle.
        m_swatch->setStyleSheet(QStringLiteral("background-color:rgb(%1,%2,%3);border:0px;border-radius:14px;")
                                    .arg(data.fillColor.red())
                                    .arg(data.fillColor.green())
                                    .arg(data.fillColor.blue()));
    }
    m_swatch->setGeometry(kSwatchOffset, kSwatchOffset, kSwatchSize, kSwatchSize);
}

void View_ColorBtn::mousePressEvent(QMouseEvent *event)
{
    // The base class is not called, so a press does not toggle the button: pressing a checked
    // swatch leaves it checked and emits the signal again.
    if (event->button() == Qt::LeftButton) {
        setChecked(true);
        emit sig_color_btn_clicked();
    } else if (event->button() == Qt::RightButton && m_data.rightClickEnabled) {
        emit sig_color_btn_right_clicked(m_swatchColor);
    }
}

void View_ColorBtn::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    if (m_data.showToolTip)
        setToolTip(m_data.toolTipText);
    update();
    QPushButton::enterEvent(event);
}

void View_ColorBtn::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void View_ColorBtn::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event); // no button face
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Checked goes before hovered, so a checked swatch keeps its ring colour under the mouse.
    // ringColor() returns what was chosen at the last paint.
    m_ringColor = isChecked() ? m_data.checkedRingColor : m_hovered ? m_data.hoverRingColor : m_data.normalRingColor;
    painter.setPen(QPen(m_ringColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // Radius 19 and half the pen's width reach from 0.5 to 39.5. The centre at 20 is also the
    // swatch's: 6 + 28 / 2.
    painter.drawEllipse(QPointF(20, 20), 19, 19);
}

MainViewColorBtn::MainViewColorBtn(QWidget *parent)
    : QPushButton(parent)
{
    setStyleSheet(QStringLiteral("MainViewColorBtn{background-color:transparent;border:0px;}"
                                 "MainViewColorBtn:focus{border:0px;outline:0;}"
                                 "MainViewColorBtn:checked{border:0px;background:transparent;}"));
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
}

void MainViewColorBtn::setColorData(const ColorBtnData &data)
{
    auto *swatch = new View_ColorBtn(this);
    // The size is taken once, so the host needs its final size before this call.
    swatch->resize(size());
    swatch->move(0, 0);
    swatch->setData(data);
    connect(swatch, &View_ColorBtn::sig_color_btn_clicked, this, [this] { setChecked(true); });
    connect(this, &QPushButton::toggled, this, [this](bool checked) {
        if (auto *first = findChild<View_ColorBtn *>()) {
            // The swatch only mirrors the host here; blocking its signals keeps this change from
            // being announced a second time.
            const QSignalBlocker blocker(first);
            first->setChecked(checked);
        }
    });
    // The swatch's signal carries a colour and this one takes no argument, so Qt drops the colour
    // on the way.
    connect(swatch, &View_ColorBtn::sig_color_btn_right_clicked, this, &MainViewColorBtn::sig_mouseRightClicked);
}
