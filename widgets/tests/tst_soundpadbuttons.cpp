// The sound pad's small widgets: the level meter's bar and gradient, the value bubble, the pad
// button's requests, state and progress ring, the colour swatches and the confirmation dialog.
#include "colorbutton.h"
#include "confirmdialog.h"
#include "custompresetbutton.h"
#include "levelmeter.h"
#include "slidervaluebubble.h"
#include "soundpadmodel.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

using SoundPad::Preset;

namespace {

// Reads a pixel at y 2, inside the 4 pixel high meter. grab() renders the widget without it being
// shown.
QColor meterPixel(LevelMeter &meter, int x)
{
    return meter.grab().toImage().pixelColor(x, 2);
}

Preset presetWith(int id, const QString &file, bool isContinue = false)
{
    Preset preset;
    preset.id = id;
    preset.name = QStringLiteral("Pad");
    preset.color = SoundPadModel::paletteColors()[0];
    preset.audioFilePath = file;
    preset.isContinue = isContinue;
    return preset;
}

// Counts the paint events that reach the watched widget. As a filter it sees them before the
// widget does, and it returns false so that the widget still paints.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Relies on the ring being the last direct child of the pad button. A widget added to the button
// after it would be grabbed instead.
QImage ring(CustomPresetButton &button)
{
    QWidget *ringWidget = button.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).last();
    return ringWidget->grab().toImage();
}

} // namespace

// No sound is played in these tests: playing state, progress and levels are handed to the widgets
// directly, through the same methods their owners would call.
class TstSoundPadButtons : public QObject
{
    Q_OBJECT
private slots:
    void meterLevels_data();
    void meterLevels();
    void meterPaintsOnlyAChange_data();
    void meterPaintsOnlyAChange();
    void bubbleShowsTheValue();
    void pressesAskFor_data();
    void pressesAskFor();
    void stateAndProgressFollowTheirPreset();
    void progressRing_data();
    void progressRing();
    void droppedFile();
    void longNamesAreElided();
    void colourSwatchesAreExclusive();
    void confirmDialogResults_data();
    void confirmDialogResults();
};

// The bar's end is the clamped level as a share of the 88 pixel width: 50 gives 44, and 150 is cut
// to 100 and gives 88.
void TstSoundPadButtons::meterLevels_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("barEnd"); // pixels of bar, 0 for none
    QTest::newRow("150 is full") << 150.0 << 88;
    QTest::newRow("negative is empty") << -3.0 << 0;
    QTest::newRow("zero is empty") << 0.0 << 0;
    QTest::newRow("half") << 50.0 << 44;
}

void TstSoundPadButtons::meterLevels()
{
    QFETCH(double, level);
    QFETCH(int, barEnd);
    LevelMeter meter;
    meter.setLevel(level);
    QCOMPARE(meter.size(), QSize(88, 4));
    QCOMPARE(meter.level(), qBound(0.0, level, 100.0));
    const QColor background(20, 21, 27);
    if (barEnd == 0) {
        QCOMPARE(meterPixel(meter, 10), background);
        QCOMPARE(meterPixel(meter, 60), background);
        return;
    }
    // a colour belongs to a place on the meter: the start and the half are still the first colour
    QCOMPARE(meterPixel(meter, 10), QColor(15, 192, 179));
    if (barEnd < 88) {
        // Three pixels to either side of the end, 41 and 47 for the half level, keep the check
        // clear of a blended edge.
        QCOMPARE(meterPixel(meter, barEnd - 3), QColor(15, 192, 179));
        QCOMPARE(meterPixel(meter, barEnd + 3), background);
    } else {
        // Pixel 74 of 88 is at about 0.84 of the width, on the flat part of the gradient, so an
        // exact colour can be expected. Pixel 86 is at about 0.98, where the colour is still
        // changing, so only a range is checked.
        QCOMPARE(meterPixel(meter, 74), QColor(255, 172, 106)); // between 0.77 and 0.89
        const QColor end = meterPixel(meter, 86);                // close to the red end
        QVERIFY2(end.red() > 245 && end.green() < 100, qPrintable(end.name()));
    }
}

// The comparison has to use the clamped level: 120 and 150 are both 100, and -3 and 0 are both 0,
// so neither pair may paint.
void TstSoundPadButtons::meterPaintsOnlyAChange_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<bool>("painted");
    QTest::newRow("the same level again") << 40.0 << 40.0 << false;
    QTest::newRow("silence again") << 0.0 << 0.0 << false;
    QTest::newRow("over full, then further over") << 120.0 << 150.0 << false;
    QTest::newRow("below zero, then zero") << -3.0 << 0.0 << false;
    QTest::newRow("a rise") << 40.0 << 41.0 << true;
    QTest::newRow("a fall to silence") << 40.0 << 0.0 << true;
}

// The level poll repeats a level many times a second while nothing plays: only a change paints.
void TstSoundPadButtons::meterPaintsOnlyAChange()
{
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(bool, painted);
    LevelMeter meter;
    // Set before the meter is shown, so its paint belongs to the first one and is over before
    // counting starts.
    meter.setLevel(before);
    meter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter));
    QTest::qWait(50); // the first paint done
    PaintCounter counter;
    // Installed only after the first paint; otherwise that paint would be counted as a change.
    meter.installEventFilter(&counter);
    meter.setLevel(after);
    // A repaint request is handled later by the event loop, so the test must let the loop run
    // before it reads the counter.
    QTest::qWait(50);
    // The platform may split or repeat a paint, so the check asks whether there was one and not
    // how many.
    QCOMPARE(counter.paints > 0, painted);
}

void TstSoundPadButtons::bubbleShowsTheValue()
{
    QWidget host;
    SliderValueBubble left(0, &host);
    SliderValueBubble right(1, &host);
    // isHidden() is about the bubble's own state. A plain child would not be hidden here, even
    // though the host is not shown, so the bubble must hide itself when it is made.
    QVERIFY(left.isHidden());
    QCOMPARE(left.size(), QSize(37, 22));
    left.setValue(7);
    right.setValue(100);
    QCOMPARE(left.valueText(), QStringLiteral("7"));
    QCOMPARE(right.valueText(), QStringLiteral("100"));
    const QList<QLabel *> labels = right.findChildren<QLabel *>();
    // The text label is the last one created, hence last(). The side given to the constructor
    // moves it: x is 13 for side 1 and 8 for side 0, with the same size.
    QCOMPARE(labels.last()->geometry(), QRect(13, 0, 18, 22));
    QCOMPARE(left.findChildren<QLabel *>().last()->geometry(), QRect(8, 0, 18, 22));
}

// Playing outranks the file: a left press then asks for play/pause even when the file is gone.
// Only a pad at rest looks at its file to choose between play and config. An empty request means
// that none of the three signals may come.
void TstSoundPadButtons::pressesAskFor_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("request");
    QTest::newRow("left on a pad with a sound") << false << true << int(Qt::LeftButton) << "play";
    QTest::newRow("left on an empty pad") << false << false << int(Qt::LeftButton) << "config";
    QTest::newRow("left while playing") << true << true << int(Qt::LeftButton) << "playPause";
    QTest::newRow("left while playing, file gone") << true << false << int(Qt::LeftButton) << "playPause";
    QTest::newRow("right on a pad with a sound") << false << true << int(Qt::RightButton) << "config";
    QTest::newRow("right while playing") << true << true << int(Qt::RightButton) << "config";
    QTest::newRow("middle asks nothing") << false << true << int(Qt::MiddleButton) << "";
}

void TstSoundPadButtons::pressesAskFor()
{
    QFETCH(bool, playing);
    QFETCH(bool, hasFile);
    QFETCH(int, button);
    QFETCH(QString, request);
    CustomPresetButton pad;
    pad.setPreset(presetWith(3, hasFile ? QStringLiteral("/x.wav") : QString()));
    pad.setPlaying(playing);
    QSignalSpy play(&pad, &CustomPresetButton::playRequested);
    QSignalSpy config(&pad, &CustomPresetButton::configRequested);
    QSignalSpy playPause(&pad, &CustomPresetButton::playPauseRequested);
    // Only a press is sent, no release, so the request has to come from the press itself. All
    // three signals are watched, which also catches a press that asks for two things.
    QTest::mousePress(&pad, Qt::MouseButton(button), {}, QPoint(40, 40));
    QCOMPARE(play.size(), request == "play" ? 1 : 0);
    QCOMPARE(config.size(), request == "config" ? 1 : 0);
    QCOMPARE(playPause.size(), request == "playPause" ? 1 : 0);
}

// A pad may be told about other presets too and must compare the id with its own. News for preset
// 4 leaves this pad, preset 5, untouched.
void TstSoundPadButtons::stateAndProgressFollowTheirPreset()
{
    CustomPresetButton pad;
    pad.setPreset(presetWith(5, QStringLiteral("/x.wav")));
    pad.onPlaybackStateChanged(4, true);
    pad.onPlaybackProgressChanged(4, 0.5);
    QVERIFY(!pad.isPlaying());
    QCOMPARE(pad.progress(), 0.0);
    pad.onPlaybackStateChanged(5, true);
    // Progress beyond the end is cut to 1.0, as the last check shows.
    pad.onPlaybackProgressChanged(5, 1.3);
    QVERIFY(pad.isPlaying());
    // The state must also be readable by name through Qt's property system, not only through
    // isPlaying().
    QCOMPARE(pad.property("playing").toBool(), true);
    QCOMPARE(pad.progress(), 1.0);
}

// The pie grows clockwise from twelve o'clock, so it reaches three o'clock at 0.25 and nine
// o'clock at 0.75. Thus 0.3 fills the right point only and 0.8 fills both.
void TstSoundPadButtons::progressRing_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("isContinue");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("outline");
    QTest::addColumn<bool>("fillRight"); // the pie covers the right half (3 o'clock)
    QTest::addColumn<bool>("fillLeft");  // and the left half (9 o'clock)
    QTest::newRow("playing, a quarter") << true << false << 0.3 << true << true << false;
    QTest::newRow("playing, beyond the end") << true << false << 1.3 << true << true << true;
    // A negative progress counts as none: the outline stays because the pad is playing, but
    // nothing is filled.
    QTest::newRow("playing, negative") << true << false << -0.2 << true << false << false;
    // A paused pad shows its ring only in continue mode and only once some progress has been made.
    // The two rows below each take away one of these conditions.
    QTest::newRow("paused in continue mode") << false << true << 0.8 << true << true << true;
    QTest::newRow("paused in replay mode") << false << false << 0.8 << false << false << false;
    QTest::newRow("continue mode at the start") << false << true << 0.0 << false << false << false;
}

void TstSoundPadButtons::progressRing()
{
    QFETCH(bool, playing);
    QFETCH(bool, isContinue);
    QFETCH(double, progress);
    QFETCH(bool, outline);
    QFETCH(bool, fillRight);
    QFETCH(bool, fillLeft);
    CustomPresetButton pad;
    pad.setPreset(presetWith(1, QStringLiteral("/x.wav"), isContinue));
    pad.setPlaying(playing);
    pad.setProgress(progress);
    const QImage image = ring(pad);
    // Allows a margin of 25 around the fill's red and blue, since smoothing and transparency can
    // shift a pixel slightly. The alpha limit keeps empty pixels from counting as fill.
    auto isFill = [](const QColor &c) { return c.alpha() > 150 && qAbs(c.red() - 80) < 25 && qAbs(c.blue() - 90) < 25; };
    // the circle's outline at twelve o'clock is white
    QCOMPARE(image.pixelColor(16, 1).red() > 200 && image.pixelColor(16, 1).alpha() > 100, outline);
    // The two points lie 8 pixels to the right and left of the centre at (16, 16), well inside the
    // circle and away from its outline.
    QCOMPARE(isFill(image.pixelColor(24, 16)), fillRight);
    QCOMPARE(isFill(image.pixelColor(8, 16)), fillLeft);
}

void TstSoundPadButtons::droppedFile()
{
    // The six X are replaced by random characters and the .wav ending is kept. The space and the
    // extra dot are useful: completeBaseName() cuts only at the last dot, so the pad's name must
    // keep the random part, as in "Door Bell.abcdef".
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Door Bell.XXXXXX.wav"));
    // The file exists on disk, and has its final name, only once it has been opened.
    QVERIFY(file.open());
    CustomPresetButton empty;
    Preset slot;
    slot.id = 20;
    empty.setPreset(slot);
    QVERIFY(empty.isEmptySlot());
    QSignalSpy modified(&empty, &CustomPresetButton::presetModifiedByPresetBtn);
    empty.setAudioFile(QDir::tempPath()); // a folder is no file
    empty.setAudioFile(QStringLiteral("/no/such/file.wav"));
    QCOMPARE(modified.size(), 0);
    empty.setAudioFile(file.fileName());
    QCOMPARE(modified.size(), 1);
    const Preset taken = modified.at(0).at(0).value<Preset>();
    // An empty slot has no colour of its own yet. The test does not fix which one it gets, only
    // that it comes from the palette.
    QVERIFY(SoundPadModel::paletteColors().contains(taken.color));
    QCOMPARE(taken.name, QFileInfo(file.fileName()).completeBaseName());
    QCOMPARE(taken.audioFilePath, file.fileName());
    QCOMPARE(taken.id, 20);

    // A pad that already has a colour keeps it when its file is replaced, but it stops being a
    // built-in preset, since its sound is no longer the one it came with.
    CustomPresetButton named;
    Preset builtIn = presetWith(2, QStringLiteral("/x.wav"));
    builtIn.isBuiltIn = true;
    builtIn.color = SoundPadModel::paletteColors()[6];
    named.setPreset(builtIn);
    QSignalSpy namedModified(&named, &CustomPresetButton::presetModifiedByPresetBtn);
    named.setAudioFile(file.fileName());
    const Preset replaced = namedModified.at(0).at(0).value<Preset>();
    QCOMPARE(replaced.color, SoundPadModel::paletteColors()[6]);
    QVERIFY(!replaced.isBuiltIn);
}

void TstSoundPadButtons::longNamesAreElided()
{
    CustomPresetButton pad;
    const QString name = QStringLiteral("A really rather long pad name");
    pad.setName(name);
    QLabel *text = pad.findChild<QLabel *>(QStringLiteral("presetText"));
    QVERIFY(text->text().endsWith(QChar(0x2026)));
    // Measured with the label's own font, the shortened text including the ellipsis must fit into
    // 72 pixels.
    QVERIFY(text->fontMetrics().horizontalAdvance(text->text()) <= 72);
    // A short name after a long one must appear whole, with no ellipsis left over.
    pad.setName(QStringLiteral("Bell"));
    QCOMPARE(text->text(), QStringLiteral("Bell"));
}

// Each host is a checkable button with a swatch as its child. The button group knows only the
// hosts, so a press on a swatch has to check its host, and a host unchecked by the group has to
// pass that on to its swatch.
void TstSoundPadButtons::colourSwatchesAreExclusive()
{
    QWidget dialog;
    QButtonGroup group;
    group.setExclusive(true);
    QList<MainViewColorBtn *> hosts;
    for (int i = 0; i < 3; ++i) {
        auto *host = new MainViewColorBtn(&dialog);
        host->resize(40, 40);
        host->move(50 * i, 0);
        host->setCheckable(true);
        ColorBtnData data;
        data.fillColor = SoundPadModel::paletteColors()[i];
        data.normalRingColor = QColor(0, 0, 0, 0);
        host->setColorData(data);
        group.addButton(host, i);
        hosts << host;
    }
    auto swatch = [&](int i) { return hosts[i]->findChild<View_ColorBtn *>(); };
    QSignalSpy rightClicks(hosts[0], &MainViewColorBtn::sig_mouseRightClicked);

    QTest::mousePress(swatch(0), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(hosts[0]->isChecked());
    QTest::mousePress(swatch(1), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(hosts[1]->isChecked());
    QVERIFY(!hosts[0]->isChecked());
    QVERIFY(!swatch(0)->isChecked());
    // The grab makes the swatch paint in its present state before ringColor() is read: the
    // transparent normal ring when unchecked, white when checked.
    swatch(0)->grab();
    QCOMPARE(swatch(0)->ringColor(), QColor(0, 0, 0, 0));
    swatch(1)->grab();
    QCOMPARE(swatch(1)->ringColor(), QColor(Qt::white));

    // unchecked from code: the swatch follows without a signal of its own
    QSignalSpy swatchClicks(swatch(1), &View_ColorBtn::sig_color_btn_clicked);
    QSignalSpy swatchToggles(swatch(1), &QPushButton::toggled);
    // An exclusive group does not let its checked button be unchecked, so setChecked(false) on the
    // next line would do nothing without this.
    group.setExclusive(false);
    hosts[1]->setChecked(false);
    QVERIFY(!swatch(1)->isChecked());
    QCOMPARE(swatchClicks.size(), 0);
    QCOMPARE(swatchToggles.size(), 0);

    // A right press on the swatch must not select the colour, and the host's right-click signal
    // stays silent as well.
    QTest::mousePress(swatch(0), Qt::RightButton, {}, QPoint(20, 20));
    QCOMPARE(rightClicks.size(), 0);
    QVERIFY(!hosts[0]->isChecked());
}

void TstSoundPadButtons::confirmDialogResults_data()
{
    QTest::addColumn<int>("button"); // index among the dialog's buttons: confirm, cancel, exit
    QTest::addColumn<int>("result");
    QTest::newRow("confirm") << 0 << int(QDialog::Accepted);
    QTest::newRow("cancel") << 1 << int(QDialog::Rejected);
    QTest::newRow("exit") << 2 << int(QDialog::Rejected);
}

void TstSoundPadButtons::confirmDialogResults()
{
    QFETCH(int, button);
    QFETCH(int, result);
    ConfirmDialog dialog;
    // Takes direct children only, so labels nested inside other widgets cannot shift the indexes.
    // The title is at 1 and the message at 2.
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.at(1)->text(), QStringLiteral("替换确认"));
    QCOMPARE(labels.at(2)->text(), QStringLiteral("该音频文件已存在，确认要替换吗？"));
    QPushButton *buttons[] = {nullptr, nullptr, nullptr};
    // Confirm and cancel are recognised by their Chinese texts, and whatever button is left is
    // taken as exit. A changed text or a fourth button would upset this mapping.
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        if (b->text() == QStringLiteral("确认"))
            buttons[0] = b;
        else if (b->text() == QStringLiteral("取消"))
            buttons[1] = b;
        else
            buttons[2] = b;
    }
    // exec() blocks until the dialog closes, so the click is queued first and fires once the
    // dialog's own event loop is running.
    QTimer::singleShot(0, buttons[button], &QPushButton::click);
    QCOMPARE(dialog.exec(), result);
}

QTEST_MAIN(TstSoundPadButtons)
#include "tst_soundpadbuttons.moc"
