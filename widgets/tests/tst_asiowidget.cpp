// The ASIO page: what the driver's settings show, which changes are signalled, and the layout per
// language.
#include "asiowidget.h"
#include "velmorixcustomlibrary.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>

using namespace VelmorixCustomLibrary;

// The tests reach the page's controls by type and position among its children, so a change in the
// order of those children breaks the indexes used here.
class TstAsioWidget : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and data row, even a failed one, so a test that
    // stops while in English does not pass that language on.
    void cleanup() { setLanguage(Chinese); }

    void refreshShowsTheSettings_data();
    void refreshShowsTheSettings();
    void refreshSignalsOnlyTheSafeModeChange();
    void userChoicesAreSignalled();
    void geometryFollowsTheLanguage();
    void currentRowIsHighlightedAndMarked();

private:
    // Index 0 is the list of sampling rates, index 1 the list of buffer sizes.
    static QList<QComboBox *> lists(ASIOWidget &page) { return page.findChildren<QComboBox *>(); }
};

// sizeRow is the place of the preferred size among the 64, 128 and 256 that the test passes; -1
// stands for no selection.
void TstAsioWidget::refreshShowsTheSettings_data()
{
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<double>("current");
    QTest::addColumn<QStringList>("rateRows");
    QTest::addColumn<int>("rateRow");
    QTest::addColumn<int>("preferred");
    QTest::addColumn<int>("sizeRow");
    QTest::newRow("current rate and size listed")
        << QList<double>{44.1, 48, 96} << 48.0 << QStringList{"44.1 kHz", "48 kHz", "96 kHz"} << 1 << 256 << 2;
    // Neither 192 kHz nor 100 samples is offered, so both lists must stay without a selection
    // instead of taking a near value.
    QTest::newRow("current rate not in the list") << QList<double>{44.1, 48} << 192.0
                                                  << QStringList{"44.1 kHz", "48 kHz"} << -1 << 100 << -1;
    QTest::newRow("no rates at all") << QList<double>{} << 48.0 << QStringList{} << -1 << 64 << 0;
    // 176.4 and 22.05 must appear unrounded, and 88.2 without added zeros.
    QTest::newRow("six significant digits") << QList<double>{88.2, 176.4, 22.05} << 22.05
                                            << QStringList{"88.2 kHz", "176.4 kHz", "22.05 kHz"} << 2 << 128 << 1;
}

void TstAsioWidget::refreshShowsTheSettings()
{
    QFETCH(QList<double>, rates);
    QFETCH(double, current);
    QFETCH(QStringList, rateRows);
    QFETCH(int, rateRow);
    QFETCH(int, preferred);
    QFETCH(int, sizeRow);
    ASIOWidget page;
    // Watching starts before the lists are filled, so a signal caused by filling or selecting
    // would be counted; both counts must end at 0.
    QSignalSpy rateChanges(&page, &ASIOWidget::samplingRateChanged);
    QSignalSpy sizeChanges(&page, &ASIOWidget::ASIOBufferMapChanged);
    page.setAsioSettings(rates, {64, 128, 256}, current, preferred, false, true);
    page.refreshAsioView();

    QComboBox *rateList = lists(page).at(0);
    QComboBox *sizeList = lists(page).at(1);
    QStringList shown;
    for (int i = 0; i < rateList->count(); ++i)
        shown << rateList->itemText(i);
    QCOMPARE(shown, rateRows);
    QCOMPARE(rateList->currentIndex(), rateRow);
    QCOMPARE(sizeList->count(), 3);
    QCOMPARE(sizeList->itemText(2), QStringLiteral("256 Samples"));
    QCOMPARE(sizeList->currentIndex(), sizeRow);
    QVERIFY(page.findChildren<QRadioButton *>().at(0)->isChecked()); // show delay: "开"
    QCOMPARE(rateChanges.size(), 0);
    QCOMPARE(sizeChanges.size(), 0);
}

// Safe mode is expected to be off on a new page, so the first refresh with true is a change and
// signals once; the second finds it on already.
void TstAsioWidget::refreshSignalsOnlyTheSafeModeChange()
{
    ASIOWidget page;
    QSignalSpy safeMode(&page, &ASIOWidget::safeModeStatusChanged);
    QSignalSpy latency(&page, &ASIOWidget::ASIOLatencyStatusChanged);
    page.setAsioSettings({48}, {128}, 48, 128, true, false);
    page.refreshAsioView();
    QCOMPARE(safeMode.size(), 1);
    QCOMPARE(safeMode.at(0).at(0).toBool(), true);
    page.refreshAsioView();
    QCOMPARE(safeMode.size(), 1);
    QVERIFY(page.findChildren<QRadioButton *>().at(1)->isChecked());
    QCOMPARE(latency.size(), 0);
}

void TstAsioWidget::userChoicesAreSignalled()
{
    ASIOWidget page;
    page.setAsioSettings({44.1, 48}, {64, 128}, 48, 64, false, false);
    page.refreshAsioView();
    // The spies come after the refresh, so its own signals are not counted. The page starts at 48
    // kHz (row 1) and 64 samples (row 0), which makes both selections below real changes.
    QSignalSpy rate(&page, &ASIOWidget::samplingRateChanged);
    QSignalSpy size(&page, &ASIOWidget::ASIOBufferMapChanged);
    QSignalSpy safeMode(&page, &ASIOWidget::safeModeStatusChanged);
    QSignalSpy latency(&page, &ASIOWidget::ASIOLatencyStatusChanged);

    lists(page).at(0)->setCurrentIndex(0);
    lists(page).at(1)->setCurrentIndex(1);
    page.findChild<QCheckBox *>()->click();
    // The delay display starts off, so these two clicks are two changes. A click flips both radio
    // buttons, yet one signal per click is expected: true, then false.
    page.findChildren<QRadioButton *>().at(0)->click();
    page.findChildren<QRadioButton *>().at(1)->click();

    QCOMPARE(rate.size(), 1);
    // The signals carry the chosen value, 44.1 or 128, not its row.
    QCOMPARE(rate.at(0).at(0).toDouble(), 44.1);
    QCOMPARE(size.at(0).at(0).toInt(), 128);
    QCOMPARE(safeMode.at(0).at(0).toBool(), true);
    QCOMPARE(latency.size(), 2);
    QCOMPARE(latency.at(0).at(0).toBool(), true);
    QCOMPARE(latency.at(1).at(0).toBool(), false);
    QCOMPARE(page.sampleRateIndex(), 0);
    QCOMPARE(page.bufferSizeIndex(), 1);
    QVERIFY(page.safeMode());
    QVERIFY(!page.showDelay());
}

void TstAsioWidget::geometryFollowsTheLanguage()
{
    ASIOWidget page;
    // These pointers are used across both language switches, so the page has to update the same
    // widgets and not build new ones.
    const QList<QLabel *> labels = page.findChildren<QLabel *>();
    QLabel *rateLabel = labels.at(1);
    QLabel *bufferLabel = labels.at(2);
    QLabel *displayLabel = labels.at(3);
    QRadioButton *on = page.findChildren<QRadioButton *>().at(0);
    QCOMPARE(rateLabel->text(), QStringLiteral("采样率"));
    QCOMPARE(rateLabel->geometry(), QRect(48, 69, 42, 19));

    // Texts and sizes are checked straight after the call, with no event loop run in between.
    setLanguage(English);
    QCOMPARE(rateLabel->text(), QStringLiteral("Sampling Rate"));
    QCOMPARE(rateLabel->geometry(), QRect(48, 69, 87, 19));
    QCOMPARE(bufferLabel->text(), QStringLiteral("ASIO Buffer Size"));
    QCOMPARE(bufferLabel->geometry(), QRect(48, 160, 99, 19));
    QCOMPARE(displayLabel->geometry(), QRect(48, 251, 131, 19));
    QCOMPARE(on->text(), QStringLiteral("On"));
    QCOMPARE(on->geometry(), QRect(56, 278, 43, 20));
    QCOMPARE(page.findChild<QCheckBox *>()->text(), QStringLiteral("Safe Mode"));

    // Switching back shows that the geometry is set for both languages and not just widened once:
    // 131 returns to 90.
    setLanguage(Chinese);
    QCOMPARE(displayLabel->text(), QStringLiteral("ASIO状态显示"));
    QCOMPARE(displayLabel->geometry(), QRect(48, 251, 90, 19));
    QCOMPARE(on->geometry(), QRect(55, 278, 36, 20));
}

// Draws single rows of the rate list into an image through its delegate, so no popup has to be
// opened.
void TstAsioWidget::currentRowIsHighlightedAndMarked()
{
    ASIOWidget page;
    page.setAsioSettings({44.1, 48}, {64}, 48, 64, false, false);
    page.refreshAsioView();
    QComboBox *rateList = lists(page).at(0);
    QImage row(300, 36, QImage::Format_ARGB32_Premultiplied);
    // The option carries neither a selected nor a hover state, so the highlight has to come from
    // the list's current row. The painter ends with the lambda, before any pixel is read.
    auto paintRow = [&](int r) {
        row.fill(Qt::black);
        QPainter painter(&row);
        QStyleOptionViewItem option;
        option.rect = row.rect();
        option.state = QStyle::State_Enabled;
        rateList->itemDelegate()->paint(&painter, option, rateList->model()->index(r, 0));
    };
    // the mark's 12 x 12 place: 30 px from the right edge, centred
    auto markPixels = [&](const QColor &background) {
        // Counts the pixels that differ from the background; x starts at 300 - 30 = 270 and y at
        // (36 - 12) / 2 = 12.
        int n = 0;
        for (int x = 270; x < 282; ++x)
            for (int y = 12; y < 24; ++y)
                n += row.pixelColor(x, y) != background ? 1 : 0;
        return n;
    };
    paintRow(1); // the current row: a white wash at alpha 31 and the mark
    // White at alpha 31 over the black fill gives 31 in each channel.
    QCOMPARE(row.pixelColor(150, 2), QColor(31, 31, 31));
    QVERIFY(markPixels(QColor(31, 31, 31)) > 0);
    // Row 0 is 44.1 kHz while 48 is current, so neither the wash nor a single pixel of the mark
    // may appear.
    paintRow(0);
    QCOMPARE(row.pixelColor(150, 2), QColor(Qt::black));
    QCOMPARE(markPixels(QColor(Qt::black)), 0);
}

// Supplies a main() that creates the QApplication, which has to exist before any widget.
QTEST_MAIN(TstAsioWidget)
#include "tst_asiowidget.moc"
