// The exported sound pad: the saved states re-emitted after start, the setters, showing the
// mixer's state without link coupling, dropped files, and the controller's playback and editor;
// built-in names in the language of each start, a damaged presets file told to the user, and
// pads past the end of a short preset list: shown empty, and given files.
#include "appdatafolder.h"
#include "audiomanager.h"
#include "colorbutton.h"
#include "confirmdialog.h"
#include "custompresetbutton.h"
#include "legibility.h"
#include "levelmeter.h"
#include "mainsoundpadwidget.h"
#include "presetdialog.h"
#include "soundpadcontroller.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"
#include "soundpadwidget.h"
#include "uifonts.h"
#include "velmorixcustomlibrary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

using SoundPad::Preset;
using VelmorixCustomLibrary::MainSoundPadWidget;

namespace {

// Each call builds a new QSettings object, handed out by value. Objects with the same organisation
// and application share their values within the process, so a value set through one temporary is
// seen by the next and by the widgets under test.
QSettings padSettings()
{
    return QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication);
}

// An absent file and an empty one both give an empty array, so a before-and-after comparison also
// works when nothing has been saved yet.
QByteArray presetFile()
{
    QFile file(SoundPadModel::presetFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The view is found through the shell's child tree and stays owned by the shell; the pointer must
// not be used after the shell is gone.
SoundPadWidget *viewOf(MainSoundPadWidget &shell)
{
    return shell.findChild<SoundPadWidget *>();
}

// The tests call this before they build a shell, so that the model finds the content at its start.
void writePresetFile(const QByteArray &content)
{
    // init() removes the data folder, and opening a file for writing does not create folders, so
    // the path is made first.
    QDir().mkpath(QFileInfo(SoundPadModel::presetFilePath()).absolutePath());
    QFile file(SoundPadModel::presetFilePath());
    // In a helper, QVERIFY returns from the helper alone: the test is marked as failed, but its
    // caller runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Content that does not parse, or is not an array, gives an empty array here, so callers that
// index into it check the size or rely on a save just made.
QJsonArray savedPresets()
{
    return QJsonDocument::fromJson(presetFile()).array();
}

// presets P0.. with ids from 100, each with a (missing) file
QJsonArray listedPresets(int count)
{
    // A count of 10 gives ids 100 to 109, names P0 to P9 and paths /p0.wav to /p9.wav; a count of
    // 0 gives a valid empty list, which is not the same as a damaged file.
    QJsonArray presets;
    for (int i = 0; i < count; ++i)
        presets.append(QJsonObject{{"id", 100 + i}, {"name", QStringLiteral("P%1").arg(i)}, {"isLocal", true},
                                   {"audioFilePath", QStringLiteral("/p%1.wav").arg(i)}, {"color", QJsonArray{0, 119, 255}}});
    return presets;
}

// The label is found by its object name and used without a check, so renaming it in the pad would
// crash the tests that read pad texts.
QString padText(CustomPresetButton *pad)
{
    return pad->findChild<QLabel *>(QStringLiteral("presetText"))->text();
}

// Any code other than "en" selects Chinese. The language belongs to the whole process, so tests
// that change it put Chinese back through a scope guard.
void setLanguage(const QString &code)
{
    VelmorixCustomLibrary::setLanguage(code == QLatin1String("en") ? VelmorixCustomLibrary::English
                                                                   : VelmorixCustomLibrary::Chinese);
}

// Answers the next modal dialog of type T once it runs; `answered` tells whether it came.
template<typename T>
void answerModal(std::function<void(T *)> answer, bool *answered = nullptr)
{
    // Must be called before the action that opens the dialog: that action blocks in the dialog's
    // own event loop, and this zero timer fires inside that loop. The callbacks are copied into
    // the timer, but whatever they capture by reference has to live until it fires.
    QTimer::singleShot(0, qApp, [answer, answered] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        // With no modal dialog, or one of another type, nothing is answered and the flag keeps its
        // value, so the caller can tell that the expected dialog did not come.
        if (!dialog)
            return;
        // Set before the answer runs, because the answer usually closes the dialog and lets the
        // blocked caller go on.
        if (answered)
            *answered = true;
        answer(dialog);
    });
}

// The signals that reach the main application, in order, as "name=value".
QStringList *recordSignals(MainSoundPadWidget &shell)
{
    // The log lives on the heap because the connected lambdas outlast this function. It is freed
    // when the shell is destroyed, so the returned pointer is valid as long as the shell.
    auto *log = new QStringList;
    QObject::connect(&shell, &QObject::destroyed, [log] { delete log; });
    QObject::connect(&shell, &MainSoundPadWidget::streamVolumeChanged, [log](int v) { *log << QStringLiteral("stream=%1").arg(v); });
    QObject::connect(&shell, &MainSoundPadWidget::chatVolumeChanged, [log](int v) { *log << QStringLiteral("chat=%1").arg(v); });
    // A bool is formatted as a number, which is why the expected lists say "mute=1" and not
    // "mute=true".
    QObject::connect(&shell, &MainSoundPadWidget::muteStatusChanged, [log](bool v) { *log << QStringLiteral("mute=%1").arg(v); });
    QObject::connect(&shell, &MainSoundPadWidget::streamStatusChanged, [log](bool v) { *log << QStringLiteral("streamMute=%1").arg(v); });
    QObject::connect(&shell, &MainSoundPadWidget::chatStatusChanged, [log](bool v) { *log << QStringLiteral("chatMute=%1").arg(v); });
    QObject::connect(&shell, &MainSoundPadWidget::volumeLinkStatusChanged, [log](bool v) { *log << QStringLiteral("link=%1").arg(v); });
    return log;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init() before each data
// row. Every test builds its own widgets, but the language and the AudioManager instance are
// shared by the process and are not reset by init().
class TstSoundPadShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void savedStatesAreSentAfterStart_data();
    void savedStatesAreSentAfterStart();
    void settersActAsTheHand_data();
    void settersActAsTheHand();
    void mixerStateIsShownAsItIs_data();
    void mixerStateIsShownAsItIs();
    void levelsAreClearedAtEndAndRefresh();

    void drops_data();
    void drops();
    void dragMarksThePadUnderTheCursor();

    void editorOpensCentredOnTheWindow();
    void editorParentedToAGivenWidget();
    void earlierEditorIsDeletedBeforeTheNext();
    void editWritesThePresetOnceAndRefreshesThePads();
    void editorOpensOnlyAfterPlaybackStopped();
    void controllerWithoutModelConnectsNothing();
    void padAndEditorReadWhole_data();
    void padAndEditorReadWhole();

    void builtInNamesAtStart_data();
    void builtInNamesAtStart();
    void damagedPresetsAreToldOnce();
    void padsPastTheListLookEmpty_data();
    void padsPastTheListLookEmpty();
    void padsPastTheListTakeTheirFile_data();
    void padsPastTheListTakeTheirFile();

private:
    // Lives as long as the test object; it supplies the path shown in the editor of a looping
    // sound, where a path is enough and no file is made.
    QTemporaryDir m_dir;
};

void TstSoundPadShell::initTestCase()
{
    // Done once, before any test builds a widget, so that all of them are measured and drawn with
    // the same fonts.
    UiFonts::install();
}

void TstSoundPadShell::init()
{
    // Settings and data folder are both emptied before each row, so a shell starts as on a first
    // start unless the test stores something itself. Without this, a volume or preset list saved
    // by one row would change the start of the next.
    padSettings().clear();
    QDir(AppDataFolder::path()).removeRecursively();
}

void TstSoundPadShell::savedStatesAreSentAfterStart_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("sent");
    // The lists are compared with their order, so the sequence mute, streamMute, chatMute, link is
    // part of what is tested. All four are sent even when nothing is stored.
    QTest::newRow("nothing stored")
        << QVariantMap{} << QStringList{"mute=0", "streamMute=0", "chatMute=0", "link=1"};
    QTest::newRow("pad muted, Stream muted, unlinked")
        << QVariantMap{{SoundPadSettings::kSoundMute, true}, {SoundPadSettings::kStreamMute, true},
                       {SoundPadSettings::kVolumeLink, false}}
        << QStringList{"mute=1", "streamMute=1", "chatMute=0", "link=0"};
    // The stored Stream volume of 80 has no "stream=80" in the expected list: volumes are left out
    // of what is sent at start.
    QTest::newRow("Chat muted, volumes not re-sent")
        << QVariantMap{{SoundPadSettings::kChatMute, true}, {SoundPadSettings::kStreamVolume, 80}}
        << QStringList{"mute=0", "streamMute=0", "chatMute=1", "link=1"};
}

void TstSoundPadShell::savedStatesAreSentAfterStart()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, sent);
    {
        // The block closes the settings object before the shell is built, so the values are
        // written out by the time the shell starts.
        QSettings settings = padSettings();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    MainSoundPadWidget shell;
    QStringList *log = recordSignals(shell);
    QVERIFY(log->isEmpty()); // not while constructing: the application connects first
    // Lets the event loop turn once, since the states are sent from it and not from the
    // constructor; the retrying comparison then allows for more turns.
    QTest::qWait(0);
    QTRY_COMPARE(*log, sent);
    // A further 20 ms of event processing would bring a second round of signals into the log,
    // which the comparison after it would catch.
    QTest::qWait(20);
    QCOMPARE(*log, sent); // once only
}

void TstSoundPadShell::settersActAsTheHand_data()
{
    // Each setter is written as a name and a number; the test splits them at the space.
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QStringList>("sent");
    // first start: Stream 45, Chat 65, linked (gap -20), nothing muted
    QTest::newRow("Stream to its value") << "stream 45" << QStringList{};
    // The gap of -20 is kept: Stream 50 gives Chat 50 + 20 = 70. The partner that is moved along
    // reports first, then the slider that was set.
    QTest::newRow("Stream moves Chat along") << "stream 50" << QStringList{"chat=70", "stream=50"};
    // The same gap the other way: Chat 30 gives Stream 30 - 20 = 10, and again the partner comes
    // first.
    QTest::newRow("Chat moves Stream along") << "chat 30" << QStringList{"stream=10", "chat=30"};
    // The value is limited before the gap is applied: 130 becomes 100, and Stream follows to 100 -
    // 20 = 80. With the raw value Stream would have gone to 110.
    QTest::newRow("Chat beyond 100 is kept at 100") << "chat 130" << QStringList{"stream=80", "chat=100"};
    QTest::newRow("Stream mute") << "streamMute 1" << QStringList{"streamMute=1"};
    // Chat starts unmuted, so setting 0 changes nothing and nothing may be sent; otherwise two
    // sides that mirror each other could keep answering.
    QTest::newRow("Chat mute to its state") << "chatMute 0" << QStringList{};
    QTest::newRow("pad mute") << "mute 1" << QStringList{"mute=1"};
    QTest::newRow("link off") << "link 0" << QStringList{"link=0"};
}

void TstSoundPadShell::settersActAsTheHand()
{
    QFETCH(QString, setter);
    QFETCH(QStringList, sent);
    MainSoundPadWidget shell;
    // The states sent after start go out here, before the recorder is connected, so that the log
    // holds what the setter causes and nothing else.
    QTest::qWait(0);
    QStringList *log = recordSignals(shell);
    const QStringList parts = setter.split(' ');
    // For the mute and link setters the number is converted to bool, 0 being false and 1 true.
    const int value = parts[1].toInt();
    const QString what = parts[0];
    if (what == "stream")
        shell.setStreamVolume(value);
    else if (what == "chat")
        shell.setChatVolume(value);
    else if (what == "streamMute")
        shell.setStreamStatus(value);
    else if (what == "chatMute")
        shell.setChatStatus(value);
    else if (what == "mute")
        shell.setSoundMuteStatus(value);
    else if (what == "link")
        shell.setVolumeLinkStatus(value);
    // The signals are expected to have been sent by the time the setter returns; no event loop
    // runs in between.
    QCOMPARE(*log, sent);
}

void TstSoundPadShell::mixerStateIsShownAsItIs_data()
{
    QTest::addColumn<bool>("linkedBefore");
    QTest::addColumn<int>("stream");
    QTest::addColumn<int>("chat");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QStringList>("sent");
    // first start: Stream 45, Chat 65, gap -20
    QTest::newRow("50/50 with the link on") << true << 50 << 50 << true << QStringList{};
    // Only the link change is reported. The volumes came from the mixer, so they are not sent back
    // to it.
    QTest::newRow("link switched off") << true << 90 << 10 << false << QStringList{"link=0"};
    // Starts unlinked, so that taking over the mixer's state switches the link on; the gap then
    // becomes 30 - 60 = -30.
    QTest::newRow("link switched on") << false << 30 << 60 << true << QStringList{"link=1"};
    // 120 and -5 are shown as 100 and 0, which makes the gap 100 and not 125.
    QTest::newRow("outside values are kept in range") << true << 120 << -5 << true << QStringList{};
}

void TstSoundPadShell::mixerStateIsShownAsItIs()
{
    QFETCH(bool, linkedBefore);
    QFETCH(int, stream);
    QFETCH(int, chat);
    QFETCH(bool, linked);
    QFETCH(QStringList, sent);
    // Stored before the shell is built, because that is when the saved link state is taken over.
    padSettings().setValue(SoundPadSettings::kVolumeLink, linkedBefore);
    MainSoundPadWidget shell;
    QTest::qWait(0);
    SoundPadWidget *view = viewOf(shell);
    QStringList *log = recordSignals(shell);

    // All three values arrive in one call. If the two volumes went through the ordinary setters
    // with the link on, setting the second would drag the first away from its value.
    shell.applyMixerVolumes(stream, chat, linked);
    const int shownStream = qBound(0, stream, 100);
    const int shownChat = qBound(0, chat, 100);
    QCOMPARE(*log, sent);
    QCOMPARE(view->streamSlider()->value(), shownStream);
    QCOMPARE(view->chatSlider()->value(), shownChat);
    QCOMPARE(view->linkButton()->isChecked(), linked);
    // The gap has to be taken from the limited values: for 50/50 it turns from the first start's
    // -20 into 0.
    QCOMPARE(view->linkGap(), shownStream - shownChat);
    // The state is also saved, in its limited form, so the next start shows what the mixer last
    // had.
    QCOMPARE(padSettings().value(SoundPadSettings::kStreamVolume).toInt(), shownStream);
    QCOMPARE(padSettings().value(SoundPadSettings::kChatVolume).toInt(), shownChat);
    QCOMPARE(padSettings().value(SoundPadSettings::kVolumeLink).toBool(), linked);

    // the user's next move keeps the gap just taken
    log->clear();
    // Traced through the rows: 50/50 has gap 0, so Stream goes to 40; 30/60 has gap -30, so Stream
    // goes to 10; 100/0 has gap 100, so 140 is kept at 100. In the unlinked row 90/10, Chat moves
    // alone.
    shell.setChatVolume(40);
    if (linked)
        QCOMPARE(*log, (QStringList{QStringLiteral("stream=%1").arg(qBound(0, 40 + shownStream - shownChat, 100)),
                                    "chat=40"}));
    else
        QCOMPARE(*log, QStringList{"chat=40"});
}

void TstSoundPadShell::levelsAreClearedAtEndAndRefresh()
{
    MainSoundPadWidget shell;
    SoundPadWidget *view = viewOf(shell);
    // Both calls are run through the same checks as member pointers, so they must keep the same
    // signature. The levels are set anew in each round; otherwise the second call would find
    // meters that are already at zero.
    for (auto clear : {&MainSoundPadWidget::endCurrentState, &MainSoundPadWidget::refreshAudioDevice}) {
        shell.setLeftLevel(40);
        shell.setRightLevel(60);
        QCOMPARE(view->leftMeter()->level(), 40.0);
        QCOMPARE(view->rightMeter()->level(), 60.0);
        (shell.*clear)();
        QCOMPARE(view->leftMeter()->level(), 0.0);
        QCOMPARE(view->rightMeter()->level(), 0.0);
    }
}

void TstSoundPadShell::drops_data()
{
    // Prefixes in a file name tell drops() what to make on disk; the expected result is given by
    // "accepted" and "taken" together.
    QTest::addColumn<QStringList>("files"); // made in a temporary folder; "dir:" a folder, "missing:" none
    QTest::addColumn<QString>("url");       // overrides the first file's address when set
    QTest::addColumn<int>("pad");           // -1: between two pads
    QTest::addColumn<int>("answer");        // the replacement question: -1 none expected, 0 no, 1 yes
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("taken");         // the index of the file the pad gets, -1 none
    // the first page holds the built-in sounds; the drops that need an empty pad go to page 2
    QTest::newRow("Song.WAV on an empty pad") << QStringList{"Song.WAV"} << "" << 7 << -1 << true << 0;
    QTest::newRow("song.ogg refused") << QStringList{"song.ogg"} << "" << 7 << -1 << false << -1;
    // One pad takes one file: of three supported files, the first goes to the pad and the others
    // are left.
    QTest::newRow("three files: the first") << QStringList{"a.flac", "b.mp3", "c.wav"} << "" << 7 << -1 << true << 0;
    // The first file decides. b.mp3 would be accepted alone, but it is not tried after a.txt.
    QTest::newRow("first unsupported") << QStringList{"a.txt", "b.mp3"} << "" << 7 << -1 << false << -1;
    QTest::newRow("all suffixes: m4a") << QStringList{"x.m4a"} << "" << 6 << -1 << true << 0;
    QTest::newRow("all suffixes: bwf") << QStringList{"x.bwf"} << "" << 6 << -1 << true << 0;
    QTest::newRow("all suffixes: aac") << QStringList{"x.aac"} << "" << 6 << -1 << true << 0;
    // The whole name is "wav", without a dot, so it has no suffix and must not be taken for a WAV
    // file.
    QTest::newRow("no suffix") << QStringList{"wav"} << "" << 7 << -1 << false << -1;
    // A folder can carry a supported suffix, so the name is not enough: the entry must be a file.
    QTest::newRow("a folder") << QStringList{"dir:Folder.wav"} << "" << 7 << -1 << false << -1;
    QTest::newRow("a missing file") << QStringList{"missing:Gone.wav"} << "" << 7 << -1 << false << -1;
    // Song.wav does exist locally in this row, but the dropped address is remote, and that is what
    // counts.
    QTest::newRow("a remote address") << QStringList{"Song.wav"} << "https://example.com/Song.wav" << 7 << -1 << false << -1;
    QTest::newRow("between two pads") << QStringList{"Song.wav"} << "" << -1 << -1 << false << -1;
    QTest::newRow("replace confirmed") << QStringList{"New.mp3"} << "" << 0 << 1 << true << 0;
    // Declining leaves both the pad and the saved file as they were, and the drop itself is
    // reported as not accepted.
    QTest::newRow("replace declined") << QStringList{"New.mp3"} << "" << 0 << 0 << false << -1;
}

void TstSoundPadShell::drops()
{
    QFETCH(QStringList, files);
    QFETCH(QString, url);
    QFETCH(int, pad);
    QFETCH(int, answer);
    QFETCH(bool, accepted);
    QFETCH(int, taken);

    QTemporaryDir dir;
    QList<QUrl> urls;
    QStringList paths;
    for (const QString &entry : files) {
        // Takes what follows the last colon: "dir:Folder.wav" gives "Folder.wav", and a plain
        // "Song.wav" comes back whole.
        const QString name = entry.section(':', -1);
        const QString path = dir.filePath(name);
        if (entry.startsWith("dir:")) {
            QVERIFY(QDir().mkpath(path));
        } else if (!entry.startsWith("missing:")) {
            // Every file gets the same four bytes whatever its suffix, so these rows do not depend
            // on the content being playable. The block's end closes the file before it is dropped.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        }
        paths << path;
        urls << QUrl::fromLocalFile(path);
    }
    // Only the address is replaced; the local path stays in the list of paths.
    if (!url.isEmpty())
        urls[0] = QUrl(url);

    MainSoundPadWidget shell;
    // The window is given a size, shown and awaited, because the drop positions below are worked
    // out from the laid-out pads.
    shell.resize(400, 600);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    SoundPadWidget *view = viewOf(shell);
    // An expected question means the pad must already hold a sound, so those rows stay on the
    // first page; all others turn to the second.
    const bool replacing = answer >= 0;
    const int page = replacing ? 0 : 1;
    view->findChildren<DotButton *>()[page]->click();
    // Slots are counted through the pages: with eight pads a page, pad 7 on page 1 is slot 15. For
    // pad -1 the number is not used to read a slot.
    const int slot = page * SoundPadWidget::kPadsPerPage + pad;
    // The same buttons serve every page, so the pointers stay usable and show whichever presets
    // the current page holds.
    const QList<CustomPresetButton *> pads = view->pads();
    // Makes sure the row starts from the pad it assumes, empty or filled. Pad -1 has no button, so
    // pad 0 of the page stands in.
    QCOMPARE(pads[qMax(pad, 0)]->preset().audioFilePath.isEmpty(), !replacing);
    // For pad -1 the point lies 4 pixels beyond the right edge of pad 6, at half its height, which
    // is in the gap and on no pad.
    const QPoint at = pad >= 0 ? pads[pad]->mapTo(&shell, pads[pad]->rect().center())
                               : (pads[6]->mapTo(&shell, QPoint(pads[6]->width() + 4, pads[6]->height() / 2)));
    // Both the preset and the raw file are kept, so that a refused drop can be shown to have
    // changed neither memory nor disk.
    const Preset before = pad >= 0 ? pads[pad]->preset() : Preset();
    const QByteArray fileBefore = presetFile();

    QMimeData data;
    data.setUrls(urls);
    // An enter event has to come first, as in a real drag: Qt passes the later moves and the drop
    // to the widget that accepted it. The event holds just a pointer to the data, which must
    // outlive it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &enter);
    QVERIFY(enter.isAccepted()); // shown as accepted whatever it carries
    bool asked = false;
    // Set up before the drop is sent, since the question blocks inside the drop handler. An answer
    // of -1 would decline, but then no question may appear at all.
    answerModal<ConfirmDialog>([answer](ConfirmDialog *d) { answer > 0 ? d->accept() : d->reject(); }, &asked);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &drop);
    // Checks both directions: a replacement must ask, and an empty pad or a refused file must not.
    QCOMPARE(asked, answer >= 0);
    QCOMPARE(drop.isAccepted(), accepted);
    if (pad >= 0)
        QCOMPARE(pads[pad]->property("draging").toBool(), false);

    const QList<Preset> stored = shell.findChild<SoundPadModel *>()->localPresets();
    if (taken >= 0) {
        const Preset after = stored[slot];
        QCOMPARE(after.audioFilePath, paths[taken]);
        // The pad is named after the file without its last suffix: "Song.WAV" gives "Song".
        QCOMPARE(after.name, QFileInfo(paths[taken]).completeBaseName());
        // The raw file is searched, so a change held in memory without being saved would fail
        // here.
        QVERIFY(presetFile().contains(paths[taken].toUtf8()));
        QCOMPARE(pads[pad]->preset().audioFilePath, paths[taken]); // redrawn
    } else {
        // Compared byte for byte, so even a needless save that altered the file would be noticed.
        QCOMPARE(presetFile(), fileBefore);
        if (pad >= 0)
            QCOMPARE(stored[slot], before);
    }
}

// The mark is the property "draging" on a pad. At each step the list of all marked pads is
// compared, so a mark left behind on the previous pad fails as well.
void TstSoundPadShell::dragMarksThePadUnderTheCursor()
{
    MainSoundPadWidget shell;
    shell.resize(400, 600);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    const QList<CustomPresetButton *> pads = viewOf(shell)->pads();
    // Pad centres are mapped to the shell, because the events are sent to the shell and it has to
    // find the pad by itself.
    auto centre = [&](int k) { return pads[k]->mapTo(&shell, pads[k]->rect().center()); };
    auto marked = [&] {
        QList<int> list;
        for (int k = 0; k < pads.size(); ++k) {
            if (pads[k]->property("draging").toBool())
                list << k;
        }
        return list;
    };
    QMimeData data;
    // Text in place of files shows that the mark follows the cursor alone; whether the content can
    // be used is settled at the drop.
    data.setText(QStringLiteral("not a file"));

    QDragEnterEvent enter(centre(2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &enter);
    QCOMPARE(marked(), QList<int>{2});
    QDragMoveEvent move(centre(3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &move);
    QVERIFY(move.isAccepted());
    QCOMPARE(marked(), QList<int>{3});
    // The point (2, 2) is in the window's corner, outside the pads: the mark must go even though
    // the drag is still over the window.
    QDragMoveEvent off(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &off);
    QCOMPARE(marked(), QList<int>{});
    QDragMoveEvent back(centre(5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &back);
    QCOMPARE(marked(), QList<int>{5});
    // A leave event carries no position, so the mark has to be cleared from what the widget
    // remembers or on all pads.
    QDragLeaveEvent leave;
    QApplication::sendEvent(&shell, &leave);
    QCOMPARE(marked(), QList<int>{});
}

void TstSoundPadShell::editorOpensCentredOnTheWindow()
{
    MainSoundPadWidget shell;
    QWindow window;
    // The window is not shown; its geometry is all that is needed to place the editor.
    window.setGeometry(100, 50, 1250, 736);
    shell.setParentWidget(&window);
    shell.setParentWidget(nullptr); // ignored
    // The same setter takes a window or a widget. A QWindow is not a QWidget, so the object is
    // kept while the widget getter gives null.
    QCOMPARE(shell.getParentObject(), &window);
    QCOMPARE(shell.getParentWidget(), nullptr);
    SoundPadWidget *view = viewOf(shell);

    QPoint place;
    QWidget *parent = nullptr;
    bool opened = false;
    // Position and parent are read while the dialog is open, then it is closed so that the click
    // which opened it can return.
    answerModal<PresetDialog>([&](PresetDialog *d) {
        place = d->pos();
        parent = d->parentWidget();
        d->close();
    }, &opened);
    QTest::mouseClick(view->pads()[1], Qt::RightButton);
    QVERIFY(opened);
    // With a window but no widget given, the editor falls back to the pad's view as its parent.
    QCOMPARE(parent, view);
    auto *dialog = shell.findChild<SoundPadController *>()->presetDialog();
    QVERIFY(dialog);
    // Half of the space left over goes to each side: an editor 450 wide would stand at x = 100 +
    // 800 / 2 = 500. The offset 100, 50 of the window has to be included.
    QCOMPARE(place, QPoint(100 + (1250 - dialog->width()) / 2, 50 + (736 - dialog->height()) / 2));
}

void TstSoundPadShell::editorParentedToAGivenWidget()
{
    MainSoundPadWidget shell;
    QWidget host;
    // A widget given here becomes the editor's parent in place of the view, so Qt deletes the
    // editor along with it.
    shell.setParentWidget(&host);
    QCOMPARE(shell.getParentWidget(), &host);
    QWidget *parent = nullptr;
    bool opened = false;
    answerModal<PresetDialog>([&](PresetDialog *d) {
        parent = d->parentWidget();
        d->close();
    }, &opened);
    QTest::mouseClick(viewOf(shell)->pads()[1], Qt::RightButton);
    QVERIFY(opened);
    QCOMPARE(parent, &host);
}

void TstSoundPadShell::earlierEditorIsDeletedBeforeTheNext()
{
    MainSoundPadWidget shell;
    auto *controller = shell.findChild<SoundPadController *>();
    SoundPadWidget *view = viewOf(shell);
    answerModal<PresetDialog>([](PresetDialog *d) { d->close(); });
    QTest::mouseClick(view->pads()[0], Qt::RightButton);
    // QPointer turns null when its object is deleted, which is how the test can watch an editor it
    // does not own.
    QPointer<PresetDialog> first = controller->presetDialog();
    QVERIFY(first);
    QVERIFY(!first->isVisible()); // closed, still there

    QPointer<PresetDialog> second;
    // The second editor is noted from inside its own run, independently of what the controller
    // reports afterwards.
    answerModal<PresetDialog>([&](PresetDialog *d) {
        second = d;
        d->close();
    });
    QTest::mouseClick(view->pads()[2], Qt::RightButton);
    QVERIFY(second);
    QVERIFY(second.data() != first.data());
    // Retried because the deletion may wait for the event loop.
    QTRY_VERIFY(first.isNull());
    QVERIFY(second); // the newest stays until the next request
    QCOMPARE(controller->presetDialog(), second.data());
}

void TstSoundPadShell::editWritesThePresetOnceAndRefreshesThePads()
{
    MainSoundPadWidget shell;
    auto *model = shell.findChild<SoundPadModel *>();
    SoundPadWidget *view = viewOf(shell);
    // Counts changes from the model; each one stands for an update that reaches the pads.
    QSignalSpy changed(model, &SoundPadModel::presetChanged);
    const QColor chosen = SoundPadModel::paletteColors()[5];
    const int id = model->localPresets()[3].id;
    answerModal<PresetDialog>([&](PresetDialog *d) {
        // Opening the editor can itself cause a change signal, so the count starts again once the
        // dialog is there and covers just the edit.
        changed.clear(); // the look-up's refresh of a pad with a sound
        // Relies on the colour buttons being created in the order of paletteColors(): button 5
        // must carry colour 5.
        d->findChildren<MainViewColorBtn *>()[5]->click();
        d->close();
    });
    QTest::mouseClick(view->pads()[3], Qt::RightButton);
    QCOMPARE(changed.size(), 1); // one update, one save
    QCOMPARE(model->localPresets()[3].color, chosen);
    QCOMPARE(view->pads()[3]->preset().color, chosen);
    // A second model reads the file afresh, so the edit is proven to be on disk and under the same
    // id, not merely in the first model.
    SoundPadModel reread; // what "preset.json" now holds
    QCOMPARE(reread.localPresets()[3].id, id);
    QCOMPARE(reread.localPresets()[3].color, chosen);
}

void TstSoundPadShell::editorOpensOnlyAfterPlaybackStopped()
{
    // Playback needs a sound server; without the variable the test is reported as skipped, not as
    // failed.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the suite's audio server");
    MainSoundPadWidget shell;
    SoundPadWidget *view = viewOf(shell);
    CustomPresetButton *pad = view->pads()[0];
    const int id = pad->preset().id;
    AudioManager *audio = AudioManager::instance();
    QSignalSpy states(audio, &AudioManager::playbackStateChanged);
    QTest::mouseClick(pad, Qt::LeftButton);
    // Playback starts in its own time, so up to 10 seconds are allowed. The right click must come
    // during playback, or the test would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(audio->isPresetPlaying(id), 10000);

    // Starts as true, so an editor that does not open cannot pass for playback having stopped.
    bool playingWhenOpen = true;
    bool opened = false;
    answerModal<PresetDialog>([&](PresetDialog *d) {
        playingWhenOpen = audio->isPresetPlaying(id);
        d->close();
    }, &opened);
    QTest::mouseClick(pad, Qt::RightButton);
    QVERIFY(opened);
    QVERIFY(!playingWhenOpen);
    QVERIFY(!states.isEmpty());
    // The last state reported must be that this preset stopped, so that a pad following these
    // signals does not stay drawn as playing.
    QCOMPARE(states.last().at(0).toInt(), id);
    QCOMPARE(states.last().at(1).toBool(), false);
}

void TstSoundPadShell::controllerWithoutModelConnectsNothing()
{
    SoundPadWidget view;
    // Must stand before the constructor that warns. The text has to match exactly, and the test
    // also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "Controller: Model或者是View为空！");
    SoundPadController controller(nullptr, &view);
    QSignalSpy config(&view, &SoundPadWidget::presetConfigRequested);
    QTest::mouseClick(view.pads()[0], Qt::RightButton);
    // The view still asks for the editor, so the click did arrive; that no editor exists then
    // shows that the controller left the request unconnected.
    QCOMPARE(config.size(), 1);
    QVERIFY(!controller.presetDialog());
}

void TstSoundPadShell::builtInNamesAtStart_data()
{
    QTest::addColumn<QString>("earlier"); // the language the earlier run switched to before a save; empty: first start
    QTest::addColumn<QString>("typed");   // a name the user gave pad 0 in the earlier run
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("shown");   // pad 0 at start
    QTest::addColumn<QString>("saved");   // pad 0 in "preset.json" after the next save
    // The name is shown in the language of the start but saved in English in both languages, so a
    // saved file can be translated again at any later start.
    QTest::newRow("first start in Chinese") << "" << "" << "zh" << "掌声" << "Applause";
    QTest::newRow("first start in English") << "" << "" << "en" << "Applause" << "Applause";
    QTest::newRow("saved in Chinese, started in English") << "zh" << "" << "en" << "Applause" << "Applause";
    QTest::newRow("saved in English, started in Chinese") << "en" << "" << "zh" << "掌声" << "Applause";
    // The typed name equals the Chinese built-in name. Started in English it must stay, so the
    // model cannot tell built-in names by their text alone.
    QTest::newRow("a typed name stays as typed") << "en" << "掌声" << "en" << "掌声" << "掌声";
}

// The library's language is set before the pad exists, as the main application does.
void TstSoundPadShell::builtInNamesAtStart()
{
    QFETCH(QString, earlier);
    QFETCH(QString, typed);
    QFETCH(QString, start);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    const auto restore = qScopeGuard([] { setLanguage(QStringLiteral("zh")); });
    if (!earlier.isEmpty()) {
        // The shell is built in the other language first, so that the switch to the earlier
        // language happens while it is alive, as when a user changes it.
        setLanguage(earlier == QLatin1String("en") ? QStringLiteral("zh") : QStringLiteral("en"));
        MainSoundPadWidget shell;
        setLanguage(earlier);
        auto *model = shell.findChild<SoundPadModel *>();
        // Without a typed name, slot 3 is edited so that slot 0 is saved as it stands; with one,
        // slot 0 itself gets the name.
        Preset changed = model->localPresets()[typed.isEmpty() ? 3 : 0];
        if (typed.isEmpty()) {
            changed.color = SoundPadModel::paletteColors()[6];
        } else {
            changed.name = typed; // what the editor does with a typed name
            // Without clearing the flag the name would count as built in and be open to
            // translation at the next start.
            changed.isBuiltIn = false;
        }
        model->updatePreset(changed);
    }

    setLanguage(start);
    MainSoundPadWidget shell;
    auto *model = shell.findChild<SoundPadModel *>();
    QCOMPARE(padText(viewOf(shell)->pads()[0]), shown);
    // The pad, the model and the preset for the editor are checked separately, as a translation
    // made for the display alone would leave the others behind.
    QCOMPARE(model->localPresets()[0].name, shown);
    QCOMPARE(model->selectPreset(0, true).name, shown); // what the editor is given
    // An edit of slot 12 forces a save without touching slot 0, whose saved name is then read
    // back.
    Preset other = model->localPresets()[12];
    other.name = QStringLiteral("Horn");
    model->updatePreset(other);
    QCOMPARE(savedPresets()[0].toObject().value("name").toString(), saved);
}

void TstSoundPadShell::damagedPresetsAreToldOnce()
{
    // The array is cut off in the middle of an object, so it cannot be parsed.
    writePresetFile("[{\"id\": 1,");
    {
        MainSoundPadWidget shell;
        auto *notice = viewOf(shell)->findChild<QLabel *>(QStringLiteral("padNotice"));
        QVERIFY(notice);
        // The shell has not been shown yet, so isVisible() would be false; isVisibleTo() tells
        // whether the notice would appear together with its view.
        QVERIFY(notice->isVisibleTo(viewOf(shell)));
        QVERIFY2(notice->text().contains(QStringLiteral("preset.json.bad")), qPrintable(notice->text()));
        // Damaged content does not leave the pad without slots: the model comes up with the full
        // number.
        QCOMPARE(shell.findChild<SoundPadModel *>()->localPresets().size(), SoundPadModel::kSlotCount);

        // shown: it goes after a while, or at a click
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTest::mouseClick(notice, Qt::LeftButton);
        QVERIFY(notice->isHidden());
    }
    // A second start on the same folder, with nothing reset in between: the damage has been dealt
    // with and must not be announced again.
    MainSoundPadWidget again;
    QVERIFY(viewOf(again)->findChild<QLabel *>(QStringLiteral("padNotice"))->isHidden());
}

void TstSoundPadShell::padsPastTheListLookEmpty_data()
{
    QTest::addColumn<int>("listed"); // presets in "preset.json"
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("language");
    // page 1 of a list of ten: pads 2 to 7 lie past its end, after showing page 0's presets
    QTest::newRow("ten presets, second page, Chinese") << 10 << 1 << "zh";
    QTest::newRow("ten presets, second page, English") << 10 << 1 << "en";
    // An empty array is valid content and stays a list of no presets; it is not replaced by the
    // default sounds.
    QTest::newRow("no presets, first page, Chinese") << 0 << 0 << "zh";
    QTest::newRow("no presets, first page, English") << 0 << 0 << "en";
    QTest::newRow("no presets, last page") << 0 << 7 << "en";
}

// A pad past the end of a short list looks like an empty slot of the default list, and a press
// opens the editor for a slot of its own, as on an empty slot.
void TstSoundPadShell::padsPastTheListLookEmpty()
{
    QFETCH(int, listed);
    QFETCH(int, page);
    QFETCH(QString, language);
    setLanguage(language);
    // The language is process-wide, so it is put back even when a check returns early.
    const auto restore = qScopeGuard([] { setLanguage(QStringLiteral("zh")); });

    // the look of an empty slot of the default list: the second page's first pad
    QImage emptyLook;
    {
        // Built before the preset file is written, so this shell starts with the default list. The
        // block closes it before the short list is stored.
        MainSoundPadWidget defaults;
        defaults.show();
        QVERIFY(QTest::qWaitForWindowExposed(&defaults));
        SoundPadWidget *view = viewOf(defaults);
        view->findChildren<DotButton *>()[1]->click();
        CustomPresetButton *pad = view->pads()[0];
        QVERIFY(pad->preset().audioFilePath.isEmpty());
        QCOMPARE(padText(pad), QString());
        // Kept as an image, so that everything drawn is compared: colour, icon and frame as well
        // as text.
        emptyLook = pad->grab().toImage();
    }

    writePresetFile(QJsonDocument(listedPresets(listed)).toJson());
    MainSoundPadWidget shell;
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    SoundPadWidget *view = viewOf(shell);
    // The first page has been shown by now, so the reused pads must drop its names and colours
    // when they turn to slots past the end.
    view->findChildren<DotButton *>()[page]->click();
    // Ten presets on page 1 give 10 - 8 = 2, so pad 2 is the first past the end. An empty list
    // gives 0 on any page, since the difference is not allowed below zero.
    const int firstPast = qMax(0, listed - page * SoundPadWidget::kPadsPerPage);
    QVERIFY(firstPast < SoundPadWidget::kPadsPerPage);
    for (int k = 0; k < SoundPadWidget::kPadsPerPage; ++k) {
        CustomPresetButton *pad = view->pads()[k];
        // For page 1, pad 1 is slot 9 and still shows P9; pad 2 is slot 10, which is not below 10,
        // and must look empty.
        const int index = page * SoundPadWidget::kPadsPerPage + k;
        if (index < listed) {
            QCOMPARE(padText(pad), QStringLiteral("P%1").arg(index));
            continue;
        }
        QCOMPARE(padText(pad), QString());
        QVERIFY(pad->preset().audioFilePath.isEmpty());
        QVERIFY(pad->isEmptySlot());
        QVERIFY(!pad->isPlaying());
        // Both windows have their default size, so the pads are equally large and the images can
        // be compared pixel by pixel.
        QVERIFY2(pad->grab().toImage() == emptyLook, qPrintable(QStringLiteral("pad %1 looks otherwise").arg(k)));
    }

    bool opened = false;
    Preset edited;
    answerModal<PresetDialog>([&](PresetDialog *d) {
        edited = d->preset();
        d->close();
    }, &opened);
    QTest::mouseClick(view->pads()[firstPast], Qt::LeftButton);
    QVERIFY(opened);
    // The editor must be given a slot of its own: with id -1 the edit could not be stored to this
    // pad.
    QVERIFY(edited.id != -1);
    QVERIFY(edited.audioFilePath.isEmpty());
}

void TstSoundPadShell::padsPastTheListTakeTheirFile_data()
{
    QTest::addColumn<int>("listed"); // presets in "preset.json"
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pad");
    QTest::addColumn<bool>("byEditor"); // else dropped on the pad
    // The rows cover slots 3, 5, 14 and 12, each beyond the end of its list, by both ways a file
    // can reach a pad.
    QTest::newRow("no presets, chosen in the editor") << 0 << 0 << 3 << true;
    QTest::newRow("no presets, dropped") << 0 << 0 << 5 << false;
    // page 1 of a list of ten: pads 2 to 7 lie past its end
    QTest::newRow("short list, chosen in the editor") << 10 << 1 << 6 << true;
    QTest::newRow("short list, dropped") << 10 << 1 << 4 << false;
}

void TstSoundPadShell::padsPastTheListTakeTheirFile()
{
    QFETCH(int, listed);
    QFETCH(int, page);
    QFETCH(int, pad);
    QFETCH(bool, byEditor);
    // Written before the shell is built; the listed files do not exist, which does not matter as
    // none is played.
    writePresetFile(QJsonDocument(listedPresets(listed)).toJson());
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("Horn.wav"));
    {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }

    MainSoundPadWidget shell;
    shell.resize(400, 600);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    auto *model = shell.findChild<SoundPadModel *>();
    SoundPadWidget *view = viewOf(shell);
    view->findChildren<DotButton *>()[page]->click();
    CustomPresetButton *target = view->pads()[pad];
    // Pad 6 on page 1 is slot 14, four places beyond the last listed slot, so the list has to grow
    // across a gap.
    const int slot = page * SoundPadWidget::kPadsPerPage + pad;

    if (byEditor) {
        // The choosers are static and would outlast this test, holding a reference to its local
        // path; the guard resets them when the branch is left.
        const auto restore = qScopeGuard([] { PresetDialog::setFileChoosers({}, {}); });
        // Stands in for the file dialog, which would otherwise wait for a user.
        PresetDialog::setFileChoosers([&](QWidget *, const QString &, const QString &, const QString &) { return chosen; }, {});
        int editedId = 0;
        answerModal<PresetDialog>([&](PresetDialog *d) {
            editedId = d->preset().id;
            // The click runs the chooser and hands its path to the editor, which is then closed
            // like any other edit.
            d->findChild<QPushButton *>(QStringLiteral("fileArea"))->click();
            d->close();
        });
        QTest::mouseClick(target, Qt::RightButton);
        QVERIFY(editedId != -1);
    } else {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(chosen)});
        const QPoint at = target->mapTo(&shell, target->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&shell, &enter);
        // an empty pad takes it without asking
        bool asked = false;
        answerModal<ConfirmDialog>([](ConfirmDialog *d) { d->accept(); }, &asked);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&shell, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!asked);
    }

    const QList<Preset> presets = model->localPresets();
    // Checked before indexing: a file for slot 5 of an empty list needs at least six entries.
    QVERIFY(presets.size() > slot);
    QCOMPARE(presets[slot].audioFilePath, chosen);
    QCOMPARE(presets[slot].name, QStringLiteral("Horn"));
    QVERIFY(SoundPadModel::paletteColors().contains(presets[slot].color));
    QCOMPARE(target->preset().audioFilePath, chosen); // the pad shows it
    // A set drops duplicates, so it is as large as the list only if every id differs, including
    // those of slots added to fill a gap.
    QSet<int> ids;
    for (const Preset &preset : presets)
        ids.insert(preset.id);
    QCOMPARE(ids.size(), presets.size()); // no id twice: an edit reaches one pad only
    for (int i = 0; i < listed; ++i)
        QCOMPARE(presets[i].audioFilePath, QStringLiteral("/p%1.wav").arg(i)); // the listed ones are untouched
    // The file is checked as well, at the same index: a gap left out while saving would move the
    // preset to another pad at the next start.
    const QJsonArray saved = savedPresets();
    QVERIFY(saved.size() > slot);
    QCOMPARE(saved[slot].toObject().value("audioFilePath").toString(), chosen);
}

void TstSoundPadShell::padAndEditorReadWhole_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("shownIn"); // the language the window was shown in before a switch
    const auto nameOf = [](int language) {
        return language == VelmorixCustomLibrary::Chinese ? QStringLiteral("Chinese") : QStringLiteral("English");
    };
    QTest::addColumn<QString>("view");
    // Gives eight rows: in each language the pad and two editors, and the pad once more after a
    // switch from the other language.
    for (int language : {int(VelmorixCustomLibrary::Chinese), int(VelmorixCustomLibrary::English)}) {
        const int other = language == VelmorixCustomLibrary::Chinese ? int(VelmorixCustomLibrary::English)
                                                                     : int(VelmorixCustomLibrary::Chinese);
        for (const QString view : {QStringLiteral("sound pad"), QStringLiteral("editor of an empty pad"),
                                   QStringLiteral("editor of a looping sound")}) {
            // The row names must differ, since they also become the names of the screenshots.
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(view, nameOf(language)))) << language << language << view;
            // the editor is modal: the language cannot change while it is open
            if (view == QLatin1String("sound pad")) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 after %3").arg(view, nameOf(language), nameOf(other))))
                    << language << other << view;
            }
        }
    }
}

// The pad and its editor as the user sees them, the pad also after a switch of the language while
// it is shown: no text cut or drawn as boxes; the screenshots stay in the test's build folder.
void TstSoundPadShell::padAndEditorReadWhole()
{
    QFETCH(int, language);
    QFETCH(int, shownIn);
    QFETCH(QString, view);
    VelmorixCustomLibrary::setLanguage(VelmorixCustomLibrary::Language(shownIn));
    const auto restoreLanguage = qScopeGuard([] { VelmorixCustomLibrary::setLanguage(VelmorixCustomLibrary::Chinese); });

    // Builds the window in whatever language is set at the time, so it serves both for the one
    // under test and for the fresh one compared with it. It returns null on failure because
    // QVERIFY cannot be used in a function that returns a value.
    const auto open = [&]() -> std::unique_ptr<QWidget> {
        std::unique_ptr<QWidget> window;
        if (view == QLatin1String("sound pad")) {
            window = std::make_unique<MainSoundPadWidget>();
        } else {
            Preset preset;
            preset.id = 8;
            preset.isLocal = true;
            if (view == QLatin1String("editor of a looping sound")) {
                preset.name = QStringLiteral("Applause");
                preset.color = SoundPadModel::paletteColors()[1];
                preset.audioFilePath = m_dir.filePath(QStringLiteral("applause.wav"));
                preset.isLoop = true;
            }
            window = std::make_unique<PresetDialog>(preset);
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // Handles events still waiting after the window appeared, so that texts are measured in
        // their final layout.
        QCoreApplication::processEvents();
        return window;
    };
    const std::unique_ptr<QWidget> shown = open();
    QVERIFY(shown);
    // The first window stays open during the switch and has to translate and refit itself.
    if (shownIn != language) {
        VelmorixCustomLibrary::setLanguage(VelmorixCustomLibrary::Language(language));
        QCoreApplication::processEvents();
        // every text fitted again: as a window opened in this language shows them
        const std::unique_ptr<QWidget> fresh = open();
        QVERIFY(fresh);
        // A text still in the old language, or shortened for its length, would differ from the
        // window opened afresh.
        QCOMPARE(Legibility::shownLabels(shown.get()), Legibility::shownLabels(fresh.get()));
    }

    // Saved before the check, so a failed row leaves its picture too. Spaces in the row name
    // become hyphens: "sound pad, Chinese" is stored as "sound-pad,-Chinese".
    QVERIFY(Legibility::saveScreenshot(shown->grab().toImage(), Legibility::screenshotFolder(QStringLiteral("soundpad")),
                                       QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    const QStringList findings = Legibility::checkWidgets(shown.get());
    // All findings are joined into the message, one to a line, so a single run shows everything to
    // be put right.
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
}

// Creates the application object and runs the tests. The class is declared in a source file, so
// the moc output has to be included after it.
QTEST_MAIN(TstSoundPadShell)
#include "tst_soundpadshell.moc"
