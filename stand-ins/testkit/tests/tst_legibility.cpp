// The legibility checks themselves: they must see a cut text, an elision without its tooltip,
// a text partly covered by a neighbour and a character no installed font draws.
#include "legibility.h"
#include "uifonts.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

// The widgets test carries a function in its "build" column, and QTest stores column values by
// their meta type.
Q_DECLARE_METATYPE(std::function<void(QWidget &)>)

class TstLegibility : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all the cases, since the glyphs found and the text widths measured depend
    // on the fonts in place.
    void initTestCase() { UiFonts::install(); }
    void missingGlyphs_data();
    void missingGlyphs();
    void widgets_data();
    void widgets();
};

void TstLegibility::missingGlyphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("boxes");
    QTest::newRow("Latin") << QStringLiteral("Firmware Update…") << QString();
    QTest::newRow("Chinese through the fallback") << QStringLiteral("固件升级：输入") << QString();
    // Space, line feed and tab draw nothing visible, so a font without glyphs for them must not
    // count as lacking them.
    QTest::newRow("blanks and line breaks") << QStringLiteral("a \n\tb") << QString();
    // U+0378 is assigned to no character, so a font is not expected to draw it. The V before it
    // must stay out of the result.
    QTest::newRow("an unassigned code point") << QStringLiteral("V\u0378") << QStringLiteral("\u0378");
}

void TstLegibility::missingGlyphs()
{
    QFETCH(QString, text);
    QFETCH(QString, boxes);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(14);
    QCOMPARE(Legibility::missingGlyphs(font, text), boxes);
}

void TstLegibility::widgets_data()
{
    using Build = std::function<void(QWidget &)>;
    QTest::addColumn<Build>("build");
    // Part of the one finding expected; empty when the window must pass.
    QTest::addColumn<QString>("finding");
    const auto label = [](QWidget &window, const QString &text, const QRect &box) {
        // The window owns the label, so the label goes when the window on the test's stack does.
        auto *label = new QLabel(text, &window);
        label->setGeometry(box);
        return label;
    };
    QTest::newRow("a text that fits") << Build([label](QWidget &w) { label(w, QStringLiteral("Mute"), {10, 10, 100, 20}); })
                                      << QString();
    // Only the box's width is expected literally, as the text's own width varies with the font.
    QTest::newRow("a text cut by its box")
        << Build([label](QWidget &w) { label(w, QStringLiteral("Stereo Linking Inputs"), {10, 10, 60, 20}); })
        << QStringLiteral("px wide in a box of 60");
    QTest::newRow("elided with the whole text in a tooltip") << Build([label](QWidget &w) {
        label(w, QStringLiteral("Stereo…"), {10, 10, 100, 20})->setToolTip(QStringLiteral("Stereo Linking Inputs"));
    }) << QString();
    QTest::newRow("elided without a tooltip")
        << Build([label](QWidget &w) { label(w, QStringLiteral("Stereo…"), {10, 10, 100, 20}); })
        << QStringLiteral("elided without a tooltip");
    // The label spans x 10 to 210 and its text is aligned right, so the button from x 195 hides
    // about the last 15 pixels. The button is created later than the label, which stacks it on
    // top.
    QTest::newRow("a button drawn over part of a text") << Build([label](QWidget &w) {
        label(w, QStringLiteral("Version Update:"), {10, 10, 200, 20})->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (new QPushButton(QStringLiteral("Check"), &w))->setGeometry(195, 5, 80, 30);
    }) << QStringLiteral("covered by QPushButton");
    // The button spans 300 by 40 from the corner and hides the whole label. A text that is
    // entirely covered is not on view, so it is no finding, unlike the partial cover above.
    QTest::newRow("a page over the whole text") << Build([label](QWidget &w) {
        label(w, QStringLiteral("Version Update:"), {10, 10, 200, 20});
        (new QPushButton(&w))->setGeometry(0, 0, 300, 40);
    }) << QString();
}

void TstLegibility::widgets()
{
    using Build = std::function<void(QWidget &)>;
    QFETCH(Build, build);
    QFETCH(QString, finding);
    QWidget window;
    window.resize(300, 60);
    build(window);
    // The children are built before this call, so they become visible together with the window;
    // the check looks at visible texts only.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList findings = Legibility::checkWidgets(&window);
    if (finding.isEmpty()) {
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join('\n')));
    } else {
        // Exactly one finding: the same fault must not be reported twice, nor a neighbour such as
        // the "Check" button be reported as well.
        QCOMPARE(findings.size(), 1);
        QVERIFY2(findings.constFirst().contains(finding), qPrintable(findings.constFirst()));
    }
}

QTEST_MAIN(TstLegibility)
#include "tst_legibility.moc"
