// The sound pad view: the linked Stream and Chat sliders with clamping, the mutes and their
// settings, paging, built-in names per language, the hide overlay and the value bubbles.
#include "appdatafolder.h"
#include "custompresetbutton.h"
#include "slidervaluebubble.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"
#include "soundpadwidget.h"
#include "velmorixcustomlibrary.h"

#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using SoundPad::Preset;

namespace {

// Each call opens its own QSettings on the same store, and Qt shows a change made through one
// object to the others in the process at once, so no sync() is needed before reading. An absent
// key gives an invalid QVariant, which toInt() reads as 0 and toBool() as false.
QVariant setting(const char *key)
{
    return QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).value(key);
}

// Ids run from 100, so an expected id is 100 plus the place in the list: presets(64) holds 100 to
// 163. That keeps an id from being mistaken for an index or for the -1 of an empty slot. The
// colours repeat after eight presets.
QList<Preset> presets(int count)
{
    QList<Preset> list;
    for (int i = 0; i < count; ++i) {
        Preset preset;
        preset.id = 100 + i;
        preset.name = QStringLiteral("P%1").arg(i);
        preset.audioFilePath = QStringLiteral("/p%1.wav").arg(i);
        preset.color = SoundPadModel::paletteColors()[i % 8];
        list << preset;
    }
    return list;
}

using Moves = QList<QPair<char, int>>; // 's' Stream or 'c' Chat to a value

} // namespace

// QTest runs the private slots in the order they are declared, with init() before and cleanup()
// after each one, and once per row where a _data slot supplies a table.
class TstSoundPadWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    // The language belongs to the process, not to a view. A failed check leaves its test function
    // early, perhaps while English is set, and the Chinese tooltips compared in other tests would
    // then fail too.
    void cleanup() { VelmorixCustomLibrary::setLanguage(VelmorixCustomLibrary::Chinese); }

    void linkedSliders_data();
    void linkedSliders();
    void relinkingTakesTheGapAgain();
    void outsideValuesAreClampedAndOnlyChangesSignal();
    void mutes();
    void savedStatesAreReadBack();
    void paging();
    void shortListShowsEmptyPadsThatAskForNoPreset();
    void builtInNamesFollowTheLanguage();
    void hideOverlayTakesTheMouse();
    void bubbleShowsForAWhile();
};

// Both stores are emptied so that every test, and every data row, builds its view from the
// defaults: Stream 45, Chat 65, linked. Without this the volumes stored by one row would be the
// starting point of the next.
void TstSoundPadWidget::init()
{
    QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).clear();
    QDir(AppDataFolder::path()).removeRecursively();
}

void TstSoundPadWidget::linkedSliders_data()
{
    QTest::addColumn<Moves>("moves");
    QTest::addColumn<int>("stream");
    QTest::addColumn<int>("chat");
    QTest::newRow("first start") << Moves{} << 45 << 65;
    // The gap is 45 - 65 = -20, so Chat 10 asks for Stream -10, which is cut to 0.
    QTest::newRow("Chat 10 clamps Stream to 0") << Moves{{'c', 10}} << 0 << 10;
    // The clamped pair 0 and 10 must not become the new gap: 50 - 20 = 30, while a gap retaken as
    // -10 would give 40.
    QTest::newRow("and Chat 50 gives Stream 30") << Moves{{'c', 10}, {'c', 50}} << 30 << 50;
    QTest::newRow("Stream 90 clamps Chat to 100") << Moves{{'s', 90}} << 90 << 100;
    // The same rule at the upper end: Stream 90 asks for Chat 110 and gets 100, yet 70 still gives
    // 70 + 20 = 90, not the 80 that a gap of -10 would give.
    QTest::newRow("and Stream 70 gives Chat 90") << Moves{{'s', 90}, {'s', 70}} << 70 << 90;
}

void TstSoundPadWidget::linkedSliders()
{
    QFETCH(Moves, moves);
    QFETCH(int, stream);
    QFETCH(int, chat);
    SoundPadWidget view;
    QCOMPARE(view.linkGap(), -20);
    QVERIFY(view.linkButton()->isChecked());
    QSignalSpy streamChanges(&view, &SoundPadWidget::streamVolumeChanged);
    QSignalSpy chatChanges(&view, &SoundPadWidget::chatVolumeChanged);
    for (const auto &move : moves)
        (move.first == 's' ? view.streamSlider() : view.chatSlider())->setValue(move.second);
    QCOMPARE(view.streamSlider()->value(), stream);
    QCOMPARE(view.chatSlider()->value(), chat);
    QCOMPARE(view.linkGap(), -20);
    // With no moves nothing has been signalled, and last() must not be called on an empty spy.
    // Only the final signal of each slider is compared, so the number of signals on the way is
    // left open.
    if (!moves.isEmpty()) {
        QCOMPARE(streamChanges.last().at(0).toInt(), stream);
        QCOMPARE(chatChanges.last().at(0).toInt(), chat);
        QCOMPARE(setting(SoundPadSettings::kStreamVolume).toInt(), stream);
        QCOMPARE(setting(SoundPadSettings::kChatVolume).toInt(), chat);
    }
}

void TstSoundPadWidget::relinkingTakesTheGapAgain()
{
    SoundPadWidget view;
    QSignalSpy link(&view, &SoundPadWidget::volumeLinkStatusChanged);
    QSignalSpy chatChanges(&view, &SoundPadWidget::chatVolumeChanged);
    view.linkButton()->setChecked(false);
    view.streamSlider()->setValue(80); // unlinked: Chat stays
    QCOMPARE(view.chatSlider()->value(), 65);
    QCOMPARE(chatChanges.size(), 0);
    view.linkButton()->setChecked(true);
    // Linking takes the gap from where the sliders stand at that moment: 80 - 65 = 15. The next
    // move of Chat to 40 therefore puts Stream at 40 + 15 = 55.
    QCOMPARE(view.linkGap(), 15);
    view.chatSlider()->setValue(40);
    QCOMPARE(view.streamSlider()->value(), 55);
    // One signal for the unlink and one for the relink; moving the sliders in between adds none.
    QCOMPARE(link.size(), 2);
    QCOMPARE(setting(SoundPadSettings::kVolumeLink).toBool(), true);
    QCOMPARE(view.linkButton()->toolTip(), QStringLiteral("取消联动"));
}

void TstSoundPadWidget::outsideValuesAreClampedAndOnlyChangesSignal()
{
    SoundPadWidget view;
    // Unlinked first, so that only the Stream slider is under test and Chat does not follow it.
    view.linkButton()->setChecked(false);
    QSignalSpy streamChanges(&view, &SoundPadWidget::streamVolumeChanged);
    view.streamSlider()->setValue(150);
    QCOMPARE(view.streamSlider()->value(), 100);
    QCOMPARE(streamChanges.size(), 1);
    QCOMPARE(streamChanges.at(0).at(0).toInt(), 100);
    // The slider already stands at 100 after the clamp, so this sets no new value and the signal
    // count has to stay at 1.
    view.streamSlider()->setValue(100);
    QCOMPARE(streamChanges.size(), 1);
}

void TstSoundPadWidget::mutes()
{
    SoundPadWidget view;
    QSignalSpy mute(&view, &SoundPadWidget::muteStatusChanged);
    QSignalSpy stream(&view, &SoundPadWidget::streamStatusChanged);
    QSignalSpy chat(&view, &SoundPadWidget::chatStatusChanged);
    view.streamMuteButton()->setChecked(true);
    QCOMPARE(stream.size(), 1);
    QCOMPARE(view.streamMuteButton()->toolTip(), QStringLiteral("取消静音"));

    view.soundMuteButton()->setChecked(true);
    QCOMPARE(mute.size(), 1);
    QCOMPARE(setting(SoundPadSettings::kSoundMute).toBool(), true);
    // muted: the mix mutes are stored but not signalled
    view.chatMuteButton()->setChecked(true);
    // Stream was muted and signalled before the sound mute came on, so its count stays at 1 here
    // although the stored value goes back to false.
    view.streamMuteButton()->setChecked(false);
    QCOMPARE(chat.size(), 0);
    QCOMPARE(stream.size(), 1);
    QCOMPARE(setting(SoundPadSettings::kChatMute).toBool(), true);
    QCOMPARE(setting(SoundPadSettings::kStreamMute).toBool(), false);

    // The single Chat signal expected below covers both lines. Chat was muted silently, and a
    // signal on lifting the sound mute, on top of the one for Chat's own button, would make it 2.
    view.soundMuteButton()->setChecked(false);
    view.chatMuteButton()->setChecked(false);
    QCOMPARE(chat.size(), 1);
}

void TstSoundPadWidget::savedStatesAreReadBack()
{
    // Everything is stored before the view exists, because the view takes its saved state while it
    // is constructed. Stream mute is left out on purpose of the check at the end: an absent key
    // has to come up as not muted.
    QSettings settings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication);
    settings.setValue(SoundPadSettings::kStreamVolume, 30);
    settings.setValue(SoundPadSettings::kChatVolume, 20);
    settings.setValue(SoundPadSettings::kVolumeLink, false);
    settings.setValue(SoundPadSettings::kSoundMute, true);
    settings.setValue(SoundPadSettings::kChatMute, true);
    settings.sync();
    SoundPadWidget view;
    QCOMPARE(view.streamSlider()->value(), 30);
    QCOMPARE(view.chatSlider()->value(), 20);
    // The gap follows the loaded volumes, 30 - 20 = 10, even though the link is off.
    QCOMPARE(view.linkGap(), 10);
    QVERIFY(!view.linkButton()->isChecked());
    QVERIFY(view.soundMuteButton()->isChecked());
    QVERIFY(view.chatMuteButton()->isChecked());
    QVERIFY(!view.streamMuteButton()->isChecked());
}

void TstSoundPadWidget::paging()
{
    SoundPadWidget view;
    // 64 presets at eight pads a page make eight pages, numbered 0 to 7 by currentPage() and 1 to
    // 8 in the label.
    view.setPresets(presets(64), {});
    // Looks the label up by its "/8" on each call, so it reads the text as it is after the last
    // page change. If no label matches, the empty string makes the contains() check fail.
    auto pageLabel = [&] {
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("/8")))
                return label->text();
        }
        return QString();
    };
    // The arrows are recognised only by their size of 20 by 20, and told apart by findChildren()
    // listing siblings in child order, previous first. Another push button of that size in the
    // view breaks the count of 2.
    QList<QPushButton *> arrows;
    for (QPushButton *button : view.findChildren<QPushButton *>()) {
        if (button->size() == QSize(20, 20))
            arrows << button;
    }
    QCOMPARE(arrows.size(), 2);
    QPushButton *prev = arrows[0];
    QPushButton *next = arrows[1];
    QVERIFY(!prev->isEnabled());
    for (int i = 0; i < 3; ++i)
        next->click();
    QCOMPARE(view.currentPage(), 3);
    QVERIFY(pageLabel().contains(QStringLiteral(">4</span>")));
    // Page 3 starts at place 3 * 8 = 24, hence id 124; the second pad, pressed below, is 125.
    QCOMPARE(view.pads()[0]->preset().id, 124);
    QSignalSpy play(&view, &SoundPadWidget::presetPlayRequested);
    QTest::mousePress(view.pads()[1], Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(play.at(0), (QVariantList{125, true}));

    view.findChildren<DotButton *>()[7]->click();
    QCOMPARE(view.currentPage(), 7);
    QVERIFY(!next->isEnabled());
    // click() does nothing on a disabled button, so the page stays at the last one.
    next->click();
    QCOMPARE(view.currentPage(), 7);
    prev->click();
    QCOMPARE(view.currentPage(), 6);
}

// Without a model, a pad past the end of the list shows an empty slot and asks for no preset.
void TstSoundPadWidget::shortListShowsEmptyPadsThatAskForNoPreset()
{
    SoundPadWidget view;
    // Ten presets fill page 0 and two pads of page 1. There pad 1 is place 8 + 1 = 9, id 109, and
    // pad 2 is place 10, the first one past the end.
    view.setPresets(presets(10), {});
    view.findChildren<DotButton *>()[1]->click();
    QCOMPARE(view.pads()[1]->preset().id, 109);
    QCOMPARE(view.pads()[2]->preset().id, -1); // not page 0's preset
    QVERIFY(view.pads()[2]->preset().audioFilePath.isEmpty());
    QSignalSpy play(&view, &SoundPadWidget::presetPlayRequested);
    QSignalSpy config(&view, &SoundPadWidget::presetConfigRequested);
    QTest::mousePress(view.pads()[2], Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mousePress(view.pads()[2], Qt::RightButton, {}, QPoint(40, 40));
    QCOMPARE(play.size(), 0);
    QCOMPARE(config.size(), 2); // as on an empty slot, the left press asks for the editor too
    QCOMPARE(config.at(0), (QVariantList{-1, true}));
    QCOMPARE(config.at(1), (QVariantList{-1, true}));
}

void TstSoundPadWidget::builtInNamesFollowTheLanguage()
{
    SoundPadModel model;
    SoundPadWidget view;
    view.setModel(&model);
    // The list is a copy. The names changed in it go to the view alone, so the model still has no
    // name for slot 9 at the end of the test.
    QList<Preset> list = model.localPresets();
    Preset user = list[9];
    user.name = QStringLiteral("掌声");
    list[9] = user;
    list[0].name = QStringLiteral("掌声");
    view.setPresets(list, {});
    // The bytes are taken before the first language change and compared after the last, which
    // proves that translated names are not written to the preset file.
    const QByteArray before = [] {
        QFile file(SoundPadModel::presetFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    VelmorixCustomLibrary::setLanguage(VelmorixCustomLibrary::English);
    QCOMPARE(model.localPresets()[0].name, QStringLiteral("Applause"));
    QVERIFY(view.pads()[0]->findChild<QLabel *>(QStringLiteral("presetText"))->text() == QStringLiteral("Applause"));
    QCOMPARE(view.pads()[0]->toolTip(), QStringLiteral("Right-click to edit"));
    VelmorixCustomLibrary::setLanguage(VelmorixCustomLibrary::Chinese);
    QCOMPARE(model.localPresets()[1].name, QStringLiteral("尴尬"));
    QCOMPARE(view.pads()[1]->findChild<QLabel *>(QStringLiteral("presetText"))->text(), QStringLiteral("尴尬"));
    QCOMPARE(model.localPresets()[9].name, QString()); // not built in: the view's copy only
    QFile file(SoundPadModel::presetFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TstSoundPadWidget::hideOverlayTakesTheMouse()
{
    SoundPadWidget view;
    view.resize(354, 480);
    view.setPresets(presets(8), {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget *pad = view.pads()[0];
    // A point near the pad's corner, where childAt() returns the pad itself and not one of its
    // children. childAt() passes over hidden widgets, so the same point finds the overlay once it
    // is shown on top.
    const QPoint inPad = pad->mapTo(&view, QPoint(5, 5));
    QCOMPARE(view.childAt(inPad), pad);
    view.setHideStatus(true);
    QLabel *overlay = qobject_cast<QLabel *>(view.childAt(inPad));
    QVERIFY(overlay);
    QCOMPARE(overlay->geometry(), view.rect());
    view.setHideStatus(false);
    QVERIFY(overlay->isHidden());
}

void TstSoundPadWidget::bubbleShowsForAWhile()
{
    SoundPadWidget view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The bubbles have no accessor here and are taken by child order, Stream's before Chat's.
    SliderValueBubble *streamBubble = view.findChildren<SliderValueBubble *>()[0];
    SliderValueBubble *chatBubble = view.findChildren<SliderValueBubble *>()[1];
    QVERIFY(streamBubble->isHidden());
    view.streamSlider()->setValue(50);
    QVERIFY(streamBubble->isVisible());
    QVERIFY(chatBubble->isVisible()); // linked
    QCOMPARE(streamBubble->valueText(), QStringLiteral("50"));
    // mapTo() brings the slider's left edge into the view's coordinates; the bubble has to end to
    // the left of it.
    QVERIFY(streamBubble->geometry().right() < view.streamSlider()->mapTo(&view, QPoint(0, 0)).x());
    // Half the time must not be enough to hide the bubble. The wait below ends as soon as both are
    // hidden and allows twice the time, so a slow machine does not fail it.
    QTest::qWait(SoundPadWidget::kBubbleHideMs / 2);
    QVERIFY(streamBubble->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(streamBubble->isHidden() && chatBubble->isHidden(), SoundPadWidget::kBubbleHideMs * 2);
}

// The test class is declared in a .cpp file, so the moc output included below is what supplies its
// meta object; without it the program does not link.
QTEST_MAIN(TstSoundPadWidget)
#include "tst_soundpadwidget.moc"
