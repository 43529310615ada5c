/*
 * Wires a frameless window to the title bar that stands in for the system frame. The bar's
 * minimise, restore and close signals end in the slots here. The restore and maximise slots test
 * the bar for null, because the close slot deletes it before it ends the event loop.
 */
#include "mainbasewindow.h"

#include "basewindow.h"
#include "maintitlebar.h"

#include <QCoreApplication>

namespace KavroFirmwareUpdata {

mainBasewindow::mainBasewindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // close() destroys the window, while hide() keeps it alive, which change_view in the selector
    // relies on.
    setAttribute(Qt::WA_DeleteOnClose);
    m_titleBar = new mainTitleBar(this);
    m_titleBar->move(0, 0);
    connect(m_titleBar, &MyTitleBar::signalButtonMinClicked, this, &mainBasewindow::onButtonMinClicked);
    connect(m_titleBar, &MyTitleBar::signalButtonRestoreClicked, this, &mainBasewindow::onButtonRestoreClicked);
    connect(m_titleBar, &MyTitleBar::signalButtonCloseClicked, this, &mainBasewindow::onButtonCloseClicked);
}

void mainBasewindow::onButtonMinClicked()
{
    showMinimized();
}

void mainBasewindow::onButtonRestoreClicked()
{
    if (!m_titleBar)
        return;
    QPoint position;
    QSize size;
    // Both values are filled in by the bar, which save_restore_geometry hands the window's
    // position and size.
    m_titleBar->get_restore_geometry(position, size);
    setGeometry(QRect(position, size));
}

void mainBasewindow::onButtonMaxClicked()
{
    if (m_titleBar)
        m_titleBar->save_restore_geometry(pos(), QSize(width(), height()));
}

void mainBasewindow::onButtonCloseClicked()
{
    delete m_titleBar;
    m_titleBar = nullptr;
    QCoreApplication::exit(0);
}

void mainBasewindow::paintEvent(QPaintEvent *event)
{
    // the model windows' rounded black body: without it the translucent window would show the
    // desktop wherever no card or page covers it
    basewindow::paintBody(*this);
    QMainWindow::paintEvent(event);
}

} // namespace KavroFirmwareUpdata
