// The stereo input page: bind state from the driver, clicks, names and the language.
#include "stereoinputwidget.h"
#include "velmorixcustomlibrary.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace VelmorixCustomLibrary;

namespace {

// Finds the page's labels by their place in findChildren(), so a label added to the page or moved
// before these shifts every index after it. The pointers are not owned and are valid only as long
// as the page.
struct Parts
{
    explicit Parts(StereoInputWidget &page)
    {
        const QList<QLabel *> labels = page.findChildren<QLabel *>();
        title = labels.at(0);
        description = labels.at(1);
        leftPicture = labels.at(2);
        rightPicture = labels.at(3);
        leftName = labels.at(4);
        rightName = labels.at(5);
        button = page.findChild<QPushButton *>();
    }
    // the centre pixel of a picture: orange when bound, grey when not
    static bool boundPicture(QLabel *picture)
    {
        const QColor c = picture->pixmap().toImage().pixelColor(64, 64);
        return c.red() > 200 && c.green() < 200;
    }
    QLabel *leftPicture, *rightPicture, *leftName, *rightName, *description, *title;
    QPushButton *button;
};

} // namespace

class TstStereoInputWidget : public QObject
{
    Q_OBJECT
private slots:
    // Puts back the process-wide language even when a test stops halfway in English; the other
    // tests compare Chinese texts.
    void cleanup() { setLanguage(Chinese); }

    void startsUnboundWithDefaultNames();
    void bindInfo_data();
    void bindInfo();
    void clickTogglesAndSignals();
    void aliasSetterWaitsForUpdateDescription();
    void englishWidensTheTitle();
};

void TstStereoInputWidget::startsUnboundWithDefaultNames()
{
    StereoInputWidget page;
    Parts parts(page);
    QCOMPARE(parts.leftName->text(), QStringLiteral("In 1"));
    QCOMPARE(parts.rightName->text(), QStringLiteral("In 2"));
    QVERIFY(parts.description->text().startsWith(QStringLiteral("点击绑定，会将 In 1 和 In 2 绑定为立体声")));
    QCOMPARE(parts.button->text(), QStringLiteral("绑定"));
    QVERIFY(!page.isBind());
    QVERIFY(!Parts::boundPicture(parts.leftPicture));
}

// A signal is expected exactly when the given state differs from the initial one, so a driver
// report that repeats the current state stays silent.
void TstStereoInputWidget::bindInfo_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("given");
    QTest::addColumn<int>("emitted");
    QTest::newRow("unbound stays unbound") << false << false << 0;
    QTest::newRow("unbound becomes bound") << false << true << 1;
    QTest::newRow("bound becomes unbound") << true << false << 1;
    QTest::newRow("bound stays bound") << true << true << 0;
}

void TstStereoInputWidget::bindInfo()
{
    QFETCH(bool, initial);
    QFETCH(bool, given);
    QFETCH(int, emitted);
    StereoInputWidget page;
    Parts parts(page);
    // The initial state is applied and refreshed before the spy is created, so a signal caused by
    // this preparation is not counted.
    page.setBindInfo(initial, QStringLiteral("In 1"), QStringLiteral("In 2"));
    page.refreshBindView();
    QSignalSpy changes(&page, &StereoInputWidget::stereoBindStatusChanged);

    page.setBindInfo(given, QStringLiteral("Mic"), QStringLiteral("Guitar"));
    // setBindInfo() leaves the visible names alone until refreshBindView(), which then updates the
    // button, pictures, names and description together.
    QCOMPARE(parts.leftName->text(), QStringLiteral("In 1")); // stored only
    page.refreshBindView();
    QCOMPARE(changes.size(), emitted);
    // at(0) may only be read when a signal came; the rows that expect none have an empty spy.
    if (emitted)
        QCOMPARE(changes.at(0).at(0).toBool(), given);
    QCOMPARE(page.isBind(), given);
    QCOMPARE(parts.button->isChecked(), given);
    // The button names what the next click does, so a bound page offers to unbind.
    QCOMPARE(parts.button->text(), given ? QStringLiteral("解绑") : QStringLiteral("绑定"));
    QCOMPARE(Parts::boundPicture(parts.leftPicture), given);
    QCOMPARE(Parts::boundPicture(parts.rightPicture), given);
    QCOMPARE(parts.leftName->text(), QStringLiteral("Mic"));
    QCOMPARE(parts.rightName->text(), QStringLiteral("Guitar"));
    QVERIFY(parts.description->text().contains(QStringLiteral("Mic 会作为左声道，Guitar 作为右声道")));
}

void TstStereoInputWidget::clickTogglesAndSignals()
{
    StereoInputWidget page;
    Parts parts(page);
    QSignalSpy changes(&page, &StereoInputWidget::stereoBindStatusChanged);
    // Each click flips the state and signals the new one, so two clicks give true, then false, and
    // end unbound.
    parts.button->click();
    parts.button->click();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    QVERIFY(!page.isBind());
}

// The name label changes at once, but the description, which also holds the name, keeps its old
// text until updateDescription() is called. A caller that sets an alias has to make that call as
// well.
void TstStereoInputWidget::aliasSetterWaitsForUpdateDescription()
{
    StereoInputWidget page;
    Parts parts(page);
    page.setAliasName1(QStringLiteral("Vocal"));
    QCOMPARE(parts.leftName->text(), QStringLiteral("Vocal"));
    QVERIFY(!parts.description->text().contains(QStringLiteral("Vocal")));
    page.updateDescription();
    QVERIFY(parts.description->text().contains(QStringLiteral("Vocal 会作为左声道")));
}

void TstStereoInputWidget::englishWidensTheTitle()
{
    StereoInputWidget page;
    Parts parts(page);
    // Bound first, so the button has to show its bound text in both languages and the language
    // change is seen to keep the state.
    parts.button->click();
    setLanguage(English);
    QCOMPARE(parts.title->text(), QStringLiteral("Stereo Linking Inputs"));
    // Only the width depends on the language, 175 for English and 118 for Chinese; the second
    // check shows that it shrinks back. The page is never shown, as setLanguage() reaches hidden
    // widgets too.
    QCOMPARE(parts.title->geometry(), QRect(40, 24, 175, 21));
    QCOMPARE(parts.button->text(), QStringLiteral("Unlink"));
    QCOMPARE(parts.description->text(),
             QStringLiteral("Clicking \"Bind\" will combine In 1 and In 2 into stereo, with In 1 as the L channel and In 2 "
                            "as the R channel. After unbinding, In 1 and In 2 will return to independent use."));
    setLanguage(Chinese);
    QCOMPARE(parts.title->geometry(), QRect(40, 24, 118, 21));
    QCOMPARE(parts.button->text(), QStringLiteral("解绑"));
}

// Builds the QApplication that the page, its pixmaps and setLanguage() need before any test runs.
QTEST_MAIN(TstStereoInputWidget)
#include "tst_stereoinputwidget.moc"
