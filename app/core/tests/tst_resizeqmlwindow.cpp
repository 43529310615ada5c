/*
 * Drives ResizeQmlWindow with synthetic mouse events and checks two things: its one-shot press
 * detection and the resize cursor it sets on a window. Detection has to be armed with
 * setIsPress(); the next press outside the exclusion areas then raises isPressChanged, and further
 * presses stay silent until it is armed again. The data-driven cases replay a list of steps
 * against one object and compare the running signal count after each. The remaining cases cover a
 * missing, hidden or destroyed window. Cases that depend on presses construct the object with qApp
 * and deliver events through the application.
 */
#include "resizeqmlwindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// A press as the application dispatches it, at a global position.
void press(QObject *receiver, QPointF global, QEvent::Type type = QEvent::MouseButtonPress)
{
    // Only the global position varies; the local and scene positions stay at (1, 1), so a
    // detection that read them would fail the area rows. The buttons argument is the state after
    // the event, hence NoButton for a release.
    QMouseEvent event(type, QPointF(1, 1), QPointF(1, 1), global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers synchronously and passes through the application's event filters first,
    // so the signal count can be compared as soon as press() returns.
    QCoreApplication::sendEvent(receiver, &event);
}

// One step of a scenario: an action and the isPressChanged count expected after it.
struct Step
{
    // Press goes to the window under test, PressElsewhere to a plain QObject that is no window at
    // all.
    enum Kind { Arm, Press, PressElsewhere, Release, AddArea, ClearAreas } kind;
    // Global position, read for the press and release kinds only; the other steps leave it empty.
    QPointF at;
    // A running total since the start of the row, not the number of signals this step adds.
    int signalsSoFar;
};

// Covers x from 100 to 150 and y from 100 to 120 in global coordinates, so (120, 110) lies inside
// and (10, 10) outside.
const QRectF kArea(100, 100, 50, 20);

} // namespace

// Lets QList<Step> serve as a test column. It has to stand outside the unnamed namespace, because
// the macro specialises a template of Qt at global scope.
Q_DECLARE_METATYPE(QList<Step>)

class TestResizeQmlWindow : public QObject
{
    Q_OBJECT

private slots:
    void pressDetection_data();
    void pressDetection();
    void pressWithoutWindowIsIgnored();
    void pressGoesOnToItsReceiver();
    void isPressProperty();
    void cursorShapes_data();
    void cursorShapes();
    void hiddenWindowKeepsItsCursor();
    void windowThatDiesIsForgotten();

private:
    // The caller owns the window. A window that is not exposed only gives a warning, since QVERIFY
    // returns without a value and cannot be used in a function that returns one.
    std::unique_ptr<QWindow> shownWindow()
    {
        auto window = std::make_unique<QWindow>();
        window->resize(200, 100);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning() << "window not exposed";
        return window;
    }
};

void TestResizeQmlWindow::pressDetection_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const QPointF inside(120, 110);
    const QPointF outside(10, 10);

    QTest::newRow("before the first arming no press is reported")
        << QList<Step>{{Step::Press, outside, 0}, {Step::Press, outside, 0}};
    QTest::newRow("with no areas the first press anywhere is reported, once")
        << QList<Step>{{Step::Arm, {}, 0}, {Step::Press, outside, 1}, {Step::Press, outside, 1},
                       {Step::Press, inside, 1}};
    // The inside press leaves the detection armed instead of using it up: the counts run 0 for the
    // inside press, 1 for the first outside press, and still 1 for the second.
    QTest::newRow("a press inside an area is not reported, the next one outside is")
        << QList<Step>{{Step::AddArea, {}, 0}, {Step::Arm, {}, 0}, {Step::Press, inside, 0},
                       {Step::Press, outside, 1}, {Step::Press, outside, 1}};
    // Arming emits nothing itself, so the count stays at 1 on the second Arm and reaches 2 only
    // with the press after it.
    QTest::newRow("arming again reports the next press again")
        << QList<Step>{{Step::Arm, {}, 0}, {Step::Press, outside, 1}, {Step::Arm, {}, 1},
                       {Step::Press, outside, 2}};
    // The same point gives 0 before the areas are cleared and 1 after, without arming again in
    // between.
    QTest::newRow("clearing the areas makes every place outside")
        << QList<Step>{{Step::AddArea, {}, 0}, {Step::Arm, {}, 0}, {Step::Press, inside, 0},
                       {Step::ClearAreas, {}, 0}, {Step::Press, inside, 1}};
    QTest::newRow("only presses count, not releases")
        << QList<Step>{{Step::Arm, {}, 0}, {Step::Release, outside, 0}, {Step::Press, outside, 1}};
    QTest::newRow("a press to any object of the process counts")
        << QList<Step>{{Step::Arm, {}, 0}, {Step::PressElsewhere, outside, 1}};
}

void TestResizeQmlWindow::pressDetection()
{
    QFETCH(QList<Step>, steps);
    const auto window = shownWindow();
    ResizeQmlWindow resize(qApp);
    resize.setWindow(window.get());
    QObject elsewhere;
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);

    // The comparison sits inside the loop, so a failing row stops at the first step that goes
    // wrong and does not hide it behind a later one.
    for (const Step &step : std::as_const(steps)) {
        switch (step.kind) {
        case Step::Arm: resize.setIsPress(); break;
        case Step::Press: press(window.get(), step.at); break;
        case Step::PressElsewhere: press(&elsewhere, step.at); break;
        case Step::Release: press(window.get(), step.at, QEvent::MouseButtonRelease); break;
        case Step::AddArea: resize.addExclusionArea(kArea); break;
        case Step::ClearAreas: resize.clearExclusionAreas(); break;
        }
        QCOMPARE(spy.count(), step.signalsSoFar);
    }
    // The mark must agree with the signals: set once a press was reported, and clear again if
    // arming was the last thing to happen.
    QCOMPARE(resize.isPress(), spy.count() > 0 && steps.last().kind != Step::Arm);
}

// Armed but without a window, the object must let the press pass unreported.
void TestResizeQmlWindow::pressWithoutWindowIsIgnored()
{
    ResizeQmlWindow resize(qApp);
    QObject receiver;
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);
    resize.setIsPress();
    press(&receiver, QPointF(5, 5));
    QCOMPARE(spy.count(), 0);
}

// The detection only watches. If it consumed the press, the receiver's own event() would not count
// it; isPress() is checked first to show that the press was seen at all.
void TestResizeQmlWindow::pressGoesOnToItsReceiver()
{
    class Receiver : public QObject
    {
    public:
        int presses = 0;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++presses;
            return QObject::event(e);
        }
    };
    const auto window = shownWindow();
    ResizeQmlWindow resize(qApp);
    resize.setWindow(window.get());
    resize.setIsPress();
    Receiver receiver;
    press(&receiver, QPointF(5, 5));
    QVERIFY(resize.isPress());
    QCOMPARE(receiver.presses, 1);
}

// Writing the property emits only on a change, so two writes of true give one signal.
void TestResizeQmlWindow::isPressProperty()
{
    ResizeQmlWindow resize;
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);
    resize.setProperty("isPress", true);
    resize.setProperty("isPress", true);
    QCOMPARE(spy.count(), 1);
    // arming clears the mark without a signal
    resize.setIsPress();
    QCOMPARE(resize.isPress(), false);
    QCOMPARE(spy.count(), 1);
}

// The directions number a 3 by 3 grid row by row, with 5 in the middle. Opposite places share a
// shape, such as 1 and 9 or 3 and 7. Values outside 1 to 9 must leave the cursor alone.
void TestResizeQmlWindow::cursorShapes_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("shape");
    const int unchanged = Qt::WaitCursor; // the shape set before the call
    QTest::newRow("1 top left") << 1 << int(Qt::SizeFDiagCursor);
    QTest::newRow("2 top") << 2 << int(Qt::SizeVerCursor);
    QTest::newRow("3 top right") << 3 << int(Qt::SizeBDiagCursor);
    QTest::newRow("4 left") << 4 << int(Qt::SizeHorCursor);
    QTest::newRow("5 centre") << 5 << int(Qt::ArrowCursor);
    QTest::newRow("6 right") << 6 << int(Qt::SizeHorCursor);
    QTest::newRow("7 bottom left") << 7 << int(Qt::SizeBDiagCursor);
    QTest::newRow("8 bottom") << 8 << int(Qt::SizeVerCursor);
    QTest::newRow("9 bottom right") << 9 << int(Qt::SizeFDiagCursor);
    QTest::newRow("0 leaves the cursor") << 0 << unchanged;
    QTest::newRow("10 leaves the cursor") << 10 << unchanged;
    QTest::newRow("-1 leaves the cursor") << -1 << unchanged;
}

void TestResizeQmlWindow::cursorShapes()
{
    QFETCH(int, direction);
    QFETCH(int, shape);
    const auto window = shownWindow();
    // A shape that no direction maps to, so an untouched cursor can be told from one that was set.
    window->setCursor(Qt::WaitCursor);
    ResizeQmlWindow resize;
    resize.setWindow(window.get());
    resize.setMyCursor(direction);
    QCOMPARE(int(window->cursor().shape()), shape);
}

void TestResizeQmlWindow::hiddenWindowKeepsItsCursor()
{
    // Locals are destroyed in reverse order, so the child goes first. The other way round, the
    // parent would delete a child that lives on the stack.
    QWindow parent; // outlives its child
    QWindow window;
    window.setCursor(Qt::WaitCursor);
    ResizeQmlWindow resize;
    resize.setMyCursor(4); // no window yet
    resize.setWindow(&window);
    resize.setMyCursor(4); // neither visible nor a child
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);

    // Being a child is enough for the cursor to change, although the window is still not shown.
    window.setParent(&parent);
    resize.setMyCursor(4);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
}

void TestResizeQmlWindow::windowThatDiesIsForgotten()
{
    auto window = shownWindow();
    ResizeQmlWindow resize(qApp);
    resize.setWindow(window.get());
    // Destroys the window while the object still refers to it; from here on it must behave as if
    // no window had been set.
    window.reset();
    resize.setMyCursor(4); // must not touch the dead window
    resize.setIsPress();
    QObject receiver;
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);
    press(&receiver, QPointF(5, 5));
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(TestResizeQmlWindow)
#include "tst_resizeqmlwindow.moc"
