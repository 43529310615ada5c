// Labels of fixed-geometry windows: a text a few pixels too wide widens its box on the side its
// alignment leaves free, a longer one is elided with its whole text in the tooltip, and a text the
// code sets later is fitted afresh.
#include "labeltextfit.h"
#include "uifonts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

namespace {

constexpr QChar kEllipsis(0x2026);

// a box `missing` pixels narrower than the label's text needs
QRect boxShortBy(const QLabel &label, const QString &text, int missing, const QPoint &at = {100, 10})
{
    return QRect(at, QSize(QFontMetrics(label.font()).horizontalAdvance(text) - missing, 20));
}

} // namespace

class TstLabelTextFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiFonts::install(); }
    void growOrElide_data();
    void growOrElide();
    void laterTextsAreFittedAgain();
};

void TstLabelTextFit::growOrElide_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QRect>("expected"); // relative to the box: the left and right edges' moves
    QTest::addColumn<bool>("elided");
    const int limit = LabelTextFit::kGrowLimitPx;
    QTest::newRow("fits: unchanged") << int(Qt::AlignLeft) << 0 << QRect(0, 0, 0, 0) << false;
    QTest::newRow("left aligned grows to the right") << int(Qt::AlignLeft) << 3 << QRect(0, 0, 3, 0) << false;
    QTest::newRow("centred grows on both sides") << int(Qt::AlignCenter) << 4 << QRect(-2, 0, 2, 0) << false;
    QTest::newRow("right aligned grows to the left") << int(Qt::AlignRight) << limit << QRect(-limit, 0, 0, 0) << false;
    QTest::newRow("past the limit: elided") << int(Qt::AlignLeft) << limit + 1 << QRect(0, 0, 0, 0) << true;
}

void TstLabelTextFit::growOrElide()
{
    QFETCH(int, alignment);
    QFETCH(int, missing);
    QFETCH(QRect, expected);
    QFETCH(bool, elided);
    const QString text = QStringLiteral("ASIO Status Display");
    QWidget window;
    window.resize(400, 40);
    auto *label = new QLabel(text, &window);
    label->setAlignment(Qt::Alignment(alignment));
    const QRect box = boxShortBy(*label, text, missing);
    label->setGeometry(box);
    LabelTextFit::keepFitted(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(label->geometry(), box.adjusted(expected.x(), 0, expected.width(), 0));
    if (elided) {
        QVERIFY2(label->text().endsWith(kEllipsis), qPrintable(label->text()));
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= box.width());
        QCOMPARE(label->toolTip(), text);
    } else {
        QCOMPARE(label->text(), text);
        QVERIFY(label->toolTip().isEmpty());
    }
}

// The code sets texts after the window is built (a language change, a state): each is fitted
// when it comes, and a tooltip the fitting gave goes with the elided text.
void TstLabelTextFit::laterTextsAreFittedAgain()
{
    QWidget window;
    window.resize(400, 40);
    auto *label = new QLabel(QStringLiteral("Off"), &window);
    label->setGeometry(10, 10, 60, 20);
    LabelTextFit::keepFitted(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString longText = QStringLiteral("Detecting OTG connection...");
    label->setText(longText);
    QTRY_VERIFY(label->text().endsWith(kEllipsis));
    QCOMPARE(label->toolTip(), longText);
    QCOMPARE(label->width(), 60);

    label->setText(QStringLiteral("On"));
    QTRY_VERIFY(label->toolTip().isEmpty());
    QCOMPARE(label->text(), QStringLiteral("On"));

    // a tooltip of the code's own stays
    label->setToolTip(QStringLiteral("Monitor"));
    label->setText(longText);
    QTRY_VERIFY(label->text().endsWith(kEllipsis));
    label->setText(QStringLiteral("On"));
    QTRY_COMPARE(label->toolTip(), QStringLiteral("Monitor"));
    QCOMPARE(label->text(), QStringLiteral("On"));

    // a box the code gives a new size (another language's geometry): the text is fitted to it
    label->setText(longText);
    QTRY_VERIFY(label->text().endsWith(kEllipsis));
    label->setGeometry(10, 10, 300, 20);
    QCOMPARE(label->text(), longText);
    label->setGeometry(10, 10, 60, 20);
    QVERIFY(label->text().endsWith(kEllipsis));
    QCOMPARE(label->toolTip(), longText);
}

QTEST_MAIN(TstLabelTextFit)
#include "tst_labeltextfit.moc"
