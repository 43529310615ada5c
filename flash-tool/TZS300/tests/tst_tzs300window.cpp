/*
 * Tests a mixer's control window and its pages against a simulated device that runs as a child
 * process and is steered over a socket. The page tests move sliders or click buttons and compare
 * the frames left in tzs300_request_queue, the presets in memory and the preset file on disk. The
 * window tests start the real worker thread, which empties that queue, so they read the
 * simulator's log instead. Queue, presets and data folder are shared between tests, and init
 * resets them before each one. Answers to modal boxes must be queued before the click that opens
 * the box.
 */
#include "childprocess.h"
#include "common_funtion.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "devoperator.h"
#include "toolhidapi.h"
#include "modalanswerer.h"
#include "tzs300_back_leftview.h"
#include "tzs300_back_midview.h"
#include "tzs300_back_rightview.h"
#include "userpresetfile.h"
#include "window_tzs300.h"
#include "testpaths.h"

#include <QCheckBox>
#include <QDataStream>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThread>

#include <memory>
#include <utility>

using namespace KavroFirmwareUpdata;
using DeviceTestSupport::runControl;
using DeviceTestSupport::tempPath;

namespace {

QString storePath()
{
    return common_funtion::dataFolder() + QStringLiteral("/diveda.dat");
}

// An 11-byte frame becomes 11 * 2 digits and 10 spaces, 32 characters in all, the length
// sentFrames cuts its log lines to.
QByteArray hex(const Tzs300Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size())).toHex(' ');
}

// Looks at the queue without taking anything, so a test that wants just the frames of its next
// step has to clear the queue first.
QList<QByteArray> queuedFrames()
{
    QList<QByteArray> frames;
    for (const Tzs300Frame &frame : tzs300_request_queue.items())
        frames << hex(frame);
    return frames;
}

// The list shows the newest preset first, the reverse of the order presetNames returns.
QStringList listedNames(const tzs300_back_leftview &left)
{
    QStringList names;
    for (int row = 0; row < left.user_list->count(); ++row)
        names << left.user_list->item(row)->text();
    return names;
}

// The name is the last string of a preset, after its 13 values.
QStringList presetNames()
{
    QStringList names;
    for (const QStringList &preset : user_presets.items())
        names << preset.last();
    return names;
}

// Builds a complete preset of 14 strings: ten bands, limiter, high pass, low pass and name. The
// bands count up from the given value, so 120 gives 120 to 129 and a mixed-up order would show.
QStringList preset(const QString &name, int band = 120)
{
    QStringList values;
    for (int i = 0; i < 10; ++i)
        values << QString::number(band + i);
    return values << "-10" << "300" << "8000" << name;
}

bool writeList(const QString &path, const QStringList &list)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream stream(&file);
    // The stream version is fixed so that the bytes do not depend on the Qt release the test is
    // built with; readList sets the same one.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << list;
    return true;
}

// A file that cannot be opened reads as an empty list, which then fails the caller's size check.
QStringList readList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    QStringList list;
    stream >> list;
    return list;
}

// The pages as the window wires them, without its device worker (whose loop takes the queue).
struct Pages
{
    Pages()
    {
        // A saved preset appears at row 0 and shifts the others down, so the old row number is
        // dropped before the list is rebuilt.
        QObject::connect(&right, &tzs300_back_rightview::user_message, &left, [this] {
            left.selected_row = -1;
            left.refresh_user_list();
        });
        QObject::connect(&left, &tzs300_back_leftview::click_userlist_row, &right,
                         &tzs300_back_rightview::apply_user_preset);
    }
    void save(const QString &name)
    {
        // The answer is queued first, because the click does not return until the modal box has
        // been closed.
        answerer.answer(QStringLiteral("保存"), name);
        right.save_button->click();
    }
    void select(int row) { left.user_custom_click(row); }

    // Declared first, so it is built before the pages and destroyed after them.
    ModalAnswerer answerer;
    tzs300_back_leftview left;
    tzs300_back_rightview right;
};

// Deletes a window left by a failed check, so that its request loop does not outlive the test.
struct WindowGuard
{
    window_tzs300 *window = nullptr;
    ~WindowGuard() { delete window; }
};

// Deletes the window and tells whether its worker thread had ended by then (the flag is set on
// that thread before it ends; the window's wait for it orders the write before the read).
bool deleteWindowEndsItsThread(WindowGuard &guard)
{
    // The guard gives up the pointer before the delete below, so its destructor does not delete
    // the window a second time.
    window_tzs300 *window = std::exchange(guard.window, nullptr);
    bool ended = false;
    // The direct connection runs the lambda on the ending thread. A queued one would wait for this
    // thread's event loop, which does not run before the return, and the flag would stay false.
    QObject::connect(window->worker_thread, &QThread::finished, window->worker_thread, [&ended] { ended = true; },
                     Qt::DirectConnection);
    delete window;
    return ended;
}

} // namespace

// Qt Test runs init and cleanup around each test function and once per data row; a slot ending in
// _data supplies the rows for the test of the same name.
class TstTzs300Window : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // right page
    void sliderFrames_data();
    void sliderFrames();
    void resetCentresTheBands();
    void switchShowsThePanel();

    // presets
    void naming_data();
    void naming();
    void savingKeepsStoredPresets();
    void firstRunFormReadsEmpty();
    void newestFirstAndApply();
    void shortPresetNotApplied_data();
    void shortPresetNotApplied();
    void renameRefusesStoredText();
    void renameAndDelete();
    void actionsNeedASelection();
    void importNamesAndRefusesDuplicates();
    void importKeepsStoredPresets();
    void importClearsTheSelection();
    void importRefusesEmptyList();
    void shareWritesOneFile_data();
    void shareWritesOneFile();
    void folding();

    // the window against the simulated mixer
    void windowWithoutDevice();
    void windowWithDevice();
    void windowKeepsPresetsWithoutMarker();

private:
    bool control(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return runControl(m_socket, arguments, output) == 0;
    }
    QStringList sentFrames();

    // The socket leads to the simulator in m_daemon. m_chosen is the path the replaced file
    // choosers return, so a test sets it before clicking import or share.
    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
    QString m_chosen;
};

void TstTzs300Window::initTestCase()
{
    m_socket = tempPath(QStringLiteral("device.sock"));
    // Set before the simulator starts and before a window is built, so that device calls made in
    // this process find the socket.
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    // A started process has not necessarily opened its socket yet, and init sends a command
    // straight away.
    QTRY_VERIFY(QFile::exists(m_socket));
    // Both choosers are static hooks, replaced once for the whole run, so no file dialog opens and
    // waits for a user.
    tzs300_back_leftview::saveFileChooser = [this](QWidget *, const QString &, const QString &, const QString &) {
        return m_chosen;
    };
    tzs300_back_leftview::openFileChooser = tzs300_back_leftview::saveFileChooser;
}

// The device is unplugged before the state is reset, so a mixer left by an earlier test is gone.
// The folder is emptied and made again, because some tests write the store before a page exists.
void TstTzs300Window::init()
{
    QVERIFY(control({"unplug"}));
    resetDeviceState();
    tzs300_back_rightview::limiter_bytes = {};
    QDir(common_funtion::dataFolder()).removeRecursively();
    QDir().mkpath(common_funtion::dataFolder());
    m_chosen.clear();
}

void TstTzs300Window::cleanup()
{
    resetDeviceState();
}

// In a log line the third word is the direction and the frame follows it. The log is cumulative:
// it still holds the frames from before a reconnect. A failed command gives an empty list, so a
// waiting comparison simply tries again.
QStringList TstTzs300Window::sentFrames()
{
    QByteArray output;
    if (!control({"hid-log", "0x31b2:0x0011"}, &output))
        return {};
    QStringList frames;
    for (const QString &line : QString::fromLatin1(output).split('\n'))
        if (line.section(' ', 2, 2) == QLatin1String("out"))
            frames << line.section(' ', 3).left(32);
    return frames;
}

// A band sends its distance from 120 as a signed 16-bit number, low byte first: 100 gives -20, ec
// ff, and 240 gives 78 00. Band codes go up by two from 87, so band 10 is 87 + 12 hex = 99. A
// filter sends two frames, the second with the frequency: 300 is 2c 01 and 8000 is 40 1f. The
// limiter sends -12 without its sign, as 0c.
void TstTzs300Window::sliderFrames_data()
{
    QTest::addColumn<int>("slider"); // 0..9 bands, 10 limiter, 11 high pass, 12 low pass
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("band 1 at 100") << 0 << 100 << QList<QByteArray>{"4b 87 00 00 00 77 00 ec ff 00 01"};
    QTest::newRow("band 10 at 240") << 9 << 240 << QList<QByteArray>{"4b 99 00 00 00 77 00 78 00 00 01"};
    QTest::newRow("band 5 at 0") << 4 << 0 << QList<QByteArray>{"4b 8f 00 00 00 77 00 88 ff 00 01"};
    QTest::newRow("high pass 300") << 11 << 300
                                   << QList<QByteArray>{"4b 9d 00 00 00 77 00 00 00 02 01",
                                                        "4b 9c 00 00 00 77 00 00 00 2c 01"};
    QTest::newRow("low pass 8000") << 12 << 8000
                                   << QList<QByteArray>{"4b 9b 00 00 00 77 00 00 00 01 01",
                                                        "4b 9a 00 00 00 77 00 00 00 40 1f"};
    QTest::newRow("limiter -12") << 10 << -12 << QList<QByteArray>{"4b e0 00 00 00 77 00 00 0c 00 00"};
}

void TstTzs300Window::sliderFrames()
{
    QFETCH(int, slider);
    QFETCH(int, value);
    QFETCH(QList<QByteArray>, frames);
    tzs300_back_rightview right;
    // Building the page must not queue anything by itself, or the comparison below would contain
    // extra frames.
    QVERIFY(tzs300_request_queue.isEmpty());
    // The bands are sliders 0 to 9; from 10 on the index continues in the second list, so 11 is
    // its entry 1, the high pass.
    QSlider *target = slider < 10 ? right.eq_sliders[slider] : right.limiter_filter_sliders[slider - 10];
    target->setValue(value);
    QCOMPARE(queuedFrames(), frames);
    if (slider < 10)
        QVERIFY(right.band_button->isDown());
}

void TstTzs300Window::resetCentresTheBands()
{
    tzs300_back_rightview right;
    right.eq_sliders[2]->setValue(200);
    right.eq_sliders[7]->setValue(10);
    // Drops the frames of the two moves above, so that what follows comes from the reset alone.
    tzs300_request_queue.clear();
    right.reset_button->click();
    for (QSlider *slider : right.eq_sliders)
        QCOMPARE(slider->value(), 120);
    // only the two bands that moved report it
    QCOMPARE(queuedFrames(), (QList<QByteArray>{"4b 8b 00 00 00 77 00 00 00 00 01", "4b 95 00 00 00 77 00 00 00 00 01"}));
}

void TstTzs300Window::switchShowsThePanel()
{
    QWidget window;
    auto *mid = new tzs300_back_midview(&window);
    auto *right = new tzs300_back_rightview(&window);
    QObject::connect(right, &tzs300_back_rightview::switch_status, mid->switch_panel, &QWidget::setVisible);
    // isVisible is false while the parent is hidden, so the window has to be shown before the
    // panel can be judged.
    window.show();
    QSignalSpy status(right, &tzs300_back_rightview::switch_status);
    QVERIFY(!mid->switch_panel->isVisible());
    right->switch_button->click();
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].toBool(), true);
    QVERIFY(mid->switch_panel->isVisible());
    QVERIFY(!right->switch_target->isVisible());
    right->switch_button->click();
    QCOMPARE(status[1][0].toBool(), false);
    QVERIFY(!mid->switch_panel->isVisible());
    QVERIFY(right->switch_target->isVisible());
}

// The rows fit one rule: if the name or a numbered form of it exists, the new preset gets the
// first free number from 1. With abc and abc-2 stored that is 1; with abc-1 alone it is 2, and the
// bare name is not used again. A suffix that is not a number does not count.
void TstTzs300Window::naming_data()
{
    QTest::addColumn<QStringList>("steps"); // "save X" or "delete X"
    QTest::addColumn<QStringList>("names");
    QTest::newRow("abc three times") << QStringList{"save abc", "save abc", "save abc"}
                                     << QStringList{"abc", "abc-1", "abc-2"};
    QTest::newRow("abc after deleting abc-1")
        << QStringList{"save abc", "save abc", "save abc", "delete abc-1", "save abc"}
        << QStringList{"abc", "abc-2", "abc-1"};
    QTest::newRow("only abc-1") << QStringList{"save abc", "save abc", "delete abc", "save abc"}
                                << QStringList{"abc-1", "abc-2"};
    QTest::newRow("my-eq twice") << QStringList{"save my-eq", "save my-eq"} << QStringList{"my-eq", "my-eq-1"};
    QTest::newRow("abc-x takes no part") << QStringList{"save abc-x", "save abc", "save abc"}
                                         << QStringList{"abc-x", "abc", "abc-1"};
    QTest::newRow("empty number counts as 0") << QStringList{"save abc-", "save abc"} << QStringList{"abc-", "abc-1"};
}

void TstTzs300Window::naming()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, names);
    Pages pages;
    for (const QString &step : steps) {
        const QString name = step.section(' ', 1);
        if (step.startsWith("save")) {
            pages.save(name);
        } else {
            // The row comes from the displayed list, because rows run opposite to the stored
            // order.
            const int row = int(listedNames(pages.left).indexOf(name));
            QVERIFY(row >= 0);
            pages.select(row);
            pages.answerer.answer(QStringLiteral("确认"));
            pages.left.delete_button->click();
        }
    }
    QCOMPARE(presetNames(), names);
    // The file must match memory after the last step, whether that was a save or a delete.
    QCOMPARE(UserPresetFile::read(storePath()), user_presets.items());
}

// The store is not read when the pages are built, so the first save has to read it before writing,
// or "old" would be lost.
void TstTzs300Window::savingKeepsStoredPresets()
{
    QVERIFY(UserPresetFile::write(storePath(), {preset("old")}));
    Pages pages;
    QVERIFY(user_presets.isEmpty()); // not read at start
    pages.right.eq_sliders[0]->setValue(150);
    pages.save(QStringLiteral("new"));
    QCOMPARE(presetNames(), (QStringList{"old", "new"}));
    // The one moved band is followed by nine centred ones, then limiter 0, high pass 20 and low
    // pass 20000, the values of untouched sliders.
    QCOMPARE(user_presets.items().last().mid(0, 13),
             (QStringList{"150", "120", "120", "120", "120", "120", "120", "120", "120", "120", "0", "20", "20000"}));
    QCOMPARE(listedNames(pages.left), (QStringList{"new", "old"}));
    // cancel and an empty name change nothing
    pages.answerer.answer(QStringLiteral("取消"), QStringLiteral("x"));
    pages.right.save_button->click();
    pages.save(QString());
    QCOMPARE(presetNames(), (QStringList{"old", "new"}));
}

// No preset saved by the user is on disk here, just one in memory. A save must append to that one
// and not replace it with what the folder holds.
void TstTzs300Window::firstRunFormReadsEmpty()
{
    QCOMPARE(common_funtion().check_first_run(), 0);
    user_presets.append(preset("kept"));
    Pages pages;
    pages.save(QStringLiteral("second"));
    QCOMPARE(presetNames(), (QStringList{"kept", "second"}));
}

void TstTzs300Window::newestFirstAndApply()
{
    Pages pages;
    for (const QString &name : {"A", "B", "C"}) {
        pages.right.eq_sliders[0]->setValue(name == QLatin1String("C") ? 100 : 130);
        pages.save(name);
    }
    QCOMPARE(listedNames(pages.left), (QStringList{"C", "B", "A"}));
    // Moves band 1 away from the value stored in "C", so that applying the preset visibly brings
    // it back to 100.
    pages.right.eq_sliders[0]->setValue(200);
    tzs300_request_queue.clear();
    pages.left.user_list->show();
    pages.select(0);
    const QList<QByteArray> frames = queuedFrames();
    // Ten bands, one limiter frame and two for each filter make 15. Unlike a reset, applying a
    // preset sends the bands that did not move as well.
    QCOMPARE(frames.size(), 10 + 1 + 2 + 2);
    QCOMPARE(frames[0], QByteArray("4b 87 00 00 00 77 00 ec ff 00 01"));
    QCOMPARE(frames[10], QByteArray("4b e0 00 00 00 77 00 00 00 00 00"));
    QCOMPARE(frames[11], QByteArray("4b 9d 00 00 00 77 00 00 00 02 01"));
    // The filters carry the untouched values: 20 is 14 00 and 20000 is 20 4e, low byte first.
    QCOMPARE(frames[12], QByteArray("4b 9c 00 00 00 77 00 00 00 14 00"));
    QCOMPARE(frames[14], QByteArray("4b 9a 00 00 00 77 00 00 00 20 4e"));
    QCOMPARE(pages.right.eq_sliders[0]->value(), 100);
    QCOMPARE(pages.left.selected_row, 0);
}

// A preset counts as complete with 14 strings. At 13 just the name is missing, yet nothing is
// sent, not even the values that are there.
void TstTzs300Window::shortPresetNotApplied_data()
{
    QTest::addColumn<int>("strings");
    QTest::addColumn<int>("frames");
    QTest::newRow("13 strings") << 13 << 0;
    QTest::newRow("12 strings") << 12 << 0;
    QTest::newRow("14 strings") << 14 << 15;
}

void TstTzs300Window::shortPresetNotApplied()
{
    QFETCH(int, strings);
    QFETCH(int, frames);
    Pages pages;
    user_presets.append(preset("p").mid(0, strings));
    pages.left.refresh_user_list();
    pages.select(0);
    QCOMPARE(queuedFrames().size(), frames);
    // a row that shows no preset does nothing
    tzs300_request_queue.clear();
    // With one preset listed, row 1 lies past the end and -1 stands for no selection.
    pages.right.apply_user_preset(1);
    pages.right.apply_user_preset(-1);
    QVERIFY(tzs300_request_queue.isEmpty());
}

// The new name "120" is no preset's name but is a band value in the stored preset. The rename
// compares with the stored strings, values included, and refuses it.
void TstTzs300Window::renameRefusesStoredText()
{
    Pages pages;
    pages.save(QStringLiteral("eq"));
    pages.select(0);
    pages.answerer.answer(QStringLiteral("确认"), QStringLiteral("120"));
    // The second answer closes the refusal box that follows the name box. With the box of the save
    // that makes three seen, the refusal at index 2.
    pages.answerer.answer(QStringLiteral("确认"));
    pages.left.rename_button->click();
    QCOMPARE(pages.answerer.seen.size(), 3);
    QCOMPARE(pages.answerer.seen[2].text, QStringLiteral("提示\n\n已经存在相同的音效"));
    QCOMPARE(presetNames(), QStringList{"eq"});
    QCOMPARE(pages.left.selected_row, 0);
}

void TstTzs300Window::renameAndDelete()
{
    Pages pages;
    pages.save(QStringLiteral("one"));
    pages.save(QStringLiteral("two"));
    // The list shows "two" above "one", so row 1 is the first stored preset. The rename keeps its
    // place in the store.
    pages.select(1); // "one"
    pages.answerer.answer(QStringLiteral("确认"), QStringLiteral("first"));
    pages.left.rename_button->click();
    QCOMPARE(presetNames(), (QStringList{"first", "two"}));
    QCOMPARE(UserPresetFile::read(storePath()).first().last(), QStringLiteral("first"));
    // A finished rename drops the selection, which is why the test selects again before it
    // deletes.
    QCOMPARE(pages.left.selected_row, -1);
    QCOMPARE(listedNames(pages.left), (QStringList{"two", "first"}));

    pages.select(0);
    pages.answerer.answer(QStringLiteral("取消"));
    pages.left.delete_button->click();
    QCOMPARE(presetNames(), (QStringList{"first", "two"}));
    pages.answerer.answer(QStringLiteral("确认"));
    pages.left.delete_button->click();
    QCOMPARE(presetNames(), QStringList{"first"});
    QCOMPARE(UserPresetFile::read(storePath()).size(), 1);
    QCOMPARE(pages.left.selected_row, -1);
}

// Saving leaves no row selected, so rename, delete and share each have to stop at the message box
// without changing the list.
void TstTzs300Window::actionsNeedASelection()
{
    Pages pages;
    pages.save(QStringLiteral("eq"));
    for (QPushButton *button : {pages.left.rename_button, pages.left.delete_button, pages.left.share_button}) {
        pages.answerer.answer(QStringLiteral("确认"));
        button->click();
        QCOMPARE(pages.answerer.seen.last().text, QStringLiteral("提示\n\n您还没选中音效"));
    }
    QCOMPARE(presetNames(), QStringList{"eq"});
}

void TstTzs300Window::importNamesAndRefusesDuplicates()
{
    Pages pages;
    pages.save(QStringLiteral("mine"));
    m_chosen = tempPath(QStringLiteral("eq1.dat"));
    QVERIFY(writeList(m_chosen, preset("whatever", 100)));
    pages.left.import_button->click();
    QCOMPARE(presetNames(), (QStringList{"mine", "eq1"}));
    QCOMPARE(user_presets.items().last().first(), QStringLiteral("100"));
    QCOMPARE(listedNames(pages.left), (QStringList{"eq1", "mine"}));
    QCOMPARE(UserPresetFile::read(storePath()), user_presets.items());

    // a second file of a listed name: the duplicate box, nothing changes
    m_chosen = tempPath(QStringLiteral("sub/mine.dat"));
    QDir().mkpath(tempPath(QStringLiteral("sub")));
    QVERIFY(writeList(m_chosen, preset("x")));
    pages.answerer.answer(QStringLiteral("确认"));
    pages.left.import_button->click();
    QCOMPARE(pages.answerer.seen.last().text, QStringLiteral("提示\n\n您已有相同的音效"));
    QCOMPARE(presetNames(), (QStringList{"mine", "eq1"}));
}

// As with a save, the stored presets are not in memory yet and must be read before the import
// writes the file.
void TstTzs300Window::importKeepsStoredPresets()
{
    QVERIFY(UserPresetFile::write(storePath(), {preset("a"), preset("b")}));
    Pages pages;
    m_chosen = tempPath(QStringLiteral("eq1.dat"));
    QVERIFY(writeList(m_chosen, preset("z")));
    pages.left.import_button->click();
    QCOMPARE(presetNames(), (QStringList{"a", "b", "eq1"}));
    QCOMPARE(UserPresetFile::read(storePath()).size(), 3);
}

// The import takes row 0. A selection kept there would now mean "c" instead of "b", and a delete
// would remove the wrong preset.
void TstTzs300Window::importClearsTheSelection()
{
    Pages pages;
    pages.save(QStringLiteral("a"));
    pages.save(QStringLiteral("b"));
    pages.select(0); // "b"
    m_chosen = tempPath(QStringLiteral("c.dat"));
    QVERIFY(writeList(m_chosen, preset("z")));
    pages.left.import_button->click();
    QCOMPARE(pages.left.selected_row, -1);
    pages.answerer.answer(QStringLiteral("确认"));
    pages.left.delete_button->click();
    QCOMPARE(pages.answerer.seen.last().text, QStringLiteral("提示\n\n您还没选中音效"));
    QCOMPARE(presetNames(), (QStringList{"a", "b", "c"}));
}

void TstTzs300Window::importRefusesEmptyList()
{
    Pages pages;
    pages.save(QStringLiteral("a"));
    m_chosen = tempPath(QStringLiteral("empty.dat"));
    QVERIFY(writeList(m_chosen, {}));
    pages.left.import_button->click();
    m_chosen = tempPath(QStringLiteral("garbage.dat"));
    QFile garbage(m_chosen);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // A serialized list starts with a four-byte count. These bytes announce 2147483647 strings
    // with no data behind them, so reading fails and must not add a preset.
    garbage.write("\x7f\xff\xff\xff");
    garbage.close();
    pages.left.import_button->click();
    QCOMPARE(presetNames(), QStringList{"a"});
    QCOMPARE(pages.answerer.seen.size(), 1); // the save's box only
}

// Both rows end in the same file: the suffix is added when it is absent and not doubled when it is
// there.
void TstTzs300Window::shareWritesOneFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("x.dat") << "x.dat" << "x.dat";
    QTest::newRow("x") << "x" << "x.dat";
}

void TstTzs300Window::shareWritesOneFile()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    Pages pages;
    pages.right.eq_sliders[3]->setValue(111);
    pages.save(QStringLiteral("mine"));
    pages.select(0);
    m_chosen = tempPath(chosen);
    pages.left.share_button->click();
    const QString file = tempPath(written);
    QVERIFY(QFile::exists(file));
    QVERIFY(!QFile::exists(file + ".dat"));
    const QStringList shared = readList(file);
    QCOMPARE(shared.size(), 14);
    QCOMPARE(shared[3], QStringLiteral("111"));
    // The shared copy takes its name from the chosen file, while the preset in the list stays
    // "mine".
    QCOMPARE(shared.last(), QStringLiteral("x"));
    QCOMPARE(presetNames(), QStringList{"mine"});
    // The next row writes the same path, so a file left here would let it pass without writing
    // anything.
    QFile::remove(file);
}

// A checked box means a folded section, and unfolding one section folds the other. The user header
// sits at 38 while the presets are folded and moves down to 553 when they open.
void TstTzs300Window::folding()
{
    QWidget window;
    auto *left = new tzs300_back_leftview(&window);
    left->resize(170, 593);
    window.show();
    left->user_box->click(); // unfold the user presets
    QVERIFY(left->user_list->isVisible());
    QVERIFY(left->user_buttons_panel->isVisible());
    QVERIFY(!left->preset_panel->isVisible());
    QCOMPARE(left->user_header->pos(), QPoint(8, 38));
    QVERIFY(left->preset_box->isChecked());
    left->preset_box->click(); // unfold the presets
    QVERIFY(left->preset_panel->isVisible());
    QVERIFY(!left->user_list->isVisible());
    QVERIFY(!left->user_buttons_panel->isVisible());
    QCOMPARE(left->user_header->pos(), QPoint(8, 553));
    QVERIFY(left->user_box->isChecked());
    left->preset_box->click(); // fold them
    QVERIFY(!left->preset_panel->isVisible());
    QCOMPARE(left->user_header->pos(), QPoint(8, 38));
}

// Without a mixer the window must still build, wire its pages and run its worker. The worker keeps
// taking frames, so slider moves do not pile up until a device arrives.
void TstTzs300Window::windowWithoutDevice()
{
    WindowGuard guard{new window_tzs300};
    window_tzs300 *window = guard.window;
    QCOMPARE(window->size(), QSize(1023, 737));
    QCOMPARE(window->status_label->text(), QStringLiteral("请插入USB设备"));
    QCOMPARE(window->status_label->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(window->left_view->geometry(), QRect(8, 100, 170, 593));
    QCOMPARE(window->mid_view->geometry(), QRect(187, 100, 346, 593));
    QCOMPARE(window->right_view->geometry(), QRect(543, 100, 471, 593));
    QVERIFY(window->worker_thread->isRunning());
    // the switch reaches the middle page through the window
    window->show();
    window->right_view->switch_button->click();
    QVERIFY(window->mid_view->switch_panel->isVisible());
    // frames queued without a device are taken by the loop all the same
    window->right_view->eq_sliders[0]->setValue(10);
    QTRY_VERIFY(tzs300_request_queue.isEmpty());
    QVERIFY(deleteWindowEndsItsThread(guard));
}

void TstTzs300Window::windowWithDevice()
{
    QVERIFY(control({"hid-plug", "0x31b2", "0x0011"}));
    // Waits until the simulated mixer can be enumerated, because the status text is compared right
    // after construction, without a retry.
    QTRY_VERIFY([] {
        hid_device_info *list = hid_enumerate(0x31B2, 0x0011);
        const bool present = list != nullptr;
        hid_free_enumeration(list);
        return present;
    }());
    WindowGuard guard{new window_tzs300};
    window_tzs300 *window = guard.window;
    QCOMPARE(window->status_label->text(), QStringLiteral("产品型号 TZS-300   |   固件版本：V1.2"));
    QCOMPARE(window->status_label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));
    QStringList expected;
    for (quint16 code : tzs300_request_codes)
        expected << QString::fromLatin1(hex(Tzs300Frames::request(code)));
    QTRY_COMPARE_WITH_TIMEOUT(sentFrames(), expected, 10000);
    // the mixer answers all but 0x00FF
    QTRY_COMPARE(tzs300_reply_list.size(), qsizetype(15));

    // The signals are emitted by hand in place of a real plug event. The log keeps the first
    // round, so a second full round is expected after it.
    emit window->dev_operator->connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(sentFrames(), expected + expected, 10000);
    emit window->dev_operator->disconnectDevice();
    QTRY_COMPARE(window->status_label->text(), QStringLiteral("请插入USB设备"));
    QVERIFY(!tzs300_collect_replies);

    // a row click sends the preset to the mixer through the window
    user_presets.append(preset("p", 100));
    window->left_view->refresh_user_list();
    window->left_view->user_custom_click(0);
    // The first band and the last low-pass frame together show that the preset went out from start
    // to end: 100 is ec ff and 8000 is 40 1f.
    QTRY_VERIFY_WITH_TIMEOUT(sentFrames().contains("4b 87 00 00 00 77 00 ec ff 00 01"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sentFrames().contains("4b 9a 00 00 00 77 00 00 00 40 1f"), 10000);

    QVERIFY(deleteWindowEndsItsThread(guard));
}

// A store without the marker file looks like a first start. The window creates the marker but must
// leave the presets already stored alone.
void TstTzs300Window::windowKeepsPresetsWithoutMarker()
{
    QVERIFY(UserPresetFile::write(storePath(), {preset("kept")}));
    QVERIFY(!QFile::exists(common_funtion::dataFolder() + "/ma.dat"));
    WindowGuard guard{new window_tzs300};
    QVERIFY(QFile::exists(common_funtion::dataFolder() + "/ma.dat"));
    QCOMPARE(UserPresetFile::read(storePath()).size(), 1);
}

// Creates the application object the widgets need. The moc file is included below because a class
// with Q_OBJECT is defined in this source file itself.
QTEST_MAIN(TstTzs300Window)
#include "tst_tzs300window.moc"
