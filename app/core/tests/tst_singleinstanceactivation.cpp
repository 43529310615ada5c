/*
 * Tests how a later start asks the running instance to show its window: a client connects to a
 * local server, sends a fixed byte string, and the handler attached to the server restores and
 * raises the window. Client and server both live in this process, so the event loop has to run
 * between the client's step and the check of its effect. The server must be listening and have its
 * handler connected before a client arrives. Further cases bound how many idle connections are
 * kept and for how long, and test the raising of the window by itself.
 */
#include "singleinstanceactivation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>

class TstSingleInstanceActivation : public QObject
{
    Q_OBJECT
private slots:
    void requestWithoutServerFails()
    {
        // Removes a socket that an earlier run may have left under this path, so that nothing can
        // answer.
        QLocalServer::removeServer(SingleInstanceActivation::serverPath());
        QVERIFY(!SingleInstanceActivation::activateRunningInstance());
    }

    void requestIsTheRawBytesOnly()
    {
        QLocalServer server;
        QVERIFY(server.listen(SingleInstanceActivation::serverPath()));
        QVERIFY(SingleInstanceActivation::activateRunningInstance());

        QTRY_VERIFY(server.hasPendingConnections());
        // The socket is a child of the server but owned here; declared after the server, it is
        // destroyed first and leaves its parent, so it is not deleted twice.
        std::unique_ptr<QLocalSocket> connection(server.nextPendingConnection());
        QByteArray received;
        // Each poll drains what has arrived and then tests whether the client has gone. The read
        // after the loop collects bytes that came in between the two.
        QTRY_VERIFY((received += connection->readAll(), connection->state() == QLocalSocket::UnconnectedState));
        received += connection->readAll();
        // Exactly these 20 bytes: no length prefix, no terminator.
        QCOMPARE(received, QByteArray("ACTIVATE_MAIN_WINDOW"));
    }

    void handlerRaisesOnlyOnTheRequest_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("raises");
        QTest::newRow("exact request") << QByteArray("ACTIVATE_MAIN_WINDOW") << true;
        // The length is explicit because the text holds a zero byte: 2 + 1 + 20 + 1 + 2 = 26.
        // Without it the array would end after "xx".
        QTest::newRow("request among other bytes") << QByteArray("xx\0ACTIVATE_MAIN_WINDOW\nyy", 26) << true;
        QTest::newRow("other data") << QByteArray("ACTIVATE_MAIN") << false;
        QTest::newRow("request in lower case") << QByteArray("activate_main_window") << false;
    }

    void handlerRaisesOnlyOnTheRequest()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, raises);

        QWindow window;
        window.showMinimized();
        // Ensures the window really starts minimised; otherwise the rows that expect no raise
        // would prove nothing.
        QCOMPARE(window.windowState(), Qt::WindowMinimized);
        QLocalServer server;
        QVERIFY(server.listen(SingleInstanceActivation::serverPath()));
        SingleInstanceActivation::connectActivationHandler(&server, &window);

        QLocalSocket client;
        client.connectToServer(SingleInstanceActivation::serverPath());
        QVERIFY(client.waitForConnected(1000));
        QPointer<QLocalSocket> accepted;
        // The accepted socket is found as a child of the server. The QPointer becomes null when
        // that socket is deleted, which the end of the test waits for.
        QTRY_VERIFY((accepted = server.findChild<QLocalSocket *>()));
        client.write(payload);
        QVERIFY(client.waitForBytesWritten(1000));

        if (raises) {
            QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
        } else {
            // That nothing happens cannot be polled for, so the handler gets a fixed time to react
            // wrongly.
            QTest::qWait(300);
            QCOMPARE(window.windowState(), Qt::WindowMinimized);
        }
        // The server side is deleted once the client leaves.
        client.disconnectFromServer();
        QTRY_VERIFY(accepted.isNull());
    }

    // A thousand idle connections: the server keeps no more than its limit open (the oldest
    // make room), a request still raises the window, and none outlives its time on the server.
    void idleConnectionsAreBounded()
    {
        struct rlimit files{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        // Both ends of each connection use descriptors of this process. The soft limit rises to
        // 4096 or to the hard limit if that is lower, and is never reduced: soft 1024 with hard
        // 2048 gives 2048.
        files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);

        QWindow window;
        window.showMinimized();
        QLocalServer server;
        QVERIFY(server.listen(SingleInstanceActivation::serverPath()));
        SingleInstanceActivation::connectActivationHandler(&server, &window);
        const auto serverSide = [&server] {
            int connected = 0;
            // Only connected sockets count; one that is closed but not yet deleted is still a
            // child of the server.
            for (const QLocalSocket *socket : server.findChildren<QLocalSocket *>())
                connected += socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
            return connected;
        };

        // Holding the client sockets keeps the connections open, so any that close were closed by
        // the server.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 1000; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(SingleInstanceActivation::serverPath());
            QVERIFY(idle.back()->waitForConnected(1000));
            QCoreApplication::processEvents(); // the server takes each as it comes
            // Checked after each connection, so the limit may not be exceeded even for a moment.
            QVERIFY(serverSide() <= SingleInstanceActivation::kMaxConnections);
        }
        QTRY_COMPARE(serverSide(), SingleInstanceActivation::kMaxConnections);

        QVERIFY(SingleInstanceActivation::activateRunningInstance());
        QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
        // The idle clients never leave by themselves, so the server must drop them when their time
        // is up; 5 seconds are allowed on top.
        QTRY_VERIFY_WITH_TIMEOUT(server.findChildren<QLocalSocket *>().isEmpty(),
                                 SingleInstanceActivation::kConnectionLifetimeMs + 5000);
    }

    void bringsWindowToFront_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("minimised window is restored") << int(Qt::WindowMinimized);
        QTest::newRow("maximised window is restored") << int(Qt::WindowMaximized);
        QTest::newRow("normal window behind another comes forward") << int(Qt::WindowNoState);
    }

    void bringsWindowToFront()
    {
        QFETCH(int, state);

        QWindow window;
        window.setGeometry(100, 100, 300, 200);
        if (state == Qt::WindowMinimized)
            window.showMinimized();
        else if (state == Qt::WindowMaximized)
            window.showMaximized();
        else
            window.showNormal();
        QWindow other;
        other.show();
        other.requestActivate();
        // Focus must have moved to the other window first, or finding it on the tested window
        // later would show nothing.
        QTRY_COMPARE(QGuiApplication::focusWindow(), &other);
        QCOMPARE(window.windowState(), Qt::WindowState(state));

        SingleInstanceActivation::bringMainWindowToFront(&window);
        QTRY_COMPARE(QGuiApplication::focusWindow(), &window);
        // A maximised window also ends in the normal state, not only a minimised one.
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TstSingleInstanceActivation)
#include "tst_singleinstanceactivation.moc"
