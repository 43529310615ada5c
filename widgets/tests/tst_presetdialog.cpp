/*
 * Drives a PresetDialog through its named child widgets, as a user would, and checks the record it
 * sends with presetModified, the record it keeps, the state of its buttons and the files on disk.
 * Each case builds its own dialog, mostly from one shared sample preset, and counts the signals
 * with a spy. The file choosers are replaced by callbacks that are static, so they outlive the
 * dialog and must be dropped after each run. The stored settings are cleared before each run,
 * while files in the temporary folder stay until the whole class is done.
 */
#include "colorbutton.h"
#include "confirmdialog.h"
#include "presetdialog.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Qt Test calls init() and cleanup() around each data row, not just around each test function, so
// no row sees the settings or choosers of the row before it.
class TstPresetDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // The choosers set by a test may capture its local variables by reference. Replacing them with
    // empty ones keeps a later dialog from calling into variables that no longer exist.
    void cleanup() { PresetDialog::setFileChoosers({}, {}); }
    void nameCleaning_data();
    void nameCleaning();
    void choosingAFile_data();
    void choosingAFile();
    void cancelledChooserChangesNothing();
    void dropRules_data();
    void dropRules();
    void exportCopies();
    void exportNeverOverwrites();
    void exportOfAnEmptyPreset();
    void deleteSendsTheClearedRecord_data();
    void deleteSendsTheClearedRecord();
    void optionsAndColours();
    void dragOnlyByTheHeader_data();
    void dragOnlyByTheHeader();

private:
    // Has a name, a palette colour and the built-in mark but no audio path. Tests that need a file
    // add the path themselves, and the built-in mark lets the renaming test see it disappear.
    static SoundPad::Preset namedPreset()
    {
        SoundPad::Preset preset;
        preset.id = 3;
        preset.name = QStringLiteral("Boom");
        preset.color = SoundPadModel::paletteColors()[2];
        preset.isBuiltIn = true;
        return preset;
    }
    // Ends the whole run with qFatal when the file cannot be written, because later checks would
    // then fail for the wrong reason. The file is closed on return, so its content is on disk
    // before the caller uses the path. An existing file of that name is replaced.
    QString makeFile(const QString &name, const QByteArray &content = "RIFF")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Shared by all tests, so a name that must be missing, such as Gone.wav, Missing.wav or x.wav,
    // must not be created by any other test.
    QTemporaryDir m_dir;
};

// Gives an empty string when the key was never written, which is how the tests see that a folder
// was not remembered. A new QSettings object still sees what the dialog wrote, since objects for
// the same store share their values within a process.
static QString storedValue(const char *key)
{
    return QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).value(key).toString();
}

void TstPresetDialog::init()
{
    QVERIFY(m_dir.isValid());
    // Without this, a folder remembered by an earlier test would be offered where the tests expect
    // the home folder.
    QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).clear();
}

void TstPresetDialog::nameCleaning_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("finished"); // the name once editing finishes
    // The cursor column catches a cleaning that resets the text and leaves the cursor in the wrong
    // place: three keys typed, one space dropped, so the cursor stands at 2.
    QTest::newRow("space between letters") << "a b" << "ab" << 2 << "ab";
    QTest::newRow("spaces around") << " x  y " << "xy" << 2 << "xy";
    // Nothing is left after cleaning, so finishing the edit brings back the old name "Boom"
    // instead of storing an empty one.
    QTest::newRow("only spaces") << "   " << "" << 0 << "Boom";
    QTest::newRow("cut at ten") << "abcdefghijkl" << "abcdefghij" << 10 << "abcdefghij";
}

void TstPresetDialog::nameCleaning()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, cursor);
    QFETCH(QString, finished);

    PresetDialog dialog(namedPreset());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The edit can only take the keyboard focus in an active window, and the test later depends on
    // it losing that focus.
    dialog.activateWindow();
    auto *edit = dialog.findChild<QLineEdit *>("nameEdit");
    auto *counter = dialog.findChild<QLabel *>("lengthCounter");
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Created after the old name is deleted, so the count of one further down covers the typing
    // and the finish together: the single signal comes from finishing, not from each key.
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(edit->cursorPosition(), cursor);
    // The counter is rich text. The leading ">" makes the match exact: looking for ">0</span>"
    // does not match a counter that shows 10.
    QVERIFY(counter->text().contains(QStringLiteral(">%1</span>").arg(shown.size())));

    // a press elsewhere in the dialog finishes the editing
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(200, 140));
    QVERIFY(!edit->hasFocus());
    QCOMPARE(edit->text(), finished);
    QCOMPARE(modified.size(), 1);
    const auto sent = modified.first().first().value<SoundPad::Preset>();
    QCOMPARE(sent.name, finished);
    QCOMPARE(sent.isBuiltIn, finished == QLatin1String("Boom")); // a new name is no longer built in
}

void TstPresetDialog::choosingAFile_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("empty preset gets a palette colour") << false;
    QTest::newRow("named preset keeps its colour") << true;
}

void TstPresetDialog::choosingAFile()
{
    QFETCH(bool, named);
    const QString path = makeFile(QStringLiteral("Laugh.track.mp3"));
    QString offeredFolder;
    // The callback returns the file only for the exact filter text. With another filter it returns
    // an empty string, which counts as a cancelled choice, and the signal count below fails.
    PresetDialog::setFileChoosers(
        [&](QWidget *, const QString &, const QString &folder, const QString &filter) {
            offeredFolder = folder;
            return filter == QLatin1String("Audio Files (*.wav *.mp3 *.flac *.bwf *.aac *.m4a)") ? path : QString();
        },
        {});
    SoundPad::Preset start;
    start.id = 9;
    if (named) {
        start.name = QStringLiteral("Old");
        start.color = QColor(1, 2, 3);
    }
    PresetDialog dialog(start);
    auto *exportButton = dialog.findChild<QPushButton *>("exportButton");
    auto *deleteButton = dialog.findChild<QPushButton *>("deleteButton");
    // Export needs an audio path, which neither row has yet, while a name and colour are already
    // enough to enable deletion.
    QVERIFY(!exportButton->isEnabled());
    QCOMPARE(deleteButton->isEnabled(), named);
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);

    dialog.findChild<QPushButton *>("fileArea")->click();
    QCOMPARE(offeredFolder, QDir::homePath());
    QCOMPARE(modified.size(), 1);
    const auto sent = modified.first().first().value<SoundPad::Preset>();
    // Only the last suffix is removed: "Laugh.track.mp3" gives "Laugh.track". Its 11 characters
    // reach the record whole, although the edit shows ten.
    QCOMPARE(sent.name, QStringLiteral("Laugh.track"));
    QCOMPARE(sent.audioFilePath, path);
    QCOMPARE(sent.id, 9);
    if (named)
        QCOMPARE(sent.color, QColor(1, 2, 3));
    else
        QVERIFY(SoundPadModel::paletteColors().contains(sent.color));
    QCOMPARE(dialog.findChild<QLineEdit *>("nameEdit")->text(), QStringLiteral("Laugh.trac")); // the edit's limit
    QVERIFY(exportButton->isEnabled());
    QVERIFY(deleteButton->isEnabled());
    // The dialog is never shown here, so isVisible() would be false for each child. isHidden()
    // tells whether the label itself was hidden.
    QVERIFY(dialog.findChild<QLabel *>("hint")->isHidden());
    QVERIFY(dialog.findChild<QLabel *>("pathLabel")->text().contains(QStringLiteral("Laugh")));
    QCOMPARE(storedValue(SoundPadSettings::kLastAudioDir), m_dir.path());

    // the next choice starts in the folder of the last one
    dialog.findChild<QPushButton *>("fileArea")->click();
    QCOMPARE(offeredFolder, m_dir.path());
}

void TstPresetDialog::cancelledChooserChangesNothing()
{
    PresetDialog::setFileChoosers([](QWidget *, const QString &, const QString &, const QString &) { return QString(); },
                                  {});
    PresetDialog dialog(namedPreset());
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);
    dialog.findChild<QPushButton *>("fileArea")->click();
    QCOMPARE(modified.size(), 0);
    QCOMPARE(dialog.preset(), namedPreset());
    QVERIFY(storedValue(SoundPadSettings::kLastAudioDir).isEmpty());
}

void TstPresetDialog::dropRules_data()
{
    QTest::addColumn<QStringList>("files"); // names in the temporary folder; "!" prefix: not created
    QTest::addColumn<bool>("enterAccepted");
    QTest::addColumn<QString>("taken"); // the file name taken by the drop, empty: none
    QTest::newRow("capital suffix") << QStringList{"Drum.FLAC"} << true << "Drum.FLAC";
    // The first file alone decides. A supported second file does not rescue a drag whose first
    // file is refused, as the "first unsupported" row shows.
    QTest::newRow("ogg refused") << QStringList{"Drum.ogg"} << false << "";
    QTest::newRow("two files, first taken") << QStringList{"One.wav", "Two.wav"} << true << "One.wav";
    QTest::newRow("first unsupported") << QStringList{"Notes.txt", "Two.wav"} << false << "";
    // Entering looks at the suffix only, so a missing file is accepted there and refused at the
    // drop.
    QTest::newRow("missing file") << QStringList{"!Gone.wav"} << true << "";
}

void TstPresetDialog::dropRules()
{
    QFETCH(QStringList, files);
    QFETCH(bool, enterAccepted);
    QFETCH(QString, taken);
    QList<QUrl> urls;
    for (const QString &name : files) {
        if (name.startsWith(QLatin1Char('!')))
            urls << QUrl::fromLocalFile(m_dir.filePath(name.mid(1)));
        else
            urls << QUrl::fromLocalFile(makeFile(name));
    }
    QMimeData data;
    data.setUrls(urls);

    PresetDialog dialog(namedPreset());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *area = dialog.findChild<QPushButton *>("fileArea");
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);
    // The events are built by hand and sent straight to the area, so no real drag is needed. They
    // only point to the mime data, which must therefore outlive them.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    QCOMPARE(enter.isAccepted(), enterAccepted);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent even when the enter event was refused, so the drop handler has to check the suffix by
    // itself.
    QApplication::sendEvent(area, &drop);
    QCOMPARE(drop.isAccepted(), !taken.isEmpty());
    if (taken.isEmpty()) {
        QCOMPARE(modified.size(), 0);
        QCOMPARE(dialog.preset(), namedPreset());
    } else {
        QCOMPARE(modified.size(), 1);
        QCOMPARE(dialog.preset().audioFilePath, m_dir.filePath(taken));
        QCOMPARE(dialog.preset().color, namedPreset().color);
    }

    // a plain text drag is never accepted
    QMimeData text;
    text.setText(QStringLiteral("Drum.wav"));
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &textEnter);
    QVERIFY(!textEnter.isAccepted());
}

void TstPresetDialog::exportCopies()
{
    SoundPad::Preset preset = namedPreset();
    preset.audioFilePath = makeFile(QStringLiteral("Boom.wav"), "sound data");
    // Neither "out" nor "deeper" exists yet, so the export has to create the folders before it
    // copies.
    const QString target = m_dir.filePath(QStringLiteral("out/deeper/Copy.wav"));
    QString proposed;
    PresetDialog::setFileChoosers({}, [&](QWidget *, const QString &, const QString &path, const QString &) {
        proposed = path;
        return target;
    });
    PresetDialog dialog(preset);
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);
    auto *exportButton = dialog.findChild<QPushButton *>("exportButton");
    QVERIFY(exportButton->isEnabled());
    exportButton->click();
    // This chooser receives a full path with a file name, not just a folder as the one for opening
    // does. With nothing stored, the path starts in the home folder.
    QCOMPARE(proposed, QDir(QDir::homePath()).filePath(QStringLiteral("Boom.wav")));
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("sound data"));
    QCOMPARE(storedValue(SoundPadSettings::kLastExportDir), QFileInfo(target).absolutePath());
    // Exporting reads the preset without changing it, so nothing is sent and the source file stays
    // in place.
    QCOMPARE(modified.size(), 0);
    QVERIFY(QFile::exists(preset.audioFilePath));

    // The second click is there for the proposed path alone, which must now start in the folder of
    // the first export. The target already exists by this time.
    exportButton->click();
    QCOMPARE(proposed, QDir(QFileInfo(target).absolutePath()).filePath(QStringLiteral("Boom.wav")));
}

void TstPresetDialog::exportNeverOverwrites()
{
    SoundPad::Preset preset = namedPreset();
    preset.audioFilePath = makeFile(QStringLiteral("Boom.wav"), "new");
    const QString target = makeFile(QStringLiteral("Existing.wav"), "old");
    PresetDialog::setFileChoosers({}, [&](QWidget *, const QString &, const QString &, const QString &) { return target; });
    PresetDialog dialog(preset);
    // Has to be set before the click. It also makes the test fail if the message never comes, so
    // it proves that the copy was tried and refused.
    QTest::ignoreMessage(QtDebugMsg, "file copy error!");
    dialog.findChild<QPushButton *>("exportButton")->click();
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
    // The folder is remembered only after a successful copy.
    QVERIFY(storedValue(SoundPadSettings::kLastExportDir).isEmpty());
}

void TstPresetDialog::exportOfAnEmptyPreset()
{
    bool asked = false;
    PresetDialog::setFileChoosers({}, [&](QWidget *, const QString &, const QString &, const QString &) {
        asked = true;
        return m_dir.filePath(QStringLiteral("x.wav"));
    });
    SoundPad::Preset preset = namedPreset();
    // The path is set but no file is there. The export button is still enabled, because a click on
    // a disabled button would do nothing and the expected message would not appear.
    preset.audioFilePath = m_dir.filePath(QStringLiteral("Missing.wav"));
    PresetDialog dialog(preset);
    QTest::ignoreMessage(QtDebugMsg, "this preset audio does not truly exist!!!");
    dialog.findChild<QPushButton *>("exportButton")->click();
    QVERIFY(!asked);
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.wav"))));
}

void TstPresetDialog::deleteSendsTheClearedRecord_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TstPresetDialog::deleteSendsTheClearedRecord()
{
    QFETCH(bool, confirm);
    SoundPad::Preset preset = namedPreset();
    preset.audioFilePath = makeFile(QStringLiteral("Boom.wav"));
    preset.isLoop = true;
    preset.isContinue = true;
    PresetDialog dialog(preset);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);
    bool answered = false;
    // Queued before the click because the question runs its own event loop inside click(). The
    // timer fires in that loop and answers it; queued afterwards, it would never be reached and
    // the test would hang.
    QTimer::singleShot(0, this, [&] {
        auto *question = dialog.findChild<ConfirmDialog *>();
        if (!question || !question->isVisible())
            return;
        answered = true;
        confirm ? question->accept() : question->reject();
    });
    auto *deleteButton = dialog.findChild<QPushButton *>("deleteButton");
    auto *exportButton = dialog.findChild<QPushButton *>("exportButton");
    deleteButton->click();
    // Without this check, a deletion that asks no question could pass the confirmed row.
    QVERIFY(answered);
    if (!confirm) {
        QCOMPARE(modified.size(), 0);
        // Compares the whole record, so a cancelled question must leave the loop and continue
        // options alone too.
        QCOMPARE(dialog.preset(), preset);
        QVERIFY(deleteButton->isEnabled());
        return;
    }
    QCOMPARE(modified.size(), 1);
    const auto sent = modified.first().first().value<SoundPad::Preset>();
    QCOMPARE(sent.id, preset.id);
    QVERIFY(sent.name.isEmpty());
    QVERIFY(sent.audioFilePath.isEmpty());
    QVERIFY(!sent.color.isValid());
    QVERIFY(!sent.isBuiltIn);
    QVERIFY(sent.isLoop); // the options travel unchanged
    QVERIFY(sent.isContinue);
    QVERIFY(!dialog.preset().isLoop); // then the dialog resets the loop, without sending it
    QVERIFY(!deleteButton->isEnabled());
    QVERIFY(!exportButton->isEnabled());
    QVERIFY(dialog.findChild<QLineEdit *>("nameEdit")->text().isEmpty());
    // Deleting clears the record only; the audio file is not removed from disk.
    QVERIFY(QFile::exists(preset.audioFilePath));
}

void TstPresetDialog::optionsAndColours()
{
    PresetDialog dialog(namedPreset());
    QSignalSpy modified(&dialog, &PresetDialog::presetModified);
    dialog.findChild<QPushButton *>("loopButton")->click();
    dialog.findChild<QPushButton *>("continueButton")->click();
    QCOMPARE(modified.size(), 2);
    // Each signal carries the full record at that moment: the first has the loop alone, the second
    // has continue switched on as well.
    QVERIFY(modified.at(0).first().value<SoundPad::Preset>().isLoop);
    QVERIFY(!modified.at(0).first().value<SoundPad::Preset>().isContinue);
    QVERIFY(modified.at(1).first().value<SoundPad::Preset>().isContinue);
    // The caption sits on a label inside the button, so the button's own text would not show it.
    const QList<QLabel *> loopLabels = dialog.findChild<QPushButton *>("loopButton")->findChildren<QLabel *>();
    QVERIFY(std::any_of(loopLabels.begin(), loopLabels.end(), [](QLabel *l) { return l->text() == QStringLiteral("循环"); }));

    const QList<MainViewColorBtn *> swatches = dialog.findChildren<MainViewColorBtn *>();
    QCOMPARE(swatches.size(), 8);
    // The swatches follow the palette order, so index 2 is the colour given by namedPreset().
    // Choosing index 5 must uncheck it.
    QVERIFY(swatches[2]->isChecked());
    swatches[5]->click();
    QCOMPARE(modified.size(), 3);
    QCOMPARE(modified.last().first().value<SoundPad::Preset>().color, SoundPadModel::paletteColors()[5]);
    QVERIFY(!swatches[2]->isChecked());
}

void TstPresetDialog::dragOnlyByTheHeader_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("moves");
    // The header reaches down to y = 50 inclusive, and the next row starts one pixel lower.
    QTest::newRow("header bottom line") << QPoint(200, 50) << true;
    QTest::newRow("below the header") << QPoint(200, 51) << false;
    // Lies at header height, but the press lands on a child widget that keeps it, so the window
    // must stay.
    QTest::newRow("close button") << QPoint(446, 22) << false;
}

void TstPresetDialog::dragOnlyByTheHeader()
{
    QFETCH(QPoint, press);
    QFETCH(bool, moves);
    PresetDialog dialog(namedPreset());
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read after the window is exposed, since the window system may place it somewhere other than
    // the requested 100, 100.
    const QPoint start = dialog.pos();
    // QTest delivers events to the widget it is given and does not look for the child under the
    // point. The deepest child is therefore found first, or the dialog itself where there is none,
    // and the points are mapped into its coordinates.
    QWidget *target = dialog.childAt(press) ? dialog.childAt(press) : &dialog;
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(&dialog, press));
    QTest::mouseMove(target, target->mapFrom(&dialog, press + QPoint(30, 20)));
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(&dialog, press + QPoint(30, 20)));
    QCOMPARE(dialog.pos() != start, moves);
}

QTEST_MAIN(TstPresetDialog)
#include "tst_presetdialog.moc"
