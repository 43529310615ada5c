/*
 * Checks the frameless window, its title bar, the image carousel, the main button and the device
 * thread through events, slots called directly and painted pixels. The access classes set title
 * bar fields and read carousel state that the tests cannot reach otherwise. Device state and the
 * title's roll position outlive a single widget, so init() resets both before each test. The last
 * test runs a real thread on global objects, which makes its order of setup and shutdown matter.
 */
#include "basewindow.h"
#include "childthread.h"
#include "custommainbutton.h"
#include "customscrollview.h"
#include "devicestate.h"
#include "devoperator.h"
#include "mytitlebar.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace KavroFirmwareUpdata {

// test-only access to what the tool sets through no operation
class MyTitleBarTestAccess
{
public:
    static void setTitle(MyTitleBar &bar, const QString &title) { bar.m_titleText = title; }
    static void setArrangement(MyTitleBar &bar, int arrangement) { bar.m_arrangement = arrangement; }
    static void setBorderWidth(MyTitleBar &bar, int width) { bar.m_borderWidth = width; }
    // The position is static, so it is shared by all title bars and survives the one that advanced
    // it.
    static void resetRoll() { MyTitleBar::s_rollPosition = 0; }
    static QString shownTitle(const MyTitleBar &bar) { return bar.m_title->text(); }
    static QPushButton *maxButton(const MyTitleBar &bar) { return bar.m_buttonMax; }
};

// Reads the carousel's index and timer state without changing either.
class CustomScrollViewTestAccess
{
public:
    static int currentIndex(const customScrollView &view) { return view.m_currentIndex; }
    static bool timerRunning(const customScrollView &view) { return view.m_changeTimer.isActive(); }
};

} // namespace KavroFirmwareUpdata

using namespace KavroFirmwareUpdata;

namespace {

// the widget alone (no window background) on transparent pixels
QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The global position is worked out from where the target is now, so the same local point means a
// different screen point once a drag has moved the window.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TstFrameWidgets : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void baseWindowPaintsRoundedBlack();
    void closeButtonAloneDoesNothing();
    void restoreGeometry();
    void titleBarDrags_data();
    void titleBarDrags();
    void rollTitle_data();
    void rollTitle();
    void titleBarColourAndWidth();
    void carousel();
    void mainButton();
    void childThreadRunsThePump();
};

// Without the roll reset, a title test could start in the middle of its text.
void TstFrameWidgets::init()
{
    resetDeviceState();
    MyTitleBarTestAccess::resetRoll();
}

void TstFrameWidgets::baseWindowPaintsRoundedBlack()
{
    // This window is never closed, so its delete-on-close does not apply and the test deletes it
    // itself.
    auto *window = new basewindow;
    window->resize(300, 200);
    const QImage image = rendered(*window);
    // below the title bar: the corner is outside the rounded fill, the inside is black
    QCOMPARE(qAlpha(image.pixel(0, 199)), 0);
    QCOMPARE(qAlpha(image.pixel(299, 199)), 0);
    QCOMPARE(image.pixelColor(150, 150), QColor(0, 0, 0, 255));
    // Near the left edge but halfway down, so the rounding must be confined to the corners.
    QCOMPARE(image.pixelColor(1, 100), QColor(0, 0, 0, 255));
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    delete window;
}

void TstFrameWidgets::closeButtonAloneDoesNothing()
{
    // Must be on the heap, because closing the window deletes it; the QPointer turns null when
    // that happens.
    QPointer<basewindow> window = new basewindow;
    window->resize(300, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *close = window->findChild<QPushButton *>(QStringLiteral("ButtonClose"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Gives a queued close or deletion time to run before the window is checked.
    QTest::qWait(20);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // deleted on close
    window->close();
    // The deletion may come from the event loop after close() returns, so this keeps retrying.
    QTRY_VERIFY(!window);
}

void TstFrameWidgets::restoreGeometry()
{
    // Can live on the stack because this test never closes it, so nothing else deletes it.
    basewindow window;
    auto *bar = window.findChild<MyTitleBar *>();
    QVERIFY(bar);
    // a restore before any maximise: (0, 0) and an invalid size
    QPoint position(7, 7);
    // Both start from values that cannot be the answer, which shows that the call overwrites them.
    QSize size(7, 7);
    bar->get_restore_geometry(position, size);
    QCOMPARE(position, QPoint(0, 0));
    QVERIFY(!size.isValid());
    window.setGeometry(40, 50, 300, 200);
    // Calls the slot by name, so it works whatever the slot's access level, and runs it at once in
    // this thread.
    QMetaObject::invokeMethod(&window, "onButtonRestoreClicked");
    // With nothing recorded, a restore moves the window from (40, 50) to the origin.
    QCOMPARE(window.pos(), QPoint(0, 0));

    // maximise only records; restore returns there
    window.setGeometry(100, 120, 320, 240);
    QMetaObject::invokeMethod(&window, "onButtonMaxClicked");
    QCOMPARE(window.geometry(), QRect(100, 120, 320, 240));
    // Moves and resizes the window away from the recorded geometry, so the restore has something
    // to undo.
    window.setGeometry(10, 10, 500, 400);
    QMetaObject::invokeMethod(&window, "onButtonRestoreClicked");
    QCOMPARE(window.geometry(), QRect(100, 120, 320, 240));
}

void TstFrameWidgets::titleBarDrags_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("arrangement");
    QTest::addColumn<bool>("moves");
    QTest::newRow("normal window") << false << 1 << true;
    QTest::newRow("maximised, arrangement 1: no drag") << true << 1 << false;
    QTest::newRow("maximised, arrangement 2") << true << 2 << true;
}

void TstFrameWidgets::titleBarDrags()
{
    QFETCH(bool, maximised);
    QFETCH(int, arrangement);
    QFETCH(bool, moves);
    QWidget window;
    window.setGeometry(200, 150, 400, 300);
    auto *bar = new MyTitleBar(&window);
    MyTitleBarTestAccess::setArrangement(*bar, arrangement);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (maximised)
        bar->onButtonMaxClicked();
    const QPoint start = window.pos();
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(200, 30), Qt::LeftButton);
    // 30 right and 10 up from the press, so a window that follows is now at start + (30, -10).
    sendMouse(bar, QEvent::MouseMove, QPoint(230, 20), Qt::LeftButton);
    // the bar moved with the window: the same local point is now 30, -10 further on screen
    sendMouse(bar, QEvent::MouseMove, QPoint(205, 35), Qt::LeftButton);
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(205, 35), Qt::LeftButton);
    // The last point is (5, 5) from the press locally, on top of the (30, -10) already moved: (35,
    // -5) in total.
    QCOMPARE(window.pos(), moves ? start + QPoint(35, -5) : start);
    // after the release nothing follows the pointer
    const QPoint after = window.pos();
    // The pointer moves with no button held; a drag state left over from before would shift the
    // window here.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 10), Qt::NoButton);
    QCOMPARE(window.pos(), after);
}

void TstFrameWidgets::rollTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("shown");
    // Each call shows the title with one more leading character removed. After the empty string it
    // starts again, so three letters make a cycle of four.
    QTest::newRow("abc") << QStringLiteral("abc") << QStringList{"abc", "bc", "c", "", "abc", "bc"};
    // The cycle has length one here, and repeated calls must not run past the end of the text.
    QTest::newRow("empty title") << QString() << QStringList{"", "", "", ""};
}

void TstFrameWidgets::rollTitle()
{
    QFETCH(QString, title);
    QFETCH(QStringList, shown);
    MyTitleBar bar;
    MyTitleBarTestAccess::setTitle(bar, title);
    QStringList seen;
    for (int i = 0; i < shown.size(); ++i) {
        // Called directly, so the sequence does not depend on a timer.
        bar.onRollTitle();
        seen << MyTitleBarTestAccess::shownTitle(bar);
    }
    QCOMPARE(seen, shown);
}

void TstFrameWidgets::titleBarColourAndWidth()
{
    QWidget window;
    window.resize(400, 300);
    auto *bar = new MyTitleBar(&window);
    MyTitleBarTestAccess::setBorderWidth(*bar, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The bar takes the window's width less the border, 400 - 10; the retry allows for the resize
    // arriving with a later event.
    QTRY_COMPARE(bar->width(), 390);
    QCOMPARE(bar->height(), MyTitleBar::kHeight);
    const QImage image = rendered(*bar);
    // away from the logo and the buttons
    QCOMPARE(image.pixelColor(250, 5), QColor(255, 171, 33));
    QCOMPARE(image.pixelColor(250, 60), QColor(255, 171, 33));
    // the restore button is in no layout and has no parent
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("ButtonRestore")));
    QCOMPARE(bar->findChildren<QPushButton *>().size(), 3);
}

void TstFrameWidgets::carousel()
{
    customScrollView view;
    view.resize(400, 200);
    view.initChangeImageButton();
    const QImage image = rendered(view);
    // no images: the background picture, scaled (its colour, away from the two buttons)
    QCOMPARE(image.pixelColor(200, 20), QColor(30, 60, 90));
    QCOMPARE(image.pixelColor(200, 180), QColor(30, 60, 90));

    // They come in creation order, the left button first.
    const QList<QPushButton *> buttons = view.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    // Centred vertically: (200 - 40) / 2 is 80. The right one starts at 400 - 80, which is 320.
    QCOMPARE(buttons[0]->geometry(), QRect(0, 80, 80, 40));
    QCOMPARE(buttons[1]->geometry(), QRect(320, 80, 80, 40));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // With no images the index simply steps down to -1, and the next click on the other button
    // brings it back to 0; neither click may try to use an image.
    QCOMPARE(CustomScrollViewTestAccess::currentIndex(view), -1);
    QVERIFY(CustomScrollViewTestAccess::timerRunning(view));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QCOMPARE(CustomScrollViewTestAccess::currentIndex(view), 0);
    // Read by name; a property that did not exist would convert to 0.0 and fail here.
    QCOMPARE(view.property("ImageOpacity").toDouble(), 1.0);
}

void TstFrameWidgets::mainButton()
{
    customMainButton button;
    button.resize(100, 40);
    QSignalSpy custom(&button, &customMainButton::custom_click);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy entered(&button, &customMainButton::custom_enter);
    QTest::mouseClick(&button, Qt::RightButton);
    QCOMPARE(custom.size(), 0);
    QTest::mousePress(&button, Qt::LeftButton);
    // custom_click comes with the press, before any release.
    QCOMPARE(custom.size(), 1);
    QVERIFY(!button.isDown()); // no pressed look
    QTest::mouseRelease(&button, Qt::LeftButton);
    // The ordinary clicked signal stays silent even after a full press and release, so users of
    // this button must connect to custom_click.
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(entered.size(), 0);
    QSignalSpy left(&button, &customMainButton::custom_leave);
    // Sent by hand, so the result does not depend on where the real pointer is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(left.size(), 1);
}

// The thread runs the pump of g_dev_operator: a frame queued while connected is taken (without a
// device it fails and the queue is dropped); the pump's stop request ends run.
void TstFrameWidgets::childThreadRunsThePump()
{
    // Declared before the thread, so it is destroyed after it.
    DevOperator op;
    QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
    // The global pointer and the connected flag are set before start(), since run uses them as
    // soon as the thread is up.
    g_dev_operator = &op;
    device_connected = true;
    childThread thread;
    thread.start();
    // Queued after the start, so the running pump has to notice the new frame by itself.
    write_queue.append(WriteRequest{0x4B, 0xC4});
    QTRY_VERIFY(write_queue.isEmpty());
    QTRY_COMPARE(ends.size(), 1);
    QCOMPARE(ends[0][0].toInt(), -1); // no device manager
    // A failed frame is reported but does not end the thread; that takes the stop request.
    QVERIFY(thread.isRunning());
    op.requestStop();
    // The thread must have finished before its object goes out of scope, because destroying a
    // running QThread aborts the program.
    QVERIFY(thread.wait(5000));
    // Cleared only after the thread has ended, and before op is destroyed, so the global never
    // points to a dead object.
    g_dev_operator = nullptr;
}

QTEST_MAIN(TstFrameWidgets)
#include "tst_framewidgets.moc"
