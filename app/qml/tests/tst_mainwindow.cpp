// The whole main window ("qrc:/main.qml") with the objects the application gives it, the mixer
// controller running against an in-process N6: the audio modes chosen through the menu bar, the
// no-device mask, the popups' press-outside closing and the panels the menu opens.
#include "mainwindowfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>

using namespace MixerTestEnv;

namespace {

constexpr char kDawMaskTip[] = "Velmorix is being used exclusively by your DAW. The software mixer is disabled to "
                               "prevent audio doubling. Please manage all control within your DAW, or switch "
                               "Audio Mode to exit Exclusive Mode.";

template<typename T = QQuickItem>
T *child(QObject *parent, const QString &objectName)
{
    return parent ? parent->findChild<T *>(objectName) : nullptr;
}

// An item below another in the visual tree (delegates have no object parent).
QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

QPoint centreIn(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The stream crosspoint of the first virtual channel: the route the mixer mode builds.
quint32 playbackRoute(const SimulatedDevice &device)
{
    return mixGain(device, Node{kVirtualIn, 0}, kStreamLeft);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void loadingPictureRunsOnlyWhileSeen();
    void modeChosenWithoutDeviceIsNotStored();
    void dawClearsTheRouteAndGreysChannels();
    void pressOutsideClosesThePopup();
    void aboutOpensOneUpdatePopup();
    void panelsOpenBeforeTheyAreBuilt();
    void downloadErrorShowsTheTip();

private:
    QString mode() const { return m_menuBar->property("currentAudioMode").toString(); }
    QQuickWindow *openPopup(const char *entryName, const char *popupName);
    void chooseMode(const QString &mode);
    void pickMode(QQuickWindow *popup, const QString &mode);
    void clickItem(QQuickItem *item);

    MainWindowFixture m_app;
    Mixer &m_mixer = m_app.mixer;
    QQuickWindow *m_window = nullptr;
    QObject *m_menuBar = nullptr;
};

void TestMainWindow::initTestCase()
{
    m_app.setUp(false);
    if (QTest::currentTestFailed())
        return;
    m_window = m_app.window;
    m_menuBar = m_app.menuBar;
}

void TestMainWindow::cleanupTestCase()
{
    m_app.tearDown();
}

// Each case starts without a device, in the mixer mode, with no file and no popup or toast.
void TestMainWindow::init()
{
    m_mixer.device->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(m_mixer.manager->currentDevice().isEmpty(), kStartTimeoutMs);
    removeConfiguration();
    QMetaObject::invokeMethod(m_menuBar, "closeAllPopupWindows");
    QMetaObject::invokeMethod(child<QObject>(m_window, QStringLiteral("messageTip")), "closeMessage");
    QTRY_COMPARE(mode(), QStringLiteral("velmorix"));
}

void TestMainWindow::cleanup()
{
    m_window->setWindowState(Qt::WindowNoState);
    m_window->show();
}

QQuickWindow *TestMainWindow::openPopup(const char *entryName, const char *popupName)
{
    auto *entry = child(m_window, QLatin1String(entryName));
    if (!entry)
        return nullptr;
    clickItem(entry);
    QQuickWindow *popup = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        popup = child<QQuickWindow>(m_menuBar, QLatin1String(popupName));
        return popup && popup->isExposed();
    });
    return shown ? popup : nullptr;
}

void TestMainWindow::clickItem(QQuickItem *item)
{
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centreIn(item));
}

// Picks a mode in the open audio-mode popup, as a user does.
void TestMainWindow::pickMode(QQuickWindow *popup, const QString &mode)
{
    auto *item = findItem(popup->contentItem(), QStringLiteral("mode_") + mode);
    QVERIFY(item);
    clickItem(item);
    QTRY_COMPARE(this->mode(), mode);
    QTRY_VERIFY(!popup->isVisible());
}

void TestMainWindow::chooseMode(const QString &mode)
{
    QQuickWindow *popup = openPopup("audioModeEntry", "audioModePopup");
    QVERIFY(popup);
    pickMode(popup, mode);
}

void TestMainWindow::loadingPictureRunsOnlyWhileSeen()
{
    auto *mask = child(m_window, QStringLiteral("maskRect"));
    auto *picture = child(m_window, QStringLiteral("loadingPicture"));
    QVERIFY(mask && picture);
    QVERIFY(mask->isVisible());
    QVERIFY(picture->property("playing").toBool());

    // a hidden window shows nothing, nor does a minimised one
    m_window->hide();
    QTRY_VERIFY(!picture->property("playing").toBool());
    m_window->show();
    QTRY_VERIFY(picture->property("playing").toBool());
    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!picture->property("playing").toBool());
    m_window->setWindowState(Qt::WindowNoState);
    m_window->show();
    QTRY_VERIFY(picture->property("playing").toBool());

    // a connected device lifts the mask
    QVERIFY(m_mixer.plugAndWait());
    QTRY_VERIFY(!mask->isVisible());
    QVERIFY(!picture->property("playing").toBool());
}

// The mask keeps the menu bar from a user without a device; a mode popup opened before the
// device went away is the way to choose one.
void TestMainWindow::modeChosenWithoutDeviceIsNotStored()
{
    QVERIFY(storeBeforeConnect({}, ConfigManager::kAudioModeNormal));
    QVERIFY(m_mixer.plugAndWait());
    QTRY_COMPARE(mode(), QStringLiteral("velmorix"));
    QQuickWindow *popup = openPopup("audioModeEntry", "audioModePopup");
    QVERIFY(popup);
    m_mixer.device->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(m_mixer.manager->currentDevice().isEmpty(), kStartTimeoutMs);
    const int before = ConfigManager::instance()->audioMode();

    pickMode(popup, QStringLiteral("daw"));
    QCOMPARE(ConfigManager::instance()->audioMode(), before);
    // the window follows the choice: the loading box goes, the device mask stays on top
    QVERIFY(!child(m_window, QStringLiteral("loadLayout"))->isVisible());
    QVERIFY(!child(m_window, QStringLiteral("loadingPicture"))->property("playing").toBool());
    QVERIFY(child(m_window, QStringLiteral("maskRect"))->isVisible());
    QVERIFY(!child(m_window, QStringLiteral("dawMaskRect"))->isVisible());

    // the device brings its stored mode back, and its file still holds it
    QVERIFY(m_mixer.plugAndWait());
    QTRY_COMPARE(mode(), QStringLiteral("velmorix"));
    QCOMPARE(ConfigManager::instance()->audioMode(), int(ConfigManager::kAudioModeNormal));
    QCOMPARE(readModelFile(QLatin1String(kModel)).value("audioMode").toInt(-1), int(ConfigManager::kAudioModeNormal));
}

void TestMainWindow::dawClearsTheRouteAndGreysChannels()
{
    QVERIFY(m_mixer.plugAndWait());
    QTRY_COMPARE(mode(), QStringLiteral("velmorix"));
    QTRY_VERIFY(playbackRoute(*m_mixer.device) != 0);
    auto *channels = child(m_window, QStringLiteral("channelsEntry"));
    QVERIFY(channels);
    QVERIFY(channels->property("available").toBool());

    chooseMode(QStringLiteral("daw"));
    QTRY_COMPARE(playbackRoute(*m_mixer.device), 0u);
    QCOMPARE(ConfigManager::instance()->audioMode(), 1);
    QVERIFY(child(m_window, QStringLiteral("dawMaskRect"))->isVisible());
    QVERIFY(!channels->property("available").toBool());
    const auto *label = qvariant_cast<QQuickItem *>(channels->property("contentItem"));
    QVERIFY(label);
    QCOMPARE(label->property("color").value<QColor>(), QColor(QStringLiteral("#4DFFFFFF"))); // Utils.white_30

    // Channels opens nothing but tells why, in a toast that waits for its close button
    clickItem(channels);
    auto *toast = child(m_window, QStringLiteral("messageTip"));
    QVERIFY(toast);
    QTRY_VERIFY(toast->isVisible());
    QCOMPARE(toast->property("text").toString(), QLatin1String(kDawMaskTip));
    QVERIFY(toast->property("manualCloseMode").toBool());
    QTest::qWait(50);
    const auto *popup = child<QQuickWindow>(m_menuBar, QStringLiteral("channelsPopup"));
    QVERIFY(!popup || !popup->isVisible());

    // back to the mixer mode: the route is built again and Channels opens its popup
    chooseMode(QStringLiteral("velmorix"));
    QTRY_VERIFY(playbackRoute(*m_mixer.device) != 0);
    QCOMPARE(ConfigManager::instance()->audioMode(), 0);
    QVERIFY(openPopup("channelsEntry", "channelsPopup"));
}

void TestMainWindow::pressOutsideClosesThePopup()
{
    QVERIFY(m_mixer.plugAndWait());
    QQuickWindow *popup = openPopup("channelsEntry", "channelsPopup");
    QVERIFY(popup);
    // wait for the exclusion area, added on the next turn of the event loop
    QTest::qWait(50);

    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(popup->width() / 2, 4));
    QTest::qWait(50);
    QVERIFY(popup->isVisible());

    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(m_window->width() / 2, m_window->height() - 20));
    QTRY_VERIFY(!popup->isVisible());
}

// About (in the Help popup) makes the update popup once, with the manager, and brings it back;
// closing the menu bar's popups leaves it open.
void TestMainWindow::aboutOpensOneUpdatePopup()
{
    QVERIFY(m_mixer.plugAndWait());
    QQuickWindow *help = openPopup("helpEntry", "helpPopup");
    QVERIFY(help);
    auto *about = findItem(help->contentItem(), QStringLiteral("aboutButton"));
    QVERIFY(about);
    clickItem(about);
    auto *popup = qvariant_cast<QQuickWindow *>(m_menuBar->property("appUpdatePopup"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    QTRY_VERIFY(!help->isVisible());
    QCOMPARE(qvariant_cast<QObject *>(popup->property("appVersionManager")), m_app.versionManager);
    QVERIFY(popup->property("languageChangedConnection").isValid());
    QTRY_COMPARE(popup->transientParent(), m_window);

    QMetaObject::invokeMethod(m_menuBar, "closeAllPopupWindows");
    QVERIFY(popup->isVisible());

    // About again: the same popup, shown again after its own close
    popup->close();
    help = openPopup("helpEntry", "helpPopup");
    QVERIFY(help);
    clickItem(findItem(help->contentItem(), QStringLiteral("aboutButton")));
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(qvariant_cast<QQuickWindow *>(m_menuBar->property("appUpdatePopup")), popup);
    popup->close();
}

// The application builds the settings and firmware panels after the window's first frame; a
// click that comes before opens its panel all the same.
void TestMainWindow::panelsOpenBeforeTheyAreBuilt()
{
    QVERIFY(m_mixer.plugAndWait());
    m_app.container->setMainWindow(m_window);
    const auto closePanels = qScopeGuard([this] {
        m_app.container->setSettingVisible(false);
        m_app.container->setUpgradeVisible(false);
    });
    QVERIFY(!m_app.container->settingWidget());
    QVERIFY(!m_app.container->upgradeWidget());

    auto *controlPanel = findItem(m_window->contentItem(), QStringLiteral("controlPanelEntry"));
    QVERIFY(controlPanel);
    clickItem(controlPanel);
    QVERIFY(m_app.container->settingWidget());
    QTRY_VERIFY(m_app.container->settingWidget()->isVisible());

    QQuickWindow *help = openPopup("helpEntry", "helpPopup");
    QVERIFY(help);
    auto *firmware = findItem(help->contentItem(), QStringLiteral("firmwareRow"));
    QVERIFY(firmware);
    clickItem(firmware);
    QVERIFY(m_app.container->upgradeWidget());
    QTRY_VERIFY(m_app.container->upgradeWidget()->isVisible());
    QTRY_VERIFY(!help->isVisible());
}

void TestMainWindow::downloadErrorShowsTheTip()
{
    auto *toast = child(m_window, QStringLiteral("messageTip"));
    QVERIFY(toast);
    emit m_app.versionManager->downloadError(QStringLiteral("Download failed."));
    QTRY_VERIFY(toast->isVisible());
    QCOMPARE(toast->property("type").toString(), QStringLiteral("error"));
    QCOMPARE(toast->property("text").toString(), QStringLiteral("Download failed."));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
