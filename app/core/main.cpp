// KavroVelmorix2x2: the main application. Start-up: log, application object, single instance,
// the long-lived objects and their wiring, the QML window, deferred starts; shutdown in
// onAboutToQuit.
#include "appdatafolder.h"
#include "appversionmanager.h"
#include "audioclientname.h"
#include "audioengineexit.h"
#include "audiochannelmanage.h"
#include "audiorecorderworker.h"
#include "audiosessionmanager.h"
#include "channellistmodel.h"
#include "configmanager.h"
#include "languagemanager.h"
#include "logmessagehandler.h"
#include "qmlregistration.h"
#include "resizeqmlwindow.h"
#include "scenegraphchoice.h"
#include "singleinstanceactivation.h"
#include "terminationsignals.h"
#include "uifonts.h"
#include "vstmanage.h"
#include "widgetcontainer.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLocalServer>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <csignal>

#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr char kMainQml[] = "qrc:/main.qml";
constexpr char kAppName[] = "Velmorix 2";
constexpr char kAppVersion[] = "1.0.0";
constexpr char kOrganisation[] = "Kavro";
constexpr char kOrganisationDomain[] = "kavro.com";
constexpr char kWindowIcon[] = ":/res/velmorix_icon.ico";
constexpr char kIconName[] = "com.kavro.velmorix2x2"; // the desktop's name of the icon
constexpr int kUpdateCheckDelayMs = 1000;
constexpr int kQuitRetryMs = 10;
constexpr int kFirstFrameWaitMs = 3000;

bool g_devicePrepared = false;

// Leaves the device in a defined state, once per process.
void prepareDeviceForExit(WidgetContainer *container, AudioChannelManage *mixer)
{
    if (g_devicePrepared || !container)
        return;
    const int mode = ConfigManager::instance()->audioMode();
    if (mode == 0 || mode == 2) {
        container->applyExitMobileOperations();
        if (mixer)
            mixer->clearRouteForDawMode();
    } else {
        container->onCloseOtgMonitor(true);
    }
    g_devicePrepared = true;
}

// Runs its function on a signal connected by name: the window's `closing` carries a type that
// has no public definition, so it cannot be connected through a member pointer.
class SignalRelay : public QObject
{
    Q_OBJECT
public:
    SignalRelay(std::function<void()> onSignal, QObject *parent)
        : QObject(parent)
        , m_onSignal(std::move(onSignal))
    {
    }

public slots:
    void relay() { m_onSignal(); }

private:
    std::function<void()> m_onSignal;
};

// A quit before the event loop runs is lost (a signal may arrive while the settings panel's
// construction processes events): it waits for the loop.
void quitOnceRunning()
{
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
    else
        QTimer::singleShot(kQuitRetryMs, qApp, &quitOnceRunning);
}

// Runs `start` once, when the window has shown its first frame (at once without a Qt Quick
// window, and after kFirstFrameWaitMs when no frame comes, e.g. a window that starts minimised).
void afterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> start)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(start));
    const auto runOnce = [pending] {
        if (!*pending)
            return;
        const std::function<void()> run = std::exchange(*pending, nullptr);
        run();
    };
    if (!window) {
        runOnce();
        return;
    }
    // frameSwapped may come from the render thread: queued to the GUI thread, and only once
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [connection, runOnce] {
            QObject::disconnect(*connection);
            runOnce();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(kFirstFrameWaitMs, context, runOnce);
}

} // namespace

int main(int argc, char *argv[])
{
    AudioEngineExit::install();
    // the data of versions that kept it under HOME/AppData/Roaming moves over, before the log opens
    AppDataFolder::moveEarlierFolder();
    installLogMessageHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(kAppName));
    QApplication::setApplicationDisplayName(QLatin1String(kAppName));
    QApplication::setOrganizationName(QLatin1String(kOrganisation));
    QApplication::setOrganizationDomain(QLatin1String(kOrganisationDomain));
    QApplication::setApplicationVersion(QLatin1String(kAppVersion));
    QApplication::setWindowIcon(QIcon(QLatin1String(kWindowIcon)));
    // the sound pad's streams, as the desktop's volume mixer lists them
    AudioClientName::set(QApplication::applicationDisplayName(), QLatin1String(kIconName));
    UiFonts::install();
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);

    QLocalServer *activationServer = SingleInstanceActivation::claimFirstInstance(&app);
    if (!activationServer) {
        app.quit();
        return 0;
    }
    qputenv("QSG_INFO", "1");
    SceneGraphChoice::applyAtStart();
    // SIGTERM and SIGINT end the application as closing its window does, through the event loop.
    watchTerminationSignals({SIGTERM, SIGINT}, &app, [] { quitOnceRunning(); });

    // Global settings changed in a run without a device must survive it: load them now and
    // save them at quit, unless the file exists but could not be read.
    ConfigManager *store = ConfigManager::instance();
    const bool globalLoaded = store->loadGlobalConfig();

    auto *vstManager = new VstManage(&app);
    auto *audioManager = new AudioChannelManage(&app);
    // never deleted: the QML engine may still reach them while it is torn down
    auto *hardwareModel = new ChannelListModel;
    auto *virtualModel = new ChannelListModel;
    auto *outputModel = new ChannelListModel;
    hardwareModel->connectHardwareChannelsUpdated(audioManager);
    virtualModel->connectVirtualChannelsUpdated(audioManager);
    outputModel->connectOutputChannelsUpdated(audioManager);
    auto *languageManager = new LanguageManager(&app);
    auto *widgetContainer = new WidgetContainer(&app);
    auto *resize = new ResizeQmlWindow(&app);
    // Ends before the application object: the recorder's thread delivers its last events (the
    // recorder's own deletion) only while that object exists.
    const auto recorderWorkerOwner = std::make_unique<AudioRecorderWorker>();
    AudioRecorderWorker *const recorderWorker = recorderWorkerOwner.get();
    auto *sessionManager = new AudioSessionManager(&app, AudioSessionManager::Start::Later);
    auto *appVersionManager = new AppVersionManager(&app);

    QObject::connect(audioManager, &AudioChannelManage::soundPadLevelUpdated, widgetContainer, &WidgetContainer::onSoundPadLevelUpdated);
    QObject::connect(audioManager, &AudioChannelManage::AsioInfoUpdated, widgetContainer, &WidgetContainer::onAsionInfoUpdated);
    QObject::connect(audioManager, &AudioChannelManage::soundPadChannelInfoUpdated, widgetContainer, &WidgetContainer::onSoundPadChannelInfoUpdated);
    QObject::connect(audioManager, &AudioChannelManage::ConnectDeviceChanged, widgetContainer, &WidgetContainer::onConnectDeviceChanged);
    QObject::connect(audioManager, &AudioChannelManage::devicePidUpdated, widgetContainer, &WidgetContainer::onDevicePidUpdated);
    QObject::connect(audioManager, &AudioChannelManage::closeMicMonitor, widgetContainer, &WidgetContainer::onCloseMicMonitor);
    QObject::connect(audioManager, &AudioChannelManage::closeOtgMonitor, widgetContainer, &WidgetContainer::onCloseOtgMonitor);
    QObject::connect(widgetContainer, &WidgetContainer::safeModeStatusChanged, audioManager, &AudioChannelManage::setSafeModeStatus);
    QObject::connect(widgetContainer, &WidgetContainer::currentSampleChanged, audioManager, &AudioChannelManage::setCurSampleRate);
    QObject::connect(widgetContainer, &WidgetContainer::currentBufferSizeChanged, audioManager,
                     [audioManager](int size) { audioManager->setCurBufferSize(uint(size)); });
    QObject::connect(widgetContainer, &WidgetContainer::stereoBindStatusChanged, audioManager, &AudioChannelManage::setStereoBindStatus);
    QObject::connect(widgetContainer, &WidgetContainer::streamVolumeChanged, audioManager, &AudioChannelManage::onSoundpadStreamVolumeChanged);
    QObject::connect(widgetContainer, &WidgetContainer::chatVolumeChanged, audioManager, &AudioChannelManage::onSoundpadChatVolumeChanged);
    QObject::connect(widgetContainer, &WidgetContainer::streamMuteStatusChanged, audioManager, &AudioChannelManage::onSoundpadStreamMuteStatusChanged);
    QObject::connect(widgetContainer, &WidgetContainer::chatMuteStatusChanged, audioManager, &AudioChannelManage::onSoundpadChatMuteStatusChanged);
    QObject::connect(widgetContainer, &WidgetContainer::allMuteStatusChanged, audioManager, &AudioChannelManage::onSoundpadAllMuteStatusChanged);
    QObject::connect(widgetContainer, &WidgetContainer::requestAsioInfoUpdated, audioManager, &AudioChannelManage::onRequestAsioInfoUpdated);

    QObject::connect(audioManager, &AudioChannelManage::ConnectDeviceChanged, vstManager, &VstManage::onConnectDeviceChanged);
    QObject::connect(audioManager, &AudioChannelManage::ConnectDeviceChanged, sessionManager, &AudioSessionManager::onConnectDeviceChanged);
    QObject::connect(sessionManager, &AudioSessionManager::sendMessage, audioManager, &AudioChannelManage::onMessage);

    QPointer<WidgetContainer> container(widgetContainer);
    QPointer<AudioChannelManage> mixer(audioManager);
    QPointer<AudioSessionManager> sessions(sessionManager);
    QPointer<LanguageManager> languages(languageManager);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [=] {
        if (container) {
            container->flushPendingOperations();
            prepareDeviceForExit(container, mixer);
            container->shutdown();
            // The loop has ended, so the panels the shutdown gave to deleteLater would never go:
            // deleted now, their last user of the device link writes the frames still queued
            // (the exit settings) before the link closes, instead of at the sender's next tick,
            // which an ending process may never reach.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (languages)
            languages->unloadTranslation();
        if (sessions)
            sessions->shutdown();
        if (globalLoaded)
            ConfigManager::instance()->saveGlobalConfig();
        if (!mixer)
            return;
        mixer->shutdown();
        ConfigManager::instance()->saveConfig(mixer->currentDevice());
    });

    QQmlApplicationEngine engine;
    QmlRegistration::registerStyle();
    QmlRegistration::registerChannelModels(hardwareModel, virtualModel, outputModel);
    QmlRegistration::registerListModels();
    qRegisterMetaType<QImage>("QImage");
    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("audioManager"), audioManager);
    context->setContextProperty(QStringLiteral("configManager"), store);
    context->setContextProperty(QStringLiteral("widgetContainer"), widgetContainer);
    context->setContextProperty(QStringLiteral("Resize"), resize);
    context->setContextProperty(QStringLiteral("recorderWorker"), recorderWorker);
    context->setContextProperty(QStringLiteral("vstManager"), vstManager);
    context->setContextProperty(QStringLiteral("sessionManager"), sessionManager);
    context->setContextProperty(QStringLiteral("appVersionManager"), appVersionManager);
    context->setContextProperty(QStringLiteral("languageManager"), languageManager);

    QObject::connect(languageManager, &LanguageManager::languageChanged, [&engine, languageManager, appVersionManager, container] {
        engine.retranslate();
        const bool isEnglish = languageManager->currentLanguage() == QLatin1String(LanguageManager::kEnglishName);
        if (container)
            container->setLanguageStyle(isEnglish);
        appVersionManager->setIsLanguageEnglish(isEnglish);
    });
    // The language (translation and font) is in place before the window is built, so that the
    // window is laid out once, in that language, rather than in the source texts and then again.
    languageManager->initialize();

    const QUrl mainUrl{QLatin1String(kMainQml)};
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [mainUrl](QObject *object, const QUrl &url) {
            if (!object && url == mainUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine.load(mainUrl);
    if (engine.rootObjects().isEmpty()) {
        widgetContainer->flushPendingOperations();
        prepareDeviceForExit(widgetContainer, audioManager);
        widgetContainer->shutdown();
        return -1;
    }

    QObject *root = engine.rootObjects().constFirst();
    widgetContainer->setMainWindow(root);
    vstManager->setMainWindow(root);
    if (auto *window = qobject_cast<QWindow *>(root)) {
        // after the window's own closing handler, which has shut the container down
        if (qobject_cast<QQuickWindow *>(window))
            QObject::connect(window, SIGNAL(closing(QQuickCloseEvent*)),
                             new SignalRelay([=] { prepareDeviceForExit(container, mixer); }, &app), SLOT(relay()));
        QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app,
                         [=] { prepareDeviceForExit(container, mixer); });
        window->setIcon(QIcon(QLatin1String(kWindowIcon)));
        resize->setWindow(window);
        SingleInstanceActivation::connectActivationHandler(activationServer, window);
    }

    // The settings and firmware panels (hidden windows until the menu opens them), the sound pad
    // with its media back end, the session service, the plug-in hosts with their folder scan and
    // the update check wait for the first frame, so that they do not compete with it.
    QPointer<AppVersionManager> updates(appVersionManager);
    const auto startBackground = [container, sessions, vstManager, updates] {
        if (container) {
            container->initSettingWidget();
            container->initUpgradeWidget();
            container->initSoundPadWidget();
            container->restoreSoundPadVisibleFromConfig();
        }
        if (sessions)
            sessions->initialize();
        QTimer::singleShot(0, vstManager, &VstManage::startUp);
        QTimer::singleShot(kUpdateCheckDelayMs, [updates] {
            if (updates)
                updates->checkForUpdates();
        });
    };
    afterFirstFrame(qobject_cast<QQuickWindow *>(root), &app, startBackground);

    return app.exec();
}

#include "main.moc"
