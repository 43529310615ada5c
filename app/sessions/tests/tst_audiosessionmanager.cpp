// The session manager with the scripted session service under the service's name beside this
// test program, started as the application starts it.
#include "sessionroutingfixture.h"

#include "appdatafolder.h"
#include "logcapture.h"

#include <QDir>

using namespace SessionRoutingFixture;

namespace {

// the process's messages; none reaches the output
LogCapture g_log(LogCapture::PassOn::Nothing);

// The same text serves as name and alias, and the fields not set here keep their defaults, so two
// rows made this way differ only by id and name.
AudioSession session(quint64 id, const QString &name)
{
    AudioSession s;
    s.sessionId = id;
    s.sessionName = s.sessionAliasName = name;
    return s;
}

} // namespace

// Each test makes its own manager, so no state in it carries over from one test to the next. Tests
// that need a running service get the manager from connectedManager(), which returns null when the
// connection or the first refresh times out; hence the QVERIFY before the pointer is used. The two
// data-driven tests make a manager directly and do not wait for a connection.
class TstAudioSessionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the first manager is made: it sets the worker log's path in the
        // environment and shortens the proxy's waits.
        prepareEnvironment();
        g_log.install();
    }

    // Runs before every test function and every data row, so the counts of worker commands and of
    // logged messages below start from zero.
    void init()
    {
        clearWorkerCommands();
        g_log.clear();
    }

    void startsTheServiceElevatedWithTheSharedLogFolder()
    {
        auto manager = connectedManager();
        QVERIFY(manager);
        QVERIFY(manager->isHostUsingAdminPrivileges());
        QVERIFY(QFileInfo::exists(AppDataFolder::logFolder() + QStringLiteral("/AudioSessionProcessLog.txt")));
    }

    void forwardsCommandsUntilShutdown()
    {
        auto manager = connectedManager();
        QVERIFY(manager);
        // The flags appear in the worker's log as 1 and 0, so this call is expected back as
        // "setProcessEndpoint 66 Playback 1/2 1".
        QVERIFY(manager->setProcessEndpoint(66, QStringLiteral("Playback 1/2"), true));
        QVERIFY(manager->setProcessToDefaultEndpoint(43, true, false));
        manager->refreshSessionsList();
        // The worker writes its log in another process, so the file is polled until three lines
        // are there. The next check then compares content and order. The start-up refresh is not
        // among them, because connectedManager() cleared the log after it.
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands().size(), 3, 5000);
        QCOMPARE(workerCommands(), (QStringList{QStringLiteral("setProcessEndpoint 66 Playback 1/2 1"),
                                                QStringLiteral("setProcessToDefaultEndpoint 43 1 0"),
                                                QStringLiteral("forceRefreshSessionsList")}));

        // From here on the endpoint calls must return false and the refresh must have no effect,
        // while the manager object itself stays usable.
        manager->shutdown();
        QCOMPARE(manager->setProcessEndpoint(44, QStringLiteral("Playback 1/2"), true), false);
        QCOMPARE(manager->setProcessToDefaultEndpoint(44, true, true), false);
        manager->refreshSessionsList();
        QCOMPARE(manager->isHostUsingAdminPrivileges(), false);
        manager->restartWithAdmin();
        QCOMPARE(g_log.lines().count(QStringLiteral("[AudioSessionManager] Cannot restart with admin: not initialized")), 1);
        // Gives a command sent by mistake time to reach the log; without the wait the count could
        // still be 3 only because the worker had not written yet.
        QTest::qWait(300);
        QCOMPARE(workerCommands().size(), 3);
    }

    // The service's news reach the manager queued; the newest list and default output are kept
    // for models made later, and each Initialized is answered with RefreshSessions.
    void relaysTheServiceNews()
    {
        auto manager = connectedManager();
        QVERIFY(manager);
        // The proxy is found as a child object of the manager. Emitting its signals by hand lets
        // the test choose the news without the service having to send it.
        AudioSessionProxy *proxy = proxyOf(manager.get());
        QVERIFY(proxy);
        QSignalSpy lists(manager.get(), &AudioSessionManager::sessionsListUpdated);
        QSignalSpy defaults(manager.get(), &AudioSessionManager::defaultAudioDevicesUpdated);
        QSignalSpy denied(manager.get(), &AudioSessionManager::adminPermissionDenied);
        QSignalSpy confirmed(manager.get(), &AudioSessionManager::processEndpointConfirmed);
        QSignalSpy icons(manager.get(), &AudioSessionManager::activeSessionIconListUpdated);

        const QList<AudioSession> list{session(1, QStringLiteral("Game")), session(2, QStringLiteral("Chat"))};
        emit proxy->sessionsListUpdated(list);
        emit proxy->defaultAudioDevicesUpdated(QStringLiteral("Mic"), QStringLiteral("Speakers"));
        // Checked before the event loop runs again: a direct connection would already have counted
        // 1 here. The QTRY check that follows processes events and so lets the queued call arrive.
        QCOMPARE(lists.size(), 0); // queued
        QTRY_COMPARE(lists.size(), 1);
        QCOMPARE(manager->sessions(), list);
        QTRY_COMPARE(defaults.size(), 1);
        QCOMPARE(manager->defaultOutputDevice(), QStringLiteral("Speakers"));
        // an empty default output is kept as it is
        emit proxy->defaultAudioDevicesUpdated(QStringLiteral("Mic"), QString());
        QTRY_COMPARE(defaults.size(), 2);
        QCOMPARE(manager->defaultOutputDevice(), QString());

        emit proxy->adminPermissionDenied();
        emit proxy->processEndpointConfirmed(1, QStringLiteral("Game"), QStringLiteral("Playback 1/2"),
                                             QStringLiteral("Playback 1/2"), true, false, true, true);
        emit proxy->activeSessionIconListUpdated({{QStringLiteral("Playback 1/2"), QStringLiteral("icon")}});
        QTRY_COMPARE(denied.size(), 1);
        // kept for routing popups built later, until the service connects elevated (as here)
        QVERIFY(manager->isAdminPermissionDenied());
        // The service is elevated already and the denial is still kept, so being elevated does not
        // clear it by itself; a new connected signal has to arrive.
        QVERIFY(manager->isHostUsingAdminPrivileges());
        QSignalSpy connections(manager.get(), &AudioSessionManager::connectionStateChanged);
        // Losing the connection leaves the denial set. Only the later change to true, with the
        // service elevated, clears it.
        emit proxy->connectionStateChanged(false);
        QTRY_COMPARE(connections.size(), 1);
        QVERIFY(manager->isAdminPermissionDenied());
        emit proxy->connectionStateChanged(true);
        QTRY_COMPARE(connections.size(), 2);
        QVERIFY(!manager->isAdminPermissionDenied());
        QTRY_COMPARE(confirmed.size(), 1);
        // Argument 1 is the session name; argument 0 is the process id.
        QCOMPARE(confirmed.first().at(1).toString(), QStringLiteral("Game"));
        QTRY_COMPARE(icons.size(), 1);

        emit proxy->initialized();
        emit proxy->initialized();
        // The log has been empty since connectedManager(), so two lines mean one refresh for each
        // signal, with the two not merged into one. The connection changes emitted by hand above
        // must not add a refresh of their own.
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands().size(), 2, 5000);
        QCOMPARE(workerCommands(), (QStringList{QStringLiteral("forceRefreshSessionsList"), QStringLiteral("forceRefreshSessionsList")}));

        // the list is dropped at shutdown, the default output kept
        emit proxy->defaultAudioDevicesUpdated(QStringLiteral("Mic"), QStringLiteral("Speakers"));
        // The output was emptied above, so it is set again first: with an empty value, keeping it
        // and clearing it at shutdown would look alike. The wait makes sure the queued value has
        // arrived before shutdown.
        QTRY_COMPARE(defaults.size(), 3);
        manager->shutdown();
        QVERIFY(manager->sessions().isEmpty());
        QCOMPARE(manager->defaultOutputDevice(), QStringLiteral("Speakers"));
    }

    void sessionSelection_data()
    {
        QTest::addColumn<QStringList>("steps"); // "session>channel"
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("first tick is announced") << QStringList{"Game>Playback 1/2"} << QStringList{"Game>Playback 1/2"};
        QTest::newRow("ticking where the map already points is not")
            << QStringList{"Game>Playback 1/2", "Game>Playback 1/2"} << QStringList{"Game>Playback 1/2"};
        // Only the current channel of an application counts, not its earlier ones: going from 1/2
        // to 3/4 and back to 1/2 gives three announcements.
        QTest::newRow("another channel is")
            << QStringList{"Game>Playback 1/2", "Game>Playback 3/4", "Game>Playback 1/2"}
            << QStringList{"Game>Playback 1/2", "Game>Playback 3/4", "Game>Playback 1/2"};
        QTest::newRow("each application has its own entry")
            << QStringList{"Game>Playback 1/2", "Chat>Playback 1/2"} << QStringList{"Game>Playback 1/2", "Chat>Playback 1/2"};
        QTest::newRow("an empty session name is ignored") << QStringList{">Playback 1/2"} << QStringList{};
    }

    void sessionSelection()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, emitted);
        AudioSessionManager manager;
        QStringList seen;
        connect(&manager, &AudioSessionManager::sessionSelectionChanged, this,
                [&](QString name, QString channel) { seen << name + QLatin1Char('>') + channel; });
        // Splits at the first ">": "Game>Playback 1/2" gives the name "Game" and the channel
        // "Playback 1/2", and ">Playback 1/2" gives an empty name.
        for (const QString &step : steps)
            manager.setSessionSelection(step.section(QLatin1Char('>'), 0, 0), step.section(QLatin1Char('>'), 1));
        // Compared without running the event loop, so the announcement has to be made within
        // setSessionSelection() itself.
        QCOMPARE(seen, emitted);
    }

    void closeRequests_data()
    {
        // An argument of "-" means a call with no argument at all, unlike "", which passes an
        // empty string. In the requests column {""} is one request with an empty channel name, and
        // {} is no request.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("from QML without an argument") << "closeAllSessionPopups" << "-" << QStringList{""};
        QTest::newRow("with a channel name") << "closeAllSessionPopups" << "Playback 3/4" << QStringList{"Playback 3/4"};
        QTest::newRow("the device went away") << "onConnectDeviceChanged" << "" << QStringList{""};
        QTest::newRow("a device came") << "onConnectDeviceChanged" << "N6" << QStringList{};
    }

    void closeRequests()
    {
        QFETCH(QString, call);
        QFETCH(QString, argument);
        QFETCH(QStringList, requests);
        AudioSessionManager manager;
        QSignalSpy spy(&manager, &AudioSessionManager::closeAllSessionPopupsRequested);
        const QByteArray method = call.toLatin1();
        // Calls by name through the meta-object, as QML does. It returns false if no invokable
        // method matches the name and arguments, so the row also fails when the method can no
        // longer be called without an argument.
        if (argument == QLatin1String("-"))
            QVERIFY(QMetaObject::invokeMethod(&manager, method.constData()));
        else
            QVERIFY(QMetaObject::invokeMethod(&manager, method.constData(), Q_ARG(QString, argument)));
        QStringList seen;
        for (const QList<QVariant> &arguments : std::as_const(spy))
            seen << arguments.first().toString();
        QCOMPARE(seen, requests);
    }

    void restartWithAdminReconnects()
    {
        auto manager = connectedManager();
        QVERIFY(manager);
        // Made after the first connection, so it records only what the restart causes: false when
        // the old service goes, then true when the new one is connected.
        QSignalSpy connected(manager.get(), &AudioSessionManager::connectionStateChanged);
        manager->restartWithAdmin();
        // Checked without waiting, so the message has to be logged within the call, before the
        // restart completes.
        QCOMPARE(g_log.lines().count(QStringLiteral("[AudioSessionManager] Restarting with admin privileges")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
        QCOMPARE(connected.at(0).first().toBool(), false);
        QCOMPARE(connected.at(1).first().toBool(), true);
        QVERIFY(manager->isHostUsingAdminPrivileges());
    }
};

// Provides a QCoreApplication without a GUI; its event handling delivers the queued signals the
// tests wait for.
QTEST_GUILESS_MAIN(TstAudioSessionManager)
#include "tst_audiosessionmanager.moc"
