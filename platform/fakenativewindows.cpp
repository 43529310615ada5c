/*
 * Answers window queries from a hash that a test fills, and writes accepted changes into the same
 * records, where the test can read them back. Each change looks the id up first, because the
 * hash's operator[] would insert a missing one and so make an unknown window live.
 */
#include "fakenativewindows.h"

double FakeNativeWindows::displayScale(WindowId window) const
{
    return windows.contains(window) ? windows.value(window).scale : 0.0;
}

std::optional<QRect> FakeNativeWindows::windowRect(WindowId window) const
{
    if (!windows.contains(window))
        return std::nullopt;
    return windows.value(window).rect;
}

std::optional<QSize> FakeNativeWindows::clientSize(WindowId window) const
{
    if (!windows.contains(window))
        return std::nullopt;
    return windows.value(window).rect.size();
}

bool FakeNativeWindows::setOwner(WindowId window, WindowId owner)
{
    // Both ids must be live before anything is written, so a refused call leaves the earlier owner
    // in place.
    if (!windows.contains(window) || !windows.contains(owner))
        return false;
    windows[window].owner = owner;
    return true;
}

bool FakeNativeWindows::hideFromTaskbar(WindowId window)
{
    if (!windows.contains(window))
        return false;
    windows[window].hiddenFromTaskbar = true;
    return true;
}

QString FakeNativeWindows::applicationId(WindowId window) const
{
    // An unknown id yields a default record, hence an empty string, and value() does not insert
    // it.
    return windows.value(window).applicationId;
}

bool FakeNativeWindows::setApplicationId(WindowId window, const QString &id)
{
    if (!windows.contains(window))
        return false;
    windows[window].applicationId = id;
    return true;
}

std::optional<QRect> FakeNativeWindows::largestVisibleDescendant(WindowId window) const
{
    if (!windows.contains(window))
        return std::nullopt;
    return largestOf(windows.value(window).descendants);
}

bool FakeNativeWindows::bringToFront(WindowId window)
{
    if (!windows.contains(window))
        return false;
    ++windows[window].raised;
    return true;
}

bool FakeNativeWindows::redraw(WindowId window)
{
    if (!windows.contains(window))
        return false;
    ++windows[window].redrawn;
    return true;
}
