// The upgrade dialog: its widgets and views, the language functions and ClickableProgressBar.

#include "firmwareupgradewidget.h"

#include "logcapture.h"

#include "clickableprogressbar.h"
#include "legibility.h"
#include "uifonts.h"
#include "updateservertestsupport.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>

#include <functional>

using namespace VelmorixFirmwareUpgrade;

// the widget's log lines (its HID threads log too), read by the cases; none reaches the output
static LogCapture g_log(LogCapture::PassOn::Nothing);

// Language is the type of a test-data column, and QtTest stores such values through the metatype
// system.
Q_DECLARE_METATYPE(VelmorixFirmwareUpgrade::UpgradePlan)
Q_DECLARE_METATYPE(VelmorixFirmwareUpgrade::Language)

namespace {

// Translations are looked up under the widget class's qualified name. With another context nothing
// would be found and the source text would come back.
const char kContext[] = "VelmorixFirmwareUpgrade::FirmwareUpgradeWidget";

// the English texts of the library's translation
const QList<QPair<QString, QString>> kTexts = {
    {"固件升级", "Firmware Update"},
    {"无新版固件", "Firmware is up to \ndate"},
    {"新版本", "New Version"},
    {"当前版本", "Current Version"},
    {"--", "--"},
    {"新版概述", "What's New"},
    {"立即升级", "Update Now"},
    {"固件版本过低，无法升级", "Firmware version is too low to update."},
    {"升级中，请勿关闭设备...", "Updating... Do not turn off the device."},
    {"待USB线接入图示口...", "Connect to the indicated USB ports. "},
    {"升级完成", "Update Completed"},
    {"正在检测USB接入...", "Detecting USB connection..."},
    {"正在检测OTG接入...", "Detecting OTG connection..."},
    {"请使用USB线连接图示USB口和电脑，\n接入后自动完成升级。",
     "Please use a USB cable to connect the illustrated \nUSB port to the computer. The upgrade will be\n completed automatically upon connection."},
    {"请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。",
     "To start the firmware update, use the provided USB\n cables to connect the DC-5V and USB-C ports as\nshown."},
    {"请使用配件附带的USB线，接入并保持USB-C和OTG口\n与电脑的连接。",
     "Please use the USB cable provided with the \naccessory to connect and maintain the connection\n between the USB-C and OTG port to the computer."},
    {"请使用配件附带USB线接入图示DC-5V和OTG口,\n继续完成升级。",
     "To continue and complete the update, use the provided\nUSB cables to connect the DC-5V and OTG ports as\nshown."},
    {"升级失败！请拔插设备后重新开始升级", "Update failed. Please replug the device and try again."},
    {"我已拔插设备，重新升级", "I've replugged the device. Restart update."},
    {"需使用离线升级工具进行更新，", "Update requires offline tool ,"},
    {"前往官网下载>>", "Download>>"},
};

// Renders the widget without needing it on screen. The coordinates are pixels of the image, which
// match the widget's own at a device pixel ratio of 1.
QColor pixel(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

// a move with the left button held, as the window system delivers it
void moveMouse(QWidget *widget, const QPoint &position)
{
    // A move names no button of its own, so the held left button goes into the buttons argument.
    // The global position is computed from where the widget stands at that moment.
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Allows a difference of 3 per channel for rounding in blended drawing: 48 against 51 passes, 48
// against 52 does not. Alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

} // namespace

// The dialog cases build a dialog with makeWidget, put its members into the state they need and
// then compare child widgets, log lines or pixels. No device is attached, so states that an
// upgrade would reach through HID are set by hand. The bar cases use a ClickableProgressBar alone.
class TstFirmwareDialog : public QObject
{
    Q_OBJECT

public:
    using Setup = std::function<void(FirmwareUpgradeWidget *)>;

private slots:
    // QtTest runs these two once around the whole suite, and init and cleanup around each case and
    // each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Has to stay first: cases run in the order of declaration, and this one checks the language
    // before anything in the process has called setLanguage.
    void chineseUntilSetLanguage();
    void widgetsAfterSetup_data();
    void widgetsAfterSetup();
    void pictures();
    void views_data();
    void views();
    void viewsReadWhole_data();
    void viewsReadWhole();
    void englishGeometryOfTheButtonText();
    void waitingTextFollowsLanguageAndPhase_data();
    void waitingTextFollowsLanguageAndPhase();
    void planNoneRightAfterConstruction();
    void notesAreShownAsPlainTextAndKeptWhenEmpty();
    void failureInTheOtgPhaseResumesWithOtgOnly();
    void draggingAndClosing();
    void offlineLinkHover();
    void setLanguageTexts();
    void openDialogRetranslates();

    void barFilledWidth_data();
    void barFilledWidth();
    void barHoverNeedsAVisibleBorder();
    void barClicksOnPressWhileClickable();

private:
    static QList<QPair<QString, Setup>> viewSetups();
    FirmwareUpgradeWidget *makeWidget();
    QWidget *byName(FirmwareUpgradeWidget *widget, const QString &name);

    // Serves the whole run, so a case that changes its configuration has to put it back.
    std::unique_ptr<TestUpdateServer> m_server;
    // The dialogs made by the current case, which cleanup deletes. A case must not delete one
    // itself.
    QList<FirmwareUpgradeWidget *> m_widgets;
};

void TstFirmwareDialog::initTestCase()
{
    UiFonts::install();
    // no device: the dialog's HID side finds nothing
    qputenv("VELMORIX_DEVICE", QDir::temp().filePath("no-device-here").toUtf8());
    // Points the shared data folder to a place under the test's temporary directory, so a run does
    // not touch the machine's real one. VELMORIX_TEST_TMP chooses that directory, and the system's
    // temporary path is the default.
    qputenv("ALLUSERSPROFILE", QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("all-users").toUtf8());
    m_server = std::make_unique<TestUpdateServer>();
    // A failure here makes QtTest skip the cases, so none of them runs without its server.
    QVERIFY(m_server->start());
    m_server->exportVariables();
    g_log.install();
}

void TstFirmwareDialog::cleanupTestCase()
{
    g_log.uninstall();
    m_server->stop();
}

void TstFirmwareDialog::init()
{
    // Several cases compare exact counts of a log line, so lines of an earlier case or row must
    // not remain.
    g_log.clear();
}

void TstFirmwareDialog::cleanup()
{
    // The dialogs go before the language is put back, so no leftover dialog is retranslated.
    // QtTest calls this after a failed case too, which keeps a failure from changing the start of
    // the next one.
    qDeleteAll(m_widgets);
    m_widgets.clear();
    if (getCurrentLanguage() != Chinese)
        setLanguage(Chinese);
}

FirmwareUpgradeWidget *TstFirmwareDialog::makeWidget()
{
    auto *widget = new FirmwareUpgradeWidget;
    m_widgets.append(widget);
    return widget;
}

// Lets the data tables name child widgets by text, since the dialogs do not exist yet when the
// tables are built. The map is made anew per call because the pointers belong to the given dialog.
// An unlisted name returns null, so a widget new to the tables has to be added here.
QWidget *TstFirmwareDialog::byName(FirmwareUpgradeWidget *w, const QString &name)
{
    const QHash<QString, QWidget *> widgets{
        {"titleLb", w->titleLb}, {"closeBtn", w->closeBtn}, {"verCompLb", w->verCompLb},
        {"noNewVerLb", w->noNewVerLb}, {"newVerTitleLb", w->newVerTitleLb}, {"newVerDotLb", w->newVerDotLb},
        {"newVerLb", w->newVerLb}, {"curVerTitleLb", w->curVerTitleLb}, {"curVerLb", w->curVerLb},
        {"notesIconLb", w->notesIconLb}, {"notesTitleLb", w->notesTitleLb}, {"notesLineLb", w->notesLineLb},
        {"notesEdit", w->notesEdit}, {"upgradeBar", w->upgradeBar}, {"rocketLb", w->rocketLb},
        {"upgradeBtnLb", w->upgradeBtnLb}, {"tooOldLb", w->tooOldLb}, {"upgradeProgDisPlay", w->upgradeProgDisPlay},
        {"waitingIconLb", w->waitingIconLb}, {"waitingLb", w->waitingLb}, {"doneIconLb", w->doneIconLb},
        {"doneLb", w->doneLb}, {"tipMoiveLb", w->tipMoiveLb}, {"detectLb", w->detectLb},
        {"cableTipLb", w->cableTipLb}, {"failIconLb", w->failIconLb}, {"failLb", w->failLb},
        {"offlineTipLb", w->offlineTipLb}, {"offlineIconLb", w->offlineIconLb}, {"offlineLinkLb", w->offlineLinkLb},
    };
    return widgets.value(name);
}

void TstFirmwareDialog::chineseUntilSetLanguage()
{
    QCOMPARE(getCurrentLanguage(), Chinese);
    FirmwareUpgradeWidget *widget = makeWidget();
    QVERIFY(widget->m_isChinese);
    QCOMPARE(widget->titleLb->text(), "固件升级");
    // Asked again because building a dialog must not change the process-wide language.
    QCOMPARE(getCurrentLanguage(), Chinese);
}

void TstFirmwareDialog::widgetsAfterSetup_data()
{
    QTest::addColumn<QString>("name");
    // In the coordinates of the child's own parent, as QWidget::geometry gives them, not in those
    // of the dialog.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("shown");
    // A null QString() means that the text is not compared, while "" demands an empty text, as in
    // the percent row.
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << "titleLb" << QRect(24, 16, 130, 19) << true << "固件升级";
    QTest::newRow("close") << "closeBtn" << QRect(436, 12, 24, 24) << true << QString();
    QTest::newRow("card") << "verCompLb" << QRect(32, 55, 408, 80) << true << QString();
    QTest::newRow("no new version") << "noNewVerLb" << QRect(24, 29, 150, 21) << false << "无新版固件";
    QTest::newRow("new version title") << "newVerTitleLb" << QRect(24, 16, 42, 19) << false << "新版本";
    QTest::newRow("new version dot") << "newVerDotLb" << QRect(24, 47, 9, 9) << false << QString();
    QTest::newRow("new version") << "newVerLb" << QRect(39, 38, 80, 26) << false << "--";
    QTest::newRow("current version title") << "curVerTitleLb" << QRect(207, 16, 56, 19) << true << "当前版本";
    QTest::newRow("current version") << "curVerLb" << QRect(208, 42, 55, 19) << true << "--";
    QTest::newRow("notes icon") << "notesIconLb" << QRect(32, 160, 20, 20) << true << QString();
    QTest::newRow("notes title") << "notesTitleLb" << QRect(60, 159, 64, 21) << true << "新版概述";
    QTest::newRow("notes line") << "notesLineLb" << QRect(32, 192, 408, 1) << true << QString();
    QTest::newRow("notes") << "notesEdit" << QRect(32, 204, 428, 119) << true << "--";
    QTest::newRow("bar") << "upgradeBar" << QRect(32, 346, 408, 48) << true << QString();
    // Without the rocket the button text is centred in the 408-pixel bar: (408 - 64) / 2 gives the
    // x of 172 in the next row.
    QTest::newRow("rocket") << "rocketLb" << QRect(158, 14, 20, 20) << false << QString();
    // the construction's language step places it for plan None
    QTest::newRow("button text") << "upgradeBtnLb" << QRect(172, 13, 64, 21) << false << "立即升级";
    // Has the bar's full size of 408 by 48.
    QTest::newRow("too old") << "tooOldLb" << QRect(0, 0, 408, 48) << false << "固件版本过低，无法升级";
    QTest::newRow("percent") << "upgradeProgDisPlay" << QRect(218, 323, 38, 19) << true << "";
    QTest::newRow("waiting icon") << "waitingIconLb" << QRect(108, 12, 24, 24) << false << QString();
    QTest::newRow("waiting") << "waitingLb" << QRect(140, 13, 159, 21) << false << "待USB线接入图示口...";
    QTest::newRow("done icon") << "doneIconLb" << QRect(156, 12, 24, 24) << false << QString();
    QTest::newRow("done") << "doneLb" << QRect(188, 13, 64, 21) << false << "升级完成";
    QTest::newRow("picture") << "tipMoiveLb" << QRect(32, 59, 408, 128) << false << QString();
    QTest::newRow("detection") << "detectLb" << QRect(122, 203, 229, 21) << false << "正在检测USB接入...";
    QTest::newRow("cabling") << "cableTipLb" << QRect(59, 232, 352, 57) << false
                             << "请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。";
    QTest::newRow("failure icon") << "failIconLb" << QRect(95, 317, 24, 24) << false << QString();
    QTest::newRow("failure") << "failLb" << QRect(122, 319, 256, 19) << false << "升级失败！请拔插设备后重新开始升级";
}

// geometry and visibility after construction (the waiting text follows the cable hint, which is
// where a new dialog starts)
void TstFirmwareDialog::widgetsAfterSetup()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    FirmwareUpgradeWidget *widget = makeWidget();
    QCOMPARE(widget->size(), QSize(472, 418));
    // Qt sets Qt::Window by itself on a widget without a parent, so that bit is masked out before
    // the comparison.
    QCOMPARE(widget->windowFlags() & ~Qt::Window, Qt::FramelessWindowHint);
    QCOMPARE(widget->windowModality(), Qt::ApplicationModal);
    QWidget *child = byName(widget, name);
    QVERIFY(child);
    QCOMPARE(child->geometry(), geometry);
    // The dialog is never shown in this case, so isVisible would be false for all children.
    // isVisibleTo tells whether the child would appear if the dialog did.
    QCOMPARE(child->isVisibleTo(widget), shown);
    if (!text.isNull()) {
        if (auto *label = qobject_cast<QLabel *>(child))
            QCOMPARE(label->text(), text);
        else if (auto *edit = qobject_cast<QTextEdit *>(child))
            QCOMPARE(edit->toPlainText(), text);
    }
}

void TstFirmwareDialog::pictures()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    for (QLabel *label : {widget->newVerDotLb, widget->notesIconLb, widget->rocketLb, widget->waitingIconLb,
                          widget->doneIconLb, widget->failIconLb, widget->offlineIconLb}) {
        // A wrong resource path gives a null pixmap without any error, so this is the check that
        // the picture was found.
        QVERIFY(!label->pixmap().isNull());
        // Equal sizes mean that the picture is neither cut nor surrounded by empty space in its
        // label.
        QCOMPARE(label->pixmap().size(), label->size());
    }
    // All four cabling animations are opened directly, because a new dialog loads just one of
    // them. More than one frame shows that the file really animates.
    for (const char *name : {":/new/prefix1/image/pc.gif", ":/new/prefix1/image/pc_otg.gif",
                             ":/new/prefix1/image/dc5v_pc.gif", ":/new/prefix1/image/dc5v_otg.gif"}) {
        QMovie movie(name);
        QVERIFY2(movie.isValid(), name);
        QVERIFY(movie.frameCount() > 1);
    }
    QCOMPARE(widget->tipMovie->fileName(), ":/new/prefix1/image/dc5v_pc.gif");
    // As a child of its label the movie is deleted together with it.
    QCOMPARE(widget->tipMovie->parent(), widget->tipMoiveLb);
}

// The dialog's views, each made from a new dialog as the upgrade reaches it.
QList<QPair<QString, TstFirmwareDialog::Setup>> TstFirmwareDialog::viewSetups()
{
    // Builds a setup for a given plan. Both parts get the same device version and the server's PC
    // version is 1.3.0, so the device text decides between up to date (1.3.0), offered (1.2.0) and
    // too old (1.0.4).
    const auto plan = [](UpgradePlan p, const QString &device) {
        return [p, device](FirmwareUpgradeWidget *w) {
            w->m_devicePcVersion = device;
            w->m_deviceOtgVersion = device;
            w->m_remotePcVersion = "1.3.0";
            w->m_upgradePlan = p;
            w->updateUIByUpgradeState();
        };
    };
    // The names are keys for views_data and also become row names in viewsReadWhole_data. A name
    // used there but absent here would give an empty std::function, and calling that throws.
    return {
        {"initial", [](FirmwareUpgradeWidget *) {}},
        {"no upgrade", plan(None, "1.3.0")},
        {"offered", plan(Both, "1.2.0")},
        {"too old", plan(PcOnly, "1.0.4")},
        {"connection", [](FirmwareUpgradeWidget *w) { w->showConnectionView(false); }},
        {"upgrading",
         [](FirmwareUpgradeWidget *w) {
             // Goes through the connection view first, so that hiding it has to bring back the
             // card and the notes, as the row's expectations require.
             w->showConnectionView(false);
             w->hideConnectionView();
             w->upgradeBar->setProgressColor(QColor(73, 74, 86));
             // The flag selects between the cable hint and the upgrading text, so it has to change
             // before the layout call that reads it.
             w->m_isWaitingForUSB = false;
             w->updateWaitingLabelLayout();
             w->upgradeProgDisPlay->show();
         }},
        {"OTG wait",
         [](FirmwareUpgradeWidget *w) {
             // The plan and the completed PC part are set before the connection view is shown, as
             // they are when the first half has run.
             w->m_upgradePlan = Both;
             w->m_pcUpgradeCompleted = true; // as after the PC run
             w->upgradeBar->setProgressColor(QColor(248, 74, 75));
             w->upgradeBar->setValue(50);
             w->showConnectionView(true);
         }},
        {"done",
         [](FirmwareUpgradeWidget *w) {
             // Starts from the connection view, so completeUpgrade itself has to remove the
             // picture and its texts.
             w->showConnectionView(false);
             w->completeUpgrade();
         }},
        {"failure",
         [](FirmwareUpgradeWidget *w) {
             // The failure also replaces the connection view here, and the row expects the card
             // and the notes to return.
             w->showConnectionView(false);
             w->showUpgradeFailureUI();
         }},
    };
}

void TstFirmwareDialog::views_data()
{
    QTest::addColumn<Setup>("setup");
    // The two lists are checked separately, and a widget in neither of them is left open for that
    // view.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("progress");
    QTest::addColumn<bool>("clickable");

    // Turns the list into a lookup by name, so the rows below do not depend on its order.
    QHash<QString, Setup> setup;
    for (const auto &[name, view] : viewSetups())
        setup.insert(name, view);
    const QColor grey(48, 49, 60), progress(73, 74, 86), red(248, 74, 75);
    QTest::newRow("initial") << setup["initial"]
                             << QStringList{"verCompLb", "curVerTitleLb", "curVerLb", "notesEdit", "notesTitleLb", "upgradeBar"}
                             << QStringList{"noNewVerLb", "newVerLb", "rocketLb", "upgradeBtnLb", "tooOldLb", "tipMoiveLb"}
                             << grey << progress << true;
    QTest::newRow("no upgrade") << setup["no upgrade"]
                                << QStringList{"noNewVerLb", "upgradeBtnLb"}
                                << QStringList{"newVerTitleLb", "newVerDotLb", "newVerLb", "rocketLb", "tooOldLb",
                                               "offlineTipLb", "upgradeProgDisPlay", "doneLb"}
                                << grey << progress << true;
    // The only row with a blue background: an upgrade is on offer and the bar acts as its button.
    QTest::newRow("offered") << setup["offered"]
                             << QStringList{"newVerTitleLb", "newVerDotLb", "newVerLb", "rocketLb", "upgradeBtnLb", "notesEdit"}
                             << QStringList{"noNewVerLb", "tooOldLb", "offlineTipLb", "offlineLinkLb", "offlineIconLb",
                                            "failLb", "waitingLb", "upgradeProgDisPlay"}
                             << QColor(87, 110, 246) << progress << true;
    // The only row whose bar cannot be clicked: this device is too old for the built-in upgrade,
    // and the offline tool's link is shown instead.
    QTest::newRow("too old") << setup["too old"]
                             << QStringList{"tooOldLb", "offlineIconLb", "offlineTipLb", "offlineLinkLb", "newVerLb"}
                             << QStringList{"rocketLb", "upgradeBtnLb", "noNewVerLb", "upgradeProgDisPlay", "doneLb"}
                             << red << progress << false;
    QTest::newRow("connection") << setup["connection"]
                                << QStringList{"tipMoiveLb", "detectLb", "cableTipLb", "waitingIconLb", "waitingLb"}
                                << QStringList{"verCompLb", "notesEdit", "notesIconLb", "notesTitleLb", "notesLineLb",
                                               "rocketLb", "upgradeBtnLb"}
                                << grey << progress << true;
    QTest::newRow("upgrading") << setup["upgrading"]
       << QStringList{"verCompLb", "notesEdit", "waitingIconLb", "waitingLb", "upgradeProgDisPlay"}
       << QStringList{"tipMoiveLb", "detectLb", "cableTipLb", "rocketLb", "upgradeBtnLb"} << grey << progress << true;
    // The progress colour is red while the right end stays grey, because the setup leaves the bar
    // at 50.
    QTest::newRow("OTG wait") << setup["OTG wait"]
       << QStringList{"tipMoiveLb", "detectLb", "cableTipLb", "waitingLb"}
       << QStringList{"verCompLb", "notesEdit", "upgradeBtnLb"} << grey << red << true;
    QTest::newRow("done") << setup["done"]
       << QStringList{"doneIconLb", "doneLb"}
       << QStringList{"waitingIconLb", "waitingLb", "tipMoiveLb", "detectLb", "cableTipLb", "upgradeProgDisPlay"}
       << grey << progress << true;
    QTest::newRow("failure") << setup["failure"]
       << QStringList{"failIconLb", "failLb", "upgradeBtnLb", "verCompLb", "notesEdit", "notesIconLb", "notesTitleLb", "notesLineLb"}
       << QStringList{"rocketLb", "waitingIconLb", "waitingLb", "tipMoiveLb", "detectLb", "cableTipLb", "upgradeProgDisPlay"}
       << QColor(35, 77, 75) << progress << true;
}

void TstFirmwareDialog::views()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(QColor, background);
    QFETCH(QColor, progress);
    QFETCH(bool, clickable);
    FirmwareUpgradeWidget *widget = makeWidget();
    setup(widget);
    // The failing widget's name goes into the message, since a bare check would not tell which
    // entry of the list was wrong.
    for (const QString &name : shown)
        QVERIFY2(byName(widget, name)->isVisibleTo(widget), qPrintable(name + " should be shown"));
    for (const QString &name : hidden)
        QVERIFY2(!byName(widget, name)->isVisibleTo(widget), qPrintable(name + " should be hidden"));
    QCOMPARE(widget->upgradeBar->backgroundColor(), background);
    QCOMPARE(widget->upgradeBar->progressColor(), progress);
    QCOMPARE(widget->upgradeBar->isClickable(), clickable);
    // what the user sees: the bar's colour at its right end, filled only when the bar is full
    const QColor right = pixel(widget->upgradeBar, widget->upgradeBar->width() - 30, widget->upgradeBar->height() / 2);
    // The sample lies at column 378 of the 408-pixel bar, clear of the round end. At value 50 the
    // fill stops near column 204, so the background is expected there.
    QVERIFY(near(right, widget->upgradeBar->value() == 100 ? progress : background));
}

void TstFirmwareDialog::englishGeometryOfTheButtonText()
{
    // Set before the dialog is made, so the construction itself runs in English.
    setLanguage(English);
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_devicePcVersion = "1.2.0";
    widget->m_deviceOtgVersion = "1.2.0";
    widget->m_remotePcVersion = "1.3.0";
    widget->m_upgradePlan = Both;
    widget->updateUIByUpgradeState();
    widget->retranslateUI();
    // The rocket stands to the left of the text at x 142 and is 20 wide, so the text starts at
    // 170. Centred alone, its 105 pixels would start near 151.
    QCOMPARE(widget->upgradeBtnLb->geometry(), QRect(170, 13, 105, 21));
    QCOMPARE(widget->upgradeBtnLb->text(), "Update Now");
    widget->showUpgradeFailureUI();
    // The failure state has no rocket, so the text is centred again: (408 - 317) / 2 is 45.5,
    // which is placed at 46.
    QCOMPARE(widget->upgradeBtnLb->geometry(), QRect(46, 13, 317, 21));
    QCOMPARE(widget->upgradeBtnLb->text(), "I've replugged the device. Restart update.");
    QVERIFY(widget->upgradeBtnLb->styleSheet().contains("Segoe UI"));
    // a language change in the failure state keeps the failure's text and place
    widget->retranslateUI();
    QCOMPARE(widget->upgradeBtnLb->geometry(), QRect(46, 13, 317, 21));
    QCOMPARE(widget->upgradeBtnLb->text(), "I've replugged the device. Restart update.");
    // The English text is wider than the Chinese one, 364 pixels against 256, so the icon and the
    // label both start further left than in the Chinese layout.
    QCOMPARE(widget->failLb->geometry(), QRect(58, 319, 364, 19));
    QCOMPARE(widget->failIconLb->geometry(), QRect(32, 317, 24, 24));
}

void TstFirmwareDialog::waitingTextFollowsLanguageAndPhase_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<bool>("waitingForUsb");
    QTest::addColumn<QString>("text");
    // In all four rows the label starts 32 pixels after the icon: 24 for the icon and 8 for the
    // gap, for example 108 and 140.
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QRect>("label");
    QTest::newRow("Chinese, cable hint") << Chinese << true << "待USB线接入图示口..." << QRect(108, 12, 24, 24) << QRect(140, 13, 159, 21);
    QTest::newRow("Chinese, upgrading") << Chinese << false << "升级中，请勿关闭设备..." << QRect(101, 12, 24, 24) << QRect(133, 13, 174, 21);
    QTest::newRow("English, cable hint") << English << true << "Connect to the indicated USB ports. " << QRect(51, 12, 24, 24)
                                         << QRect(83, 13, 290, 21);
    QTest::newRow("English, upgrading") << English << false << "Updating... Do not turn off the device." << QRect(44, 12, 24, 24)
                                        << QRect(76, 13, 310, 21);
}

void TstFirmwareDialog::waitingTextFollowsLanguageAndPhase()
{
    QFETCH(Language, language);
    QFETCH(bool, waitingForUsb);
    QFETCH(QString, text);
    QFETCH(QRect, icon);
    QFETCH(QRect, label);
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_isWaitingForUSB = waitingForUsb;
    // This call is what makes the dialog apply the flag set above. In the Chinese rows the
    // language is already Chinese, so setLanguage has to refresh open dialogs even without a
    // change.
    setLanguage(language);
    QCOMPARE(widget->waitingLb->text(), text);
    QCOMPARE(widget->waitingIconLb->geometry(), icon);
    QCOMPARE(widget->waitingLb->geometry(), label);
}

// A click with nothing to upgrade must end in the log message and must not start the external
// tool.
void TstFirmwareDialog::planNoneRightAfterConstruction()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    QCOMPARE(widget->m_upgradePlan, None);
    QVERIFY(widget->upgradeBar->isClickable());
    QTest::mousePress(widget->upgradeBar, Qt::LeftButton);
    // The message need not come within the press itself, so the event loop runs for up to 10
    // seconds until it appears.
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[Upgrade] 当前无需升级") == 1, 10000);
    // The click locks the bar and marks an upgrade as running even though the plan is None.
    QVERIFY(!widget->upgradeBar->isClickable());
    QVERIFY(widget->m_isUpgrading);
    QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 0);
}

// the notes come from the server's version answer, which the offered view asks for again
void TstFirmwareDialog::notesAreShownAsPlainTextAndKeptWhenEmpty()
{
    // If the notes were read as rich text, toPlainText would lose the tags and differ from this
    // string.
    const QString markup = "<b>粗体</b> <img src=\"http://127.0.0.1:1/x.png\"> <a href=\"http://x\">link</a>";
    // Rewrites the server's configuration with the given notes and keeps the version at 1.3.0, so
    // later answers differ in their notes alone.
    const auto serve = [this](const QString &remark, const QString &remarkEn) {
        m_server->writeConfig(QJsonObject{{"versions", QJsonObject{{"N6MCU", QJsonObject{
            {"f_ver", "1.3.0"}, {"f_remark", remark}, {"f_remark_en", remarkEn}}}}}});
    };
    // Has to be in place before updateUIByUpgradeState, which sends the query that reads it.
    serve(markup, "English notes");
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_devicePcVersion = "1.2.0";
    widget->m_deviceOtgVersion = "1.2.0";
    widget->m_remotePcVersion = "1.3.0";
    widget->m_upgradePlan = Both;
    widget->updateUIByUpgradeState();
    // the view's own query brings them
    QTRY_COMPARE(widget->notesEdit->toPlainText(), markup);
    // Plain text shows up in toHtml as "&lt;img", so a literal "<img" would mean that a real image
    // element was created.
    QVERIFY(!widget->notesEdit->toHtml().contains("<img"));
    setLanguage(English);
    // Compared without waiting: both notes came with the one answer, so the switch needs no new
    // query.
    QCOMPARE(widget->notesEdit->toPlainText(), "English notes");
    const QString style = widget->notesEdit->styleSheet();
    QVERIFY(style.contains("'Segoe UI'"));

    // a later answer without notes leaves the text and its style alone
    serve("", "");
    // Earlier requests are in the list too, so the count is taken first and exactly one more is
    // expected.
    const qsizetype asked = m_server->requests().size();
    widget->updateUIByUpgradeState();
    // Shows only that the request has reached the server. That nothing changes afterwards cannot
    // be waited for as a condition, hence the pause below.
    QTRY_COMPARE(m_server->requests().size(), asked + 1);
    QTest::qWait(300); // the answer's handling
    setLanguage(Chinese);
    // The interface is Chinese again, yet the English notes remain, since empty notes do not
    // replace a text already shown.
    QCOMPARE(widget->notesEdit->toPlainText(), "English notes");
    QCOMPARE(widget->notesEdit->styleSheet(), style);
    // Clears the answer, because the server is shared with the cases that follow.
    m_server->writeConfig({});
}

void TstFirmwareDialog::failureInTheOtgPhaseResumesWithOtgOnly()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_upgradePlan = Both;
    widget->m_isUpgrading = true;
    widget->showUpgradeFailureUI();
    // The PC part had not been completed, so a retry has to do both parts and the plan stays.
    QCOMPARE(widget->m_upgradePlan, Both);
    widget->m_pcUpgradeCompleted = true;
    widget->showUpgradeFailureUI();
    // With the PC part done, the same failure narrows the plan, so the retry does not flash that
    // part again.
    QCOMPARE(widget->m_upgradePlan, OtgOnly);
    // The running mark has to be gone, or the state would still claim an upgrade while the user is
    // offered a retry.
    QVERIFY(!widget->m_isUpgrading);
    QVERIFY(widget->m_autoRecoverRunning);
    // updates of the plan leave the failure state alone
    widget->m_upgradePlan = Both;
    widget->updateUIByUpgradeState();
    QVERIFY(widget->failLb->isVisibleTo(widget));
    // The log is cleared before the case, so a count of 1 means that this single update was
    // recognised and skipped.
    QCOMPARE(g_log.count("[updateUIByUpgradeState] 当前处于失败重试状态，跳过UI更新"), 1);
}

void TstFirmwareDialog::draggingAndClosing()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->move(100, 100);
    widget->show();
    // The position and the mouse handling are tested on a real window, so the case waits until the
    // window system shows it.
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    // Read back instead of assuming (100, 100), because a window manager may place the window
    // elsewhere.
    const QPoint start = widget->pos();
    // the lower part does not drag
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(200, 150));
    QVERIFY(!widget->m_dragging);
    // Moves by (60, 40) with the button held. That would shift the window if the press at y 150
    // had begun a drag.
    moveMouse(widget, QPoint(260, 190));
    QCOMPARE(widget->pos(), start);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(260, 190));
    // the title strip does
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(200, 20));
    QVERIFY(widget->m_dragging);
    moveMouse(widget, QPoint(250, 40));
    // From (200, 20) to (250, 40) is a step of (50, 20), which the window has to follow. The
    // position may be reported late, so the comparison is retried.
    QTRY_COMPARE(widget->pos(), start + QPoint(50, 20));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(250, 40));
    // The release has to end the drag, otherwise later moves would go on shifting the window.
    QVERIFY(!widget->m_dragging);
    // a press inside the close button is no drag, and its click closes the dialog
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(440, 20));
    // The point (440, 20) lies within the button's rectangle (436, 12, 24, 24) and also at the
    // height of the title strip. The press goes to the dialog itself, so the dialog has to leave
    // out that rectangle.
    QVERIFY(!widget->m_dragging);
    QTest::mouseClick(widget->closeBtn, Qt::LeftButton);
    QVERIFY(!widget->isVisible());
}

void TstFirmwareDialog::offlineLinkHover()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    const QString link = widget->offlineLinkLb->text();
    QVERIFY(link.contains("text-decoration:none"));
    QVERIFY(link.contains("href=\"https://"));
    QVERIFY(link.contains("/limit/N5_N6%20Firmware%20Upgrade%20Tool.exe"));
    // The label holds rich text, so the two arrows of the link have to be escaped.
    QVERIFY(link.contains("前往官网下载&gt;&gt;"));
    // With this set QLabel opens the link itself, so no click handler is needed.
    QVERIFY(widget->offlineLinkLb->openExternalLinks());
    // Enter and leave events are sent directly to the label, so the case does not depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget->offlineLinkLb, &enter);
    QVERIFY(widget->offlineLinkLb->text().contains("text-decoration:underline"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget->offlineLinkLb, &leave);
    // The underline has to go again on leaving, which shows that the text is rebuilt in both
    // directions.
    QVERIFY(widget->offlineLinkLb->text().contains("text-decoration:none"));
}

void TstFirmwareDialog::setLanguageTexts()
{
    setLanguage(English);
    QCOMPARE(getCurrentLanguage(), English);
    // The application font changes together with the language. This is the family that was asked
    // for, whether or not the machine has it.
    QCOMPARE(QApplication::font().family(), "Segoe UI");
    QCOMPARE(g_log.count("VelmorixCustomLibrary: English translation loaded"), 1);
    // Goes through the whole table, so a text missing from the translation or worded differently
    // fails here.
    for (const auto &[source, english] : kTexts)
        QCOMPARE(QCoreApplication::translate(kContext, source.toUtf8().constData()), english);
    // the device-mode box stays Chinese
    QCOMPARE(QCoreApplication::translate(kContext, "当前设备是固件升级模式"), "当前设备是固件升级模式");

    setLanguage(Chinese);
    QCOMPARE(getCurrentLanguage(), Chinese);
    QCOMPARE(QApplication::font().family(), "Microsoft YaHei");
    QCOMPARE(g_log.count("VelmorixCustomLibrary: Using Chinese (source language)"), 1);
    // With no translator installed, translate returns its source text, so the Chinese column is
    // expected unchanged.
    for (const auto &[source, english] : kTexts)
        QCOMPARE(QCoreApplication::translate(kContext, source.toUtf8().constData()), source);
    // switching twice installs one translator, not two
    setLanguage(English);
    setLanguage(English);
    setLanguage(Chinese);
    // If the second English call had added another translator, removing one would leave the other
    // active and this would still be English.
    QCOMPARE(QCoreApplication::translate(kContext, "固件升级"), "固件升级");
}

void TstFirmwareDialog::openDialogRetranslates()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    // Set before the switch, because the cabling texts depend on the plan: OtgOnly leads to the
    // OTG wording checked below.
    widget->m_upgradePlan = OtgOnly;
    setLanguage(English);
    QVERIFY(!widget->m_isChinese);
    QCOMPARE(widget->titleLb->text(), "Firmware Update");
    QCOMPARE(widget->notesTitleLb->text(), "What's New");
    // Widened from 64 to 100 pixels for the longer English title. The last lines of the case check
    // that Chinese restores 64.
    QCOMPARE(widget->notesTitleLb->geometry(), QRect(60, 159, 100, 21));
    QCOMPARE(widget->newVerTitleLb->geometry(), QRect(24, 16, 90, 19));
    QCOMPARE(widget->curVerTitleLb->geometry(), QRect(207, 16, 110, 19));
    // The English text has two lines, so the label doubles from 21 to 42 pixels in height and
    // moves up from y 29 to 19.
    QCOMPARE(widget->noNewVerLb->geometry(), QRect(24, 19, 150, 42));
    QCOMPARE(widget->rocketLb->geometry(), QRect(142, 14, 20, 20));
    QCOMPARE(widget->doneLb->geometry(), QRect(149, 13, 142, 21));
    QCOMPARE(widget->doneLb->text(), "Update Completed");
    // the OTG phase's texts for the model
    QCOMPARE(widget->detectLb->text(), "Detecting OTG connection...");
    QCOMPARE(widget->cableTipLb->text(),
             "To continue and complete the update, use the provided\nUSB cables to connect the DC-5V and OTG ports as\nshown.");
    QVERIFY(widget->newVerLb->styleSheet().contains("\"Segoe UI\""));
    QVERIFY(widget->tooOldLb->styleSheet().contains("\"Segoe UI\""));
    setLanguage(Chinese);
    // Switching back has to undo the texts, the widths and the fonts on the same open dialog, not
    // just on a new one.
    QCOMPARE(widget->titleLb->text(), "固件升级");
    QCOMPARE(widget->notesTitleLb->geometry(), QRect(60, 159, 64, 21));
    QVERIFY(widget->newVerLb->styleSheet().contains("\"Microsoft YaHei\""));
}

// ---- ClickableProgressBar

void TstFirmwareDialog::viewsReadWhole_data()
{
    QTest::addColumn<Setup>("setup");
    // Carried as a plain int and turned back into a Language where it is used.
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("builtIn"); // the language the dialog was built and set up in
    const auto nameOf = [](int language) { return language == Chinese ? QStringLiteral("Chinese") : QStringLiteral("English"); };
    for (int language : {int(Chinese), int(English)}) {
        const int other = language == Chinese ? int(English) : int(Chinese);
        // Nine views in two languages, each both built in that language and switched to it later,
        // make 36 rows. Such a row is named, for example, "done, English after Chinese".
        for (const auto &[name, setup] : viewSetups()) {
            QTest::newRow(qPrintable(name + ", " + nameOf(language))) << setup << language << language;
            QTest::newRow(qPrintable(name + ", " + nameOf(language) + " after " + nameOf(other))) << setup << language << other;
        }
    }
}

// Each view as the user sees it, also when the language was switched while the dialog was hidden:
// no text cut or drawn as boxes, and the offline row's link right after its text. The
// screenshots stay in the test's build folder.
void TstFirmwareDialog::viewsReadWhole()
{
    QFETCH(Setup, setup);
    QFETCH(int, language);
    QFETCH(int, builtIn);
    // The version labels get texts first and the setup runs last, so a view that writes its own
    // versions keeps them. Used twice when the language was switched, so both dialogs start alike.
    const auto build = [&] {
        FirmwareUpgradeWidget *built = makeWidget();
        built->m_devicePcVersion = QStringLiteral("1.2.0");
        built->m_deviceOtgVersion = QStringLiteral("1.2.0");
        built->curVerLb->setText(QStringLiteral("V1.2.0"));
        built->newVerLb->setText(QStringLiteral("V1.3.0"));
        setup(built);
        return built;
    };
    const auto show = [language](FirmwareUpgradeWidget *shown) {
        // Gives both dialogs the same short note in the tested language, so that its glyphs and
        // its fit can be checked too.
        shown->notesEdit->setPlainText(language == Chinese ? QStringLiteral("修复了声卡在休眠后无法识别的问题。")
                                                           : QStringLiteral("Fixes the card not being found after sleep."));
        shown->show();
        // The result is returned for the caller to check, because QVERIFY leaves its function with
        // a plain return, which a lambda returning bool cannot contain.
        const bool exposed = QTest::qWaitForWindowExposed(shown);
        QCoreApplication::processEvents();
        return exposed;
    };
    setLanguage(Language(builtIn));
    FirmwareUpgradeWidget *widget = build();
    if (builtIn != language) {
        // Shown once in the old language, so that its texts have already been laid out before the
        // switch.
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        widget->hide();
        setLanguage(Language(language));
        QCoreApplication::processEvents(); // the switch reaches the dialog while it is hidden
    }
    QVERIFY(show(widget));

    // Saved before the checks, so a failing view leaves a picture too. The spaces of the row name
    // become dashes, as in "too-old,-English".
    QVERIFY(Legibility::saveScreenshot(widget->grab().toImage(), Legibility::screenshotFolder(QStringLiteral("firmwaredialog")),
                                       QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    const QStringList findings = Legibility::checkWidgets(widget);
    // All findings are joined into one message, so a single run names the view's problems
    // together.
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    // The offline row belongs to the too-old view, so its spacing is checked only where it is
    // visible.
    if (widget->offlineTipLb->isVisible()) {
        // the tip as wide as its text (give or take a pixel of rounding), the link right after it
        const int textWidth = QFontMetrics(widget->offlineTipLb->font()).horizontalAdvance(widget->offlineTipLb->text());
        QVERIFY2(qAbs(widget->offlineTipLb->width() - textWidth) <= 1,
                 qPrintable(QStringLiteral("tip %1 px wide, its text %2 px").arg(widget->offlineTipLb->width()).arg(textWidth)));
        // QRect::right is the last column inside the rectangle, so one more is the first column
        // after the tip.
        QCOMPARE(widget->offlineLinkLb->x(), widget->offlineTipLb->geometry().right() + 1);
    }
    if (builtIn != language) {
        // every text fitted again: as a dialog built in this language shows them
        FirmwareUpgradeWidget *fresh = build();
        QVERIFY(show(fresh));
        // Compares the switched dialog with one that never knew the other language. A width left
        // over from the old language shows up here even if nothing is cut.
        QCOMPARE(Legibility::shownLabels(widget), Legibility::shownLabels(fresh));
    }
}

void TstFirmwareDialog::barFilledWidth_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("filledTo"); // the last column of the progress colour
    // Counted from 0, so an empty bar has -1 and a full one of 408 pixels has 407.
    QTest::newRow("0") << 0 << -1;
    QTest::newRow("37") << 37 << 150; // 408 x 0.37 = 150.96
    QTest::newRow("100") << 100 << 407;
}

void TstFirmwareDialog::barFilledWidth()
{
    QFETCH(int, value);
    QFETCH(int, filledTo);
    ClickableProgressBar bar;
    bar.resize(408, 48);
    bar.setRange(0, 100);
    bar.setValue(value);
    bar.setBackgroundColor(QColor(10, 20, 30));
    // Test colours far apart in all channels, so the tolerance of near cannot confuse one with the
    // other.
    bar.setProgressColor(QColor(200, 100, 50));
    const QImage image = bar.grab().toImage();
    const int y = 24;
    // away from the round ends: colour by column
    for (int x = 30; x < 378; ++x) {
        // The boundary column is left out because it may be blended. For 37, columns up to 149
        // must be filled and those from 151 on empty, and 150 is not checked.
        const QColor expected = x <= filledTo - 1 ? QColor(200, 100, 50) : x >= filledTo + 1 ? QColor(10, 20, 30) : QColor();
        if (expected.isValid())
            QVERIFY2(near(image.pixelColor(x, y), expected), qPrintable(QString("column %1").arg(x)));
    }
    // the corners stay outside the capsule
    QVERIFY(!near(image.pixelColor(0, 0), QColor(10, 20, 30)));
    // The opposite corner, the last pixel of a 408 by 48 image, checks the round end on the right.
    QVERIFY(!near(image.pixelColor(407, 47), QColor(10, 20, 30)));
}

// The hover colour appears only when the border has both a width and a visible colour. The case
// adds these one at a time while the pointer counts as inside.
void TstFirmwareDialog::barHoverNeedsAVisibleBorder()
{
    ClickableProgressBar bar;
    bar.resize(408, 48);
    bar.setValue(0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&bar, &enter);
    // Hovered, but without a border, so the default background stays.
    QVERIFY(near(pixel(&bar, 204, 24), QColor(48, 49, 60)));
    bar.setBorderWidth(2);
    QVERIFY(near(pixel(&bar, 204, 24), QColor(48, 49, 60))); // transparent border
    bar.setBorderColor(QColor(47, 212, 179));
    // The colour is set while the pointer is already inside, so the hover look has to appear
    // without a new enter event.
    QVERIFY(near(pixel(&bar, 204, 24), QColor(36, 95, 89)));
    // Row 1 lies within the 2-pixel stroke along the top edge, away from the round ends.
    QVERIFY(near(pixel(&bar, 204, 1), QColor(47, 212, 179))); // the stroke
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    QVERIFY(near(pixel(&bar, 204, 24), QColor(48, 49, 60)));
    bar.clearBorder();
    // Clearing resets both conditions of the hover look: the width goes to zero and the colour
    // becomes transparent.
    QCOMPARE(bar.borderWidth(), 0.0);
    QCOMPARE(bar.borderColor().alpha(), 0);
}

void TstFirmwareDialog::barClicksOnPressWhileClickable()
{
    ClickableProgressBar bar;
    bar.resize(408, 48);
    QVERIFY(bar.isClickable());
    QSignalSpy clicked(&bar, &ClickableProgressBar::clicked);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 20));
    // The signal comes with the press, and the release further down must not add a second one.
    QCOMPARE(clicked.size(), 1);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(100, 20));
    QCOMPARE(clicked.size(), 1);
    QTest::mousePress(&bar, Qt::RightButton, {}, QPoint(100, 20));
    // The right button counts as a click as well, so a receiver cannot assume the left one.
    QCOMPARE(clicked.size(), 2);
    bar.setClickable(false);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 20));
    // A locked bar swallows the press: the count stays at 2. The dialog relies on this in its
    // too-old view and after a click.
    QCOMPARE(clicked.size(), 2);
}

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstFirmwareDialog)
#include "tst_firmwaredialog.moc"
