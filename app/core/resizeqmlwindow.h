#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>

class QWindow;

// What the frameless main window's QML cannot do alone: set the native window's cursor for
// the resize strips, read the global cursor position, and notice the first mouse press
// anywhere in the application outside a set of screen rectangles (popups and text fields
// close or end editing on it). GUI thread only.
class ResizeQmlWindow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPress READ isPress WRITE setIsPress NOTIFY isPressChanged)

public:
    explicit ResizeQmlWindow(QObject *parent = nullptr);
    ~ResizeQmlWindow() override;

    bool isPress() const { return m_isPress; }
    void setIsPress(bool isPress);

    void setWindow(QWindow *window);

    // Clears isPress without a signal and arms the press detector for good.
    Q_INVOKABLE void setIsPress();
    // A rectangle in screen coordinates in which presses are not reported.
    Q_INVOKABLE void addExclusionArea(QRectF area);
    Q_INVOKABLE void clearExclusionAreas();
    // Directions 1..9 are the resize strips, top left to bottom right, 5 the centre.
    Q_INVOKABLE void setMyCursor(int direct);
    Q_INVOKABLE QPointF getCursorPos();

signals:
    void isPressChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    bool m_isPress = false;
    bool m_armed = false;
    QList<QRectF> m_exclusionAreas;
};
