/*
 * Builds the window in the order its parts need each other: QML types and models, the running
 * mixer, the context properties, and then the load of the QML that reads them. The public pointers
 * are filled in along the way, so a test may use them only after a successful setUp(). tearDown()
 * takes the QML side down before the objects it refers to.
 */
#pragma once

// The whole main window ("qrc:/main.qml") with the objects the application gives it, the mixer
// controller running against an in-process N6 of the test's own. setUp() checks as it goes
// (QVERIFY); a caller stops when QTest::currentTestFailed().
#include "appversionmanager.h"
#include "audiorecorderworker.h"
#include "audiosessionmanager.h"
#include "channellistmodel.h"
#include "languagemanager.h"
#include "mixerfixture.h"
#include "qmlregistration.h"
#include "resizeqmlwindow.h"
#include "vstmanage.h"
#include "widgetcontainer.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>

#include <memory>

class MainWindowFixture
{
public:
    MixerTestEnv::Mixer mixer;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    QObject *menuBar = nullptr;
    WidgetContainer *container = nullptr;
    LanguageManager *languages = nullptr;
    AppVersionManager *versionManager = nullptr;
    // the models live until the process ends, as in the application
    ChannelListModel *hardware = nullptr;
    ChannelListModel *virtualChannels = nullptr;
    ChannelListModel *output = nullptr;

    // With `plugged`, the window opens with the device's strips.
    void setUp(bool plugged)
    {
        QVERIFY(MixerTestEnv::Mixer::setUp());
        QmlRegistration::registerStyle();
        // Created before the registration, which takes finished objects. They have no parent;
        // tearDown() deletes them.
        hardware = new ChannelListModel;
        virtualChannels = new ChannelListModel;
        output = new ChannelListModel;
        QmlRegistration::registerChannelModels(hardware, virtualChannels, output);
        QmlRegistration::registerListModels();
        QVERIFY(mixer.start(plugged));
        hardware->connectHardwareChannelsUpdated(mixer.manager.get());
        virtualChannels->connectVirtualChannelsUpdated(mixer.manager.get());
        output->connectOutputChannelsUpdated(mixer.manager.get());

        // Owns the helper objects handed to QML below, so one reset in tearDown() frees them
        // together.
        m_parent = std::make_unique<QObject>();
        auto *resize = new ResizeQmlWindow(m_parent.get());
        container = new WidgetContainer(m_parent.get());
        versionManager = new AppVersionManager(m_parent.get());
        languages = new LanguageManager(m_parent.get());
        engine = std::make_unique<QQmlApplicationEngine>();
        QQmlContext *context = engine->rootContext();
        // All context properties are set before the load, because bindings in main.qml are
        // evaluated while it is being created.
        context->setContextProperty(QStringLiteral("audioManager"), mixer.manager.get());
        context->setContextProperty(QStringLiteral("configManager"), ConfigManager::instance());
        context->setContextProperty(QStringLiteral("widgetContainer"), container);
        context->setContextProperty(QStringLiteral("Resize"), resize);
        context->setContextProperty(QStringLiteral("recorderWorker"), new AudioRecorderWorker(m_parent.get()));
        context->setContextProperty(QStringLiteral("vstManager"), new VstManage(m_parent.get()));
        context->setContextProperty(QStringLiteral("sessionManager"), new AudioSessionManager(m_parent.get()));
        context->setContextProperty(QStringLiteral("appVersionManager"), versionManager);
        context->setContextProperty(QStringLiteral("languageManager"), languages);
        engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        // load() returns nothing, so a failed load shows only as an empty list of root objects.
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        // Possible only now, since the window does not exist before the load.
        resize->setWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        menuBar = window->findChild<QObject *>(QStringLiteral("menuBar"));
        QVERIFY(menuBar);
    }

    void tearDown()
    {
        // The engine goes first: destroying it destroys the window, whose QML still refers to the
        // helpers, the manager and the models. The raw pointers are not cleared, so window,
        // menuBar and the rest must not be used afterwards. If setUp() stopped early, resetting an
        // empty pointer or deleting a null one does nothing.
        engine.reset();
        m_parent.reset();
        mixer.stop();
        delete hardware;
        delete virtualChannels;
        delete output;
    }

private:
    std::unique_ptr<QObject> m_parent;
};
