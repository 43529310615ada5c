/*
 * Embeds a widget-based sound pad in the application's QWindow, centres a settings panel and a
 * firmware upgrade panel over that window, and relays signals between them, the stored
 * configuration and the rest of the program. setMainWindow has to come before the init methods,
 * which need the window as a parent. State that arrives before its panel exists (ASIO info,
 * channel info, mask, device model) is kept in members and applied when the panel is built. Device
 * changes, channel info and HID link events lead to sendDeviceModeSettings, which waits until its
 * conditions hold. shutdown settles a delayed stereo bind change before it disposes of the
 * widgets.
 */
#include "widgetcontainer.h"

#include "configmanager.h"
#include "firmwareupgradewidget.h"
#include "kavrohidmanager.h"
#include "mainparametersettingwidget.h"
#include "mainsoundpadwidget.h"
#include "velmorixcustomlibrary.h"

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using VelmorixCustomLibrary::MainParameterSettingWidget;
using VelmorixCustomLibrary::MainSoundPadWidget;
using VelmorixFirmwareUpgrade::FirmwareUpgradeWidget;

namespace {

const QString kIsShowDelayTime = QStringLiteral("isShowDelayTime");
const QString kIsBind = QStringLiteral("isBind");

// Hands over a map with one entry, so a caller needs just the value that changed and not the rest
// of the ASIO info.
void storeAsioValue(const QString &key, const QVariant &value)
{
    ConfigManager::instance()->mergeAsioInfo({{key, value}});
}

// Deletion waits for the event loop, so the widget may still be on the call stack when this runs.
// Null is accepted, which lets shutdown pass panels that were never built.
void closeAndDelete(QWidget *widget)
{
    if (!widget)
        return;
    widget->close();
    widget->deleteLater();
}

} // namespace

WidgetContainer::WidgetContainer(QObject *parent)
    : QObject(parent)
{
    // The config is loaded first because the visibility and the language are read from it just
    // below.
    ConfigManager *store = ConfigManager::instance();
    store->loadGlobalConfig();
    m_soundPadVisible = store->soundpadVisible();
    const QString language = store->language();
    // An empty language counts as English. Any other text than "English" selects Chinese, so
    // "French" would give Chinese too.
    const bool english = language.isEmpty() || language == QLatin1String("English");
    VelmorixCustomLibrary::setLanguage(english ? VelmorixCustomLibrary::English : VelmorixCustomLibrary::Chinese);
    VelmorixFirmwareUpgrade::setLanguage(english ? VelmorixFirmwareUpgrade::English : VelmorixFirmwareUpgrade::Chinese);
    // Installed on the application object so that eventFilter gets to see the Quit event.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

// A filter on the application object receives the events of the other objects in the main thread
// as well, so the watched object is compared along with the event type. The base class returns
// false, so the quit goes on to its normal handling after the pad is hidden.
bool WidgetContainer::eventFilter(QObject *watched, QEvent *event)
{
    // A quit closes every visible top-level widget and gives up when one refuses; the embedded
    // sound pad is a top-level widget whose window is a child, which always refuses. Hidden, it
    // is left out.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        if (m_soundPad)
            m_soundPad->hide();
        if (m_soundPadContainer)
            m_soundPadContainer->hide();
    }
    return QObject::eventFilter(watched, event);
}

// The widgets are released in shutdown, not here. The guard timer is a child of this object and
// goes with it.
WidgetContainer::~WidgetContainer() = default;

// A null root leaves the earlier one in place. A root that is not a window is still stored, but
// m_mainWindow stays as it was, which is why the init methods test both pointers.
void WidgetContainer::setMainWindow(QObject *root)
{
    if (!root)
        return;
    m_rootObject = root;
    if (root->isWindowType())
        m_mainWindow = static_cast<QWindow *>(root);
}

void WidgetContainer::initWidget() {}

void WidgetContainer::setWidgetRect(int, int, int, int) {}

void WidgetContainer::setWidgetVisible(bool) {}

void WidgetContainer::setMicMute(QString, bool) {}

void WidgetContainer::initSoundPadWidget()
{
    if (m_soundPad)
        return;
    m_soundPad = new MainSoundPadWidget;
    if (!m_rootObject || !m_mainWindow) {
        qWarning() << "Failed to cast root object to QWindow!";
        return;
    }
    m_soundPad->setParentWidget(m_mainWindow);
    m_soundPad->setAcceptDrops(true);
    // The mask state may have been set before the pad existed; setSoundPadMaskVisible keeps it for
    // this call.
    m_soundPad->setSoundPadHideStatus(m_soundPadMaskVisible);
    connect(m_soundPad, &MainSoundPadWidget::streamVolumeChanged, this, &WidgetContainer::onStreamVolumeChanged);
    connect(m_soundPad, &MainSoundPadWidget::chatVolumeChanged, this, &WidgetContainer::onChatVolumeChanged);
    connect(m_soundPad, &MainSoundPadWidget::streamStatusChanged, this, &WidgetContainer::onStreamStatusChanged);
    connect(m_soundPad, &MainSoundPadWidget::chatStatusChanged, this, &WidgetContainer::onChatStatusChanged);
    connect(m_soundPad, &MainSoundPadWidget::muteStatusChanged, this, &WidgetContainer::allMuteStatusChanged);
    // Replays channel info that came in before the pad was built. The signals are connected by
    // now, so a change the pad reports while it takes the values is relayed.
    if (!m_soundPadChannelInfo.isEmpty())
        onSoundPadChannelInfoUpdated(m_soundPadChannelInfo);

    // Qt creates native windows lazily. The attribute and winId() force the pad's window into
    // being now; without them windowHandle() could still be null below.
    m_soundPad->setAttribute(Qt::WA_NativeWindow);
    m_soundPad->winId();
    QWindow *padWindow = m_soundPad->windowHandle();
    if (!padWindow) {
        qCritical() << "Failed to get widget's window handle!";
        return;
    }
    QWidget *container = QWidget::createWindowContainer(padWindow);
    if (!container) {
        qCritical() << "Failed to create window container!";
        return;
    }
    m_soundPadContainer = container;
    container->setWindowFlags(Qt::FramelessWindowHint);
    // Makes the container native at once, so that windowHandle() has a window to put under the
    // main window.
    container->winId();
    container->setAcceptDrops(true);
    container->setAttribute(Qt::WA_AlwaysShowToolTips);
    // As a child of the main window, the container moves with it, and the rectangle given to
    // setSoundPadRect is relative to it.
    container->windowHandle()->setParent(m_mainWindow);
    container->show();
    m_soundPadVisible = ConfigManager::instance()->soundpadVisible();
}

// A rectangle that arrives before the container exists is dropped, not remembered, so it has to be
// sent again after initSoundPadWidget.
void WidgetContainer::setSoundPadRect(int x, int y, int width, int height)
{
    if (m_soundPadContainer)
        m_soundPadContainer->setGeometry(x, y, width, height);
}

// Before the pad and its container exist, a call changes neither the flag nor the config and emits
// nothing. Afterwards the signal goes out even when the value is the same as before. With
// saveConfig false the view changes while the stored choice stays.
void WidgetContainer::setSoundPadVisible(bool isVisble, bool saveConfig)
{
    if (!m_soundPadContainer || !m_soundPad)
        return;
    m_soundPadContainer->setVisible(isVisble);
    m_soundPadVisible = isVisble;
    m_soundPad->endCurrentState();
    if (saveConfig)
        ConfigManager::instance()->setSoundpadVisible(isVisble);
    emit soundPadVisibleChanged();
}

void WidgetContainer::restoreSoundPadVisibleFromConfig()
{
    setSoundPadVisible(ConfigManager::instance()->soundpadVisible(), false);
}

// Builds the panel once, fills it with what is already known, wires its signals, and finally tries
// to send the audio mode settings that may have been waiting for it. Without a main window nothing
// is created, so callers must check m_settingWidget afterwards.
void WidgetContainer::initSettingWidget()
{
    if (m_settingWidget)
        return;
    if (!m_rootObject || !m_mainWindow) {
        qWarning() << "Failed to cast root object to QWindow!";
        return;
    }
    m_settingWidget = new MainParameterSettingWidget;
    if (!m_settingWidget) {
        qWarning() << "Failed to create setting widget!";
        return;
    }
    // The stored number is cast straight to the library's enum, so the values assigned in
    // onConnectDeviceChanged must stay in step with that enum.
    m_settingWidget->setDeviceModel(VelmorixCustomLibrary::DeviceModel(m_deviceModel));
    // m_settingWidget is already set here, so if the request is answered during the emit,
    // onAsionInfoUpdated can pass the answer to the panel.
    if (m_asioInfo.isEmpty()) {
        emit requestAsioInfoUpdated();
    } else {
        m_settingWidget->setASIOInfo(m_asioInfo);
        emit asioDelayTimeVisible(m_asioInfo.value(kIsShowDelayTime).toBool());
    }
    // The timer belongs to this object and outlives the panel, so a panel built again after
    // shutdown reuses it.
    if (!m_bindGuardTimer) {
        m_bindGuardTimer = new QTimer(this);
        m_bindGuardTimer->setInterval(kBindGuardMs);
        m_bindGuardTimer->setSingleShot(true);
        // A bind change is announced after it has stood for kBindGuardMs, and then only if it
        // differs from the stored one. With false stored, a switch to true and back to false
        // within that time emits nothing.
        connect(m_bindGuardTimer, &QTimer::timeout, this, [this] {
            if (configuredBindState() == m_pendingBindState)
                return;
            emit stereoBindStatusChanged(m_pendingBindState);
            qDebug() << "onStereoBindStatusChanged Guard timer timeout, saving bind state:" << m_pendingBindState;
        });
    }
    connect(m_settingWidget, &MainParameterSettingWidget::safeModeStatusChanged, this,
            &WidgetContainer::onSafeModeStatusChanged);
    connect(m_settingWidget, &MainParameterSettingWidget::ASIOLatencyStatusChanged, this,
            &WidgetContainer::onASIOLatencyStatusChanged);
    connect(m_settingWidget, &MainParameterSettingWidget::ASIOBufferMapChanged, this,
            &WidgetContainer::onCurrentBufferSizeChanged);
    connect(m_settingWidget, &MainParameterSettingWidget::samplingRateChanged, this,
            &WidgetContainer::onCurrentSampleChanged);
    connect(m_settingWidget, &MainParameterSettingWidget::stereoBindStatusChanged, this,
            &WidgetContainer::onStereoBindStatusChanged);
    // windowHandle() is null while a widget has no native window, hence the test. A transient
    // parent keeps the panel above the main window.
    if (QWindow *window = m_settingWidget->windowHandle())
        window->setTransientParent(m_mainWindow);
    // The panel's page opens the HID link from the manager's device list: queued, this runs after
    // the page has handled the list, so the monitor settings of the audio mode can go out.
    connect(Parlox::KavroHIDManager::instance(), &Parlox::KavroHIDManager::deviceListChanged, this,
            &WidgetContainer::sendDeviceModeSettings, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Neither end of the two manager connections goes away with the panel, so a second build would
    // connect them again. UniqueConnection prevents that; doubled, this one would count each drop
    // twice.
    connect(Parlox::KavroHIDManager::instance(), &Parlox::KavroHIDManager::blockHidConnetStatus, this,
            &WidgetContainer::countLinkDrop, Qt::UniqueConnection);
    sendDeviceModeSettings(); // a device change that came before the panel
}

// Works in screen coordinates, where half the panel is taken off the window's centre: a window at
// x 100 and 800 wide with a panel 300 wide gives 100 + 400 - 150 = 350. A panel larger than the
// window sticks out equally on both sides.
void WidgetContainer::centreOnMainWindow(QWidget *panel)
{
    if (!panel || !m_mainWindow) {
        qWarning() << "Failed to cast root object to QWindow!";
        return;
    }
    const QRect window = m_mainWindow->geometry();
    panel->move(window.x() + window.width() / 2 - panel->width() / 2,
                window.y() + window.height() / 2 - panel->height() / 2);
}

void WidgetContainer::setSettingRect()
{
    centreOnMainWindow(m_settingWidget);
}

void WidgetContainer::setUpgradeRect()
{
    centreOnMainWindow(m_upgradeWidget);
}

// The position is worked out on each call, so the panel is centred again if the main window has
// moved or been resized since.
void WidgetContainer::setSettingVisible(bool isVisble)
{
    if (!m_settingWidget)
        return;
    setSettingRect();
    m_settingWidget->raise();
    m_settingWidget->setVisible(isVisble);
}

void WidgetContainer::setUpgradeVisible(bool isVisble)
{
    if (!m_upgradeWidget)
        return;
    setUpgradeRect();
    m_upgradeWidget->raise();
    m_upgradeWidget->setVisible(isVisble);
}

void WidgetContainer::initUpgradeWidget()
{
    if (m_upgradeWidget)
        return;
    if (!m_rootObject || !m_mainWindow) {
        qWarning() << "Failed to cast root object to QWindow!";
        return;
    }
    m_upgradeWidget = new FirmwareUpgradeWidget;
    m_upgradeWidget->setDeviceModel(VelmorixFirmwareUpgrade::DeviceModel(m_deviceModel));
    // A report from the panel itself can bring it to the front: onDeviceUpdateFailed makes it
    // visible.
    connect(m_upgradeWidget, &FirmwareUpgradeWidget::onDeviceBrickedDetected, this,
            &WidgetContainer::onDeviceUpdateFailed);
    connect(m_upgradeWidget, &FirmwareUpgradeWidget::upgradeDisplayMsg, this,
            &WidgetContainer::onFirmwareVersionChanged);
    if (QWindow *window = m_upgradeWidget->windowHandle()) {
        window->setTransientParent(m_mainWindow);
        qDebug() << "upgradeWidget is initUpgradeWidget--curDeviceStyle=" << m_deviceModel;
    }
}

// The value is stored before the check, so initSoundPadWidget can apply it to a pad that is built
// later.
void WidgetContainer::setSoundPadMaskVisible(bool isVisble)
{
    m_soundPadMaskVisible = isVisble;
    if (!m_soundPad)
        return;
    m_soundPad->setSoundPadHideStatus(isVisble);
    qDebug() << "isVisible --" << isVisble;
}

// An empty name is ignored, so it cannot replace a stored alias. The left channel is stored under
// AliasName1, the right under AliasName2.
void WidgetContainer::setHardwareChannelName(bool isLeft, QString name)
{
    if (!m_settingWidget || name.isEmpty())
        return;
    m_settingWidget->setchannelName(isLeft, name);
    storeAsioValue(isLeft ? QStringLiteral("AliasName1") : QStringLiteral("AliasName2"), name);
}

// Scene coordinates count from the main window's corner. With the window at (100, 50), the point
// (30, 20) becomes (130, 70) on the screen, which is then mapped into the pad. Callers must have
// checked m_soundPad, as it is used here without a test.
QPoint WidgetContainer::soundPadPoint(int sceneX, int sceneY) const
{
    if (!m_mainWindow)
        return {};
    return m_soundPad->mapFromGlobal(m_mainWindow->position() + QPoint(sceneX, sceneY));
}

// Stands in for a real drag with a made-up event. Its mime data is empty, so the pad learns the
// position but not the files. The data may live on the stack because sendEvent returns after the
// handler has run. Qt's drag order applies: the enter has to come before moves and the drop.
void WidgetContainer::forwardDragEnterToSoundPad(int sceneX, int sceneY)
{
    if (!m_soundPad)
        return;
    const QPoint point = soundPadPoint(sceneX, sceneY);
    QMimeData data;
    QDragEnterEvent event(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Accepted in advance, so the event stays accepted unless the pad's handler refuses it.
    event.acceptProposedAction();
    const bool sent = QApplication::sendEvent(m_soundPad, &event);
    qDebug() << "sendEvent----QDragEnterEvent---isSuccess=" << sent << point;
}

void WidgetContainer::forwardDragMoveToSoundPad(int sceneX, int sceneY)
{
    if (!m_soundPad)
        return;
    const QPoint point = soundPadPoint(sceneX, sceneY);
    QMimeData data;
    QDragMoveEvent event(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.acceptProposedAction();
    QApplication::sendEvent(m_soundPad, &event);
}

// Unlike the enter and move events, the drop carries the URLs, so this is where the pad can first
// see which files were dragged.
void WidgetContainer::forwardDropToSoundPad(QList<QUrl> urls, int sceneX, int sceneY)
{
    if (!m_soundPad)
        return;
    qDebug() << "forwardDropToSoundPad urls =" << urls;
    const QPoint point = soundPadPoint(sceneX, sceneY);
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.acceptProposedAction();
    const bool sent = QApplication::sendEvent(m_soundPad, &event);
    qDebug() << "sendEvent----QDropEvent---isSuccess=" << sent << point << urls;
}

void WidgetContainer::forwardDragLeaveToSoundPad()
{
    if (!m_soundPad)
        return;
    QDragLeaveEvent event;
    const bool sent = QApplication::sendEvent(m_soundPad, &event);
    qDebug() << "sendEvent----QDragLeaveEvent---ok=" << sent;
}

void WidgetContainer::setLanguageStyle(bool isEnglish)
{
    // each library on its own: a panel that does not exist yet takes the language when built
    VelmorixCustomLibrary::setLanguage(isEnglish ? VelmorixCustomLibrary::English : VelmorixCustomLibrary::Chinese);
    VelmorixFirmwareUpgrade::setLanguage(isEnglish ? VelmorixFirmwareUpgrade::English
                                                   : VelmorixFirmwareUpgrade::Chinese);
}

// Builds the panel if needed, since the values go out through it; the second check covers the case
// where there was no main window to build it for. The values are sent at once, without the pending
// and link checks of sendDeviceModeSettings.
void WidgetContainer::applyExitMobileOperations()
{
    if (!m_settingWidget)
        initSettingWidget();
    if (!m_settingWidget) {
        qWarning() << "WidgetContainer::applyExitMobileOperations skipped: settingWidget is null after initSettingWidget.";
        return;
    }
    m_settingWidget->closeMicMonitor(true);
    m_settingWidget->setOTGMonitorVol(100);
    m_settingWidget->setMic2OTGRecVol(100);
}

// Read from the config on each call, so a comparison sees what has been stored since the change
// was made. A missing entry reads as false.
bool WidgetContainer::configuredBindState() const
{
    return ConfigManager::instance()->asioInfo().value(kIsBind).toBool();
}

void WidgetContainer::flushPendingOperations()
{
    if (!m_bindGuardTimer || !m_bindGuardTimer->isActive())
        return;
    // Stopped before the emit so that the timeout cannot announce the same change a second time.
    m_bindGuardTimer->stop();
    if (configuredBindState() == m_pendingBindState)
        return;
    emit stereoBindStatusChanged(m_pendingBindState);
    qDebug() << "WidgetContainer::flushPendingOperations force apply bind state before shutdown:" << m_pendingBindState;
}

// True while the guard timer runs, even if the pending state equals the stored one and a flush
// would emit nothing.
bool WidgetContainer::hasPendingOperations()
{
    return m_bindGuardTimer && m_bindGuardTimer->isActive();
}

void WidgetContainer::shutdown()
{
    // Set before the flush and the closing of the panels, so a bind change that arrives meanwhile
    // is announced directly and does not start the timer again.
    m_shuttingDown = true;
    flushPendingOperations();
    closeAndDelete(m_settingWidget);
    m_settingWidget = nullptr;
    // the pad before its container: the container deletes the window it wraps, which is the
    // pad's own window
    closeAndDelete(m_soundPad);
    m_soundPad = nullptr;
    closeAndDelete(m_soundPadContainer);
    m_soundPadContainer = nullptr;
    closeAndDelete(m_upgradeWidget);
    m_upgradeWidget = nullptr;
}

void WidgetContainer::onSafeModeStatusChanged(bool status)
{
    emit safeModeStatusChanged(status);
}

// A change made in the panel is stored as well as announced; the other places that emit this
// signal pass on a value taken from the ASIO info.
void WidgetContainer::onASIOLatencyStatusChanged(bool isVisible)
{
    emit asioDelayTimeVisible(isVisible);
    storeAsioValue(kIsShowDelayTime, isVisible);
}

void WidgetContainer::onCurrentSampleChanged(double curSample)
{
    emit currentSampleChanged(curSample);
}

void WidgetContainer::onCurrentBufferSizeChanged(int curBufferSize)
{
    emit currentBufferSizeChanged(curBufferSize);
}

void WidgetContainer::onSoundPadLevelUpdated(double leftLevel, double rightLevel)
{
    if (!m_soundPad)
        return;
    m_soundPad->setLeftLevel(leftLevel);
    m_soundPad->setRightLevel(rightLevel);
}

// Each change overwrites the pending state and restarts the wait, so only the last of a quick
// series counts. During shutdown there may be no event loop left to run the timer, so a differing
// state is emitted straight away.
void WidgetContainer::onStereoBindStatusChanged(bool isBind)
{
    m_pendingBindState = isBind;
    if (m_shuttingDown) {
        if (configuredBindState() != isBind)
            emit stereoBindStatusChanged(isBind);
        return;
    }
    if (m_bindGuardTimer)
        m_bindGuardTimer->start(); // restarts a running timer
}

void WidgetContainer::onStreamVolumeChanged(int value)
{
    emit streamVolumeChanged(value);
}

void WidgetContainer::onChatVolumeChanged(int value)
{
    emit chatVolumeChanged(value);
}

void WidgetContainer::onStreamStatusChanged(bool streamStatus)
{
    emit streamMuteStatusChanged(streamStatus);
}

void WidgetContainer::onChatStatusChanged(bool chatStatus)
{
    emit chatMuteStatusChanged(chatStatus);
}

// Gains are clamped to 0..100, so 130 is shown as 100. A key missing from the map gives 0 or
// false.
void WidgetContainer::onSoundPadChannelInfoUpdated(QVariantMap map)
{
    // Kept before any check, so that initSoundPadWidget can replay it to a pad that does not exist
    // yet.
    m_soundPadChannelInfo = map;
    // the first channel state after a device change comes after its model settings were read
    m_modelSettingsLoaded = true;
    sendDeviceModeSettings();
    if (!m_soundPad || map.isEmpty())
        return;
    // shown as the mixer has them: the link must not move one volume after the other
    m_soundPad->applyMixerVolumes(qBound(0, map.value(QStringLiteral("streamGain")).toInt(), 100),
                                  qBound(0, map.value(QStringLiteral("chatGain")).toInt(), 100),
                                  map.value(QStringLiteral("isLink")).toBool());
    m_soundPad->setStreamStatus(map.value(QStringLiteral("streamMute")).toBool());
    m_soundPad->setChatStatus(map.value(QStringLiteral("chatMute")).toBool());
    m_soundPad->setSoundMuteStatus(map.value(QStringLiteral("allMute")).toBool());
}

// The map is kept even without a panel, for initSettingWidget to use. An empty map replaces the
// stored one too, and a panel built after that asks for the info again.
void WidgetContainer::onAsionInfoUpdated(QVariantMap asioInfo)
{
    m_asioInfo = asioInfo;
    if (!m_settingWidget || asioInfo.isEmpty())
        return;
    m_settingWidget->setASIOInfo(asioInfo);
    emit asioDelayTimeVisible(asioInfo.value(kIsShowDelayTime).toBool());
    if (m_soundPad)
        m_soundPad->refreshAudioDevice();
    qDebug() << "WidgetContainer::onAsionInfoUpdated --asioInfo=" << asioInfo;
}

// An empty name means the device is gone. A repeated name is ignored, and so is a call that
// arrives while another is being handled, which can happen because the panel's model change runs
// the event loop.
void WidgetContainer::onConnectDeviceChanged(QString deviceName)
{
    if (deviceName == m_lastDeviceName || m_deviceChanging)
        return;
    m_deviceChanging = true;
    m_lastDeviceName = deviceName;
    // A name containing "N5" gives 0, and any other name, the empty one included, gives 1.
    m_deviceModel = deviceName.contains(QLatin1String("N5")) ? 0 : 1;
    if (deviceName.isEmpty()) {
        m_modeSettingsPending = false;
        m_modelSettingsLoaded = false;
        // The device can be gone by name while the HID manager still reports a connection. If no
        // drop was counted since the connect, that link is stale and the count is noted. Connected
        // at count 3 and still at 3 here, m_staleLinkDrops becomes 3, and sendDeviceModeSettings
        // holds back until the count moves on. -1 means there is nothing to wait for.
        const bool linkDroppedSinceConnect = m_linkDrops != m_linkDropsAtConnect;
        m_staleLinkDrops = Parlox::KavroHIDManager::instance()->getConnected() && !linkDroppedSinceConnect
            ? m_linkDrops
            : -1;
        if (m_settingWidget)
            setSettingVisible(false);
        if (m_soundPad)
            m_soundPad->endCurrentState();
    } else {
        // before the panel's model change, which runs the event loop (the model's settings may
        // arrive in there)
        m_modelSettingsLoaded = false;
        m_modeSettingsPending = true;
        m_linkDropsAtConnect = m_linkDrops;
        if (m_settingWidget)
            m_settingWidget->setDeviceModel(VelmorixCustomLibrary::DeviceModel(m_deviceModel));
        if (m_upgradeWidget) {
            m_upgradeWidget->setDeviceModel(VelmorixFirmwareUpgrade::DeviceModel(m_deviceModel));
            qDebug() << "upgradeWidget onConnectDeviceChanged----setDeviceModel = " << m_deviceModel;
        }
        if (m_soundPad)
            m_soundPad->refreshAudioDevice();
    }
    m_deviceChanging = false;
    // After a disconnect this returns at once, as nothing is pending. After a connect it can send
    // if the channel info already came in during the calls above.
    sendDeviceModeSettings();
}

// The monitor and OTG values of the audio mode, once per device change, when a panel exists, its
// link is up and the model's settings (its audio mode) are loaded: sent before, they would be
// dropped.
void WidgetContainer::sendDeviceModeSettings()
{
    if (!m_modeSettingsPending || !m_modelSettingsLoaded || !m_settingWidget
        || !Parlox::KavroHIDManager::instance()->getConnected())
        return;
    if (m_staleLinkDrops >= 0) {
        // While the count stands still, getConnected() still speaks of the link of the device that
        // left. A counted drop ends the wait, and the connection reported from then on is a new
        // one.
        if (m_linkDrops == m_staleLinkDrops)
            return;
        m_staleLinkDrops = -1;
    }
    // Cleared before the panel is called, so that a nested call to this method finds nothing
    // pending and the settings go out once.
    m_modeSettingsPending = false;
    const int mode = ConfigManager::instance()->audioMode();
    qDebug() << "WidgetContainer::sendDeviceModeSettings audio mode:" << mode;
    const bool mobile = mode == ConfigManager::kAudioModeMobile;
    // The mobile mode sends true, 100 and 100; every other mode sends false, 0 and 0.
    const qint16 volume = mobile ? 100 : 0;
    m_settingWidget->closeMicMonitor(mobile);
    m_settingWidget->setOTGMonitorVol(volume);
    m_settingWidget->setMic2OTGRecVol(volume);
}

// Only status 1 counts as a drop. The counter is compared for equality with earlier readings, so
// it must not be reset between a connect and the checks that follow.
void WidgetContainer::countLinkDrop(int status)
{
    if (status == 1)
        ++m_linkDrops;
}

void WidgetContainer::onDevicePidUpdated(int pid)
{
    m_devicePid = pid;
}

void WidgetContainer::onDeviceUpdateFailed()
{
    if (!m_upgradeWidget)
        return;
    setUpgradeVisible(true);
    qDebug() << "[Velmorix] onDeviceUpdateFailed: setUpgradeVisible";
}

void WidgetContainer::onFirmwareVersionChanged(QString version, bool isUpdate)
{
    qDebug() << "[Velmorix] onFirmwareVersionChanged: version:" << version << " isUpdate:" << isUpdate;
    m_currentFirmwareVersion = version;
    m_firmwareUpdateAvailable = isUpdate;
    emit firmwareVersionChanged(version, isUpdate);
}

void WidgetContainer::onCloseMicMonitor(bool isOpen)
{
    if (m_settingWidget)
        m_settingWidget->closeMicMonitor(isOpen);
}

// The switch becomes a volume of 100 or 0, the same two values sendDeviceModeSettings uses, and
// both OTG volumes change together.
void WidgetContainer::onCloseOtgMonitor(bool isOpen)
{
    if (!m_settingWidget)
        return;
    const qint16 volume = isOpen ? 100 : 0;
    m_settingWidget->setOTGMonitorVol(volume);
    m_settingWidget->setMic2OTGRecVol(volume);
}
