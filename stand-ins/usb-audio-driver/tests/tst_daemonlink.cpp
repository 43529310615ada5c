// The driver library's link to the device daemon: calls from several threads at once, some on
// the call channel and some on the connection, each answered as the client's own; a daemon
// that goes and comes back; and the daemon's rules for channels, from a raw socket.
#include "daemonlink.h"

#include "childprocess.h"
#include "deviceprotocol.h"
#include "ipcframe.h"
#include "simulateddevice.h"
#include "testpaths.h"
#include "tusbaudioapi.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace DeviceProtocol;

namespace {

class NoPushes : public DriverClientSink
{
public:
    void pnpChanged(bool) override {}
    void notificationsWaiting(quint32) override {}
};

QString socketPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath(name);
}

std::optional<DriverReply> call(DaemonLink &link, DriverFunction function, QList<quint32> args = {})
{
    return link.call({function, std::move(args), {}, {}});
}

// A raw connection to the daemon, as a client of another build (or a hostile one) would open.
class RawConnection
{
public:
    explicit RawConnection(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    bool send(const IpcEnvelope &envelope)
    {
        const QByteArray bytes = IpcFrame::frame(envelope);
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // The next envelope; empty when the daemon closed the connection or sent nothing in time.
    std::optional<IpcEnvelope> next(int timeoutMs = 5000)
    {
        while (m_received.empty()) {
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, timeoutMs) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            m_frames.feed(QByteArray(buffer, n), [this](const IpcEnvelope &envelope) { m_received.push_back(envelope); });
        }
        const IpcEnvelope envelope = m_received.front();
        m_received.erase(m_received.begin());
        return envelope;
    }
    // Closed with nothing more sent.
    bool closedByPeer(int timeoutMs = 5000) { return !next(timeoutMs) && m_closed; }

private:
    int m_fd = -1;
    bool m_closed = false;
    IpcFrameReader m_frames;
    std::vector<IpcEnvelope> m_received;
};

QByteArray token(char fill)
{
    return QByteArray(kChannelTokenBytes, fill);
}

} // namespace

class TestDaemonLink : public QObject
{
    Q_OBJECT

private:
    ChildProcess m_daemon;
    QString m_socket = socketPath(QStringLiteral("link.sock"));

    bool startDaemon()
    {
        if (!m_daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(m_socket) && waited.elapsed() < 10000)
            QTest::qWait(20);
        return QFile::exists(m_socket);
    }

private slots:
    void initTestCase()
    {
        qputenv("VELMORIX_DEVICE", m_socket.toLocal8Bit());
        QVERIFY(startDaemon());
    }

    void callsFromSeveralThreadsAreTheClientsOwn()
    {
        NoPushes sink;
        DaemonLink link(&sink);
        QVERIFY(call(link, DriverFunction::EnumerateDevices));
        const auto version = call(link, DriverFunction::GetApiVersion);
        QVERIFY(version && version->status != 0);

        // Each thread opens the device and reads its properties through the handle. With the
        // channel busy, a thread's call goes on the connection: a handle must hold either way.
        constexpr int kThreads = 4;
        constexpr int kRounds = 150;
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    const auto opened = call(link, DriverFunction::OpenDeviceByIndex, {0});
                    if (!opened || opened->status != TSTATUS_SUCCESS || opened->values.isEmpty()) {
                        ++wrong;
                        continue;
                    }
                    const quint32 handle = opened->values.first();
                    const auto properties = call(link, DriverFunction::GetDeviceProperties, {handle});
                    const auto again = call(link, DriverFunction::GetApiVersion);
                    const auto closed = call(link, DriverFunction::CloseDevice, {handle});
                    if (!properties || properties->status != TSTATUS_SUCCESS
                        || properties->data.size() != qsizetype(sizeof(TUsbAudioDeviceProperties))
                        || !again || again->status != version->status || !closed || closed->status != TSTATUS_SUCCESS)
                        ++wrong;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    void daemonThatComesBackIsUsedAgain()
    {
        NoPushes sink;
        DaemonLink link(&sink);
        QVERIFY(call(link, DriverFunction::EnumerateDevices));
        QVERIFY(m_daemon.stop());
        QVERIFY(!call(link, DriverFunction::GetDeviceCount));
        QVERIFY(startDaemon());
        // a new daemon, a new client: its enumeration first, then handles of its own
        const auto enumerated = call(link, DriverFunction::EnumerateDevices);
        QVERIFY(enumerated);
        QCOMPARE(enumerated->status, TSTATUS_SUCCESS);
        const auto opened = call(link, DriverFunction::OpenDeviceByIndex, {0});
        QVERIFY(opened && opened->status == TSTATUS_SUCCESS && !opened->values.isEmpty());
        const auto properties = call(link, DriverFunction::GetDeviceProperties, {opened->values.first()});
        QVERIFY(properties);
        QCOMPARE(properties->status, TSTATUS_SUCCESS);
    }

    void channelRules()
    {
        // an unknown token: closed at once, no call answered
        RawConnection stranger(m_socket);
        QVERIFY(stranger.isOpen());
        QVERIFY(stranger.send({DriverChannelJoin, 0, token('s')}));
        // (the daemon may have closed it before this one is written)
        stranger.send({DriverCallMessage, 1, encode(DriverCall{DriverFunction::GetApiVersion, {}, {}, {}})});
        QVERIFY(stranger.closedByPeer());

        // a token of the wrong length is not taken
        std::optional<RawConnection> ownerConnection(std::in_place, m_socket);
        RawConnection &owner = *ownerConnection;
        QVERIFY(owner.send({DriverChannelOffer, 7, QByteArray(3, 'x')}));
        QVERIFY(owner.send({DriverChannelOffer, 8, token('o')}));
        const auto accepted = owner.next();
        QVERIFY(accepted);
        QCOMPARE(accepted->type, quint32(DriverChannelAccepted));
        QCOMPARE(accepted->requestId, 8u);

        // joined: the owner's handle is valid on the channel
        QVERIFY(owner.send({DriverCallMessage, 9, encode(DriverCall{DriverFunction::EnumerateDevices, {}, {}, {}})}));
        QVERIFY(owner.next());
        QVERIFY(owner.send({DriverCallMessage, 10, encode(DriverCall{DriverFunction::OpenDeviceByIndex, {0}, {}, {}})}));
        const auto openedEnvelope = owner.next();
        DriverReply opened;
        QVERIFY(openedEnvelope && decode(openedEnvelope->payload, &opened) && !opened.values.isEmpty());
        RawConnection channel(m_socket);
        QVERIFY(channel.send({DriverChannelJoin, 0, token('o')}));
        QVERIFY(channel.send({DriverCallMessage, 11, encode(DriverCall{DriverFunction::GetDeviceProperties, {opened.values.first()}, {}, {}})}));
        const auto answered = channel.next();
        DriverReply properties;
        QVERIFY(answered && decode(answered->payload, &properties));
        QCOMPARE(answered->requestId, 11u);
        QCOMPARE(properties.status, TSTATUS_SUCCESS);

        // the token joins once
        RawConnection second(m_socket);
        QVERIFY(second.send({DriverChannelJoin, 0, token('o')}));
        QVERIFY(second.closedByPeer());

        // the owner gone, its channel goes too
        ownerConnection.reset();
        QVERIFY(channel.closedByPeer());
    }

    void cleanupTestCase() { QVERIFY(m_daemon.stop()); }
};

QTEST_GUILESS_MAIN(TestDaemonLink)
#include "tst_daemonlink.moc"
