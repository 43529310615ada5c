// The routing popup and its tooltip in Qt Quick Test, offscreen, with the application's real
// session manager running the scripted session service (this test's folder holds it under the
// service's name): the tests emit the manager's news themselves, read the commands that reached
// the service's worker, and answer the elevation prompt through the process layer's stand-in.
#include "audiochannelinfo.h"
#include "audiosessionmanager.h"
#include "audiosessionmodel.h"
#include "configmanager.h"
#include "languagemanager.h"
#include "processcontrol.h"
#include "qmlregistration.h"
#include "quicktestmain.h"
#include "resizeqmlwindow.h"
#include "sessionroutingfixture.h"

#include <QCursor>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

using namespace SessionRoutingFixture;

// Stands between the QML test cases and the real session manager. The styles, list models, delays
// and configured channels are set up first, then the manager is built for the engine and published
// with this object as `routing`. Through `routing` a test plays the service's side by emitting the
// proxy's signals, and reads back worker commands and stored ticks.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        prepareEnvironment();
        // Both delays are static, so they are shortened here, before qmlEngineAvailable creates
        // the manager.
        AudioSessionModel::updateCoalesceMs = 30;
        AudioSessionProxy::timing.restartWithAdminDelayMs = 50;
        QmlRegistration::registerStyle();
        QmlRegistration::registerListModels();
        ConfigManager *config = ConfigManager::instance();
        // Gives each playback channel a named entry in the configuration, whose processInfoList
        // setTicked and ticked work on.
        for (const QString name : {QStringLiteral("Playback 1/2"), QStringLiteral("Playback 3/4"), QStringLiteral("Playback 5/6")}) {
            AudioChannelInfo info;
            info.channelName = name;
            config->setChannel(name, info);
        }
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_manager = new AudioSessionManager(engine);
        auto *languages = new LanguageManager(engine);
        // Without this, translated texts in QML bindings would keep the old language after a
        // switch.
        connect(languages, &LanguageManager::languageChanged, engine, &QQmlEngine::retranslate);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("sessionManager"), m_manager);
        context->setContextProperty(QStringLiteral("languageManager"), languages);
        context->setContextProperty(QStringLiteral("Resize"), new ResizeQmlWindow(engine));
        context->setContextProperty(QStringLiteral("routing"), this);
    }

    // A list as the service sends it: objects with the record's fields by name.
    Q_INVOKABLE void sendSessions(const QVariantList &sessions)
    {
        QList<AudioSession> list;
        for (const QVariant &entry : sessions) {
            const QVariantMap map = entry.toMap();
            AudioSession session;
            session.sessionId = map.value(QStringLiteral("sessionId")).toULongLong();
            session.sessionName = map.value(QStringLiteral("sessionName")).toString();
            // The fallbacks apply only to absent keys: {sessionId: 7, sessionName: "radio"} gets
            // the alias "radio" and state 1, while an alias given as "" stays empty.
            session.sessionAliasName = map.value(QStringLiteral("sessionAliasName"), session.sessionName).toString();
            session.curDeviceName = map.value(QStringLiteral("curDeviceName")).toString();
            // Fixed for each record; a deviceType in the test's object is ignored.
            session.deviceType = true;
            session.audioSessionState = map.value(QStringLiteral("audioSessionState"), 1).toInt();
            session.appIcon = map.value(QStringLiteral("appIcon")).toString();
            list.append(session);
        }
        // Emitting the proxy's own signal reaches whatever is connected to it, with no service
        // message needed. Without a proxy the list is dropped silently.
        if (AudioSessionProxy *proxy = proxyOf(m_manager))
            emit proxy->sessionsListUpdated(list);
    }

    // The icon list: objects with curDeviceName and appIcon.
    Q_INVOKABLE void sendIcons(const QVariantList &icons)
    {
        QList<AudioSessionProtocol::ActiveSessionIconInfo> list;
        for (const QVariant &entry : icons) {
            const QVariantMap map = entry.toMap();
            list.append({map.value(QStringLiteral("curDeviceName")).toString(), map.value(QStringLiteral("appIcon")).toString()});
        }
        if (AudioSessionProxy *proxy = proxyOf(m_manager))
            emit proxy->activeSessionIconListUpdated(list);
    }

    Q_INVOKABLE void sendDefaultOutput(const QString &name)
    {
        // Only the output name varies; the first argument is the same in each call.
        if (AudioSessionProxy *proxy = proxyOf(m_manager))
            emit proxy->defaultAudioDevicesUpdated(QStringLiteral("Microphone"), name);
    }

    // Takes screen coordinates, so a position inside an item must be mapped to global first.
    Q_INVOKABLE void setCursorPos(int x, int y) const { QCursor::setPos(x, y); }
    // -1 means the manager is gone, 0 that it lists no sessions.
    Q_INVOKABLE int managerSessionCount() const { return m_manager ? int(m_manager->sessions().size()) : -1; }
    Q_INVOKABLE QStringList commands() const { return workerCommands(); }
    Q_INVOKABLE void clearCommands() const { clearWorkerCommands(); }

    // Writes straight to the configuration, bypassing the manager.
    Q_INVOKABLE void setTicked(const QString &channel, const QStringList &names) const
    {
        ConfigManager::instance()->setChannelProcessInfoList(channel, names);
    }
    Q_INVOKABLE QStringList ticked(const QString &channel) const
    {
        return ConfigManager::instance()->channel(channel).processInfoList;
    }

    // The next elevated start's prompt: true accepts, false refuses.
    Q_INVOKABLE void answerNextPrompt(bool accept) const
    {
        // Each call queues one answer, so call it before the step that raises the prompt.
        ProcessControl::ElevationAnswer answer;
        answer.kind = accept ? ProcessControl::ElevationAnswer::Accept : ProcessControl::ElevationAnswer::Refuse;
        ProcessControl::queueElevationAnswers({answer});
    }

    void cleanupTestCase()
    {
        delete m_manager;
    }

private:
    // Becomes null by itself when the manager is destroyed, so the null check in
    // managerSessionCount holds and the delete in cleanupTestCase cannot free it twice.
    QPointer<AudioSessionManager> m_manager;
};

VELMORIX_QUICK_TEST_MAIN(tst_sessionpopup, Setup, "app/qml/tests/sessionpopup")
#include "tst_sessionpopup.moc"
