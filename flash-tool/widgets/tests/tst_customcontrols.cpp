/*
 * Drives the custom sliders, the knob, the switch, the drop target and the picture button with
 * synthetic events, then checks their values, signals, queued frames and painted pixels. Two
 * access classes reach widget state that has no public setter or getter, and the helpers below
 * them send mouse events and paint into an image without needing a visible window. The widgets
 * share process-wide state (the request queue, the busy flags and the knob's band bytes), so
 * init() resets it before each test and each data row. Painting is an action here as well as a
 * check, because the knob queues its frames while it paints.
 */
#include "devicestate.h"
#include "myedit_view.h"
#include "mypushbutton.h"
#include "myslider.h"
#include "myspinbutton.h"
#include "qhorslider.h"
#include "qverslider.h"
#include "sliderbusyflags.h"
#include "switchcontrol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

namespace KavroFirmwareUpdata {

// Sets the knob's geometry, kind and angle directly, so a test can start from an exact angle
// without working out a mouse position that leads to it.
class MySpinButtonTestAccess
{
public:
    // Makes the box square, so a box of 100 has its centre at (50, 50), the point the press
    // positions below are measured from. The angle is left alone, so a new knob stays at its
    // starting 310, the minimum stop.
    static void setUp(MySpinButton &knob, int box, int kind, QWidget *companion = nullptr)
    {
        knob.m_boxWidth = box;
        knob.m_boxHeight = box;
        knob.m_pixmapSize = box / 2;
        knob.m_kind = kind;
        knob.m_companion = companion;
    }
    static double angle(const MySpinButton &knob) { return knob.m_angle; }
    // Sends no event and asks for no repaint; the effects of the new angle appear at the next
    // rendered() call.
    static void setAngle(MySpinButton &knob, double angle) { knob.m_angle = angle; }
};

class SwitchControlTestAccess
{
public:
    static double thumbX(const SwitchControl &control) { return control.m_x; }
    // True while the thumb is still on its way; the timer stops once an end is reached.
    static bool ticking(const SwitchControl &control) { return control.m_timer.isActive(); }
    // After this the test's own onTimeout() calls are what moves the thumb, so pixels can be
    // counted exactly.
    static void stopTicking(SwitchControl &control) { control.m_timer.stop(); }
};

} // namespace KavroFirmwareUpdata

using namespace KavroFirmwareUpdata;

namespace {

// Paints synchronously into an image of the widget's size. The window background is left out of
// the flags, so a pixel the widget does not paint keeps alpha 0. For a knob this call can also
// queue a frame or show and hide its companion.
QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Delivers the event before returning and works on a widget that was never shown. The button also
// serves as the set of held buttons, except on a release, when nothing is held any more.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Raises the same five flags that busyCount() adds up, so a count of 5 means untouched and 0 means
// the slider has cleared them.
void setAllBusy()
{
    sliderBusyFlags::headphone_busy = 1;
    sliderBusyFlags::mix_busy = 1;
    sliderBusyFlags::mic_gain_busy = 1;
    sliderBusyFlags::lq350_headphone_busy = 1;
    sliderBusyFlags::lq350_mic_gain_busy = 1;
}

// Works as a count because the tests set the flags to 1 and the sliders clear them to 0.
int busyCount()
{
    return sliderBusyFlags::headphone_busy + sliderBusyFlags::mix_busy + sliderBusyFlags::mic_gain_busy
           + sliderBusyFlags::lq350_headphone_busy + sliderBusyFlags::lq350_mic_gain_busy;
}

// The ranges are wide because antialiasing mixes the edge pixels. The alpha limit rejects
// untouched background, and the blue limit rejects white and light grey.
bool isArcColour(QColor c)
{
    // the arc's pen (245, 179, 53), antialiased over transparency
    return c.alpha() > 60 && c.red() > 200 && c.green() > 130 && c.green() < 220 && c.blue() < 110;
}

// the arc's pen anywhere within a pixel of that point
bool arcNear(const QImage &image, QPointF p)
{
    // Rounding the point and the antialiased pen can each shift the arc slightly, so the 3 by 3
    // block is searched. Points on the 45 pixel circle lie between 5 and 95, so the block stays
    // inside the 100 pixel image.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (isArcColour(image.pixelColor(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy)))
                return true;
    return false;
}

// Makes a deep copy, so the bytes stay valid after the frame they came from is gone.
QByteArray bytesOf(const Tzs300Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size()));
}

} // namespace

// A slot with a matching _data slot runs once for each row; the others run once.
class TstCustomControls : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void sliderPosition_data();
    void sliderPosition();
    void sliderOtherButtons();
    void sliderWheelAndKeys();
    void spinAngle_data();
    void spinAngle();
    void spinVolumeFrames();
    void spinFirstPaint_data();
    void spinFirstPaint();
    void spinCompanion_data();
    void spinCompanion();
    void spinArc_data();
    void spinArc();
    void verAndHorSliders();
    void switchMoves();
    void switchColours_data();
    void switchColours();
    void editDrops();
    void svgButton();
};

// The tests count queued frames and busy flags from zero, so anything left by an earlier test or
// row would make them fail.
void TstCustomControls::init()
{
    resetDeviceState();
    sliderBusyFlags::clearAll();
    // The band bytes are static and shared between knobs; a value left by one kind would turn up
    // in the frame another kind sends.
    std::fill(std::begin(MySpinButton::eq_band_bytes), std::end(MySpinButton::eq_band_bytes), 0);
}

// The slider is 200 pixels wide for a range of 0 to 100, so the value is half the x position,
// rounded and then kept within the range.
void TstCustomControls::sliderPosition_data()
{
    QTest::addColumn<int>("pressX");
    QTest::addColumn<int>("dragX"); // -1000: no drag
    QTest::addColumn<int>("value");
    QTest::newRow("press at 99: 49.5 rounds to 50") << 99 << -1000 << 50;
    // 1 * 100 / 200 is 0.5, and a half rounds up, giving 1.
    QTest::newRow("press at 1") << 1 << -1000 << 1;
    // -10 would give -5, which is held at the minimum.
    QTest::newRow("drag past the left end") << 50 << -10 << 0;
    // 250 would give 125, which is held at the maximum.
    QTest::newRow("drag past the right end") << 50 << 250 << 100;
}

void TstCustomControls::sliderPosition()
{
    QFETCH(int, pressX);
    QFETCH(int, dragX);
    QFETCH(int, value);
    MySlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(200, 20);
    QSignalSpy changes(&slider, &MySlider::sliderCustomChangeValue);
    QSignalSpy released(&slider, &MySlider::sliderReleasedAt);
    sendMouse(&slider, QEvent::MouseButtonPress, QPoint(pressX, 10), Qt::LeftButton);
    int end = pressX;
    if (dragX != -1000) {
        sendMouse(&slider, QEvent::MouseMove, QPoint(dragX, 10), Qt::LeftButton);
        end = dragX;
    }
    // Checked before the release, so the press or the move must already have set the value.
    QCOMPARE(slider.value(), value);
    // A drag row may emit for the press and again for the move; the last emission has to carry the
    // final value.
    QCOMPARE(changes.last()[0].toInt(), value);
    // Released where the pointer already is, so the reported value must equal the one set before.
    sendMouse(&slider, QEvent::MouseButtonRelease, QPoint(end, 10), Qt::LeftButton);
    QCOMPARE(released.size(), 1);
    QCOMPARE(released[0][0].toInt(), value);
}

// A right press changes nothing and its release emits nothing; a move without a left press is
// not followed.
void TstCustomControls::sliderOtherButtons()
{
    MySlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(200, 20);
    // Set before the spies exist, so this change is not counted in moved.
    slider.setValue(30);
    QSignalSpy changes(&slider, &MySlider::sliderCustomChangeValue);
    QSignalSpy released(&slider, &MySlider::sliderReleasedAt);
    QSignalSpy moved(&slider, &QSlider::valueChanged);
    // If the press were followed, x 180 would set the value to 90 instead of leaving it at 30.
    sendMouse(&slider, QEvent::MouseButtonPress, QPoint(180, 10), Qt::RightButton);
    sendMouse(&slider, QEvent::MouseMove, QPoint(190, 10), Qt::RightButton);
    sendMouse(&slider, QEvent::MouseButtonRelease, QPoint(190, 10), Qt::RightButton);
    QCOMPARE(slider.value(), 30);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(released.size(), 0);
    QCOMPARE(moved.size(), 0);
    QVERIFY(!slider.isSliderDown());
}

// Each wheel step restarts the leave timeout, and the busy flags drop only when it runs out; a key
// release drops them at once.
void TstCustomControls::sliderWheelAndKeys()
{
    MySlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(200, 20);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    setAllBusy();
    const auto wheel = [&slider] {
        // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
        QWheelEvent event(QPointF(100, 10), QPointF(slider.mapToGlobal(QPoint(100, 10))), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &event);
    };
    QElapsedTimer sinceLastStep;
    // Three steps with 30 ms waits last about 90 ms, longer than the 80 ms timeout. If a step did
    // not restart the timeout, the flags would already be gone at the last check.
    for (int step = 0; step < 3; ++step) {
        wheel();
        sinceLastStep.start();
        QTest::qWait(30);
        // within the 80 ms after the last step the flags stay, unless the wait ran long
        if (sinceLastStep.elapsed() < MySlider::kLeaveTimeoutMs)
            QCOMPARE(busyCount(), 5);
    }
    QVERIFY(slider.value() > 0);
    // The timeout needs a running event loop, which the retrying compare provides.
    QTRY_COMPARE(busyCount(), 0);
    QVERIFY(sinceLastStep.elapsed() >= MySlider::kLeaveTimeoutMs);

    setAllBusy();
    QTest::keyRelease(&slider, Qt::Key_Left);
    // Compared without waiting, so the key release itself must clear the flags.
    QCOMPARE(busyCount(), 0);
}

// Knob angles count clockwise with 0 at the left, 90 at the top and 180 at the right. The usable
// range runs from 310 through 360/0 up to 230, a sweep of 280 degrees, which leaves a gap at the
// bottom between 230 and 310.
void TstCustomControls::spinAngle_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("move"); // (-1, -1): none
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");
    // box 100: the centre is (50, 50)
    QTest::newRow("straight above: 90") << QPoint(50, 10) << QPoint(-1, -1) << 90.0 << 90.0;
    // Straight below is 270 by geometry, inside the gap; a press there lands on the maximum stop,
    // 230.
    QTest::newRow("straight below: 230") << QPoint(50, 90) << QPoint(-1, -1) << 230.0 << 230.0;
    QTest::newRow("left: 0") << QPoint(10, 50) << QPoint(-1, -1) << 0.0 << 0.0;
    QTest::newRow("right: 180") << QPoint(90, 50) << QPoint(-1, -1) << 180.0 << 180.0;
    // 30 left and 10 below the centre is about 341.6, so the row gives bounds instead of an exact
    // angle.
    QTest::newRow("lower left short of the stop") << QPoint(20, 60) << QPoint(-1, -1) << 310.0 << 360.0;
    // from the top, then into the gap past the minimum stop: the knob stays at 90
    QTest::newRow("lower left past the stop: unchanged") << QPoint(50, 10) << QPoint(45, 90) << 90.0 << 90.0;
    // from the right, then past the maximum stop
    QTest::newRow("lower right past the stop: unchanged") << QPoint(90, 50) << QPoint(55, 90) << 180.0 << 180.0;
}

void TstCustomControls::spinAngle()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, move);
    QFETCH(double, least);
    QFETCH(double, most);
    MySpinButton knob;
    knob.resize(100, 100);
    MySpinButtonTestAccess::setUp(knob, 100, 0);
    QSignalSpy degree(&knob, &MySpinButton::updateDegree);
    sendMouse(&knob, QEvent::MouseButtonPress, press, Qt::LeftButton);
    QPoint end = press;
    if (move != QPoint(-1, -1)) {
        // The moves to (45, 90) and (55, 90) point to about 277 and 263, both inside the gap, so
        // they must leave the angle of the press in place.
        sendMouse(&knob, QEvent::MouseMove, move, Qt::LeftButton);
        end = move;
    }
    sendMouse(&knob, QEvent::MouseButtonRelease, end, Qt::LeftButton);
    const double angle = MySpinButtonTestAccess::angle(knob);
    QVERIFY2(angle >= least && angle <= most, qPrintable(QString::number(angle)));
    // One signal for the whole gesture, also when its move was refused.
    QCOMPARE(degree.size(), 1);
}

// The volume frame is queued by painting, and only when the volume changed.
void TstCustomControls::spinVolumeFrames()
{
    MySpinButton knob;
    knob.resize(100, 100);
    MySpinButtonTestAccess::setUp(knob, 100, 1);
    QSignalSpy clicks(&knob, &MySpinButton::volume_click);
    rendered(knob); // at 310: volume 0, as the last one sent
    QCOMPARE(tzs300_request_queue.size(), 0);
    sendMouse(&knob, QEvent::MouseButtonPress, QPoint(50, 10), Qt::LeftButton); // 90: sweep 140, volume 50
    QCOMPARE(tzs300_request_queue.size(), 0); // input alone queues nothing
    rendered(knob);
    QCOMPARE(tzs300_request_queue.size(), 1);
    // Byte 7 holds the volume: 0x32 is 50, from a sweep of 140 out of 280.
    QCOMPARE(bytesOf(tzs300_request_queue.items()[0]), QByteArray::fromHex("4BFC0000007700320000 00"));
    QCOMPARE(clicks.size(), 1);
    // Widgets repaint for many reasons; a paint without a change must not send the volume again.
    rendered(knob); // unchanged
    QCOMPARE(tzs300_request_queue.size(), 1);
    MySpinButtonTestAccess::setAngle(knob, 230); // sweep 280: 100
    rendered(knob);
    QCOMPARE(tzs300_request_queue.size(), 2);
    // Byte 7 is now 0x64, which is 100.
    QCOMPARE(bytesOf(tzs300_request_queue.items()[1]), QByteArray::fromHex("4BFC0000007700640000 00"));
}

// The knob starts at its minimum stop. For a band that means -120, which is 0x88 as a signed byte,
// at byte 7, 8 or 9 for kinds 2, 3 and 4; the other bands stay 0 because init() cleared them.
void TstCustomControls::spinFirstPaint_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("frame"); // empty: none
    QTest::newRow("kind 1 (volume): nothing") << 1 << QByteArray();
    QTest::newRow("kind 2: first band -120") << 2 << QByteArray::fromHex("4BFB000000770088000000");
    QTest::newRow("kind 3: second band -120") << 3 << QByteArray::fromHex("4BFB000000770000880000");
    QTest::newRow("kind 4: third band -120") << 4 << QByteArray::fromHex("4BFB000000770000008800");
    QTest::newRow("kind 0: nothing") << 0 << QByteArray();
}

void TstCustomControls::spinFirstPaint()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, frame);
    MySpinButton knob;
    knob.resize(100, 100);
    MySpinButtonTestAccess::setUp(knob, 100, kind);
    rendered(knob);
    if (frame.isEmpty()) {
        QCOMPARE(tzs300_request_queue.size(), 0);
    } else {
        QCOMPARE(tzs300_request_queue.size(), 1);
        QCOMPARE(bytesOf(tzs300_request_queue.items()[0]), frame);
    }
}

// The companion shows in the upper half of the sweep, from 90 (sweep 140) to 230 (sweep 280). 320
// is a larger number than 90 but only 10 degrees from the minimum, so comparing with 90 alone
// would not be enough.
void TstCustomControls::spinCompanion_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("shown");
    QTest::newRow("89: hidden") << 89.0 << false;
    QTest::newRow("90: shown") << 90.0 << true;
    QTest::newRow("180: shown") << 180.0 << true;
    QTest::newRow("230: shown") << 230.0 << true;
    QTest::newRow("320: hidden") << 320.0 << false;
    QTest::newRow("30: hidden") << 30.0 << false;
}

void TstCustomControls::spinCompanion()
{
    QFETCH(double, angle);
    QFETCH(bool, shown);
    QWidget parent;
    // Both widgets belong to parent, which deletes them when it leaves scope.
    auto *companion = new QWidget(&parent);
    auto *knob = new MySpinButton(&parent);
    knob->resize(100, 100);
    MySpinButtonTestAccess::setUp(*knob, 100, 2, companion);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Starts from the opposite state, so the check passes only if painting changes it. The parent
    // has to be visible already, since isVisible() is false for a child of a hidden window.
    companion->setVisible(!shown);
    MySpinButtonTestAccess::setAngle(*knob, angle);
    rendered(*knob);
    QCOMPARE(companion->isVisible(), shown);
}

void TstCustomControls::spinArc_data()
{
    // A pointer at knob angle a lies in screen direction 180 - a: 90 stays 90, and 180 becomes 0.
    QTest::addColumn<double>("angle");
    QTest::addColumn<QList<int>>("drawn");    // screen directions (degrees, 0 right, 90 up) on the arc
    QTest::addColumn<QList<int>>("notDrawn"); // directions off it
    // The arc starts at the minimum (lower left, 229 in screen degrees) and runs clockwise over
    // the top to the pointer: at 90 (up) it covers lower left .. left .. up.
    QTest::newRow("pointer up") << 90.0 << QList<int>{215, 180, 135, 100} << QList<int>{60, 0, 300, 270};
    // The pointer is at screen direction 0, so 20 lies just before it on the arc and -30 just past
    // it.
    QTest::newRow("pointer right") << 180.0 << QList<int>{215, 180, 90, 20} << QList<int>{-30, 300, 270};
    // With a sweep of 0 there must be no arc at all.
    QTest::newRow("pointer at the minimum") << 310.0 << QList<int>{} << QList<int>{200, 180, 90, 0, 270};
}

void TstCustomControls::spinArc()
{
    QFETCH(double, angle);
    QFETCH(QList<int>, drawn);
    QFETCH(QList<int>, notDrawn);
    MySpinButton knob;
    knob.resize(100, 100);
    MySpinButtonTestAccess::setUp(knob, 100, 1);
    MySpinButtonTestAccess::setAngle(knob, angle);
    const QImage image = rendered(knob);
    const auto onCircle = [](int degrees) {
        const double radians = degrees * M_PI / 180;
        // The sine is subtracted because image y grows downwards: 90 degrees gives (50, 5), the
        // top.
        return QPointF(50 + 45 * std::cos(radians), 50 - 45 * std::sin(radians));
    };
    for (int degrees : drawn)
        QVERIFY2(arcNear(image, onCircle(degrees)), qPrintable(QStringLiteral("no arc at %1").arg(degrees)));
    for (int degrees : notDrawn)
        QVERIFY2(!arcNear(image, onCircle(degrees)), qPrintable(QStringLiteral("arc at %1").arg(degrees)));
}

void TstCustomControls::verAndHorSliders()
{
    QVerSlider vertical;
    vertical.setOrientation(Qt::Vertical);
    vertical.setRange(0, 100);
    vertical.resize(20, 200);
    QSignalSpy verticalChanged(&vertical, &QVerSlider::ValueChanged);
    // The value grows upwards: y 50 is 150 of 200 pixels above the bottom, so it gives 75.
    QTest::mousePress(&vertical, Qt::LeftButton, {}, QPoint(10, 50));
    QCOMPARE(vertical.value(), 75);
    // The press moves the value silently; ValueChanged waits for the release.
    QCOMPARE(verticalChanged.size(), 0);
    QTest::mouseRelease(&vertical, Qt::LeftButton, {}, QPoint(10, 50));
    QCOMPARE(verticalChanged.size(), 1);
    QCOMPARE(vertical.value(), 75);

    QHorSlider horizontal;
    horizontal.setOrientation(Qt::Horizontal);
    horizontal.setRange(0, 100);
    horizontal.resize(200, 20);
    QSignalSpy horizontalChanged(&horizontal, &QHorSlider::ValueChanged);
    // MySlider rounds the same position up to 50, so the two sliders must not share one conversion
    // unnoticed.
    QTest::mousePress(&horizontal, Qt::LeftButton, {}, QPoint(99, 10)); // 49.5 truncates to 49
    QCOMPARE(horizontal.value(), 49);
    QTest::mouseRelease(&horizontal, Qt::LeftButton, {}, QPoint(99, 10));
    QCOMPARE(horizontalChanged.size(), 1);
}

void TstCustomControls::switchMoves()
{
    SwitchControl control;
    QCOMPARE(control.sizeHint(), QSize(58, 32));
    control.resize(58, 32);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    QSignalSpy toggled(&control, &SwitchControl::toggled);
    QCOMPARE(SwitchControlTestAccess::thumbX(control), 13.0);

    // one pixel per tick
    QTest::mouseClick(&control, Qt::LeftButton);
    // The state flips with the click itself, before the thumb has arrived.
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled[0][0].toBool(), true);
    SwitchControlTestAccess::stopTicking(control);
    // Ticks may have run before the timer was stopped, so the step is measured from here and not
    // from 13.
    const double before = SwitchControlTestAccess::thumbX(control);
    control.onTimeout();
    QCOMPARE(SwitchControlTestAccess::thumbX(control), before + 1);
    // to 39 = 58 + 7 - 26, where it stops
    control.onTimeout(); // restarts nothing: drive it to the end by hand
    while (SwitchControlTestAccess::thumbX(control) < 39)
        control.onTimeout();
    QCOMPARE(SwitchControlTestAccess::thumbX(control), 39.0);

    // and back to 13 after the next click, on the timer
    QTest::mouseClick(&control, Qt::LeftButton);
    QCOMPARE(toggled.size(), 2);
    QCOMPARE(toggled[1][0].toBool(), false);
    // Waiting runs the event loop, so this time the timer's own ticks carry the thumb back.
    QTRY_VERIFY(!SwitchControlTestAccess::ticking(control));
    QCOMPARE(SwitchControlTestAccess::thumbX(control), 13.0);

    // the right button and a disabled switch do nothing
    QTest::mouseClick(&control, Qt::RightButton);
    control.setEnabled(false);
    QTest::mouseClick(&control, Qt::LeftButton);
    QCOMPARE(toggled.size(), 2);

    // a resize puts the thumb back to the left end whatever the state
    control.setEnabled(true);
    QTest::mouseClick(&control, Qt::LeftButton);
    QTRY_VERIFY(!SwitchControlTestAccess::ticking(control));
    QCOMPARE(SwitchControlTestAccess::thumbX(control), 39.0);
    // The switch is still on here; only the thumb's position is reset.
    control.resize(60, 32);
    QCOMPARE(SwitchControlTestAccess::thumbX(control), 13.0);
}

void TstCustomControls::switchColours_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("track");
    QTest::addColumn<QColor>("thumb");
    QTest::newRow("enabled") << true << false << QColor(83, 83, 83, 204) << QColor(Qt::white);
    QTest::newRow("checked") << true << true << QColor(255, 171, 33, 204) << QColor(Qt::white);
    // A disabled switch keeps the m_background colour at a lower alpha and paints the thumb with
    // m_disabled.
    QTest::newRow("disabled") << false << false << QColor(255, 171, 33, 66) << QColor(190, 190, 190);
}

void TstCustomControls::switchColours()
{
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(QColor, track);
    QFETCH(QColor, thumb);
    SwitchControl control;
    control.resize(58, 32);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    if (checked) {
        QTest::mouseClick(&control, Qt::LeftButton);
        SwitchControlTestAccess::stopTicking(control);
        while (SwitchControlTestAccess::thumbX(control) > 13) // keep the thumb at the left to sample
            control.onTimeout(), SwitchControlTestAccess::stopTicking(control);
    }
    control.setEnabled(enabled);
    const QImage image = rendered(control);
    // With the thumb at the left end, x 45 is bare track and x 16 is on the thumb.
    const QColor trackPixel = image.pixelColor(45, 16);
    // Premultiplied storage rounds the colours: at alpha 66, half a unit of rounding grows to
    // about 1.9 when the colour is read back, hence the tolerance of 2.
    QVERIFY2(qAbs(trackPixel.red() - track.red()) <= 2 && qAbs(trackPixel.green() - track.green()) <= 2
                 && qAbs(trackPixel.blue() - track.blue()) <= 2 && qAbs(trackPixel.alpha() - track.alpha()) <= 2,
             qPrintable(trackPixel.name(QColor::HexArgb)));
    QCOMPARE(image.pixelColor(16, 16), thumb);
}

void TstCustomControls::editDrops()
{
    myEdit_view edit;
    edit.resize(300, 100);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QSignalSpy dropped(&edit, &myEdit_view::drop_block);
    // Plays a full drag in the order a real one has: enter, move, drop. The events go to the
    // viewport, where a scroll area receives them. The caller keeps ownership of data.
    const auto drop = [&edit](QMimeData *data) {
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &move);
        QDropEvent event(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &event);
    };

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/first image.bin")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/second.bin"))});
    drop(&files);
    QCOMPARE(dropped.size(), 1);
    // Of the two dropped files, the first is reported, as a local path with its space intact.
    QCOMPARE(dropped[0][0].toString(), QStringLiteral("/tmp/first image.bin"));

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    drop(&text);
    // Still 1: dropped words emit no drop_block and end up in the text instead.
    QCOMPARE(dropped.size(), 1);
    QVERIFY(edit.toPlainText().contains(QStringLiteral("just words")));
}

void TstCustomControls::svgButton()
{
    mypushbutton button(nullptr);
    button.resize(300, 150);
    const QImage image = rendered(button);
    // the picture fills the button
    QCOMPARE(image.pixelColor(20, 120), QColor(40, 120, 200));
    // the circle: on it at (250, 50), (200, 99) and (170, 10); not inside at (220, 50)
    const auto dark = [&image](int x, int y) {
        // Searches the pixels around the point, since the line's antialiased edge may fall one
        // pixel off.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = image.pixelColor(x + dx, y + dy);
                if (c.red() < 60 && c.green() < 100 && c.blue() < 140)
                    return true;
            }
        return false;
    };
    // These three points lie on a circle around (200, 50) with radius 50; (170, 10), for example,
    // is 30 and 40 away from the centre.
    QVERIFY(dark(250, 50));
    QVERIFY(dark(200, 99));
    QVERIFY(dark(170, 10));
    // Inside the circle, 20 from its centre, so a filled disc would fail here.
    QVERIFY(!dark(220, 50));
    // The picture's own colour must not count as dark, or the three hits above would prove
    // nothing.
    QVERIFY(!dark(20, 120));
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TstCustomControls)
#include "tst_customcontrols.moc"
