/*
 * Draws a coloured, rounded bar that drags its parent window. Button clicks end as signals: the
 * bar itself does not minimise, maximise or close anything, so the window has to connect to them.
 * A drag runs from the press, which records the global start point, through the moves to the
 * release. The visibility of the maximise button doubles as the maximised state that the press
 * handler tests.
 */
#include "mytitlebar.h"

#include "common_funtion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace KavroFirmwareUpdata {

namespace {

constexpr double kCornerRadius = 3.0;

// one three-state sprite per button: normal, hover, pressed, each one button wide
QString spriteStyle(const QString &picture, int width)
{
    return common_funtion().get_button_style(QStringLiteral("url(%1)").arg(picture), width);
}

} // namespace

MyTitleBar::MyTitleBar(QWidget *parent)
    : MyTitleBar(parent, Look{QColor(255, 171, 33), kButtonSize, QStringLiteral(":/image/images/tzs300_min_button.png"),
                              QStringLiteral(":/image/images/tzs300_close_button.png"), QRect(10, 10, 154, 49),
                              QStringLiteral(":/image/images/tzs300_kavro.png")})
{
}

MyTitleBar::MyTitleBar(QWidget *parent, const Look &look)
    : QWidget(parent)
    , m_red(look.background.red())
    , m_green(look.background.green())
    , m_blue(look.background.blue())
{
    build_controls(look);
    connect(m_buttonMin, &QPushButton::clicked, this, &MyTitleBar::onButtonMinClicked);
    connect(m_buttonRestore, &QPushButton::clicked, this, &MyTitleBar::onButtonRestoreClicked);
    connect(m_buttonMax, &QPushButton::clicked, this, &MyTitleBar::onButtonMaxClicked);
    connect(m_buttonClose, &QPushButton::clicked, this, &MyTitleBar::onButtonCloseClicked);
    // The logo is created after the other controls and outside the layout, so it keeps its fixed
    // geometry and lies above them.
    m_logo = new QLabel(this);
    m_logo->setGeometry(look.logoGeometry);
    m_logo->setPixmap(QPixmap(look.logoPicture));
}

MyTitleBar::~MyTitleBar()
{
    // the restore button has no parent; the others go with the bar, deleted first here as well
    delete m_buttonRestore;
    delete m_icon;
    delete m_title;
    delete m_buttonMin;
    delete m_buttonMax;
    delete m_buttonClose;
}

void MyTitleBar::build_controls(const Look &look)
{
    // Created without a parent; addWidget() below makes the bar the parent of those put in the
    // layout.
    m_icon = new QLabel;
    m_title = new QLabel;
    m_buttonMin = new QPushButton;
    m_buttonRestore = new QPushButton;
    m_buttonMax = new QPushButton;
    m_buttonClose = new QPushButton;

    m_buttonMin->setStyleSheet(spriteStyle(look.minimisePicture, look.buttonSize));
    m_buttonMin->setFixedSize(look.buttonSize, look.buttonSize);
    m_buttonClose->setFixedSize(look.buttonSize, look.buttonSize);
    m_buttonRestore->setFixedSize(look.buttonSize, look.buttonSize);
    // At 0 by 0 the maximise button cannot be seen or clicked, yet it still counts as visible for
    // the drag test in mousePressEvent().
    m_buttonMax->setFixedSize(0, 0);
    m_buttonClose->setStyleSheet(spriteStyle(look.closePicture, look.buttonSize));

    m_title->setObjectName(QStringLiteral("TitleContent"));
    m_buttonMin->setObjectName(QStringLiteral("ButtonMin"));
    m_buttonRestore->setObjectName(QStringLiteral("ButtonRestore"));
    m_buttonMax->setObjectName(QStringLiteral("ButtonMax"));
    m_buttonClose->setObjectName(QStringLiteral("ButtonClose"));

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_buttonMin);
    layout->addWidget(m_buttonMax);
    layout->addWidget(m_buttonClose);
    layout->setContentsMargins(5, 0, 20, 0);
    layout->setSpacing(17);
    // The title takes the spare width and so pushes the buttons to the right end.
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    setFixedHeight(kHeight);
    setWindowFlags(Qt::FramelessWindowHint);
}

// Only stores the pair for a later get_restore_geometry(); nothing in the bar moves or resizes the
// window to it.
void MyTitleBar::save_restore_geometry(const QPoint &position, const QSize &size)
{
    m_restorePosition = position;
    m_restoreSize = size;
}

void MyTitleBar::get_restore_geometry(QPoint &position, QSize &size) const
{
    position = m_restorePosition;
    size = m_restoreSize;
}

void MyTitleBar::onButtonMinClicked()
{
    emit signalButtonMinClicked();
}

void MyTitleBar::onButtonRestoreClicked()
{
    m_buttonRestore->setVisible(false);
    m_buttonMax->setVisible(true);
    emit signalButtonRestoreClicked();
}

void MyTitleBar::onButtonMaxClicked()
{
    m_buttonMax->setVisible(false);
    m_buttonRestore->setVisible(true);
    emit signalButtonMaxClicked();
}

void MyTitleBar::onButtonCloseClicked()
{
    emit signalButtonCloseClicked();
}

void MyTitleBar::onRollTitle()
{
    // Each call drops one more leading character: "ABC" shows ABC, BC, C, an empty label, then ABC
    // again.
    if (s_rollPosition > m_titleText.length())
        s_rollPosition = 0;
    m_title->setText(m_titleText.mid(s_rollPosition));
    ++s_rollPosition;
}

void MyTitleBar::mousePressEvent(QMouseEvent *event)
{
    // a maximised window (maximise button hidden) is not dragged
    if (!(m_arrangement == 1 && !m_buttonMax->isVisible())) {
        m_pressed = true;
        m_dragStart = event->globalPosition().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void MyTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // Moves the window by the step since the last event, so the start point has to follow the
    // pointer: from 100 to 110 moves it by 10, then on to 115 by 5. Global coordinates are needed
    // because local ones shift with the window.
    if (m_pressed) {
        const QPoint global = event->globalPosition().toPoint();
        if (QWidget *window = parentWidget())
            window->move(window->pos() + (global - m_dragStart));
        m_dragStart = global;
    }
    QWidget::mouseMoveEvent(event);
}

void MyTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

// The base class would call mousePressEvent() here; the empty override keeps the second press of a
// double click from starting a drag.
void MyTitleBar::mouseDoubleClickEvent(QMouseEvent *)
{
}

void MyTitleBar::paintEvent(QPaintEvent *event)
{
    if (!m_transparent) {
        QPainter painter(this);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(path, QColor(m_red, m_green, m_blue));
    }
    if (QWidget *window = parentWidget()) {
        // The bar follows its parent's width here. A resize brings another paint, so the width is
        // set only when it differs.
        const int wanted = window->width() - m_borderWidth;
        if (width() != wanted)
            setFixedWidth(wanted);
    }
    QWidget::paintEvent(event);
}

} // namespace KavroFirmwareUpdata
