#pragma once

// The pointer and keyboard of the X server (the test's Xvfb), moved, pressed and typed on as a
// user's would be, and the screen read back, for tests that work a running program's windows
// from outside.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

inline QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

inline int differingPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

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

    void drag(QPoint from, QPoint to, int steps = 12)
    {
        move(from);
        button(true);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        button(false);
    }

    void click(QPoint at)
    {
        move(at);
        button(true);
        button(false);
    }

    void move(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }

    // Keys of the X server's keyboard: one key by its name ("Return", "Escape"), or a text of
    // ASCII letters, digits and the characters of a path, typed key by key.
    void key(const char *name) { tap(XStringToKeysym(name), false); }
    void type(const QString &text)
    {
        for (const QChar c : text) {
            const char ascii = c.toLatin1();
            if (c.isUpper())
                tap(XK_a + (ascii - 'A'), true);
            else if (ascii == '_')
                tap(XK_underscore, true);
            else if (ascii == '/')
                tap(XK_slash, false);
            else if (ascii == '.')
                tap(XK_period, false);
            else if (ascii == '-')
                tap(XK_minus, false);
            else
                tap(KeySym(ascii), false);
        }
    }

private:
    void tap(KeySym symbol, bool shifted)
    {
        const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
        XFlush(m_display);
        QTest::qWait(10);
    }

    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }

    Display *m_display;
};
