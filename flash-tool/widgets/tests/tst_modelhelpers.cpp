/*
 * Checks the stored settings, the style sheet helpers, the message box and the settings view
 * against exact bytes, texts and positions. The settings tests go through common_funtion and
 * UserPresetFile and then look at the raw files, so that a change of format fails even when writer
 * and reader still agree. The widget tests build their own window and compare what it shows; the
 * view's texts and sizes follow current_language, which must be set before initUI. All tests share
 * one data folder, and init empties it before each row, so no test may count on what another left.
 */
#include "common_funtion.h"
#include "devicestate.h"
#include "modalanswerer.h"
#include "msgbox.h"
#include "rv200_setting_view.h"
#include "textclearance.h"
#include "unreadablefile.h"
#include "userpresetfile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using namespace KavroFirmwareUpdata;

namespace {

// The folder path is joined without a separator, so name has to begin with a slash, as in
// "/language.dat".
QString dataFile(const char *name)
{
    return common_funtion::dataFolder() + QLatin1String(name);
}

// A missing or unreadable file gives the same empty result as an empty one, so an empty result
// does not show that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder first, because init has removed it. A failing QVERIFY in a helper marks
// the test as failed but leaves only the helper; the calling test runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives a QString as QDataStream writes it: a 32-bit big-endian count of bytes, then UTF-16. "x"
// becomes 00000002 0078, an empty string 00000000 and a null one ffffffff, which is why
// languageStored_data has a row for each.
QByteArray streamedString(const QString &text)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pins the format, so that a newer Qt default cannot change the expected bytes.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << text;
    return bytes;
}

// Hands the event straight to target, past the window system, and returns once it is handled. The
// global position is worked out from local at each call, so it moves along if the target has moved
// in between.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local)
{
    // Holds what is still down after the event: the left button for press and move, none once it
    // is released.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row, so the two
// have to be renamed together.
class TstModelHelpers : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void languageRoundTrip_data();
    void languageRoundTrip();
    void languageStored_data();
    void languageStored();
    void languageMissingCreatesFolder();
    void refusedSettingsFiles_data() { UnreadableFile::addRows(); }
    void refusedSettingsFiles();
    void firstRun();
    void firstRunKeepsPresets();
    void styles_data();
    void styles();

    void msgBox_data();
    void msgBox();
    void msgBoxAnswers_data();
    void msgBoxAnswers();
    void msgBoxCannotBeDragged();

    void settingsViewLayout_data();
    void settingsViewLayout();
    void settingsViewSignals();
    void settingsViewCoversTheWindow();
    void updateButtonClearOfItsRow_data();
    void updateButtonClearOfItsRow();
};

// Runs before each test and before each of its data rows. Removing the folder gives the state that
// firstRun and languageMissingCreatesFolder start from; the language is reset because the view
// tests change this global.
void TstModelHelpers::init()
{
    QDir(common_funtion::dataFolder()).removeRecursively();
    current_language = 0;
}

void TstModelHelpers::languageRoundTrip_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("bytes");
    // The index is stored as text, not as a number: 00000002 is a length of two bytes and 0031 is
    // the UTF-16 digit 1.
    QTest::newRow("English") << 1 << QByteArray::fromHex("000000020031");
    QTest::newRow("Chinese") << 0 << QByteArray::fromHex("000000020030");
}

void TstModelHelpers::languageRoundTrip()
{
    QFETCH(int, index);
    QFETCH(QByteArray, bytes);
    common_funtion helper;
    QVERIFY(helper.save_language(index));
    QCOMPARE(fileBytes(dataFile("/language.dat")), bytes);
    QCOMPARE(helper.read_language(), index);
}

void TstModelHelpers::languageStored_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("index");
    // -1 stands for no stored language and must stay apart from 0, which is Chinese. Text that is
    // there but is no number reads as 0, not as -1.
    QTest::newRow("empty text") << streamedString(QStringLiteral("")) << -1;
    QTest::newRow("null text") << streamedString(QString()) << -1;
    QTest::newRow("not a number") << streamedString(QStringLiteral("x")) << 0;
    QTest::newRow("empty file") << QByteArray() << -1;
    // The count claims 0x7fffff00 bytes while a single byte follows, so the read has to end as
    // "nothing stored".
    QTest::newRow("length beyond the file") << QByteArray::fromHex("7fffff0000") << -1;
}

void TstModelHelpers::languageStored()
{
    QFETCH(QByteArray, content);
    QFETCH(int, index);
    writeBytes(dataFile("/language.dat"), content);
    QCOMPARE(common_funtion().read_language(), index);
}

// Reading has a side effect: without a folder, read_language returns -1 and creates the folder,
// but it writes no language.dat.
void TstModelHelpers::languageMissingCreatesFolder()
{
    QVERIFY(!QDir(common_funtion::dataFolder()).exists());
    QCOMPARE(common_funtion().read_language(), -1);
    QVERIFY(QDir(common_funtion::dataFolder()).exists());
    QVERIFY(!QFile::exists(dataFile("/language.dat")));
}

// language.dat and ma.dat that must not be read, at once: no language stored; a marker that is
// no regular file is neither taken as one nor written (one above language.dat's limit is a
// marker all the same: its content does not count); nothing waits, nothing is replaced.
void TstModelHelpers::refusedSettingsFiles()
{
    QFETCH(int, unreadable);
    QDir().mkpath(common_funtion::dataFolder());
    // The streamed "1" would read as language 1, as languageRoundTrip shows, so the -1 expected
    // below cannot come from this text.
    UnreadableFile language(unreadable, dataFile("/language.dat"), common_funtion::kMaxLanguageFileBytes,
                            streamedString(QStringLiteral("1")));
    UnreadableFile marker(unreadable, dataFile("/ma.dat"), common_funtion::kMaxLanguageFileBytes);
    UnreadableFile store(unreadable, dataFile("/diveda.dat"), UserPresetFile::kMaxFileBytes);
    QVERIFY(language.ok() && marker.ok() && store.ok());
    common_funtion helper;
    QCOMPARE(helper.read_language(), -1);
    QCOMPARE(helper.check_first_run(), unreadable == UnreadableFile::AboveTheLimit ? 1 : 0);
    QVERIFY(UserPresetFile::read(dataFile("/diveda.dat")).isEmpty());
    QVERIFY(language.intact());
    QVERIFY(marker.intact());
    QVERIFY(store.intact());
}

// Without a marker check_first_run returns 0 and writes ma.dat and a starting diveda.dat. The
// second call finds the marker, returns 1 and leaves both files alone.
void TstModelHelpers::firstRun()
{
    common_funtion helper;
    QCOMPARE(helper.check_first_run(), 0);
    // A C string as QDataStream writes it: 0x0d is 13, for the 12 characters of m_slider_map and
    // the closing zero. The zero is added separately because appending a literal stops at its
    // terminator.
    const QByteArray marker = QByteArray::fromHex("0000000d") + "m_slider_map" + QByteArray(1, '\0');
    QCOMPARE(fileBytes(dataFile("/ma.dat")), marker);
    QCOMPARE(fileBytes(dataFile("/diveda.dat")), QByteArray::fromHex("0000000100"));
    // the first form reads back as no preset
    QVERIFY(UserPresetFile::read(dataFile("/diveda.dat")).isEmpty());

    // The modification time can also show a second write of identical bytes, which the comparison
    // of contents would miss.
    const QDateTime written = QFileInfo(dataFile("/diveda.dat")).lastModified();
    QCOMPARE(helper.check_first_run(), 1);
    QCOMPARE(fileBytes(dataFile("/ma.dat")), marker);
    QCOMPARE(fileBytes(dataFile("/diveda.dat")), QByteArray::fromHex("0000000100"));
    QCOMPARE(QFileInfo(dataFile("/diveda.dat")).lastModified(), written);
}

// a lost marker must not wipe the user's presets
void TstModelHelpers::firstRunKeepsPresets()
{
    QDir().mkpath(common_funtion::dataFolder());
    const QList<QStringList> presets{{"1", "2", "abc"}, {"3", "4", "def"}};
    QVERIFY(UserPresetFile::write(dataFile("/diveda.dat"), presets));
    const QByteArray stored = fileBytes(dataFile("/diveda.dat"));

    // The marker is missing, so this does take the first-run path: it writes ma.dat but has to
    // leave the existing diveda.dat as it is.
    QCOMPARE(common_funtion().check_first_run(), 0);
    QCOMPARE(fileBytes(dataFile("/diveda.dat")), stored);
    QCOMPARE(UserPresetFile::read(dataFile("/diveda.dat")), presets);
    // Four bytes of count and 13 of text, the marker that firstRun spells out.
    QCOMPARE(fileBytes(dataFile("/ma.dat")).size(), 17);
}

void TstModelHelpers::styles_data()
{
    QTest::addColumn<bool>("checkBox");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("style");
    const QString image = QStringLiteral("url(:/image/images/lq350/lq350_red.png)");
    // The four numbers are the cuts from top, right, bottom and left, derived from the width. For
    // 17, the normal state cuts 2 * 17 = 34 on the right, hover 17 on both sides and pressed 34 on
    // the left, which picks the first, second or third frame of an image three widths wide.
    QTest::newRow("button 17") << false << 17
                               << "QPushButton{border-image:" + image + " 0 34 0 0;}QPushButton:hover{border-image:" + image
                                      + " 0 17 0 17;}QPushButton:pressed{border-image:" + image + " 0 0 0 34;}";
    QTest::newRow("button 22") << false << 22
                               << "QPushButton{border-image:" + image + " 0 44 0 0;}QPushButton:hover{border-image:" + image
                                      + " 0 22 0 22;}QPushButton:pressed{border-image:" + image + " 0 0 0 44;}";
    QTest::newRow("check box 24")
        << true << 24
        << "QCheckBox::indicator{width: 24px;height: 24px;color: rgb(255, 0, 0);}"
           "QCheckBox::indicator:unchecked{border-image:" + image + " 0 48 0 0;}"
           "QCheckBox::indicator:unchecked:hover{border-image:" + image + " 0 24 0 24;}"
           "QCheckBox::indicator:checked{border-image:" + image + " 0 0 0 48;}";
    // The indicator stays 24px by 24px although the width is 17: the width goes into the cuts
    // alone, here 34 and 17.
    QTest::newRow("check box 17")
        << true << 17
        << "QCheckBox::indicator{width: 24px;height: 24px;color: rgb(255, 0, 0);}"
           "QCheckBox::indicator:unchecked{border-image:" + image + " 0 34 0 0;}"
           "QCheckBox::indicator:unchecked:hover{border-image:" + image + " 0 17 0 17;}"
           "QCheckBox::indicator:checked{border-image:" + image + " 0 0 0 34;}";
}

void TstModelHelpers::styles()
{
    QFETCH(bool, checkBox);
    QFETCH(int, width);
    QFETCH(QString, style);
    // Has to be the same string as in styles_data, where it is part of each expected style.
    const QString image = QStringLiteral("url(:/image/images/lq350/lq350_red.png)");
    common_funtion helper;
    QCOMPARE(checkBox ? helper.get_checkbox_style(image, width) : helper.get_button_style(image, width), style);
}

void TstModelHelpers::msgBox_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("nameField");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("okText");
    QTest::newRow("1 rename") << 1 << true << "修改名称\n\n请为此输入名称" << "确认";
    QTest::newRow("2 delete") << 2 << false << "提示\n\n确认删除预设音效吗？" << "确认";
    QTest::newRow("3 save") << 3 << true << "保存设置\n\n请为此输入名称" << "保存";
    QTest::newRow("4 exists") << 4 << false << "提示\n\n已经存在相同的音效" << "确认";
    // A type outside 1 to 4 is accepted: message and OK text stay empty, and the name field is
    // visible.
    QTest::newRow("other") << 7 << true << "" << "";
}

void TstModelHelpers::msgBox()
{
    QFETCH(int, type);
    QFETCH(bool, nameField);
    QFETCH(QString, message);
    QFETCH(QString, okText);
    // The second argument must not reach the message label, which has to hold the row's text, or
    // nothing at all for type 7.
    MsgBox box(type, QStringLiteral("not shown"));
    box.show();
    // A child counts as visible only in a shown window, so the name field cannot be checked before
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.size(), QSize(201, 125));
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(box.name_edit->isVisible(), nameField);
    QCOMPARE(box.message_label->text(), message);
    QCOMPARE(box.ok_button->text(), okText);
    QCOMPARE(box.cancel_button->text(), QStringLiteral("取消"));
    // The buttons fill the bottom of the 201 by 125 box: cancel covers x 0 to 99, one pixel stays
    // free, OK covers 101 to 200, and 90 + 35 reaches the full height.
    QCOMPARE(box.ok_button->geometry(), QRect(101, 90, 100, 35));
    QCOMPARE(box.cancel_button->geometry(), QRect(0, 90, 100, 35));
    QCOMPARE(box.message_label->geometry(), QRect(0, 9, 201, 42));
    QCOMPARE(box.name_edit->geometry(), QRect(18, 57, 171, 20));
    QCOMPARE(box.name_edit->placeholderText(), QStringLiteral("标题"));
}

void TstModelHelpers::msgBoxAnswers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("save, OK") << 3 << "保存" << 1;
    QTest::newRow("save, cancel") << 3 << "取消" << 0;
    QTest::newRow("delete, OK") << 2 << "确认" << 1;
    QTest::newRow("delete, cancel") << 2 << "取消" << 0;
}

void TstModelHelpers::msgBoxAnswers()
{
    QFETCH(int, type);
    QFETCH(QString, press);
    QFETCH(int, result);
    ModalAnswerer answerer;
    // exec() blocks until the box is closed, so the button to press and the name have to be
    // arranged before it is called.
    answerer.answer(press, QStringLiteral("my-eq"));
    MsgBox box(type);
    QCOMPARE(box.exec(), result);
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &seen = answerer.seen.first();
    QCOMPARE(seen.buttons, QStringList({QStringLiteral("取消"), box.ok_button->text()}));
    QCOMPARE(seen.text, box.message_label->text());
    QCOMPARE(seen.nameField, type == 3);
    QCOMPARE(seen.pressed, press);
    // Holds for the cancel row too: the name stays in the field, so a caller has to go by the
    // result of exec, not by the text.
    if (type == 3)
        QCOMPARE(box.name_edit->text(), QStringLiteral("my-eq"));
}

void TstModelHelpers::msgBoxCannotBeDragged()
{
    MsgBox box(1);
    box.move(100, 100);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Read once the window is exposed, because the window system may place it elsewhere than
    // move() asked.
    const QPoint before = box.pos();
    // The drag goes from (50, 5) to (120, 60), so a box that followed the pointer would end up
    // shifted by (70, 55).
    sendMouse(&box, QEvent::MouseButtonPress, QPoint(50, 5));
    sendMouse(&box, QEvent::MouseMove, QPoint(120, 60));
    sendMouse(&box, QEvent::MouseButtonRelease, QPoint(120, 60));
    QCOMPARE(box.pos(), before);
    QVERIFY(box.isVisible());
}

void TstModelHelpers::settingsViewLayout_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<QPoint>("buttonAt");
    // y 126 is the top of the fourth row, 60 + 22 * 3. x is the smallest value allowed, not a
    // fixed one.
    QTest::newRow("Chinese") << 0 << 15 << QPoint(80, 126);
    QTest::newRow("English") << 1 << 11 << QPoint(103, 126);
}

void TstModelHelpers::settingsViewLayout()
{
    QFETCH(int, language);
    QFETCH(int, fontPixels);
    QFETCH(QPoint, buttonAt);
    current_language = language;
    QWidget window;
    window.resize(800, 600);
    rv200_setting_view view(&window);
    // The expected geometry is that of an 800 by 600 view, so the size is set before initUI; the
    // rows are 760 wide, 800 less 20 on either side.
    view.resize(window.size());
    view.initUI();
    const QString size = QStringLiteral("font-size:%1px").arg(fontPixels);
    QCOMPARE(view.rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(view.rows[i]->geometry(), QRect(20, 60 + 22 * i, 760, 22));
        QVERIFY2(view.rows[i]->styleSheet().contains(size), qPrintable(view.rows[i]->styleSheet()));
    }
    // at its place, or further right when the row's text reaches it (updateButtonClearOfItsRow)
    QCOMPARE(view.check_button->y(), buttonAt.y());
    QVERIFY(view.check_button->x() >= buttonAt.x());
    QCOMPARE(view.check_button->size(), QSize(180, 22));
    QCOMPARE(view.check_button->styleSheet().count(size), 2);
    // The panel's left edge is the width less 255: 800 gives 545, and 210 more end it at 755.
    QCOMPARE(view.check_button->parentWidget()->geometry(), QRect(800 - 255, 72, 210, 400));
    // placeholders until the window writes the device's values
    QCOMPARE(view.model_label->text(), QStringLiteral("产品型号: LQ350"));
    QCOMPARE(view.firmware_label->text(), QStringLiteral("固件版本: V1.0"));
    QCOMPARE(view.dsp_label->text(), QStringLiteral("DSP版本: V1.0"));
    QCOMPARE(view.rows[3]->text(), QStringLiteral("版本更新:"));
}

// The view dims the whole window it lies over, not a picture-sized part of it.
void TstModelHelpers::settingsViewCoversTheWindow()
{
    QWidget window;
    window.resize(1023, 737);
    rv200_setting_view view(&window);
    view.resize(window.size());
    view.initUI();
    // grab() renders the window and its children without showing it, so the same window can be
    // taken with the view and again after hide().
    const QImage shown = window.grab().toImage();
    view.hide();
    const QImage bare = window.grab().toImage();
    // Taken from the image, since a grab is in device pixels and on a scaled screen is larger than
    // 1023 by 737.
    const int w = shown.width();
    const int h = shown.height();
    // Equal colours show that the dimming is even; the difference from the bare window shows that
    // it reaches this corner.
    for (const QPoint &corner : {QPoint(2, 2), QPoint(w - 3, 2), QPoint(2, h - 3), QPoint(w - 3, h - 3)}) {
        QCOMPARE(shown.pixel(corner), shown.pixel(2, 2));
        QVERIFY2(shown.pixel(corner) != bare.pixel(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    }
}

void TstModelHelpers::updateButtonClearOfItsRow_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("layoutX");
    QTest::newRow("Chinese") << 0 << 80;
    QTest::newRow("English") << 1 << 103;
}

// The check-update button starts after the end of "版本更新:" / "Version update:" as painted, at
// its place when the text ends before it, and no further right than the text needs.
void TstModelHelpers::updateButtonClearOfItsRow()
{
    QFETCH(int, language);
    QFETCH(int, layoutX);
    current_language = language;
    QTranslator english;
    // The catalogue turns the Chinese source texts into English, whatever its file name suggests;
    // Chinese needs no translator.
    if (language == 1) {
        QVERIFY(english.load(QStringLiteral(":/rv200_lang/rv200_zh.qm")));
        QCoreApplication::installTranslator(&english);
    }
    QWidget window;
    window.resize(1023, 737);
    rv200_setting_view view(&window);
    view.resize(window.size());
    view.initUI();
    // The texts were set in initUI, and the label has to keep its English text after this. For
    // Chinese nothing was installed and the call has no effect.
    QCoreApplication::removeTranslator(&english);
    QLabel *row = view.rows[3];
    QCOMPARE(row->text(), language == 1 ? QStringLiteral("Version update:") : QStringLiteral("版本更新:"));
    row->ensurePolished(); // the font it paints with, from its style sheet
    const int textEnd = row->x() + row->fontMetrics().horizontalAdvance(row->text());
    const int x = view.check_button->x();
    QVERIFY2(textEnd < x, qPrintable(QStringLiteral("text ends at %1, button at %2").arg(textEnd).arg(x)));
    QVERIFY(x >= layoutX);
    // Keeps the button from drifting right. In Chinese, if textEnd plus the clearance is at most
    // 80, the bounds meet and x must be exactly 80; a text ending at 90 allows 91 up to 90 plus
    // the clearance.
    QVERIFY(x <= qMax(layoutX, textEnd + kTextClearancePixels));
}

void TstModelHelpers::settingsViewSignals()
{
    QWidget window;
    window.resize(800, 600);
    rv200_setting_view view(&window);
    view.resize(window.size());
    view.initUI();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy checks(&view, &rv200_setting_view::check_version);
    QSignalSpy presses(&view, &rv200_setting_view::setting_mouse_press);
    QSignalSpy languages(&view, &rv200_setting_view::change_languge);

    // The total of three presses below also shows that this click on the button does not reach the
    // view as setting_mouse_press.
    QTest::mouseClick(view.check_button, Qt::LeftButton);
    QCOMPARE(checks.size(), 1);

    // on the background, on a row label and on the panel: each press is the view's
    for (const QPoint &at : {QPoint(10, 10), view.rows[1]->mapTo(&window, QPoint(5, 5)), QPoint(800 - 255 + 5, 72 + 300)}) {
        // childAt() finds the innermost visible widget, the one a real press would hit, which is
        // why the window is shown first. No release follows, so the signal has to come from the
        // press alone.
        QWidget *under = window.childAt(at);
        QVERIFY(under);
        QTest::mousePress(under, Qt::LeftButton, {}, under->mapFrom(&window, at));
    }
    QCOMPARE(presses.size(), 3);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(languages.size(), 0);
}

// Sets up the QApplication that widgets need and runs the private slots in the order of their
// declaration. The moc file is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstModelHelpers)
#include "tst_modelhelpers.moc"
