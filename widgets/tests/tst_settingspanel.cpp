// The exported settings panel: its pages per model, the firmware gate on the knob tab, the HID
// setters against the simulated interface, the ASIO settings it hands on, moving it and its
// layout per language.
#include "asiowidget.h"
#include "attachedinterface.h"
#include "controlmessages.h"
#include "knobcontrolwidget.h"
#include "knobcontrolwidgetn5.h"
#include "legibility.h"
#include "mainparametersettingwidget.h"
#include "stereoinputwidget.h"
#include "uifonts.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace VelmorixCustomLibrary;
using Panel = MainParameterSettingWidget;

// The macro lets a std::function travel in a QVariant, which is how the "call" column of
// hidSetters_data() reaches hidSetters(). It has to stand at global scope, so it comes before the
// unnamed namespace.
Q_DECLARE_METATYPE(std::function<void(Panel &)>)

namespace {

// Upper limit for the first exchange with the interface: the page waits kInitialReadDelayMs before
// it reads, and the replies get two seconds on top. It is built from the page's own constant, so a
// longer delay there does not make the tests time out.
constexpr int kReadsWaitMs = KnobControlPage::kInitialReadDelayMs + 2000;

// Finds the tab buttons by ruling out the others: buttons directly on the panel, buttons without
// an object name and buttons directly on a knob page. A new named button deeper in another page
// would be counted as a tab. Call it again after setDeviceModel(), since the number of tabs
// changes with the model.
QList<QPushButton *> tabs(Panel &panel)
{
    QList<QPushButton *> buttons;
    for (QPushButton *button : panel.findChildren<QPushButton *>()) {
        if (button->parentWidget() != &panel && !button->objectName().isEmpty()
            && !qobject_cast<KnobControlWidgetBase *>(button->parentWidget()))
            buttons.append(button);
    }
    // The tests address tabs by index, so the order must not depend on the order of creation.
    // Sorted by object name, index 0 is the knob tab, 1 the ASIO tab and 2 the stereo tab;
    // renaming a button can shift them.
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->objectName() < b->objectName(); });
    return buttons;
}

// Pages given up with deleteLater() stay children of the panel until their DeferredDelete event is
// delivered, and findChild() would still return them. Inside a test function this needs an
// explicit call, as processEvents() leaves those events waiting.
void dropOldPages()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reports the versions as the device would, PC first. A null string means the report never came,
// while an empty but non-null string is delivered as a version, so the check must be isNull() and
// not isEmpty().
void setVersions(Panel &panel, const QString &pc, const QString &otg)
{
    if (!pc.isNull())
        panel.onPCFirmwareVersionReceived(pc);
    if (!otg.isNull())
        panel.onOTGFirmwareVersionReceived(otg);
}

} // namespace

// Each test builds its own panel, so only global state can leak from one to the next: the
// language, pending deletions and the threads of closed interfaces. cleanup() puts these back.
class TstSettingsPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void newPanelHasTwoTabsAndNoPage();
    void pagesFollowTheModel_data();
    void pagesFollowTheModel();
    void tabsSelectPages();
    void firmwareGate_data();
    void firmwareGate();
    void gateFollowsEveryReportAndTheLanguage();
    void gateFromTheDevice();
    void hidSetters_data();
    void hidSetters();
    void asioInfoReachesThePages();
    void pageSignalsAreForwarded();
    void dragArea_data();
    void dragArea();
    void pagesReadWhole_data();
    void pagesReadWhole();

private:
    bool connectPanel(Panel &panel, AttachedInterface &device);
};

// Runs once before the first test, so the fonts are in place before a panel lays out or draws
// text.
void TstSettingsPanel::initTestCase()
{
    UiFonts::install();
}

// Runs after every data row, also when a failed check has left the test function early. That is
// why the language is put back here and not at the end of the tests that change it; the tests that
// compare Chinese texts and tab widths rely on it.
void TstSettingsPanel::cleanup()
{
    setLanguage(Chinese);
    dropOldPages();
    AttachedInterface::letClosedThreadsGo();
}

// Gives the panel an N6 page and links it to the simulated interface. It returns false if the
// first reads are not answered within kReadsWaitMs, so callers wrap it in QVERIFY.
bool TstSettingsPanel::connectPanel(Panel &panel, AttachedInterface &device)
{
    panel.setDeviceModel(N6);
    // The old page has to be gone before findChild() below, or the spy could be attached to a page
    // that is about to be deleted and would never see the reply.
    dropOldPages();
    QSignalSpy lastReply(panel.findChild<KnobControlPage *>(), &KnobControlPage::otgFirmwareVersionReceived);
    // The scan comes after the spy, so a reply cannot slip past before anyone listens. At least
    // three frames must have gone out and the OTG version must be back; waiting for less would let
    // late reads mix with the frames a test counts afterwards.
    AttachedInterface::scan();
    // the reads went out and their last reply (the OTG version) came back
    return QTest::qWaitFor([&] { return device.device->receivedFrames().size() >= 3 && !lastReply.isEmpty(); },
                           kReadsWaitMs);
}

void TstSettingsPanel::newPanelHasTwoTabsAndNoPage()
{
    Panel panel;
    QCOMPARE(panel.size(), QSize(780, 500));
    QVERIFY(panel.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(tabs(panel).size(), 2);
    QCOMPARE(tabs(panel).at(0)->text(), QStringLiteral("旋钮控制"));
    QVERIFY(tabs(panel).at(0)->isChecked());
    QVERIFY(!panel.findChild<KnobControlWidgetBase *>());
    QVERIFY(!panel.findChild<ASIOWidget *>());
    // The model already reads N6 although no page exists yet, so deviceModel() does not tell
    // whether setDeviceModel() has been called.
    QCOMPARE(panel.deviceModel(), N6);
    QCOMPARE(panel.findChild<QLabel *>()->text(), QStringLiteral("控制面板"));
    QCOMPARE(panel.windowTitle(), QStringLiteral("控制面板"));
}

// Each row is a sequence of models set on one panel: 1 is N6 and 0 is N5. The expected columns
// describe the state after the last one, so rows with two entries check that the pages of the
// first are gone and that repeating a model does not double them.
void TstSettingsPanel::pagesFollowTheModel_data()
{
    QTest::addColumn<QList<int>>("models");
    QTest::addColumn<int>("tabCount");
    QTest::addColumn<bool>("n6Knob");
    QTest::addColumn<bool>("n5Knob");
    QTest::addColumn<bool>("stereo");
    QTest::newRow("N6") << QList<int>{1} << 3 << true << false << true;
    QTest::newRow("N5") << QList<int>{0} << 2 << false << true << false;
    QTest::newRow("N5 then N6 adds the third tab") << QList<int>{0, 1} << 3 << true << false << true;
    QTest::newRow("N6 then N5 removes it") << QList<int>{1, 0} << 2 << false << true << false;
    QTest::newRow("N6 twice") << QList<int>{1, 1} << 3 << true << false << true;
    QTest::newRow("N5 twice") << QList<int>{0, 0} << 2 << false << true << false;
    // 7 is neither model. The N6 pages and the third tab must go and nothing replaces them, which
    // leaves the two tabs of a new panel.
    QTest::newRow("another value makes no page") << QList<int>{1, 7} << 2 << false << false << false;
}

void TstSettingsPanel::pagesFollowTheModel()
{
    QFETCH(QList<int>, models);
    QFETCH(int, tabCount);
    QFETCH(bool, n6Knob);
    QFETCH(bool, n5Knob);
    QFETCH(bool, stereo);
    Panel panel;
    for (int model : models) {
        panel.setDeviceModel(DeviceModel(model));
        // Without this the pages of the previous model would still be counted by findChildren()
        // below.
        dropOldPages();
    }
    QCOMPARE(int(panel.deviceModel()), models.last());
    QCOMPARE(tabs(panel).size(), tabCount);
    QCOMPARE(panel.findChildren<KnobControlWidget *>().size(), n6Knob ? 1 : 0);
    QCOMPARE(panel.findChildren<KnobControlWidgetN5 *>().size(), n5Knob ? 1 : 0);
    QCOMPARE(panel.findChildren<ASIOWidget *>().size(), n6Knob || n5Knob ? 1 : 0);
    QCOMPARE(panel.findChildren<StereoInputWidget *>().size(), stereo ? 1 : 0);
    if (tabCount == 3) {
        QCOMPARE(tabs(panel).at(2)->text(), QStringLiteral("立体声输入"));
        // The third tab starts where the first two end: 112 + 89 = 201.
        QCOMPARE(tabs(panel).at(2)->geometry(), QRect(201, 0, 128, 35));
    }
    QVERIFY(tabs(panel).at(0)->isChecked());
    // The row with the unknown model has no page, so the position and visibility checks are
    // skipped there.
    if (auto *knob = panel.findChild<KnobControlWidgetBase *>()) {
        QVERIFY(knob->isVisibleTo(&panel));
        QCOMPARE(knob->pos(), QPoint(16, 84));
        QVERIFY(!panel.findChild<ASIOWidget *>()->isVisibleTo(&panel));
    }
}

// isVisibleTo() answers whether a page would show if the panel did, so the panel need not be
// shown. The order 2, 1, 0 starts away from the knob tab, which is selected at first, so each
// click has to change the page.
void TstSettingsPanel::tabsSelectPages()
{
    Panel panel;
    panel.setDeviceModel(N6);
    QWidget *pages[] = {panel.findChild<KnobControlWidgetBase *>(), panel.findChild<ASIOWidget *>(),
                        panel.findChild<StereoInputWidget *>()};
    for (int chosen : {2, 1, 0}) {
        tabs(panel).at(chosen)->click();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pages[i]->isVisibleTo(&panel), i == chosen);
            QCOMPARE(tabs(panel).at(i)->isChecked(), i == chosen);
        }
    }
}

void TstSettingsPanel::firmwareGate_data()
{
    QTest::addColumn<QString>("pc");
    QTest::addColumn<QString>("otg");
    QTest::addColumn<bool>("knobShown");
    QTest::newRow("both new enough") << "1.1.1" << "1.2.0" << true;
    QTest::newRow("OTG 1.1.0 is too old") << "1.1.1" << "1.1.0" << false;
    QTest::newRow("PC 1.0.9 is too old") << "1.0.9" << "2.0.0" << false;
    // Guards against comparing the parts separately: 2.0.0 has a middle part of 0, below that of
    // 1.1.1, yet it is the newer version.
    QTest::newRow("majors above 1") << "2.0.0" << "3.0.0" << true;
    // PC 1.0.0 would be too old, but without an OTG report the tab stays. The next row is the same
    // case the other way round.
    QTest::newRow("only PC received") << "1.0.0" << QString() << true;
    QTest::newRow("only OTG received") << QString() << "0.0.1" << true;
    QTest::newRow("two parts only") << "1.2" << "1.2.0" << false;
    QTest::newRow("not numbers") << "a.b.c" << "1.2.0" << false;
    // This string is empty but not null, so setVersions() delivers it. It counts as a received
    // version that cannot be read, and the gate closes.
    QTest::newRow("empty version") << "" << "1.2.0" << false;
    // Read as 1.0.5, which is below the PC limit.
    QTest::newRow("empty middle part reads as 0") << "1..5" << "1.2.0" << false;
    QTest::newRow("a fourth part is ignored") << "1.1.1.0" << "1.2.0" << true;
}

void TstSettingsPanel::firmwareGate()
{
    QFETCH(QString, pc);
    QFETCH(QString, otg);
    QFETCH(bool, knobShown);
    Panel panel;
    panel.setDeviceModel(N6);
    setVersions(panel, pc, otg);
    QList<QPushButton *> tab = tabs(panel);
    QCOMPARE(tab[0]->isVisibleTo(&panel), knobShown);
    QCOMPARE(panel.findChild<KnobControlWidgetBase *>()->isVisibleTo(&panel), knobShown);
    QCOMPARE(panel.findChild<ASIOWidget *>()->isVisibleTo(&panel), !knobShown);
    QCOMPARE(tab[1]->isChecked(), !knobShown);
    // When the knob tab is hidden the others close the gap by its width of 112: the ASIO tab moves
    // from 112 to 0 and the stereo tab from 201 to 89.
    QCOMPARE(tab[1]->geometry(), knobShown ? QRect(112, 0, 89, 35) : QRect(0, 0, 89, 35));
    QCOMPARE(tab[2]->geometry(), knobShown ? QRect(201, 0, 128, 35) : QRect(89, 0, 128, 35));
}

// Walks one panel through refusal, a language change, acceptance and a new model. Changing the
// language sets texts and geometry again, and that must not bring back a tab the gate has hidden.
void TstSettingsPanel::gateFollowsEveryReportAndTheLanguage()
{
    Panel panel;
    panel.setDeviceModel(N6);
    setVersions(panel, "1.1.1", "1.1.0");
    QList<QPushButton *> tab = tabs(panel);
    QVERIFY(!tab[0]->isVisibleTo(&panel));

    setLanguage(English);
    QVERIFY(!tab[0]->isVisibleTo(&panel));
    QCOMPARE(tab[0]->text(), QStringLiteral("General"));
    // The English widths are 109, 87 and 153. With the knob tab hidden the others start at 0 and
    // 87; with it shown, further down, they start at 109 and 109 + 87 = 196.
    QCOMPARE(tab[1]->geometry(), QRect(0, 0, 87, 36));
    QCOMPARE(tab[2]->geometry(), QRect(87, 0, 153, 36));
    QCOMPARE(tab[2]->text(), QStringLiteral("Stereo inputs"));
    // The title stays centred in the 780 wide panel: (780 - 91) / 2 gives 344 in whole pixels, and
    // the Chinese title of 56 gives 362.
    QCOMPARE(panel.findChild<QLabel *>()->geometry(), QRect(344, 10, 91, 19));

    // a later report after a reconnection brings the tab back
    panel.onOTGFirmwareVersionReceived(QStringLiteral("1.1.1"));
    QVERIFY(tab[0]->isVisibleTo(&panel));
    QCOMPARE(tab[0]->geometry(), QRect(0, 0, 109, 36));
    QCOMPARE(tab[1]->geometry(), QRect(109, 0, 87, 36));
    QCOMPARE(tab[2]->geometry(), QRect(196, 0, 153, 36));

    setLanguage(Chinese);
    QCOMPARE(tab[1]->geometry(), QRect(112, 0, 89, 35));
    QCOMPARE(panel.findChild<QLabel *>()->geometry(), QRect(362, 10, 56, 19));

    // a new model starts the gate again
    panel.onOTGFirmwareVersionReceived(QStringLiteral("1.0.0"));
    QVERIFY(!tab[0]->isVisibleTo(&panel));
    panel.setDeviceModel(N6);
    QVERIFY(tabs(panel).at(0)->isVisibleTo(&panel));
    // PC 1.0.0 is too old, so the tab would go if the OTG 1.0.0 from before setDeviceModel() still
    // counted. That it stays shows that both reports are forgotten with the old model.
    panel.onPCFirmwareVersionReceived(QStringLiteral("1.0.0"));
    QVERIFY(tabs(panel).at(0)->isVisibleTo(&panel));
}

// The same refusal as in firmwareGate(), but with the versions read over the simulated link. They
// are set before connectPanel(), because the page reads them soon after the scan.
void TstSettingsPanel::gateFromTheDevice()
{
    AttachedInterface device;
    device.device->setPcVersion(1, 1, 1);
    device.device->setOtgVersion(1, 1, 0);
    Panel panel;
    QVERIFY(connectPanel(panel, device));
    QTRY_VERIFY(!tabs(panel).at(0)->isVisibleTo(&panel));
    QVERIFY(panel.findChild<ASIOWidget *>()->isVisibleTo(&panel));
}

// QTest checks that the type streamed into a row matches its column. The lambdas are therefore
// wrapped in std::function and the numbers cast to quint16; without that a row would not fit its
// column.
void TstSettingsPanel::hidSetters_data()
{
    QTest::addColumn<std::function<void(Panel &)>>("call");
    QTest::addColumn<quint16>("id");
    QTest::addColumn<quint16>("value");
    QTest::newRow("close the monitor") << std::function<void(Panel &)>([](Panel &p) { p.closeMicMonitor(true); })
                                       << quint16(MicMonitorClosed) << quint16(1);
    QTest::newRow("open the monitor") << std::function<void(Panel &)>([](Panel &p) { p.closeMicMonitor(false); })
                                      << quint16(MicMonitorClosed) << quint16(0);
    QTest::newRow("OTG recording volume") << std::function<void(Panel &)>([](Panel &p) { p.setMic2OTGRecVol(100); })
                                          << quint16(MicToOtgRecordVolume) << quint16(100);
    QTest::newRow("OTG monitor volume") << std::function<void(Panel &)>([](Panel &p) { p.setOTGMonitorVol(0); })
                                        << quint16(OtgMonitorVolume) << quint16(0);
    // The two mute interfaces must reach different registers, so each has a row of its own; a
    // mix-up would show as a wrong id in the frame.
    QTest::newRow("mute of interface 0")
        << std::function<void(Panel &)>([](Panel &p) { p.setMicMute(Panel::FirstMuteInterface, true); })
        << quint16(MicMuteFirst) << quint16(1);
    QTest::newRow("mute of interface 1")
        << std::function<void(Panel &)>([](Panel &p) { p.setMicMute(Panel::OtherMuteInterface, true); })
        << quint16(MicMuteOther) << quint16(1);
}

// Calls the setter in three states: without a page, with a page but no link, and linked. The first
// two must not crash; the third must send exactly one write frame.
void TstSettingsPanel::hidSetters()
{
    QFETCH(std::function<void(Panel &)>, call);
    QFETCH(quint16, id);
    QFETCH(quint16, value);
    Panel panel;
    call(panel); // no page yet
    panel.setDeviceModel(N6);
    call(panel); // a page, but no link: dropped, never sent later

    AttachedInterface device;
    // The register starts at a value other than the one to be written, for example 101 for 100 or
    // 0 for 1. If they were equal, the check of registerValue() below would pass without a write.
    device.device->setRegisterValue(id, quint16(value ^ 1));
    QVERIFY(connectPanel(panel, device));
    // Removes the frames of the initial reads, so that the count of 1 below means the setter's own
    // frame.
    device.device->clearReceivedFrames();
    call(panel);
    QTRY_COMPARE(device.device->receivedFrames().size(), 1);
    QCOMPARE(device.device->receivedFrames().at(0), ControlMessages::buildRandomWrite(id, value));
    QCOMPARE(device.device->registerValue(id), value);
    // Leaves time for a second frame to turn up, such as a repeated write, before the count is
    // checked again.
    QTest::qWait(100);
    QCOMPARE(device.device->receivedFrames().size(), 1);
}

void TstSettingsPanel::asioInfoReachesThePages()
{
    Panel panel;
    panel.setASIOInfo({{QStringLiteral("isBind"), true}}); // no pages yet: dropped
    panel.setchannelName(true, QStringLiteral("Early"));
    panel.setDeviceModel(N6);

    QVariantList rates;
    // The list holds 32 rates from 40.0 to 71.0, but the count passed with it is 3. Only 40, 41
    // and 42 may reach the combo box, and the current rate 41.0 is then index 1.
    for (int i = 0; i < 32; ++i)
        rates << 40.0 + i;
    panel.setASIOInfo({{QStringLiteral("supportedSampleRatesCount"), 3},
                       {QStringLiteral("supportedSampleRates"), rates},
                       {QStringLiteral("currentSampleRate"), 41.0},
                       {QStringLiteral("supportedSizesCount"), 9},
                       {QStringLiteral("supportedSizes"), QVariantList{64, 128}},
                       {QStringLiteral("preferredSize"), 128},
                       {QStringLiteral("isSafeMode"), true},
                       {QStringLiteral("isShowDelayTime"), true},
                       {QStringLiteral("isBind"), true},
                       {QStringLiteral("AliasName1"), QStringLiteral("Mic")},
                       {QStringLiteral("AliasName2"), QStringLiteral("Line")}});
    const QList<QComboBox *> lists = panel.findChild<ASIOWidget *>()->findChildren<QComboBox *>();
    QCOMPARE(lists.at(0)->count(), 3);
    QCOMPARE(lists.at(0)->currentIndex(), 1);
    // Here the count of 9 is larger than the list of two sizes, so the list is the limit. The
    // preferred size 128 is its second entry.
    QCOMPARE(lists.at(1)->count(), 2);
    QCOMPARE(lists.at(1)->currentIndex(), 1);
    auto *stereo = panel.findChild<StereoInputWidget *>();
    QVERIFY(stereo->isBind());
    // The name set before the pages existed must not turn up later; the names come from AliasName1
    // and AliasName2 in the info.
    QVERIFY(!stereo->findChildren<QLabel *>().at(1)->text().contains(QStringLiteral("Early")));

    // The flag picks the channel: false replaces the right name only, so the hint pairs the left
    // name from the info, Mic, with Guitar.
    panel.setchannelName(false, QStringLiteral("Guitar"));
    QVERIFY(stereo->findChildren<QLabel *>().at(1)->text().contains(QStringLiteral("Mic 会作为左声道，Guitar 作为右声道")));

    const Panel::ParameterSettings settings = panel.getCurrentSettings();
    QVERIFY(settings.safeMode);
    QVERIFY(settings.asioStatusDisplay);
    QVERIFY(settings.stereoBind);
}

// The spies are attached before the info is applied, so they also see what applying it emits: one
// bind and one safe mode signal, as both values become true.
void TstSettingsPanel::pageSignalsAreForwarded()
{
    Panel panel;
    panel.setDeviceModel(N6);
    QSignalSpy bind(&panel, &Panel::stereoBindStatusChanged);
    QSignalSpy rate(&panel, &Panel::samplingRateChanged);
    QSignalSpy safeMode(&panel, &Panel::safeModeStatusChanged);
    panel.setASIOInfo({{QStringLiteral("supportedSampleRatesCount"), 2},
                       {QStringLiteral("supportedSampleRates"), QVariantList{44.1, 48.0}},
                       {QStringLiteral("currentSampleRate"), 48.0},
                       {QStringLiteral("isSafeMode"), true},
                       {QStringLiteral("isBind"), true}});
    QCOMPARE(bind.size(), 1);
    QCOMPARE(safeMode.size(), 1);
    panel.findChild<ASIOWidget *>()->findChild<QComboBox *>()->setCurrentIndex(0);
    // A count of 1 covers setASIOInfo() too: filling the list and selecting 48.0 must not report a
    // rate change, only the later choice may. The signal carries the rate itself, 44.1, and not
    // the index 0.
    QCOMPARE(rate.size(), 1);
    QCOMPARE(rate.at(0).at(0).toDouble(), 44.1);

    // Without pages there is nothing to collect, so the settings must come back as defaults.
    Panel empty;
    QCOMPARE(empty.getCurrentSettings().stereoBind, false);
    QCOMPARE(empty.getCurrentSettings().sampleRateIndex, 0);
}

// The drag strip is the top 40 pixels: y 39 is its last row and y 40 the first below it. A press
// on the close button inside the strip must not start a drag.
void TstSettingsPanel::dragArea_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("drags");
    QTest::newRow("y 39 outside the close button") << QPoint(200, 39) << true;
    QTest::newRow("y 40") << QPoint(200, 40) << false;
    QTest::newRow("on the close button") << QPoint(750, 20) << false;
}

void TstSettingsPanel::dragArea()
{
    QFETCH(QPoint, press);
    QFETCH(bool, drags);
    Panel panel;
    panel.move(100, 100);
    const QPoint start = panel.pos();
    QTest::mousePress(&panel, Qt::LeftButton, {}, press);
    // The event is built by hand so that it carries the left button as held, together with a
    // matching global position. The button argument is NoButton because a move changes no button.
    QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(30, 20)), panel.mapToGlobal(QPointF(press + QPoint(30, 20))),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&panel, &move);
    QCOMPARE(panel.pos(), drags ? start + QPoint(30, 20) : start);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, press + QPoint(30, 20));
}

// Gives eight rows: the three N6 pages and the N5 knob page, each in both languages. The row names
// also become the names of the screenshots.
void TstSettingsPanel::pagesReadWhole_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("tab");
    const QStringList n6Pages{QStringLiteral("knob control"), QStringLiteral("ASIO"), QStringLiteral("stereo inputs")};
    for (Language language : {Chinese, English}) {
        const QString in = language == Chinese ? QStringLiteral("Chinese") : QStringLiteral("English");
        for (int tab = 0; tab < n6Pages.size(); ++tab)
            QTest::newRow(qPrintable(QStringLiteral("N6 %1, %2").arg(n6Pages[tab], in))) << int(language) << int(N6) << tab;
        QTest::newRow(qPrintable(QStringLiteral("N5 knob control, %1").arg(in))) << int(language) << int(N5) << 0;
    }
}

// Each page as the user sees it: no text cut or drawn as boxes; the screenshot stays in the
// test's build folder.
void TstSettingsPanel::pagesReadWhole()
{
    QFETCH(int, language);
    QFETCH(int, model);
    QFETCH(int, tab);
    // Set before the panel is made, so that its texts and geometry are built in this language from
    // the start.
    setLanguage(Language(language));
    Panel panel;
    panel.setDeviceModel(DeviceModel(model));
    dropOldPages();
    // Both versions pass the gate; otherwise the knob tab would be hidden and its rows could not
    // click it.
    setVersions(panel, QStringLiteral("1.1.1"), QStringLiteral("1.1.1"));
    panel.setASIOInfo({{QStringLiteral("supportedSampleRatesCount"), 2},
                       {QStringLiteral("supportedSampleRates"), QVariantList{44.1, 48.0}},
                       {QStringLiteral("currentSampleRate"), 48.0},
                       {QStringLiteral("supportedSizesCount"), 2},
                       {QStringLiteral("supportedSizes"), QVariantList{256, 1024}},
                       {QStringLiteral("preferredSize"), 1024},
                       {QStringLiteral("isSafeMode"), true},
                       {QStringLiteral("isShowDelayTime"), true},
                       {QStringLiteral("isBind"), false},
                       {QStringLiteral("AliasName1"), QStringLiteral("In 1")},
                       {QStringLiteral("AliasName2"), QStringLiteral("In 2")}});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QList<QPushButton *> buttons = tabs(panel);
    QVERIFY(tab < buttons.size() && buttons[tab]->isVisible());
    buttons[tab]->click();
    // Lets the page change and its layout finish before the panel is grabbed.
    QCoreApplication::processEvents();

    // Saved before the text check, so a row that fails there still leaves its picture to look at.
    // Spaces in the row name become dashes in the file name.
    QVERIFY(Legibility::saveScreenshot(panel.grab().toImage(), Legibility::screenshotFolder(QStringLiteral("settingspanel")),
                                       QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    const QStringList findings = Legibility::checkWidgets(&panel);
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
}

// Makes a QApplication, which widgets need, and runs the slots. The class with Q_OBJECT is defined
// in this .cpp, so its moc output has to be included below it.
QTEST_MAIN(TstSettingsPanel)
#include "tst_settingspanel.moc"
