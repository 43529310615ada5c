// The widget container against a real window system: the sound pad embedded in the window, the
// panels centred, the relayed state, the stereo-bind guard, device changes, drags forwarded from
// the window onto the sound pad, the language per library.
#include "appdatafolder.h"
#include "configmanager.h"
#include "firmwareupgradewidget.h"
#include "widgetcontainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using VelmorixCustomLibrary::MainParameterSettingWidget;

namespace {

// Finds buttons by the exact class name in their meta-object, so the test needs no header for
// them; a subclass with its own meta-object does not match. The result keeps the order of
// findChildren(), which the tests rely on when they index it.
QList<QAbstractButton *> buttonsOfClass(QWidget *root, const char *className)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (qstrcmp(button->metaObject()->className(), className) == 0)
            found << button;
    }
    return found;
}

// Gives an empty array when the file is missing or cannot be opened, so a search in it simply
// fails.
QByteArray presetFile()
{
    QFile file(AppDataFolder::path() + QStringLiteral("/sounds/config/preset.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstWidgetContainer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void soundPadIsANativeChildOfTheWindow();
    void settingsPanelOpensCentred();
    void withoutWindowNothingIsBuilt();
    void bindGuard_data();
    void bindGuard();
    void pendingBindIsSentAtShutdown();
    void deviceChangeOncePerName_data();
    void deviceChangeOncePerName();
    void asioInfoIsReplayedToALaterPanel();
    void panelAsksForAsioInfo();
    void mixerStateIsShownUnchanged_data();
    void mixerStateIsShownUnchanged();
    void dropOnTheWindowReachesThePad();
    void languageReachesEachLibrary();
    void soundPadVisibility();
    void firmwarePanelIsTheUpgradeDialog();

private:
    // Cases that need the pad call this themselves; the others choose when, or whether, the
    // container gets its window.
    void embed();
    QPoint scenePointOf(QWidget *pad) const;

    // Both objects are made anew for each test in init() and deleted in cleanup().
    QWindow *m_window = nullptr;
    WidgetContainer *m_container = nullptr;
};

void TstWidgetContainer::init()
{
    // Stored presets and settings of the previous test must not leak into the next. The
    // ConfigManager instance outlives each test, so its ASIO info is emptied separately.
    QDir(AppDataFolder::path()).removeRecursively();
    ConfigManager::instance()->setAsioInfo({});
    m_window = new QWindow;
    m_window->setGeometry(100, 80, 1250, 736);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_container = new WidgetContainer;
}

void TstWidgetContainer::cleanup()
{
    // Order matters: shut down, destroy what was queued with deleteLater(), then delete the
    // container, and the window last because the pad's native window is its child. A test may have
    // called shutdown() already, so a second call must be harmless.
    m_container->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_container;
    delete m_window;
}

void TstWidgetContainer::embed()
{
    // The window comes first, since the pad is built into it. The rectangle fits the 1250 by 736
    // window: 850 + 384 = 1234 and 60 + 640 = 700.
    m_container->setMainWindow(m_window);
    m_container->initSoundPadWidget();
    m_container->setSoundPadRect(850, 60, 384, 640);
}

QPoint TstWidgetContainer::scenePointOf(QWidget *pad) const
{
    // The holder's geometry is relative to the window, so its top left is added to the pad's
    // centre within the sound pad widget. With the holder at (850, 60), a centre at (100, 200)
    // becomes (950, 260).
    return m_container->soundPadContainer()->geometry().topLeft()
        + pad->mapTo(m_container->soundPadWidget(), pad->rect().center());
}

void TstWidgetContainer::soundPadIsANativeChildOfTheWindow()
{
    embed();
    QWidget *holder = m_container->soundPadContainer();
    QVERIFY(holder);
    QCOMPARE(holder->windowHandle()->parent(), m_window);
    QVERIFY(QTest::qWaitForWindowExposed(holder->windowHandle()));
    QCOMPARE(holder->geometry(), QRect(850, 60, 384, 640));
    // Polled, because the embedded widget may take over the holder's size only after further
    // events.
    QTRY_COMPARE(m_container->soundPadWidget()->size(), QSize(384, 640));
    QCOMPARE(m_container->soundPadWidget()->getParentObject(), m_window);

    const QList<QAbstractButton *> pads = buttonsOfClass(m_container->soundPadWidget(), "CustomPresetButton");
    QCOMPARE(pads.size(), 8);
    // Mouse events sent to a button must work although its top-level widget is embedded in a
    // foreign window.
    QSignalSpy pressed(pads[2], &QAbstractButton::pressed);
    QTest::mousePress(pads[2], Qt::LeftButton);
    QTest::mouseRelease(pads[2], Qt::LeftButton);
    QCOMPARE(pressed.size(), 1);
    m_container->initSoundPadWidget(); // once
    QCOMPARE(m_container->soundPadContainer(), holder);
}

void TstWidgetContainer::settingsPanelOpensCentred()
{
    m_container->setMainWindow(m_window);
    m_container->initSettingWidget();
    MainParameterSettingWidget *panel = m_container->settingWidget();
    QVERIFY(panel);
    m_container->setSettingVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const QRect window = m_window->geometry();
    // The window's geometry is read back, as the window system may have placed it elsewhere. Each
    // half is an integer division of its own: a window at x 100 and 1250 wide with a panel 601
    // wide gives 100 + 625 - 300 = 425.
    QCOMPARE(panel->pos(), QPoint(window.x() + window.width() / 2 - panel->width() / 2,
                                  window.y() + window.height() / 2 - panel->height() / 2));
    m_container->setSettingVisible(false);
    QVERIFY(!panel->isVisible());
}

void TstWidgetContainer::withoutWindowNothingIsBuilt()
{
    // Expected messages have to be announced before the call, and the test fails if one does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg, "Failed to cast root object to QWindow!");
    m_container->initSettingWidget();
    QVERIFY(!m_container->settingWidget());
    // The second call tries to build the panel again, so the cast warning comes once more,
    // followed by the warning about the skipped work.
    QTest::ignoreMessage(QtWarningMsg, "Failed to cast root object to QWindow!");
    QTest::ignoreMessage(QtWarningMsg, "WidgetContainer::applyExitMobileOperations skipped: settingWidget is null after initSettingWidget.");
    m_container->applyExitMobileOperations();
    QVERIFY(!m_container->settingWidget());
}

// What counts is the last state within the guard time compared with the stored one. On, off, on
// from a stored off ends in a difference and sends a single on; on, off ends where it began and
// sends nothing.
void TstWidgetContainer::bindGuard_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QList<bool>>("toggles"); // within the guard time
    QTest::addColumn<QList<bool>>("sent");
    QTest::newRow("on, off, on: once") << false << QList<bool>{true, false, true} << QList<bool>{true};
    QTest::newRow("on, off: nothing") << false << QList<bool>{true, false} << QList<bool>{};
    QTest::newRow("off from on: once") << true << QList<bool>{false} << QList<bool>{false};
}

void TstWidgetContainer::bindGuard()
{
    QFETCH(bool, stored);
    QFETCH(QList<bool>, toggles);
    QFETCH(QList<bool>, sent);
    // Stored before the panel is built, so the guard has this value to compare with.
    ConfigManager::instance()->setAsioInfo({{QStringLiteral("isBind"), stored}});
    m_container->setMainWindow(m_window);
    m_container->initSettingWidget();
    QSignalSpy changes(m_container, &WidgetContainer::stereoBindStatusChanged);
    for (bool state : toggles) {
        m_container->onStereoBindStatusChanged(state);
        // A quarter of the guard time after each toggle: three toggles take about three quarters,
        // so the checks after the loop still fall within it.
        QTest::qWait(WidgetContainer::kBindGuardMs / 4);
    }
    QVERIFY(changes.isEmpty());
    QVERIFY(m_container->hasPendingOperations());
    // Waits for the guard to run out; only then may a change be sent.
    QTRY_VERIFY(!m_container->hasPendingOperations());
    QList<bool> got;
    for (const QList<QVariant> &change : changes)
        got << change.first().toBool();
    // Comparing whole lists checks the number of signals as well as their values.
    QCOMPARE(got, sent);
}

void TstWidgetContainer::pendingBindIsSentAtShutdown()
{
    m_container->setMainWindow(m_window);
    m_container->initSettingWidget();
    QSignalSpy changes(m_container, &WidgetContainer::stereoBindStatusChanged);
    m_container->onStereoBindStatusChanged(true);
    QVERIFY(m_container->hasPendingOperations());
    // Shutting down must not lose a change that is still held back: it is sent at once, before the
    // call returns.
    m_container->shutdown();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toBool(), true);
    QVERIFY(!m_container->hasPendingOperations());
    QVERIFY(!m_container->settingWidget());
    // shutting down: a later change goes out at once
    m_container->onStereoBindStatusChanged(false);
    QCOMPARE(changes.size(), 1); // the store says false already
    // init() emptied the ASIO info, so no bind is stored; true differs from that and goes out
    // without waiting for the guard.
    m_container->onStereoBindStatusChanged(true);
    QCOMPARE(changes.size(), 2);
}

void TstWidgetContainer::deviceChangeOncePerName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("model");
    QTest::newRow("N5") << "Velmorix N5" << int(VelmorixCustomLibrary::N5);
    QTest::newRow("N6") << "Velmorix N6" << int(VelmorixCustomLibrary::N6);
    // N6 is the fallback for a name that matches neither model, and the match is case-sensitive,
    // as the next row shows.
    QTest::newRow("neither") << "ZQ44" << int(VelmorixCustomLibrary::N6);
    QTest::newRow("lower case n5 is not N5") << "velmorix n5" << int(VelmorixCustomLibrary::N6);
}

void TstWidgetContainer::deviceChangeOncePerName()
{
    QFETCH(QString, name);
    QFETCH(int, model);
    m_container->setMainWindow(m_window);
    m_container->initSettingWidget();
    MainParameterSettingWidget *panel = m_container->settingWidget();
    m_container->onConnectDeviceChanged(name);
    QCOMPARE(int(panel->deviceModel()), model);
    // the same name again changes nothing, even after the panel was switched by hand
    const auto other = model == VelmorixCustomLibrary::N5 ? VelmorixCustomLibrary::N6 : VelmorixCustomLibrary::N5;
    panel->setDeviceModel(other);
    m_container->onConnectDeviceChanged(name);
    QCOMPARE(panel->deviceModel(), other);

    m_container->setSettingVisible(true);
    // An empty name also makes the container forget the last one. That is why the same name,
    // ignored above, takes effect again when the device returns.
    m_container->onConnectDeviceChanged(QString()); // unplugged: the panel goes
    QVERIFY(!panel->isVisible());
    m_container->onConnectDeviceChanged(name); // plugged again
    QCOMPARE(int(panel->deviceModel()), model);
}

void TstWidgetContainer::asioInfoIsReplayedToALaterPanel()
{
    const QVariantMap info{{QStringLiteral("isSafeMode"), true}, {QStringLiteral("isShowDelayTime"), true}};
    m_container->onAsionInfoUpdated(info); // no panel yet: kept
    m_container->setMainWindow(m_window);
    // The spies are set up before the panel is built, because the signals they count are sent
    // while it is being built.
    QSignalSpy asked(m_container, &WidgetContainer::requestAsioInfoUpdated);
    QSignalSpy delay(m_container, &WidgetContainer::asioDelayTimeVisible);
    m_container->initSettingWidget();
    // With info already kept there is nothing to ask for; the panel is filled from it, and the
    // delay display is announced once.
    QVERIFY(asked.isEmpty());
    QCOMPARE(delay.size(), 1);
    QCOMPARE(delay.first().first().toBool(), true);
    QVERIFY(m_container->settingWidget()->getCurrentSettings().safeMode);
    QVERIFY(m_container->settingWidget()->getCurrentSettings().asioStatusDisplay);
}

void TstWidgetContainer::panelAsksForAsioInfo()
{
    m_container->setMainWindow(m_window);
    QSignalSpy asked(m_container, &WidgetContainer::requestAsioInfoUpdated);
    m_container->initSettingWidget();
    // The counterpart of the replay: init() left no ASIO info, so building the panel asks for it
    // exactly once.
    QCOMPARE(asked.size(), 1);
    // the panel's latency switch: relayed and stored
    QSignalSpy delay(m_container, &WidgetContainer::asioDelayTimeVisible);
    m_container->onASIOLatencyStatusChanged(true);
    QCOMPARE(delay.size(), 1);
    QCOMPARE(ConfigManager::instance()->asioInfo().value(QStringLiteral("isShowDelayTime")).toBool(), true);
}

// If the link were applied while showing 50/50, setting Stream to 50 would pull Chat to 70 through
// the gap of -20. The expected values show that both are taken as given, limited to 100 at the
// top.
void TstWidgetContainer::mixerStateIsShownUnchanged_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<int>("stream");
    QTest::addColumn<int>("chat");
    // the pad starts at Stream 45, Chat 65, linked (gap -20)
    QTest::newRow("50/50 linked")
        << QVariantMap{{"streamGain", 50}, {"chatGain", 50}, {"isLink", true}} << 50 << 50;
    QTest::newRow("Stream 150 shows 100")
        << QVariantMap{{"streamGain", 150}, {"chatGain", 20}, {"isLink", true}} << 100 << 20;
    QTest::newRow("missing keys give 0") << QVariantMap{{"isLink", false}} << 0 << 0;
}

void TstWidgetContainer::mixerStateIsShownUnchanged()
{
    QFETCH(QVariantMap, info);
    QFETCH(int, stream);
    QFETCH(int, chat);
    embed();
    // Runs the event loop once so the restore is done before the info arrives; it would otherwise
    // overwrite the shown values and add signals of its own.
    QTest::qWait(0); // the pad's start-up restore
    QSignalSpy streamSent(m_container, &WidgetContainer::streamVolumeChanged);
    QSignalSpy chatSent(m_container, &WidgetContainer::chatVolumeChanged);
    m_container->onSoundPadChannelInfoUpdated(info);
    // Showing the mixer's state must not send it back, or the two would keep answering each other.
    QVERIFY(streamSent.isEmpty()); // the mixer keeps what it has
    QVERIFY(chatSent.isEmpty());
    const QList<QSlider *> sliders = m_container->soundPadWidget()->findChildren<QSlider *>();
    QCOMPARE(sliders.size(), 2);
    // Relies on child order: the first slider is Stream, the second Chat.
    QCOMPARE(sliders[0]->value(), stream);
    QCOMPARE(sliders[1]->value(), chat);
}

void TstWidgetContainer::dropOnTheWindowReachesThePad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Drum.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    embed();
    QVERIFY(QTest::qWaitForWindowExposed(m_container->soundPadContainer()->windowHandle()));
    buttonsOfClass(m_container->soundPadWidget(), "DotButton")[1]->click(); // page 2: empty pads
    QWidget *pad = buttonsOfClass(m_container->soundPadWidget(), "CustomPresetButton")[4];
    // Drags are forwarded in window coordinates, so the pad's centre is converted once and used
    // for every step.
    const QPoint scene = scenePointOf(pad);
    m_container->forwardDragEnterToSoundPad(scene.x(), scene.y());
    // The pad's own property shows that the coordinates reached this pad and not a neighbour.
    QCOMPARE(pad->property("draging").toBool(), true);
    m_container->forwardDragMoveToSoundPad(scene.x(), scene.y());
    m_container->forwardDropToSoundPad({QUrl::fromLocalFile(path)}, scene.x(), scene.y());
    QCOMPARE(pad->property("draging").toBool(), false);
    // The drop must have written the source file's path to the preset file by the time it returns;
    // nothing is waited for here.
    QVERIFY(presetFile().contains(path.toUtf8()));

    // a drag that leaves clears the mark
    m_container->forwardDragEnterToSoundPad(scene.x(), scene.y());
    m_container->forwardDragLeaveToSoundPad();
    QCOMPARE(pad->property("draging").toBool(), false);
}

void TstWidgetContainer::languageReachesEachLibrary()
{
    // no panel exists: each library still takes the language
    m_container->setLanguageStyle(true);
    // Each library keeps a current language of its own, so both are asked. Switching to English
    // and back ensures that neither check passes merely on the starting value.
    QCOMPARE(VelmorixCustomLibrary::getCurrentLanguage(), VelmorixCustomLibrary::English);
    QCOMPARE(VelmorixFirmwareUpgrade::getCurrentLanguage(), VelmorixFirmwareUpgrade::English);
    m_container->setLanguageStyle(false);
    QCOMPARE(VelmorixCustomLibrary::getCurrentLanguage(), VelmorixCustomLibrary::Chinese);
    QCOMPARE(VelmorixFirmwareUpgrade::getCurrentLanguage(), VelmorixFirmwareUpgrade::Chinese);
}

void TstWidgetContainer::soundPadVisibility()
{
    embed();
    QSignalSpy changed(m_container, &WidgetContainer::soundPadVisibleChanged);
    m_container->setSoundPadVisible(false);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!m_container->soundPadVisible());
    QVERIFY(!m_container->soundPadContainer()->isVisible());
    QCOMPARE(ConfigManager::instance()->soundpadVisible(), false);
    // The second argument keeps the change out of the config: the pad is shown while the stored
    // value stays false.
    m_container->setSoundPadVisible(true, false);
    QVERIFY(m_container->soundPadContainer()->isVisible());
    QCOMPARE(ConfigManager::instance()->soundpadVisible(), false); // not stored
    // Goes back to the stored false, undoing the temporary show above.
    m_container->restoreSoundPadVisibleFromConfig();
    QVERIFY(!m_container->soundPadVisible());
}

// the firmware panel is the upgrade dialog of the firmware library, and the version it shows
// reaches the container (which the menu bar shows)
void TstWidgetContainer::firmwarePanelIsTheUpgradeDialog()
{
    embed();
    m_container->initUpgradeWidget();
    m_container->setUpgradeVisible(true);
    VelmorixFirmwareUpgrade::FirmwareUpgradeWidget *dialog = m_container->upgradeWidget();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->size(), QSize(472, 418));
    QSignalSpy changed(m_container, &WidgetContainer::firmwareVersionChanged);
    // Emits the dialog's signal directly, so the relay is tested without a device or a version
    // check.
    emit dialog->upgradeDisplayMsg(QStringLiteral("1.3.0"), true);
    // Version and update flag arrive together in a single change signal.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_container->property("currentFirmwareVersion").toString(), "1.3.0");
    QCOMPARE(m_container->property("firmwareUpdateAvailable").toBool(), true);
    m_container->setUpgradeVisible(false);
    QVERIFY(!dialog->isVisible());
}

QTEST_MAIN(TstWidgetContainer)
#include "tst_widgetcontainer.moc"
