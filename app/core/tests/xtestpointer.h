#pragma once

// The pointer of the test's X server, moved and pressed through the X test extension as a
// user's would be, so that the program under test gets real input events.
#include <QPoint>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class XTestPointer
{
public:
    XTestPointer() : m_display(XOpenDisplay(nullptr)) {}
    ~XTestPointer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    bool usable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }

    void click(QPoint at)
    {
        move(at);
        button(true);
        button(false);
    }

    void drag(QPoint from, QPoint to, int steps = 12)
    {
        move(from);
        button(true);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        button(false);
    }

private:
    void move(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }

    Display *m_display;
};
