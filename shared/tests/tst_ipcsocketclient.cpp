// IpcSocketClient against plain local-socket servers of the test's own.
#include "ipcframe.h"
#include "ipcsocketclient.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening socket whose connections the test accepts and reads itself, without an event loop.
class RawServer
{
public:
    explicit RawServer(const QString &path) : m_path(path)
    {
        // Non-blocking, so that accept() returns -1 at once when nobody waits. drain() and
        // acceptWithin() rely on that to end or to try again.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The address was zeroed, so the copied name is followed by a terminator. A socket file
        // left by an earlier run is removed next, because bind() fails on an existing path.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ::unlink(name.constData());
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 64) != 0) {
            ::close(m_fd);
            // Marks the server as unusable for isListening() and keeps the destructor from closing
            // the descriptor a second time.
            m_fd = -1;
        }
    }
    ~RawServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isListening() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // The next waiting connection, -1 when there is none.
    int accept() const { return ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

    // Accepts every waiting connection and returns what they hold, closing them.
    QByteArray drain() const
    {
        QByteArray all;
        for (int connection = accept(); connection >= 0; connection = accept()) {
            char buffer[65536];
            ssize_t n;
            // Ends when the peer has closed (0) or nothing more is waiting (-1). The result is
            // complete only if the senders have finished before the call.
            while ((n = ::recv(connection, buffer, sizeof buffer, 0)) > 0)
                all.append(buffer, n);
            ::close(connection);
        }
        return all;
    }

private:
    QString m_path;
    int m_fd = -1;
};

// Blocks until one whole frame arrived on the connection; false when it closed first.
bool readFrame(int connection, IpcEnvelope *envelope)
{
    // The reader lives for this call alone, so bytes read past the frame are not kept for a later
    // call.
    IpcFrameReader reader;
    bool got = false;
    while (!got) {
        char buffer[4096];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        // The accepted connection is non-blocking, so EAGAIN just means that nothing has arrived
        // yet. There is no time limit here: the loop ends with a frame, a close or another error.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            QThread::msleep(1);
            continue;
        }
        if (n <= 0)
            return false;
        reader.feed(QByteArray(buffer, n), [&](const IpcEnvelope &e) {
            *envelope = e;
            got = true;
        });
    }
    return true;
}

int acceptWithin(const RawServer &server, int timeoutMs)
{
    // Counts tries with a pause of 1 ms between them, so the real wait can be somewhat longer than
    // timeoutMs. With 0 it returns -1 without trying.
    for (int waited = 0; waited < timeoutMs; ++waited) {
        const int connection = server.accept();
        if (connection >= 0)
            return connection;
        QThread::msleep(1);
    }
    return -1;
}

// Waits until the client closed or dropped the connection; false on timeout.
bool waitUntilClosed(int connection, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; ++waited) {
        char buffer[256];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        // A client that closes with unread bytes can show up as a connection reset instead of a
        // plain end, so errors other than "nothing yet" count as closed too. Data that arrives is
        // thrown away.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
        if (n < 0)
            QThread::msleep(1);
    }
    return false;
}

bool writeAll(int connection, const QByteArray &bytes)
{
    // A single send, true only when it took all the bytes. MSG_NOSIGNAL turns a write to a closed
    // connection into an error, where the signal would otherwise end the test process.
    return ::send(connection, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

constexpr quint32 kFirstClientType = 0xC1;

class TstIpcSocketClient : public QObject
{
    Q_OBJECT
private:
    QString socketPath(const char *name) const
    {
        // The directory has to exist already, since bind() creates just the socket file in it.
        return qEnvironmentVariable("VELMORIX_TEST_TMP") + '/' + QLatin1String(name);
    }

private slots:
    void requestGetsItsAnswerAndPushesGoToTheHandler()
    {
        RawServer server(socketPath("answering"));
        QVERIFY(server.isListening());
        QList<IpcEnvelope> pushes;
        std::mutex pushesLock;
        IpcSocketClient client(
            [&](const IpcEnvelope &e) {
                // The test doesn't count on the handler running in its own thread, so both sides
                // take the lock before touching the list.
                std::lock_guard guard(pushesLock);
                pushes << e;
            },
            nullptr);
        QVERIFY(client.connect(server.path()));

        // The server side needs its own thread because request() blocks this one until the answer
        // is there. The push carries id 0 and the answer repeats the request's id, which is how
        // the client can tell them apart even when both arrive together.
        std::thread peer([&] {
            const int connection = acceptWithin(server, 5000);
            IpcEnvelope request;
            if (connection < 0 || !readFrame(connection, &request))
                return;
            // a push first, then the answer to the request
            writeAll(connection, IpcFrame::frame({7, 0, "push"}) + IpcFrame::frame({8, request.requestId, "answer"}));
            waitUntilClosed(connection, 5000);
            ::close(connection);
        });
        const std::optional<IpcEnvelope> reply = client.request(3, "question", 5000);
        // Disconnecting comes before the join: the peer is waiting for the close, and joining
        // first would sit out its 5 seconds.
        client.disconnect();
        // Joined before the first check, because a failing QVERIFY returns at once and destroying
        // a thread that is still joinable ends the process.
        peer.join();

        QVERIFY(reply.has_value());
        QCOMPARE(reply->type, 8u);
        QCOMPARE(reply->payload, QByteArray("answer"));
        std::lock_guard guard(pushesLock);
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes.first().type, 7u);
    }

    void lostConnectionFailsTheRequestAndCallsTheHandlerOnce_data()
    {
        QTest::addColumn<QByteArray>("fromServer");
        // An empty value makes the peer close right after it has read the request. The other rows
        // send a length above 64 MiB and leave closing to the client.
        QTest::newRow("server closes the connection") << QByteArray();
        QTest::newRow("server announces a frame over the limit")
            << QByteArray::fromHex("FFFFFFFF") + QByteArray(16, 'x');
        QTest::newRow("frame one byte over the limit") << QByteArray::fromHex("04000001");
    }

    void lostConnectionFailsTheRequestAndCallsTheHandlerOnce()
    {
        QFETCH(QByteArray, fromServer);

        RawServer server(socketPath("losing"));
        QVERIFY(server.isListening());
        // Declared before the client, so it still exists whenever the client's handler counts up.
        std::atomic<int> lost{0};
        IpcSocketClient client(nullptr, [&lost] { ++lost; });
        QVERIFY(client.connect(server.path()));

        std::atomic<bool> droppedByClient{false};
        std::thread peer([&] {
            const int connection = acceptWithin(server, 5000);
            IpcEnvelope request;
            if (connection < 0 || !readFrame(connection, &request))
                return;
            // the server keeps the connection open after a frame over the limit: the client drops it
            if (!fromServer.isEmpty() && writeAll(connection, fromServer))
                droppedByClient = waitUntilClosed(connection, 5000);
            ::close(connection);
        });
        QElapsedTimer timer;
        timer.start();
        // The timeout is twice the 5 seconds checked below, so a request that merely ran out of
        // time can't pass for one failed by the lost connection.
        const std::optional<IpcEnvelope> reply = client.request(3, "question", 10000);
        const qint64 waited = timer.elapsed();
        peer.join();

        QVERIFY(!reply.has_value());
        QVERIFY2(waited < 5000, "the request waited for its timeout");
        // False in the row where the server itself closes, true where the client had to drop the
        // connection.
        QCOMPARE(droppedByClient.load(), !fromServer.isEmpty());
        // The handler may run slightly after request() has returned, hence the wait.
        QTRY_COMPARE(lost.load(), 1);
        QVERIFY(!client.isConnected());
        QVERIFY(!client.send({1, 0, "after"}));
        // The refused send must not report the loss a second time.
        QCOMPARE(lost.load(), 1);
    }

    void sendRacingDisconnectNeverReachesTheNextConnection()
    {
        // One thread sends on the first client while the main thread disconnects it and connects
        // a second client elsewhere, which takes the descriptor number the first one freed.
        RawServer first(socketPath("first"));
        RawServer second(socketPath("second"));
        QVERIFY(first.isListening() && second.isListening());
        // Kept across the rounds, so the same client is also connected again after each
        // disconnect.
        IpcSocketClient other(nullptr, nullptr);

        // Whether a send falls into the gap depends on timing, so a single round would prove
        // little.
        for (int round = 0; round < 300; ++round) {
            IpcSocketClient client(nullptr, nullptr);
            QVERIFY(client.connect(first.path()));
            std::atomic<bool> stop{false};
            std::thread sender([&] {
                // The results are ignored: sends are expected to fail once the client has been
                // disconnected.
                while (!stop)
                    client.send({kFirstClientType, 0, QByteArray(64, 'a')});
            });
            QThread::usleep(50);
            client.disconnect();
            QVERIFY(other.connect(second.path()));
            // Leaves a late send time to hit the descriptor while the second connection holds it.
            // For the same reason the sender is joined before the other client disconnects.
            QThread::usleep(50);
            stop = true;
            sender.join();
            other.disconnect();

            // Also empties the queue of waiting connections. It holds 64, so over 300 rounds it
            // would fill up and connecting would stall.
            first.drain();
            // The test sends nothing through the other client, so any byte found here came from
            // the first one. A whole stray frame would be 4 + 16 + 64 = 84 bytes.
            const QByteArray leaked = second.drain();
            QVERIFY2(leaked.isEmpty(), qPrintable(QStringLiteral("round %1: %2 bytes of the first client reached "
                                                                 "the second server").arg(round).arg(leaked.size())));
        }
    }
};

} // namespace

QTEST_GUILESS_MAIN(TstIpcSocketClient)
#include "tst_ipcsocketclient.moc"
