/*
 * Watches the whole application's events to latch the first mouse press outside the registered
 * rectangles, and turns a direction number into a cursor shape on one window. The press path is
 * inert until the argument-free setIsPress() arms it. The filter then sets isPress through the
 * signalling setter and stays quiet until isPress is cleared again.
 */
#include "resizeqmlwindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QMouseEvent>
#include <QWindow>

#include <exception>
#include <optional>

namespace {

std::optional<Qt::CursorShape> cursorForDirection(int direct)
{
    switch (direct) {
    case 1: case 9: return Qt::SizeFDiagCursor;
    case 3: case 7: return Qt::SizeBDiagCursor;
    case 2: case 8: return Qt::SizeVerCursor;
    case 4: case 6: return Qt::SizeHorCursor;
    case 5: return Qt::ArrowCursor;
    default: return std::nullopt;
    }
}

} // namespace

ResizeQmlWindow::ResizeQmlWindow(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ResizeQmlWindow::~ResizeQmlWindow()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void ResizeQmlWindow::setIsPress(bool isPress)
{
    if (m_isPress == isPress)
        return;
    m_isPress = isPress;
    emit isPressChanged();
}

void ResizeQmlWindow::setWindow(QWindow *window)
{
    m_window = window;
}

void ResizeQmlWindow::setIsPress()
{
    // Written directly, because setIsPress(false) would emit isPressChanged when a press was
    // latched.
    m_isPress = false;
    m_armed = true;
}

void ResizeQmlWindow::addExclusionArea(QRectF area)
{
    m_exclusionAreas.append(area);
}

void ResizeQmlWindow::clearExclusionAreas()
{
    m_exclusionAreas.clear();
}

void ResizeQmlWindow::setMyCursor(int direct)
{
    // A hidden top-level window is left alone, while one with a parent is accepted even when
    // hidden.
    if (!m_window || !(m_window->isVisible() || m_window->parent()))
        return;
    const std::optional<Qt::CursorShape> shape = cursorForDirection(direct);
    if (!shape)
        return;
    try {
        m_window->setCursor(QCursor(*shape));
    } catch (const std::exception &) {
        qDebug() << "ResizeQmlWindow::setMyCursor: Failed to set cursor, window may be destroyed";
    }
}

QPointF ResizeQmlWindow::getCursorPos()
{
    return QCursor::pos();
}

bool ResizeQmlWindow::eventFilter(QObject *watched, QEvent *event)
{
    // One click can pass this filter several times on its way from object to object; the isPress
    // latch keeps it to one signal.
    if (m_window && m_armed && !m_isPress && event->type() == QEvent::MouseButtonPress) {
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
        bool excluded = false;
        for (const QRectF &area : std::as_const(m_exclusionAreas)) {
            // Edges count as inside: with x 100, y 50, width 200 and height 30, a press at (300,
            // 80) is excluded.
            if (area.contains(global)) {
                excluded = true;
                break;
            }
        }
        if (!excluded)
            setIsPress(true);
    }
    return QObject::eventFilter(watched, event); // never consumes the event
}
