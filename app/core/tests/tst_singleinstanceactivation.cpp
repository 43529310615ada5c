#include "singleinstanceactivation.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QWindow>

class TstSingleInstanceActivation : public QObject
{
    Q_OBJECT
private slots:
    void requestWithoutServerFails()
    {
        QLocalServer::removeServer(SingleInstanceActivation::serverPath());
        QVERIFY(!SingleInstanceActivation::activateRunningInstance());
    }

    void requestIsTheRawBytesOnly()
    {
        QLocalServer server;
        QVERIFY(server.listen(SingleInstanceActivation::serverPath()));
        QVERIFY(SingleInstanceActivation::activateRunningInstance());

        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QLocalSocket> connection(server.nextPendingConnection());
        QByteArray received;
        QTRY_VERIFY((received += connection->readAll(), connection->state() == QLocalSocket::UnconnectedState));
        received += connection->readAll();
        QCOMPARE(received, QByteArray("ACTIVATE_MAIN_WINDOW"));
    }

    void handlerRaisesOnlyOnTheRequest_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("raises");
        QTest::newRow("exact request") << QByteArray("ACTIVATE_MAIN_WINDOW") << true;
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
        QCOMPARE(window.windowState(), Qt::WindowMinimized);
        QLocalServer server;
        QVERIFY(server.listen(SingleInstanceActivation::serverPath()));
        SingleInstanceActivation::connectActivationHandler(&server, &window);

        QLocalSocket client;
        client.connectToServer(SingleInstanceActivation::serverPath());
        QVERIFY(client.waitForConnected(1000));
        QPointer<QLocalSocket> accepted;
        QTRY_VERIFY((accepted = server.findChild<QLocalSocket *>()));
        client.write(payload);
        QVERIFY(client.waitForBytesWritten(1000));

        if (raises) {
            QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
        } else {
            QTest::qWait(300);
            QCOMPARE(window.windowState(), Qt::WindowMinimized);
        }
        // The server side is deleted once the client leaves.
        client.disconnectFromServer();
        QTRY_VERIFY(accepted.isNull());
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
        QTRY_COMPARE(QGuiApplication::focusWindow(), &other);
        QCOMPARE(window.windowState(), Qt::WindowState(state));

        SingleInstanceActivation::bringMainWindowToFront(&window);
        QTRY_COMPARE(QGuiApplication::focusWindow(), &window);
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TstSingleInstanceActivation)
#include "tst_singleinstanceactivation.moc"
