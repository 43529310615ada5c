#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the system asks of the windowing system about native windows, by native id (an X window
// id under the xcb platform). Sizes and positions are physical pixels. A platform without native
// windows (offscreen) has no live window: every query fails and every change is refused.
class NativeWindows
{
public:
    using WindowId = quintptr;

    virtual ~NativeWindows() = default;

    // The implementation for the running Qt platform (X11 under xcb, none otherwise), or the one
    // set with setInstance(); main thread.
    static NativeWindows *instance();
    // Null goes back to the platform's own; the caller keeps ownership.
    static void setInstance(NativeWindows *windows);

    virtual bool isWindow(WindowId window) const = 0;
    // Physical pixels per device-independent pixel of the screen the window is on; 0 when unknown.
    virtual double displayScale(WindowId window) const = 0;
    // The window's rectangle on the screen.
    virtual std::optional<QRect> windowRect(WindowId window) const = 0;
    // The size of the window's inside.
    virtual std::optional<QSize> clientSize(WindowId window) const = 0;
    // The primary screen.
    virtual QSize screenSize() const = 0;
    // The owner stays below the window, which follows it (transient for).
    virtual bool setOwner(WindowId window, WindowId owner) = 0;
    // No taskbar entry of its own.
    virtual bool hideFromTaskbar(WindowId window) = 0;
    // The shell's application id of a window: only recorded here; empty when none was set.
    virtual QString applicationId(WindowId window) const = 0;
    virtual bool setApplicationId(WindowId window, const QString &id) = 0;
    // Among all descendants, the visible one with the largest area (the first found on equal
    // areas), in the window's inside coordinates.
    virtual std::optional<QRect> largestVisibleDescendant(WindowId window) const = 0;
    virtual bool bringToFront(WindowId window) = 0;
    // Repaints the window and its descendants.
    virtual bool redraw(WindowId window) = 0;

protected:
    // The largest rectangle of positive area, the first of equal ones.
    static std::optional<QRect> largestOf(const QList<QRect> &rects);
};
