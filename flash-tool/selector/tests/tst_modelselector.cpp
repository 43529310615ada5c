// The model selector against the simulated model devices of a daemon of the test's own: what the
// poll shows for the devices present, the hovered look, the settings page, the languages and the
// share links, the title bar's dragging, restore and closing.
#include "childprocess.h"
#include "common_funtion.h"
#include "custommainbutton.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "devoperator.h"
#include "mainbasewindow.h"
#include "maintitlebar.h"
#include "mainwindow.h"
#include "mypushbutton.h"
#include "testpaths.h"
#include "textclearance.h"
#include "window_lq350.h"
#include "window_rv200.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace KavroFirmwareUpdata;
using DeviceTestSupport::runControl;
using DeviceTestSupport::tempPath;

namespace {

using Device = QPair<int, int>; // vendor id, product id
using DeviceSet = QList<Device>;
using Steps = QList<DeviceSet>;

// The four 0x3A9E devices share one vendor id, which framesTaken writes into its log request as a
// fixed prefix. Of the five devices here, RV200 and LQ350 are the two that the tests expect a card
// for; the other three stand for models that are present without one.
const Device kRv200{0x3A9E, 0x0100};
const Device kLq350{0x3A9E, 0x0101};
const Device kOtherMic{0x3A9E, 0x0102};
const Device kOtherMic2{0x3A9E, 0x0103};
const Device kTzs300{0x31B2, 0x0011};

// Taken from the window's own constant so that the centred places below follow it. construction()
// pins the window's size at 1023 by 737, which is the width the worked numbers in these comments
// use.
constexpr int kWidth = MainWindow::kWidth;
// card places: at construction, alone, side by side
const QPoint kCard0AtStart((kWidth - 611) / 2, 200);
// The start layout is 611 wide: an offset of 450 plus the 161 of card 1. At width 1023 the left
// margin is (1023 - 611) / 2 = 206, so the cards start at x 206 and 656.
const QPoint kCard1AtStart(450 + (kWidth - 611) / 2, 200);
// A card alone is centred by its own width: (1023 - 213) / 2 = 405 for card 0 and (1023 - 161) / 2
// = 431 for card 1.
const QPoint kCard0Alone((kWidth - 213) / 2, 200);
const QPoint kCard1Alone((kWidth - 161) / 2, 200);
// The pair is 561 wide, an offset of 400 plus the 161 of card 1, which gives x 231 for card 0 and
// 631 for card 1. These differ from the start places, so a test can tell a card that was laid out
// from one that was never touched.
const QPoint kCard0OfTwo((kWidth - 561) / 2, 200);
const QPoint kCard1OfTwo(400 + (kWidth - 561) / 2, 200);

// Both strings are compared with the label's whole style sheet, so a changed space or property
// order in the window fails the tests. The two looks differ in the font size alone, 32 against 35
// pixels.
const QString kRestingLabel = QStringLiteral(
    "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:32px;font-family:'Source Han Sans CN Medium'");
const QString kHoveredLabel = QStringLiteral(
    "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:35px;font-family:'Source Han Sans CN Medium'");

// the product ids the poll reports for a set of devices: one per table row present, in table order
QList<quint32> presentIds(const DeviceSet &devices)
{
    // The order matters because showDevices compares the list with present_pids element by
    // element. Matching goes by product id alone: {kRv200, kLq350} gives {0x0101, 0x0100},
    // whichever way round the set is written. An id that is missing from this table would be left
    // out of the expected list.
    static const QList<quint32> tableOrder = {0x006A, 0x0101, 0x0011, 0x0100, 0x0102, 0x0103};
    QList<quint32> ids;
    for (const quint32 id : tableOrder) {
        for (const Device &device : devices) {
            if (quint32(device.second) == id)
                ids.append(id);
        }
    }
    return ids;
}

// Delivers the event synchronously, so its effect can be checked on the next line. The global
// position is worked out from where the widget is at the time of the call, which matters in
// titleBarDrag, where the bar moves between two calls.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &local, Qt::MouseButton button)
{
    // The button is passed both as the one that caused the event and as the one held down, so a
    // move sent with Qt::LeftButton reads as a drag and one with Qt::NoButton as plain pointer
    // movement.
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, button == Qt::NoButton ? Qt::NoButton : button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// writes language.dat as the language store does, with any text
void writeLanguageText(const QString &text)
{
    // init() removes the whole data folder before each row, so it has to be made again before the
    // file can be opened.
    QDir().mkpath(common_funtion::dataFolder());
    QFile file(common_funtion::dataFolder() + QStringLiteral("/language.dat"));
    // A failure here marks the test as failed but returns from this helper only; the caller
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QDataStream stream(&file);
    // The version fixes how the QString is laid out in the file, so the bytes do not depend on the
    // Qt release that runs the test.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << text;
}

// A missing or unreadable file gives an empty array, the same as an empty file. startLanguage
// relies on this to compare the file before and after the start even when there was none.
QByteArray languageFileBytes()
{
    QFile file(common_funtion::dataFolder() + QStringLiteral("/language.dat"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Catches what the window hands to the desktop's URL handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The URLs in order of arrival. init() empties the list, so a test sees what its own row
    // opened.
    QList<QUrl> opened;
public slots:
    // Has to be a slot, because QDesktopServices finds it by the name given to setUrlHandler.
    void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs the private slots in the order declared here, with init() and cleanup() around each
// data row and a slot ending in _data supplying the rows of its namesake. Helpers therefore belong
// in the plain private section, where they are not taken for tests. One daemon serves the whole
// run, while each row gets a window of its own, so the rows stay independent as long as cleanup()
// unplugs what they plugged.
class TstModelSelector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void construction();
    void presence_data();
    void presence();
    void hover_data();
    void hover();
    void settingsPage();
    void language_data();
    void language();
    void startLanguage_data();
    void startLanguage();
    void hintClearOfThePicture_data();
    void hintClearOfThePicture();
    void shareLinks_data();
    void shareLinks();
    void pollCreatesModelWindows();
    void openModelWindow_data();
    void openModelWindow();
    void bothMicrophones();
    void titleBarLook();
    void titleBarDrag();
    void restoreGeometry_data();
    void restoreGeometry();
    void closeEndsTheEventLoop();

private:
    // True when the control command ends with exit code 0. The optional output receives what the
    // command printed.
    bool control(const QStringList &arguments, QByteArray *output = nullptr);
    // makes the daemon's devices the given set
    void plugOnly(const DeviceSet &devices);
    // the window with the poll having seen the devices
    void showDevices(const DeviceSet &devices);
    // clicks a card and checks the model window it opens: shown, titled, connected to its device
    QWidget *openByCard(int card, quint16 productId);
    // the frames the device of that product id took
    int framesTaken(quint16 productId);

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
    // Mirrors what the daemon has plugged, so that plugOnly can send just the differences.
    // Plugging or unplugging by a direct control() call would leave it out of step.
    DeviceSet m_plugged;
    // Null until showDevices makes the window, then kept for the later device sets of the same
    // row. Tests must call showDevices before they use it.
    std::unique_ptr<MainWindow> m_window;
    UrlCatcher m_urls;
};

void TstModelSelector::initTestCase()
{
    m_socket = tempPath(QStringLiteral("device.sock"));
    // Set before any window exists, so that the code under test finds this daemon's socket from
    // its very first poll.
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    m_daemon = std::make_unique<ChildProcess>();
    // The daemon has to begin with no devices, because m_plugged begins empty and plugOnly trusts
    // the two to agree.
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket, "--unplugged"}));
    // A started process may not be listening yet. The socket file's appearance is the sign that
    // control commands and windows can reach it.
    QTRY_VERIFY(QFile::exists(m_socket));
    // Without the handler a click on a share button would open a real browser. It covers the https
    // scheme, which shareLinks also checks for each page.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
}

void TstModelSelector::init()
{
    resetDeviceState();
    // Removes any language.dat left by an earlier row, so a window starts in Chinese unless the
    // row writes a language first.
    QDir(common_funtion::dataFolder()).removeRecursively();
    m_urls.opened.clear();
}

void TstModelSelector::cleanup()
{
    // The window goes first, while its devices are still plugged, so no poll of a dying row sees
    // them vanish. Its destruction must also have taken down the shared operator, which the next
    // line checks; an operator left behind would carry over into the next row.
    m_window.reset();
    QCOMPARE(g_dev_operator.load(), nullptr);
    plugOnly({});
    resetDeviceState();
}

void TstModelSelector::cleanupTestCase()
{
    // The handler is dropped while m_urls still exists, as QDesktopServices keeps a plain pointer
    // to the receiver.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The daemon is stopped before its socket file is removed, so the file is not taken from under
    // a running process.
    QVERIFY(m_daemon->stop());
    QFile::remove(m_socket);
}

bool TstModelSelector::control(const QStringList &arguments, QByteArray *output)
{
    return runControl(m_socket, arguments, output) == 0;
}

void TstModelSelector::plugOnly(const DeviceSet &devices)
{
    // Iterates over a copy because removeOne changes m_plugged inside the loop. Going from {RV200,
    // LQ350} to {RV200} sends a single command, hid-unplug 15006 257, the ids being written in
    // decimal.
    for (const Device &device : DeviceSet(m_plugged)) {
        if (!devices.contains(device)) {
            QVERIFY(control({"hid-unplug", QString::number(device.first), QString::number(device.second)}));
            m_plugged.removeOne(device);
        }
    }
    // Plugging comes after unplugging, so replacing one device by another passes through a moment
    // with neither and not one with both. m_plugged changes only once the command has succeeded.
    for (const Device &device : devices) {
        if (!m_plugged.contains(device)) {
            QVERIFY(control({"hid-plug", QString::number(device.first), QString::number(device.second)}));
            m_plugged.append(device);
        }
    }
}

void TstModelSelector::showDevices(const DeviceSet &devices)
{
    plugOnly(devices);
    // The devices are plugged before the first window is made, so its first poll already finds
    // them. Later calls in the same row keep the window, which is how a test follows it from one
    // device set to the next.
    if (!m_window) {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // a poll after the change, which has laid out the cards for it
    QSignalSpy polls(m_window->poll_timer, &QTimer::timeout);
    // The ids alone are not enough: when the set has not changed, the list from before already
    // matches. Requiring a timeout counted by the new spy as well makes sure that a fresh poll has
    // run.
    const QList<quint32> expected = presentIds(devices);
    QTRY_VERIFY(!polls.isEmpty() && m_window->present_pids == expected);
}

// What the construction leaves: the operator in its own thread, the 30 ms poll, the cards in
// their first places.
void TstModelSelector::construction()
{
    // With no device present the poll has no card to place, so the places from the construction
    // can still be seen afterwards.
    showDevices({});
    MainWindow &window = *m_window;
    QCOMPARE(window.size(), QSize(1023, 737));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    // Copied once into a plain pointer, so the null check and the thread check look at the same
    // object.
    DevOperator *op = g_dev_operator;
    QVERIFY(op);
    // An operator living in another thread answers asynchronously, which is why openByCard waits
    // for its device id instead of comparing at once.
    QCOMPARE(op->thread(), window.device_thread);
    QVERIFY(window.device_thread->isRunning());
    QVERIFY(window.poll_timer->isActive());
    QCOMPARE(window.poll_timer->interval(), MainWindow::kPollIntervalMs);
    QCOMPARE(window.device_buttons.size(), 2);
    QCOMPARE(window.device_buttons[0]->objectName(), QStringLiteral("RV200"));
    QCOMPARE(window.device_buttons[1]->objectName(), QStringLiteral("WH70"));
    // At this stage the cards stand at x 206 and 656, 200 down.
    QCOMPARE(window.device_buttons[0]->geometry(), QRect(kCard0AtStart, QSize(213, 300)));
    QCOMPARE(window.device_buttons[1]->geometry(), QRect(kCard1AtStart, QSize(161, 300)));
    for (int i = 0; i < 2; ++i) {
        // Both labels are 161 wide here, even the one over the 213 wide card 0, and sit 60 above
        // their card. Once a card is shown, its label takes the card's own width, as presence()
        // checks.
        QCOMPARE(window.device_labels[i]->geometry(),
                 QRect(window.device_buttons[i]->x(), 140, 161, 50));
        QCOMPARE(window.device_labels[i]->text(), window.device_buttons[i]->objectName());
        QCOMPARE(window.device_labels[i]->styleSheet(), kRestingLabel);
    }
    // The picture and the settings page begin under the 64 high title bar and end at 64 + 643 =
    // 707. That leaves the bottom 30 pixels of the 737 for the share buttons, which settingsPage()
    // needs to stay reachable.
    QCOMPARE(window.no_device_picture->geometry(), QRect(0, 64, 1023, 643));
    QCOMPARE(window.setup_page->geometry(), QRect(0, 64, 1023, 643));
    QVERIFY(window.setup_page->isHidden());
    QCOMPARE(window.setup_button->geometry(), QRect(1023 - 140, 22, 20, 20));
    QCOMPARE(window.setup_rows.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(window.setup_rows[i]->geometry(), QRect(0, 200 + 35 * i, 1023, 30));
    QCOMPARE(window.setup_rows[2]->text(), QStringLiteral("软件版本：2022.05.10.2526"));
    QVERIFY(!window.setup_rows[0]->text().isEmpty());
    QVERIFY(!window.setup_rows[1]->text().isEmpty());
    // the update check's button does nothing: no window, no page
    auto shownWindows = [] {
        // Counts visible top-level widgets of the whole application, so a dialog would be noticed
        // whatever its class or parent.
        int shown = 0;
        for (const QWidget *widget : QApplication::topLevelWidgets())
            shown += widget->isVisible() ? 1 : 0;
        return shown;
    };
    const int windows = shownWindows();
    window.check_update_button->click();
    // Lets anything the click has queued happen before the count is taken again.
    QCoreApplication::processEvents();
    QCOMPARE(shownWindows(), windows);
    QVERIFY(m_urls.opened.isEmpty());
}

void TstModelSelector::presence_data()
{
    // A row names the places after its last step. A hidden card is not moved back, so its expected
    // place is where an earlier step of the same row left it, or the start place if it was never
    // shown.
    QTest::addColumn<Steps>("steps"); // device sets, each seen by the poll in turn
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("card0");
    QTest::addColumn<QPoint>("card0At");
    QTest::addColumn<bool>("card1");
    QTest::addColumn<QPoint>("card1At");

    // The inner braces are one step with no devices. A list without steps would never call
    // showDevices, and the test would have no window.
    QTest::newRow("nothing: the picture and the hint") << Steps{{}} << true << false << kCard0AtStart << false << kCard1AtStart;
    QTest::newRow("RV200 alone: card 0 centred") << Steps{{kRv200}} << false << true << kCard0Alone << false << kCard1AtStart;
    QTest::newRow("LQ350 alone: card 1 centred") << Steps{{kLq350}} << false << false << kCard0AtStart << true << kCard1Alone;
    QTest::newRow("both: side by side") << Steps{{kRv200, kLq350}} << false << true << kCard0OfTwo << true << kCard1OfTwo;
    // Card 0 is hidden by the second step but stays at the (405, 200) it took when it was alone.
    QTest::newRow("RV200 then LQ350 alone") << Steps{{kRv200}, {kLq350}} << false << false << kCard0Alone << true << kCard1Alone;
    // Both cards are hidden and keep their places of the pair, x 231 and 631.
    QTest::newRow("both, then unplugged") << Steps{{kRv200, kLq350}, {}} << true << false << kCard0OfTwo << false << kCard1OfTwo;
    // other models have no card and do not count: the cards and the hint follow the microphones
    QTest::newRow("RV200 and another model: card 0 alone, centred")
        << Steps{{kRv200, kOtherMic}} << false << true << kCard0Alone << false << kCard1AtStart;
    // Two ids are present after the second step, yet card 0 is centred as if alone: the layout
    // must count microphones and not the length of present_pids.
    QTest::newRow("LQ350 replaced by an RV200 and a TZS300: its card goes")
        << Steps{{kLq350}, {kRv200, kTzs300}} << false << true << kCard0Alone << false << kCard1Alone;
    QTest::newRow("two other models: the picture and the hint")
        << Steps{{kOtherMic, kTzs300}} << true << false << kCard0AtStart << false << kCard1AtStart;
    QTest::newRow("two other models after an RV200: the picture and the hint")
        << Steps{{kRv200}, {kOtherMic, kOtherMic2}} << true << false << kCard0Alone << false << kCard1AtStart;
    QTest::newRow("TZS300 alone: the picture and the hint")
        << Steps{{kTzs300}} << true << false << kCard0AtStart << false << kCard1AtStart;
    QTest::newRow("TZS300 after an LQ350: the picture and the hint")
        << Steps{{kLq350}, {kTzs300}} << true << false << kCard0AtStart << false << kCard1Alone;
    QTest::newRow("both microphones and a TZS300: side by side")
        << Steps{{kRv200, kLq350, kTzs300}} << false << true << kCard0OfTwo << true << kCard1OfTwo;
}

void TstModelSelector::presence()
{
    QFETCH(Steps, steps);
    QFETCH(bool, picture);
    QFETCH(bool, card0);
    QFETCH(QPoint, card0At);
    QFETCH(bool, card1);
    QFETCH(QPoint, card1At);

    for (const DeviceSet &devices : steps)
        showDevices(devices);
    MainWindow &window = *m_window;
    QCOMPARE(window.no_device_picture->isVisible(), picture);
    QCOMPARE(window.connect_hint_label->isVisible(), picture);
    QCOMPARE(window.connect_hint_label->text(), QStringLiteral("请连接KAVRO设备"));
    // Indexed like device_buttons and device_labels: 0 for RV200, 1 for WH70, which is the card of
    // the LQ350 device.
    const bool shown[2] = {card0, card1};
    const QPoint places[2] = {card0At, card1At};
    for (int i = 0; i < 2; ++i) {
        const customMainButton *card = window.device_buttons[i];
        QCOMPARE(card->isVisible(), shown[i]);
        QCOMPARE(card->pos(), places[i]);
        QCOMPARE(window.device_labels[i]->isVisible(), shown[i]);
        if (shown[i]) {
            // The label follows its card: the same x and width, 60 above it. For card 0 of two
            // that is (231, 140), 213 wide. A hidden card's label is not checked, since it may
            // still have the geometry of the construction.
            QCOMPARE(window.device_labels[i]->geometry(), QRect(card->x(), card->y() - 60, card->width(), 50));
            QCOMPARE(window.device_labels[i]->styleSheet(), kRestingLabel);
        }
    }
}

void TstModelSelector::hover_data()
{
    QTest::addColumn<DeviceSet>("devices");
    QTest::addColumn<int>("entered");  // the card the pointer enters
    QTest::addColumn<int>("hovered");  // the card that takes the hovered look, -1 none
    // With one card alone the label keeps its geometry while the card grows; with two it is
    // widened to the big card's width.
    QTest::addColumn<bool>("placed");  // the hovered card's label placed over its new width

    QTest::newRow("both: WH70") << DeviceSet{kRv200, kLq350} << 1 << 1 << true;
    QTest::newRow("both: RV200") << DeviceSet{kRv200, kLq350} << 0 << 0 << true;
    QTest::newRow("RV200 alone") << DeviceSet{kRv200} << 0 << 0 << false;
    QTest::newRow("LQ350 alone") << DeviceSet{kLq350} << 1 << 1 << false;
    // other models do not count
    QTest::newRow("RV200 and another model") << DeviceSet{kRv200, kOtherMic} << 0 << 0 << false;
    // Card 0 is hidden here, and even a signal from it must leave both cards as they were.
    QTest::newRow("another model alone") << DeviceSet{kTzs300} << 0 << -1 << false;
    QTest::newRow("both microphones and a TZS300") << DeviceSet{kRv200, kLq350, kTzs300} << 1 << 1 << true;
}

// The cards never emit custom_enter themselves, so the test emits it; leaving is the real leave
// event.
void TstModelSelector::hover()
{
    QFETCH(DeviceSet, devices);
    QFETCH(int, entered);
    QFETCH(int, hovered);
    QFETCH(bool, placed);

    const QSize resting[2] = {QSize(213, 300), QSize(161, 300)};
    const QSize big[2] = {QSize(260, 368), QSize(220, 410)};
    const QString bigPicture[2] = {QStringLiteral("RV200_big.png"), QStringLiteral("LQ350_big.png")};
    showDevices(devices);
    MainWindow &window = *m_window;
    // Both cards' geometry is recorded before the pointer enters, because the places depend on the
    // row's devices and the leave event must bring back exactly these.
    QList<QRect> before;
    for (const customMainButton *card : std::as_const(window.device_buttons))
        before << card->geometry();
    QList<QRect> labelsBefore;
    for (const QLabel *label : std::as_const(window.device_labels))
        labelsBefore << label->geometry();

    // The checks follow with no event processing in between, so the new look has to be applied
    // while the signal is being emitted.
    emit window.device_buttons[entered]->custom_enter();
    for (int i = 0; i < 2; ++i) {
        customMainButton *card = window.device_buttons[i];
        if (i != hovered) {
            QCOMPARE(card->geometry(), before[i]);
            QCOMPARE(window.device_labels[i]->styleSheet(), kRestingLabel);
            continue;
        }
        // The card grows to the right and downwards from a fixed top left corner. In a pair, WH70
        // stays at (631, 200) while going from 161 by 300 to 220 by 410, and its label becomes
        // (631, 140), 220 wide.
        QCOMPARE(card->pos(), before[i].topLeft());
        QCOMPARE(card->size(), big[i]);
        QVERIFY(card->styleSheet().contains(bigPicture[i]));
        QCOMPARE(window.device_labels[i]->geometry(),
                 placed ? QRect(card->x(), card->y() - 60, big[i].width(), 50) : labelsBefore[i]);
    }
    // the poll keeps the hovered look, the label's style included
    const int pollsBefore = int(window.present_pids.size());
    // Long enough for several polls, each of which could wrongly put the resting size or style
    // back.
    QTest::qWait(3 * MainWindow::kPollIntervalMs);
    QCOMPARE(int(window.present_pids.size()), pollsBefore);
    if (hovered >= 0) {
        QCOMPARE(window.device_buttons[hovered]->size(), big[hovered]);
        QCOMPARE(window.device_labels[hovered]->styleSheet(), kHoveredLabel);
    }

    // Sent in the row without a hovered card too, where leaving must be as harmless as entering.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.device_buttons[entered], &leave);
    for (int i = 0; i < 2; ++i) {
        customMainButton *card = window.device_buttons[i];
        QCOMPARE(card->geometry(), before[i]);
        QCOMPARE(window.device_labels[i]->styleSheet(), kRestingLabel);
        // The label's place is checked for a visible card only, because the label of a card never
        // shown may still have the 161 width of the construction.
        if (hovered >= 0 && card->isVisible()) {
            QCOMPARE(card->size(), resting[i]);
            QCOMPARE(window.device_labels[i]->geometry(), QRect(card->x(), card->y() - 60, card->width(), 50));
        }
    }
}

// The page shows over the cards, the title bar's logo gives way to the back button; back
// restores the title bar as it was.
void TstModelSelector::settingsPage()
{
    showDevices({kRv200, kLq350});
    MainWindow &window = *m_window;
    QLabel *logo = window.titleBar()->logo_label();
    QCOMPARE(logo->geometry(), QRect(10, 10, 138, 40));
    QVERIFY(logo->isVisible());
    QVERIFY(window.setup_button->isVisible());
    QVERIFY(!window.setup_back_button->isVisible());

    window.setup_button->click();
    QVERIFY(window.setup_page->isVisible());
    QVERIFY(!logo->isVisible());
    QVERIFY(window.setup_back_button->isVisible());
    QVERIFY(!window.setup_button->isVisible());
    QCOMPARE(window.setup_back_button->geometry(), QRect(30, 22, 30, 30));
    for (const customMainButton *card : std::as_const(window.device_buttons)) {
        // childAt gives the topmost visible child at a point, so this proves that the page, or
        // something on it, covers the card and would receive the clicks.
        QWidget *top = window.childAt(card->geometry().center());
        QVERIFY(top == window.setup_page || window.setup_page->isAncestorOf(top));
    }
    // the share buttons at the bottom edge stay reachable
    for (const QPushButton *button : std::as_const(window.share_buttons))
        QCOMPARE(window.childAt(button->geometry().center()), button);
    // the poll goes on under the page
    plugOnly({kRv200});
    // Compares the ids only, which is enough to show that opening the page has not stopped the
    // poll.
    QTRY_COMPARE(window.present_pids, presentIds({kRv200}));
    QVERIFY(window.setup_page->isVisible());

    window.setup_back_button->click();
    QVERIFY(!window.setup_page->isVisible());
    QVERIFY(logo->isVisible());
    QVERIFY(window.setup_button->isVisible());
    QVERIFY(!window.setup_back_button->isVisible());
    // With LQ350 unplugged meanwhile, card 0 has been laid out anew, so the point is taken from
    // its present geometry.
    QCOMPARE(window.childAt(window.device_buttons[0]->geometry().center()), window.device_buttons[0]);
}

void TstModelSelector::language_data()
{
    // The window starts at index 0, and a combo box reports changes only. A row therefore starts
    // with 1, as a first choice of 0 would do nothing.
    QTest::addColumn<QList<int>>("choices"); // combo box indexes chosen in turn
    QTest::addColumn<bool>("english");
    QTest::newRow("to English") << QList<int>{1} << true;
    QTest::newRow("to English and back") << QList<int>{1, 0} << false;
    QTest::newRow("there and back twice") << QList<int>{1, 0, 1} << true;
}

void TstModelSelector::language()
{
    QFETCH(QList<int>, choices);
    QFETCH(bool, english);

    showDevices({});
    MainWindow &window = *m_window;
    for (const int index : choices)
        window.language_box->setCurrentIndex(index);

    // A choice must reach both the running value and the stored one. The latter is read back from
    // the data folder through a fresh common_funtion object.
    QCOMPARE(current_language.load(), english ? 1 : 0);
    QCOMPARE(common_funtion().read_language(), english ? 1 : 0);
    // The label is centred as part of a group 220 wide in English and 160 in Chinese, so x is 401
    // or 431 after integer division.
    const int labelX = english ? (kWidth - 220) / 2 : (kWidth - 160) / 2;
    QCOMPARE(window.update_label->pos(), QPoint(labelX, 0));
    // the button at its place beside the label, or just past the label's text where the text
    // as painted reaches that place
    const int layoutX = labelX + (english ? 110 : 80);
    // The style sheet's font is applied when the widget is polished. Measuring before that could
    // use the default font and give a wrong text end.
    window.update_label->ensurePolished();
    const int textEnd = labelX + window.update_label->fontMetrics().horizontalAdvance(window.update_label->text());
    const QRect button = window.check_update_button->geometry();
    QCOMPARE(button.size(), english ? QSize(140, 35) : QSize(80, 35));
    QCOMPARE(button.y(), -2);
    // The button may not touch the text, may not stand left of 511, and may not be further right
    // than the text requires. If the text ended at 500, x would have to be at least 511; if it
    // ended at 530, x could go from 531 to 530 plus the clearance.
    QVERIFY2(textEnd < button.x(), qPrintable(QStringLiteral("text ends at %1, button at %2").arg(textEnd).arg(button.x())));
    QVERIFY(button.x() >= layoutX);
    QVERIFY(button.x() <= qMax(layoutX, textEnd + kTextClearancePixels));
    QCOMPARE(window.check_update_button->text(), english ? QStringLiteral("Check for Update") : QStringLiteral("检查更新"));
    QCOMPARE(window.connect_hint_label->text(),
             english ? QStringLiteral("Please connnect a Kavro product via USB") : QStringLiteral("请连接KAVRO设备"));
    QCOMPARE(window.setup_rows[2]->text(),
             (english ? QStringLiteral("Version:") : QStringLiteral("软件版本：")) + QStringLiteral("2022.05.10.2526"));
    QCOMPARE(window.update_label->text(), english ? QStringLiteral("Version Update:") : QStringLiteral("软件更新："));
    QCOMPARE(window.language_label->text(), english ? QStringLiteral("Language:") : QStringLiteral("语言切换："));
    QCOMPARE(window.setup_rows[0]->text(), english ? QStringLiteral("Copyright © Kavro. All rights reserved.")
                                                   : QStringLiteral("Kavro 版权所有，保留一切权利。"));
    QVERIFY(window.setup_rows[1]->text().contains(english ? QStringLiteral("Licence Agreement")
                                                          : QStringLiteral("软件许可协议")));

    // What each share button must look like in one language. The width is also the argument that
    // get_button_style takes to build the style.
    struct Share
    {
        const char *name;
        const char *image;
        int width;
        QRect geometry;
    };
    // The buttons keep their object names in both languages while image, size and place change.
    // Neighbours are 26 apart: in Chinese 20 + 17 + 26 = 63 and 63 + 23 + 26 = 112, in English 20
    // + 22 + 26 = 68 and 68 + 22 + 26 = 116.
    const int y = 737 - 30;
    const QList<Share> shares = english ? QList<Share>{{"douyin", "tzs300_fb_btn.png", 22, QRect(20, y, 22, 22)},
                                                       {"weibo", "tzs300_tt_btn.png", 22, QRect(68, y, 22, 22)},
                                                       {"bizhan", "tzs300_ins_btn.png", 22, QRect(116, y, 22, 22)}}
                                        : QList<Share>{{"douyin", "rv200_sharedouyin_btn.png", 17, QRect(20, y, 17, 19)},
                                                       {"weibo", "rv200_shareweibo_btn.png", 23, QRect(63, y, 23, 19)},
                                                       {"bizhan", "rv200_sharbi_btn.png", 42, QRect(112, y, 42, 19)}};
    QCOMPARE(window.share_buttons.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QPushButton *button = window.share_buttons[i];
        QCOMPARE(button->objectName(), QLatin1String(shares[i].name));
        QCOMPARE(button->geometry(), shares[i].geometry);
        const QString image = QStringLiteral("url(:/image/images/%1)").arg(QLatin1String(shares[i].image));
        QCOMPARE(button->styleSheet(), common_funtion().get_button_style(image, shares[i].width));
        // A style sheet naming an image that is not in the resources would still compare equal and
        // just draw nothing, so the image itself is loaded too.
        QVERIFY2(!QPixmap(QStringLiteral(":/image/images/%1").arg(QLatin1String(shares[i].image))).isNull(), shares[i].image);
    }
}

void TstModelSelector::startLanguage_data()
{
    // A null string is not the same as an empty one here: isNull() decides whether the file is
    // written at all.
    QTest::addColumn<QString>("stored"); // the text in language.dat; null for no file
    QTest::addColumn<bool>("english");
    QTest::newRow("no file: Chinese") << QString() << false;
    QTest::newRow("0: Chinese") << QStringLiteral("0") << false;
    QTest::newRow("1: English") << QStringLiteral("1") << true;
    // reads as 1; a call of change_language would rewrite the file as "1"
    QTest::newRow("01: English, the file untouched") << QStringLiteral("01") << true;
}

// The stored language is shown at start without going through change_language.
void TstModelSelector::startLanguage()
{
    QFETCH(QString, stored);
    QFETCH(bool, english);
    if (!stored.isNull())
        writeLanguageText(stored);
    // Taken before the window exists. For the row with no file it is empty, and the comparison at
    // the end then shows that the start stored nothing.
    const QByteArray bytes = languageFileBytes();

    showDevices({});
    MainWindow &window = *m_window;
    QCOMPARE(window.language_box->currentIndex(), english ? 1 : 0);
    QCOMPARE(window.language_box->itemText(0), QStringLiteral("简体中文"));
    QCOMPARE(window.language_box->itemText(1), QStringLiteral("English"));
    QCOMPARE(current_language.load(), english ? 1 : 0);
    QCOMPARE(window.check_update_button->text(), english ? QStringLiteral("Check for Update") : QStringLiteral("检查更新"));
    QCOMPARE(window.check_update_button->width(), english ? 140 : 80);
    QCOMPARE(window.connect_hint_label->text(),
             english ? QStringLiteral("Please connnect a Kavro product via USB") : QStringLiteral("请连接KAVRO设备"));
    QVERIFY(window.share_buttons[0]->styleSheet().contains(english ? "tzs300_fb_btn" : "rv200_sharedouyin_btn"));
    // The row with "01" is the telling one: any save on the way would have shortened the text and
    // changed these bytes.
    QCOMPARE(languageFileBytes(), bytes);
}

void TstModelSelector::hintClearOfThePicture_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << 0;
    QTest::newRow("English") << 1;
}

// With no device the hint lies over the picture's plain background, not over its drawing.
void TstModelSelector::hintClearOfThePicture()
{
    QFETCH(int, language);
    // Stored before showDevices makes the window, so the hint has its text in this language from
    // the start.
    common_funtion().save_language(language);
    showDevices({});
    MainWindow &window = *m_window;
    QLabel *hint = window.connect_hint_label;
    QVERIFY(hint->isVisible());
    QVERIFY(window.no_device_picture->isVisible());
    // Equal geometry is what lets the text's rectangle, worked out in the hint's coordinates, be
    // used directly as pixel coordinates of the picture.
    QCOMPARE(hint->geometry(), window.no_device_picture->geometry());
    hint->ensurePolished();
    // The text's natural size centred in the label, as the label paints it, with 4 pixels added on
    // each side so that the drawing must also keep a little distance.
    const QRect text = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                           hint->fontMetrics().size(0, hint->text()), hint->rect())
                           .adjusted(-4, -4, 4, 4);
    const QImage picture = window.no_device_picture->grab().toImage();
    QVERIFY(picture.rect().contains(text));
    // A pixel just inside the bottom right corner, (1020, 640) for a picture of 1023 by 643
    // pixels, serves as the plain background colour to compare with.
    const QRgb background = picture.pixel(picture.width() - 3, picture.height() - 3);
    int drawn = 0;
    // The limits are inclusive because bottom() and right() of a QRect are its last row and
    // column.
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x)
            drawn += picture.pixel(x, y) != background ? 1 : 0;
    }
    QCOMPARE(drawn, 0);
}

void TstModelSelector::shareLinks_data()
{
    // The same number is the combo box index in shareLinks: 0 Chinese, 1 English.
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("button");
    QTest::addColumn<QUrl>("page");
    QTest::newRow("Chinese douyin") << 0 << 0 << MainWindow::kDouyinPage;
    QTest::newRow("Chinese weibo") << 0 << 1 << MainWindow::kWeiboPage;
    QTest::newRow("Chinese bizhan") << 0 << 2 << MainWindow::kBilibiliPage;
    QTest::newRow("English douyin: Facebook") << 1 << 0 << MainWindow::kFacebookPage;
    QTest::newRow("English weibo: Twitter") << 1 << 1 << MainWindow::kTwitterPage;
    QTest::newRow("English bizhan: Instagram") << 1 << 2 << MainWindow::kInstagramPage;
}

void TstModelSelector::shareLinks()
{
    QFETCH(int, language);
    QFETCH(int, button);
    QFETCH(QUrl, page);
    showDevices({});
    m_window->language_box->setCurrentIndex(language);
    QTest::mouseClick(m_window->share_buttons[button], Qt::LeftButton);
    // Compares the whole list, so a click that opened the page twice or opened another one besides
    // would fail.
    QCOMPARE(m_urls.opened, QList<QUrl>{page});
    QVERIFY(page.isValid());
    QCOMPARE(page.scheme(), QStringLiteral("https"));
}

// Counts the lines of the daemon's log whose third space-separated field is "out". Gives -1 if the
// log could not be fetched, which sets a failed command apart from a device that took no frames.
int TstModelSelector::framesTaken(quint16 productId)
{
    QByteArray log;
    // The id is padded to four hexadecimal digits: 0x0100 becomes 0x3a9e:0x0100.
    if (!control({"hid-log", QStringLiteral("0x3a9e:0x%1").arg(productId, 4, 16, QLatin1Char('0'))}, &log))
        return -1;
    int frames = 0;
    // value(2) gives an empty array when a line has fewer than three fields, so the empty piece
    // after a final line break counts nothing.
    for (const QByteArray &line : log.split('\n'))
        frames += line.split(' ').value(2) == "out" ? 1 : 0;
    return frames;
}

QWidget *TstModelSelector::openByCard(int card, quint16 productId)
{
    MainWindow &window = *m_window;
    // Taken before the press, so that the later comparison shows frames caused by this opening and
    // not by an earlier one.
    const int before = framesTaken(productId);
    // The press alone has to open the window; no release is sent, and the state is read straight
    // afterwards.
    QTest::mousePress(window.device_buttons[card], Qt::LeftButton);
    QWidget *opened = card == 0 ? static_cast<QWidget *>(window.rv200_window.data())
                                : static_cast<QWidget *>(window.lq350_window.data());
    if (!opened)
        return nullptr;
    // The QVERIFY family returns without a value when a check fails, which a function returning a
    // pointer cannot do, hence the lambda. A failure leaves only the lambda and the window is
    // still returned, so callers also ask QTest::currentTestFailed().
    [&] {
        QVERIFY(!window.poll_timer->isActive());
        QVERIFY(window.isHidden());
        QVERIFY(opened->isVisible());
        QCOMPARE(opened->windowTitle(), QStringLiteral("R Dock"));
        // connected: the shared operator holds its device, which takes the window's frames
        DevOperator *op = g_dev_operator;
        QVERIFY(op);
        // The operator connects in its own thread, so both the device id and the first frames
        // arrive some time after the press.
        QTRY_COMPARE(op->device_pid.load(), quint32(productId));
        QTRY_VERIFY(framesTaken(productId) > before);
    }();
    return opened;
}

// The poll makes each microphone's window (not shown) once its device is present, and keeps it.
void TstModelSelector::pollCreatesModelWindows()
{
    showDevices({});
    MainWindow &window = *m_window;
    // With no microphone seen yet, neither window may exist.
    QVERIFY(!window.rv200_window);
    QVERIFY(!window.lq350_window);
    showDevices({kRv200});
    QVERIFY(window.rv200_window);
    QVERIFY(!window.rv200_window->isVisible());
    QVERIFY(!window.lq350_window);
    // A QPointer becomes null when its window is deleted, so the comparisons below fail if the
    // poll ever replaces or drops the window.
    const QPointer<window_rv200> rv200 = window.rv200_window;
    showDevices({kRv200, kLq350});
    QVERIFY(window.lq350_window);
    QVERIFY(!window.lq350_window->isVisible());
    QCOMPARE(window.rv200_window, rv200);
    // Both microphones are gone after this step and their windows must still be there, the RV200
    // one being the very same object.
    showDevices({kTzs300});
    QCOMPARE(window.rv200_window, rv200);
    QVERIFY(window.lq350_window);
}

void TstModelSelector::openModelWindow_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("productId");
    // The interval the poll restarts with after the way back. It depends on which window was open
    // and differs from the interval set at construction.
    QTest::addColumn<int>("pollAfterMs");
    QTest::newRow("RV200: the RV200 window, back at 100 ms") << 0 << 0x0100 << MainWindow::kPollAfterRv200Ms;
    QTest::newRow("WH70: the LQ350 window, back at 50 ms") << 1 << 0x0101 << MainWindow::kPollAfterLq350Ms;
}

// A card's click opens its window connected to its device and stops the poll; the window's back
// shows the selector again and restarts the poll, which makes a new window for the device.
void TstModelSelector::openModelWindow()
{
    QFETCH(int, card);
    QFETCH(int, productId);
    QFETCH(int, pollAfterMs);
    showDevices({kRv200, kLq350});
    MainWindow &window = *m_window;
    // Held by a QPointer because going back deletes the window; a plain pointer would dangle by
    // the time of the check below.
    QPointer<QWidget> opened = openByCard(card, quint16(productId));
    QVERIFY(opened);
    if (QTest::currentTestFailed())
        return;
    // the other microphone's window stays as the poll made it
    const QWidget *other = card == 0 ? static_cast<QWidget *>(window.lq350_window.data())
                                     : static_cast<QWidget *>(window.rv200_window.data());
    QVERIFY(other && !other->isVisible());

    // The window's back button has the same object name as the selector's own close button, so the
    // search starts at the opened window and not at the selector.
    auto *back = opened->findChild<QPushButton *>(QStringLiteral("ButtonClose"));
    QVERIFY(back);
    back->click();
    QVERIFY(window.isVisible());
    QVERIFY(window.poll_timer->isActive());
    QCOMPARE(window.poll_timer->interval(), pollAfterMs);
    // The deletion need not be complete when click() returns, so the test waits for it. Only after
    // that does a window found in rv200_window or lq350_window count as a new one.
    QTRY_VERIFY(opened.isNull());
    // while the device is present the next poll makes a new window
    QTRY_VERIFY(card == 0 ? bool(window.rv200_window) : bool(window.lq350_window));
    QCOMPARE(card == 0 ? window.rv200_window->isVisible() : window.lq350_window->isVisible(), false);
}

// With both microphones plugged, the second window opened connects to its own microphone.
void TstModelSelector::bothMicrophones()
{
    showDevices({kRv200, kLq350});
    QPointer<QWidget> rv200 = openByCard(0, 0x0100);
    QVERIFY(rv200);
    if (QTest::currentTestFailed())
        return;
    // The first window is closed and seen to be gone before the second card is used, because the
    // selector is hidden and its poll stopped while a model window is open.
    rv200->findChild<QPushButton *>(QStringLiteral("ButtonClose"))->click();
    QTRY_VERIFY(rv200.isNull());
    // lq350_window has to exist before its card is pressed, as openByCard gives null otherwise.
    QTRY_VERIFY(m_window->lq350_window);
    // Read once the RV200 window is gone, so its last frames are already in the count and any
    // further one would come from the wrong connection.
    const int rv200Frames = framesTaken(0x0100);
    QVERIFY(openByCard(1, 0x0101));
    if (QTest::currentTestFailed())
        return;
    // the RV200 hears nothing more
    QTest::qWait(200);
    // An equal count after the wait shows that the frames of the second window went to LQ350
    // alone.
    QCOMPARE(framesTaken(0x0100), rv200Frames);
}

void TstModelSelector::titleBarLook()
{
    showDevices({});
    mainTitleBar *bar = m_window->titleBar();
    QCOMPARE(bar->pos(), QPoint(0, 0));
    QCOMPARE(bar->height(), 64);
    // The bar gets its width from the window's layout, which may take effect a little after the
    // window is exposed.
    QTRY_COMPARE(bar->width(), 1023);
    const auto *minimise = bar->findChild<QPushButton *>(QStringLiteral("ButtonMin"));
    const auto *close = bar->findChild<QPushButton *>(QStringLiteral("ButtonClose"));
    const auto *maximise = bar->findChild<QPushButton *>(QStringLiteral("ButtonMax"));
    QVERIFY(minimise && close && maximise);
    QCOMPARE(minimise->size(), QSize(20, 20));
    QCOMPARE(close->size(), QSize(20, 20));
    // The maximise button exists but has no area, so a user cannot press it; restoreGeometry()
    // calls its slot directly.
    QCOMPARE(maximise->size(), QSize(0, 0));
    // The cuts are given as top, right, bottom, left. The side cuts add up to 40 in each state, so
    // a piece of constant width moves over the image: its left part at rest, the middle when
    // hovered, the right part when pressed.
    QCOMPARE(minimise->styleSheet(),
             QStringLiteral("QPushButton{border-image:url(:/image/images/Mainwindows/Main_min.png) 0 40 0 0;}"
                            "QPushButton:hover{border-image:url(:/image/images/Mainwindows/Main_min.png) 0 20 0 20;}"
                            "QPushButton:pressed{border-image:url(:/image/images/Mainwindows/Main_min.png) 0 0 0 40;}"));
    QVERIFY(close->styleSheet().contains("Main_close.png) 0 40 0 0;"));
    QVERIFY(!bar->logo_label()->pixmap().isNull());
    // the bar's own black over the window's black body, rounded corners transparent
    const QImage image = m_window->grab().toImage();
    // The three points stand for the bar, the middle of the body and the bottom left corner pixel,
    // 736 being the last row of a window 737 high.
    QCOMPARE(image.pixelColor(500, 5), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(500, 400).alpha(), 255);
    QCOMPARE(qAlpha(image.pixel(0, 736)), 0);
}

void TstModelSelector::titleBarDrag()
{
    showDevices({});
    MainWindow &window = *m_window;
    mainTitleBar *bar = window.titleBar();
    window.move(100, 100);
    // Read back after the move instead of assuming (100, 100), since the window system may place
    // the window differently.
    const QPoint start = window.pos();
    // Each move adds its distance from the pressed point, because the bar has travelled with the
    // window in between: (430, 20) is 30 right and 10 up, then (405, 35) is 5 right and 5 down.
    // Together that is (35, -5), the offset expected below.
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(400, 30), Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(430, 20), Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(405, 35), Qt::LeftButton);
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(405, 35), Qt::LeftButton);
    QCOMPARE(window.pos(), start + QPoint(35, -5));
    const QPoint after = window.pos();
    // After the release, a move with no button held must leave the window where the drag put it.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 10), Qt::NoButton);
    QCOMPARE(window.pos(), after);
}

void TstModelSelector::restoreGeometry_data()
{
    // The two slots have the same name on the bar and on the window, and only the window's own
    // records the place that restoring goes back to.
    QTest::addColumn<int>("maximise"); // 0 none, 1 the title bar's button, 2 the window's slot
    QTest::addColumn<bool>("recorded");
    QTest::newRow("before any maximise: (0, 0)") << 0 << false;
    // the window does not listen to the title bar's maximise signal
    QTest::newRow("the title bar's maximise records nothing") << 1 << false;
    QTest::newRow("after the window's maximise: the recorded place") << 2 << true;
}

void TstModelSelector::restoreGeometry()
{
    QFETCH(int, maximise);
    QFETCH(bool, recorded);
    showDevices({});
    MainWindow &window = *m_window;
    mainTitleBar *bar = window.titleBar();
    // The place to be recorded. The later move to (300, 310) makes sure that restoring really
    // moves the window and does not just leave it there.
    window.move(50, 60);
    if (maximise == 1)
        bar->onButtonMaxClicked();
    else if (maximise == 2)
        window.onButtonMaxClicked();
    window.move(300, 310);
    bar->onButtonRestoreClicked();
    // Without a recorded place the window goes to the origin, but it keeps its fixed size either
    // way.
    QCOMPARE(window.pos(), recorded ? QPoint(50, 60) : QPoint(0, 0));
    QCOMPARE(window.size(), QSize(1023, 737));
}

// The close button deletes the title bar and ends the event loop with 0; the window stays.
void TstModelSelector::closeEndsTheEventLoop()
{
    showDevices({kRv200});
    // A QPointer, since the bar is deleted by the click and the test must be able to see that.
    QPointer<mainTitleBar> bar = m_window->titleBar();
    auto *close = bar->findChild<QPushButton *>(QStringLiteral("ButtonClose"));
    // Queued so that the click happens inside exec(); an exit requested before the loop runs would
    // have no effect on it. With the button as context, the call is dropped if the button goes
    // first.
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Ends the loop with 99 if the close button does not, so a broken button fails the comparison
    // after 20 seconds instead of hanging the run.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(bar.isNull());
    QCOMPARE(m_window->titleBar(), nullptr);
    // the settings page no longer has a logo to hide
    m_window->setup_button->click();
    // Opening and leaving the settings page normally hides and shows the logo, which went with the
    // bar. Both clicks must work without it.
    m_window->setup_back_button->click();
    QVERIFY(m_window->isVisible());
}

// Supplies main() with an application object that supports widgets. The moc file included after it
// is needed because classes with Q_OBJECT are defined in this source file itself.
QTEST_MAIN(TstModelSelector)
#include "tst_modelselector.moc"
