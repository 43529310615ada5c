#pragma once

#include "nativewindows.h"

#include <QHash>
#include <QList>

// Native windows in memory for tests: a window is live once added; changes are recorded.
class FakeNativeWindows : public NativeWindows
{
public:
    struct Window {
        QRect rect;                   // on the screen
        double scale = 1.0;           // 0: no scale known
        QList<QRect> descendants;     // visible ones, in the window's inside coordinates
        WindowId owner = 0;
        bool hiddenFromTaskbar = false;
        QString applicationId;
        int raised = 0;
        int redrawn = 0;
    };

    QHash<WindowId, Window> windows;
    QSize screen{1920, 1080};

    bool isWindow(WindowId window) const override { return windows.contains(window); }
    double displayScale(WindowId window) const override;
    std::optional<QRect> windowRect(WindowId window) const override;
    std::optional<QSize> clientSize(WindowId window) const override;
    QSize screenSize() const override { return screen; }
    bool setOwner(WindowId window, WindowId owner) override;
    bool hideFromTaskbar(WindowId window) override;
    QString applicationId(WindowId window) const override;
    bool setApplicationId(WindowId window, const QString &id) override;
    std::optional<QRect> largestVisibleDescendant(WindowId window) const override;
    bool bringToFront(WindowId window) override;
    bool redraw(WindowId window) override;
};
