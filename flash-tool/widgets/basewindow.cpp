/*
 * Sets up a frameless window whose title bar drives it through the slots here. The translucent
 * background leaves the window without a fill of its own, so paintEvent draws the black body
 * before the base class paints. The title bar also keeps the geometry for a restore:
 * onButtonMaxClicked stores it there and onButtonRestoreClicked applies what the title bar hands
 * back.
 */
#include "basewindow.h"

#include "mytitlebar.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>

namespace KavroFirmwareUpdata {

basewindow::basewindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing frees the object, so an instance must live on the heap and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    m_titleBar = new MyTitleBar(this);
    m_titleBar->move(0, 0);
    // These string-based connections are resolved at run time, so a renamed signal or slot still
    // compiles.
    connect(m_titleBar, SIGNAL(signalButtonMinClicked()), this, SLOT(onButtonMinClicked()));
    connect(m_titleBar, SIGNAL(signalButtonRestoreClicked()), this, SLOT(onButtonRestoreClicked()));
    connect(m_titleBar, SIGNAL(signalButtonCloseClicked()), this, SLOT(onButtonCloseClicked()));
}

basewindow::~basewindow()
{
    qDebug() << "|-ccccccc-------";
    // Deleting a child takes it off the parent's child list, so the base destructor does not
    // delete it again.
    delete m_titleBar;
    m_titleBar = nullptr;
    qDebug() << "|--------";
}

void basewindow::onButtonMinClicked()
{
    showMinimized();
}

void basewindow::onButtonRestoreClicked()
{
    QPoint position;
    QSize size;
    m_titleBar->get_restore_geometry(position, size);
    setGeometry(QRect(position, size));
}

void basewindow::onButtonMaxClicked()
{
    m_titleBar->save_restore_geometry(pos(), QSize(width(), height()));
}

void basewindow::onButtonCloseClicked()
{
}

void basewindow::paintEvent(QPaintEvent *event)
{
    paintBody(*this);
    QMainWindow::paintEvent(event);
}

void basewindow::paintBody(QWidget &window)
{
    QPainter painter(&window);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(0, 0, window.width(), window.height(), kCornerRadius, kCornerRadius, Qt::AbsoluteSize);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillPath(path, QBrush(QColor(0, 0, 0, 255)));
}

} // namespace KavroFirmwareUpdata
