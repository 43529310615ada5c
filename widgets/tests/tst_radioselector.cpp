// The knob's sector selector: which sector a point hits, what a click and the device's state do,
// and the colours the sectors are drawn in.
#include "radioselector.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <cmath>

namespace {

// Fill colours compared exactly with single pixels, so sample points must keep clear of captions,
// icons and smoothed edges.
const QColor kLit(87, 110, 246);
const QColor kHover(73, 74, 86);
const QColor kIdle(48, 49, 60);

// Angles run anticlockwise from the right, as in mathematics. The sine is subtracted because y
// grows downwards on a widget: 90 degrees at radius 130 is the point 130 pixels straight above the
// centre.
QPoint ringPoint(double degrees, double radius)
{
    return QPoint(qRound(RadioSelector::kCentreX + radius * std::cos(qDegreesToRadians(degrees))),
                  qRound(RadioSelector::kCentreY - radius * std::sin(qDegreesToRadians(degrees))));
}

// grab() paints the widget into an image even if it was never shown, so most tests here need no
// visible window.
QColor pixel(RadioSelector &selector, double degrees, double radius)
{
    return selector.grab().toImage().pixelColor(ringPoint(degrees, radius));
}

// Depends on the order in which the labels are created: index 0 is the centre picture, 1 and 2 are
// the text and icon of sector 0, 3 and 4 those of sector 1. isVisibleTo() gives the icon's own
// state even while the selector is not shown.
QList<bool> iconsShown(RadioSelector &selector)
{
    QList<bool> shown;
    const QList<QLabel *> labels = selector.findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    // the centre picture first, then per sector its text and its icon
    for (int i = 2; i < labels.size(); i += 2)
        shown.append(labels[i]->isVisibleTo(&selector));
    return shown;
}

} // namespace

class TstRadioSelector : public QObject
{
    Q_OBJECT
private slots:
    void clicks_data();
    void clicks();
    void lockedSectorsStayLit();
    void setSectorSelectedEmitsNothing_data();
    void setSectorSelectedEmitsNothing();
    void hoverShowsIconAndRim();
};

void TstRadioSelector::clicks_data()
{
    QTest::addColumn<bool>("fiveSectors");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("index"); // -1: nothing toggles
    QTest::addColumn<QString>("text");
    // With five sectors USB has index 3 and OTG index 4; with four they move down to 2 and 3. The
    // same caption therefore reports a different index in each layout.
    QTest::newRow("five: gap between OTG and USB") << true << 35.0 << 130.0 << -1 << QString();
    QTest::newRow("five: USB") << true << 50.0 << 130.0 << 3 << QStringLiteral("USB");
    QTest::newRow("five: OTG at its start") << true << 1.0 << 130.0 << 4 << QStringLiteral("OTG");
    QTest::newRow("five: OTG near its end") << true << 31.0 << 100.0 << 4 << QStringLiteral("OTG");
    QTest::newRow("five: USB gap before LIVE") << true << 71.0 << 130.0 << -1 << QString();
    QTest::newRow("five: MAIN OUT is locked") << true << 179.0 << 130.0 << -1 << QString();
    QTest::newRow("five: LIVE is locked") << true << 90.0 << 130.0 << -1 << QString();
    // Radius 90 misses while 100 hits in the row for the end of OTG, so the inner edge of the ring
    // lies between them.
    QTest::newRow("five: inside the inner circle") << true << 50.0 << 90.0 << -1 << QString();
    QTest::newRow("five: outside the ring") << true << 50.0 << 175.5 << -1 << QString();
    // The sine of 300 degrees is about -0.87, which puts the point some 113 pixels under the
    // centre, where there is no sector.
    QTest::newRow("five: below the centre") << true << 300.0 << 130.0 << -1 << QString();
    QTest::newRow("four: USB") << false << 60.0 << 130.0 << 2 << QStringLiteral("USB");
    QTest::newRow("four: OTG") << false << 20.0 << 130.0 << 3 << QStringLiteral("OTG");
    QTest::newRow("four: gap between OTG and USB") << false << 43.5 << 130.0 << -1 << QString();
    QTest::newRow("four: CAMERA is locked") << false << 110.0 << 130.0 << -1 << QString();
}

void TstRadioSelector::clicks()
{
    QFETCH(bool, fiveSectors);
    QFETCH(double, degrees);
    QFETCH(double, radius);
    QFETCH(int, index);
    QFETCH(QString, text);
    RadioSelector selector(nullptr, fiveSectors);
    QSignalSpy clicked(&selector, &RadioSelector::sectorClicked);
    // Sampled at radius 160 whatever the click radius is, so that the fill is read away from the
    // captions.
    const QColor before = pixel(selector, degrees, 160);

    QTest::mouseClick(&selector, Qt::LeftButton, {}, ringPoint(degrees, radius));
    if (index < 0) {
        QCOMPARE(clicked.size(), 0);
        QCOMPARE(pixel(selector, degrees, 160), before);
        return;
    }
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0), (QVariantList{true, index, text}));
    QCOMPARE(pixel(selector, degrees, 160), kLit);
    // A second click switches the sector off again, and the right button works just as the left
    // one does.
    QTest::mouseClick(&selector, Qt::RightButton, {}, ringPoint(degrees, radius));
    QCOMPARE(clicked.size(), 2);
    QCOMPARE(clicked.at(1), (QVariantList{false, index, text}));
}

void TstRadioSelector::lockedSectorsStayLit()
{
    RadioSelector selector(nullptr, true);
    // One angle for each of the first three sectors. They are lit in a new selector, before any
    // click or call.
    for (double degrees : {164.0, 129.0, 92.0})
        QCOMPARE(pixel(selector, degrees, 160), kLit);
    QCOMPARE(pixel(selector, 53, 130), kIdle);
    const QColor gap = pixel(selector, 35, 130); // the gap is not drawn
    QVERIFY(gap != kLit && gap != kIdle && gap != kHover);
    QCOMPARE(iconsShown(selector), (QList<bool>{true, true, true, false, false}));
}

void TstRadioSelector::setSectorSelectedEmitsNothing_data()
{
    QTest::addColumn<bool>("fiveSectors");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("degrees"); // where that sector, or USB when ignored, is sampled (clear of the captions)
    QTest::addColumn<bool>("lit");
    QTest::newRow("five: USB") << true << 3 << 53.0 << true;
    QTest::newRow("five: OTG") << true << 4 << 16.0 << true;
    // Sector 0 is locked. USB is sampled instead, to show that the call did not reach another
    // sector either.
    QTest::newRow("five: index 0 is ignored") << true << 0 << 53.0 << false;
    // The four-sector layout ends at index 3, so the call must be ignored without touching a
    // neighbour.
    QTest::newRow("four: index 4 does not exist") << false << 4 << 66.0 << false;
    QTest::newRow("four: USB") << false << 2 << 66.0 << true;
}

void TstRadioSelector::setSectorSelectedEmitsNothing()
{
    QFETCH(bool, fiveSectors);
    QFETCH(int, index);
    QFETCH(double, degrees);
    QFETCH(bool, lit);
    RadioSelector selector(nullptr, fiveSectors);
    QSignalSpy clicked(&selector, &RadioSelector::sectorClicked);
    selector.setSectorSelected(index, true);
    QCOMPARE(pixel(selector, degrees, 160), lit ? kLit : kIdle);
    // Only a click is reported. A state set by code stays silent, so applying the device's state
    // does not come back as a user's choice.
    QCOMPARE(clicked.size(), 0);
}

void TstRadioSelector::hoverShowsIconAndRim()
{
    RadioSelector selector(nullptr, true);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QTest::mouseMove(&selector, ringPoint(53, 130));
    QCOMPARE(pixel(selector, 53, 130), kHover);
    // Hovering fills the sector with the hover colour and draws its outer edge, here at radius
    // 171, in the lit colour, although the sector is not selected.
    QCOMPARE(pixel(selector, 53, 171), kLit); // the rim
    QCOMPARE(iconsShown(selector), (QList<bool>{true, true, true, true, false}));

    // Sent by hand, so the result does not depend on where the real pointer is. The fourth icon
    // must disappear again, while those of the three locked sectors stay.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&selector, &leave);
    QCOMPARE(pixel(selector, 53, 130), kIdle);
    QCOMPARE(iconsShown(selector), (QList<bool>{true, true, true, false, false}));
}

QTEST_MAIN(TstRadioSelector)
#include "tst_radioselector.moc"
