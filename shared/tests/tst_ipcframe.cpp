/*
 * Tests the IPC framing at three levels: the bytes of an envelope, the reader that cuts a stream
 * into frames, and channels over a real local socket. A frame is a four-byte big-endian length
 * followed by the encoded envelope: type, request id, payload length and payload. The reader tests
 * feed chosen pieces and look at the returned status, the envelopes handed over and the bytes
 * still buffered. The socket tests open a SocketPair first, put an IpcChannel on one or both ends
 * and then let the event loop run until the expected result appears.
 */
#include "ipcchannel.h"
#include "ipcframe.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

IpcEnvelope envelope(quint32 type, quint64 id, const QByteArray &payload)
{
    IpcEnvelope e;
    e.type = type;
    e.requestId = id;
    e.payload = payload;
    return e;
}

// Feeds everything and records the envelopes handed over, with the pass each came in.
struct Recorder
{
    IpcFrameReader reader;
    QList<IpcEnvelope> received;
    QList<int> passOf;
    int pass = 0;

    IpcFrameReader::Status feed(const QByteArray &bytes)
    {
        // Counted before feeding, so envelopes from the first call are recorded with pass 1. This
        // lets a test tell in which call a frame became complete.
        ++pass;
        return reader.feed(bytes, [this](const IpcEnvelope &e) {
            received.append(e);
            passOf.append(pass);
        });
    }
};

} // namespace

class TstIpcFrame : public QObject
{
    Q_OBJECT
private slots:
    void encodeLayout_data();
    void encodeLayout();
    void decodeShortBodies_data();
    void decodeShortBodies();
    void roundTrip();
    void frameOfNullPayload();

    void threeFramesInOnePass();
    void oneByteAtATime();
    void partialFrameStaysBuffered();
    void overCapLengthIsRejectedBeforeTheBody();
    void handlerResettingStopsThePass();
    void handlerDestroyingTheReaderStopsThePass();

    void socketPairCarriesFramesInOrder();
    void socketPairDropsOverCapFrame();
    void socketPairHandlerMayDeleteTheChannel();
    void sendRefusesWhileNotConnected();
};

void TstIpcFrame::encodeLayout_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint64>("requestId");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    // The fixed part is 4 + 8 + 4 = 16 bytes. A null payload has the length field FFFFFFFF and no
    // bytes after it, which keeps it apart from the set but empty payload in the next row.
    QTest::newRow("null payload is 16 bytes ending FF FF FF FF")
        << quint32(1) << quint64(2) << QByteArray()
        << hex("00000001" "0000000000000002" "FFFFFFFF");
    QTest::newRow("empty payload that is set ends 00 00 00 00")
        << quint32(1) << quint64(2) << QByteArray("")
        << hex("00000001" "0000000000000002" "00000000");
    QTest::newRow("payload bytes follow their length, big-endian fields")
        << quint32(0x01020304) << quint64(0x0A0B0C0D0E0F1011ull) << QByteArray("abc")
        << hex("01020304" "0A0B0C0D0E0F1011" "00000003" "616263");
    QTest::newRow("largest type and id are unsigned")
        << quint32(0xFFFFFFFFu) << quint64(~0ull) << QByteArray(1, '\0')
        << hex("FFFFFFFF" "FFFFFFFFFFFFFFFF" "00000001" "00");
}

void TstIpcFrame::encodeLayout()
{
    QFETCH(quint32, type);
    QFETCH(quint64, requestId);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(envelope(type, requestId, payload).encode().toHex(), expected.toHex());
}

void TstIpcFrame::decodeShortBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint64>("requestId");

    // A body too short for a field leaves that field at its default instead of failing. These
    // bodies are what follows the frame's length, so an empty one stands for a frame of length 0.
    QTest::newRow("empty body (L = 0) gives type 0, id 0, empty payload")
        << QByteArray() << quint32(0) << quint64(0);
    QTest::newRow("type only")
        << hex("00000007") << quint32(7) << quint64(0);
    QTest::newRow("type and half an id")
        << hex("00000007" "00000000") << quint32(7) << quint64(0);
    // The body announces 16 payload bytes and has none. Type and id, read before that, are kept.
    QTest::newRow("payload length without its bytes")
        << hex("00000007" "0000000000000009" "00000010") << quint32(7) << quint64(9);
}

void TstIpcFrame::decodeShortBodies()
{
    QFETCH(QByteArray, body);
    const IpcEnvelope e = IpcEnvelope::decode(body);
    QTEST(e.type, "type");
    QTEST(e.requestId, "requestId");
    QVERIFY(e.payload.isEmpty());
}

void TstIpcFrame::roundTrip()
{
    for (const QByteArray &payload : {QByteArray(), QByteArray(""), QByteArray(1000, 'x')}) {
        // The id of 2^40 needs more than 32 bits, so a field cut to half its width would show.
        const IpcEnvelope in = envelope(42, 1ull << 40, payload);
        const IpcEnvelope out = IpcEnvelope::decode(in.encode());
        QCOMPARE(out.type, in.type);
        QCOMPARE(out.requestId, in.requestId);
        QCOMPARE(out.payload, in.payload);
        // QByteArray's comparison treats null and empty as equal, so the difference between them
        // needs a check of its own.
        QCOMPARE(out.payload.isNull(), in.payload.isNull());
    }
}

void TstIpcFrame::frameOfNullPayload()
{
    const QByteArray frame = IpcFrame::frame(envelope(3, 4, QByteArray()));
    // 4 length bytes and 16 envelope bytes. The prefix counts only what follows it, hence 0x10 and
    // not 0x14.
    QCOMPARE(frame.size(), 20);
    QCOMPARE(frame.left(4).toHex(), QByteArray("00000010"));
    QCOMPARE(frame.right(4).toHex(), QByteArray("ffffffff"));
}

void TstIpcFrame::threeFramesInOnePass()
{
    Recorder r;
    QByteArray bytes;
    // The payloads are 1, 2 and 3 bytes long, so the frames differ in size (21, 22 and 23 bytes)
    // and a wrong step from one to the next would garble the later ones.
    for (quint32 t = 1; t <= 3; ++t)
        bytes += IpcFrame::frame(envelope(t, t * 10, QByteArray(int(t), 'a')));
    QCOMPARE(r.feed(bytes), IpcFrameReader::Status::Ok);
    QCOMPARE(r.received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.received[i].type, quint32(i + 1));
        QCOMPARE(r.received[i].requestId, quint64((i + 1) * 10));
        QCOMPARE(r.passOf[i], 1);
    }
    QCOMPARE(r.reader.bufferedBytes(), 0);
}

void TstIpcFrame::oneByteAtATime()
{
    Recorder r;
    const QByteArray bytes = IpcFrame::frame(envelope(9, 99, "payload"));
    for (int i = 0; i < bytes.size(); ++i) {
        QCOMPARE(r.feed(bytes.mid(i, 1)), IpcFrameReader::Status::Ok);
        // The frame is 4 + 16 + 7 = 27 bytes. Nothing may be handed over up to byte 26, and the
        // envelope comes with the 27th.
        QCOMPARE(r.received.size(), i == bytes.size() - 1 ? 1 : 0);
    }
    QCOMPARE(r.received.first().payload, QByteArray("payload"));
    QCOMPARE(r.passOf.first(), bytes.size());
}

void TstIpcFrame::partialFrameStaysBuffered()
{
    Recorder r;
    const QByteArray first = IpcFrame::frame(envelope(1, 1, "one"));
    const QByteArray second = IpcFrame::frame(envelope(2, 2, "two"));
    // Five bytes are the second frame's length and the first byte of its body, so the reader knows
    // the length but has to wait.
    QCOMPARE(r.feed(first + second.left(5)), IpcFrameReader::Status::Ok);
    QCOMPARE(r.received.size(), 1);
    QCOMPARE(r.reader.bufferedBytes(), 5);
    r.feed(second.mid(5));
    QCOMPARE(r.received.size(), 2);
    QCOMPARE(r.received[1].payload, QByteArray("two"));
}

void TstIpcFrame::overCapLengthIsRejectedBeforeTheBody()
{
    Recorder r;
    // A valid frame first: it is still handled.
    QByteArray bytes = IpcFrame::frame(envelope(1, 1, {}));
    bytes += hex("04000001"); // 64 MiB + 1, and no body behind it
    // The length alone settles it, so the reader never waits for or stores a body of that size.
    // The rejected bytes are dropped from the buffer as well.
    QCOMPARE(r.feed(bytes), IpcFrameReader::Status::TooLong);
    QCOMPARE(r.received.size(), 1);
    QCOMPARE(r.reader.bufferedBytes(), 0);

    Recorder exact;
    QCOMPARE(exact.feed(hex("04000000")), IpcFrameReader::Status::Ok); // the cap itself is allowed
    QCOMPARE(exact.reader.bufferedBytes(), 4);

    Recorder huge;
    // Read as a signed number this would be -1 and pass below the cap, so the length has to be
    // treated as unsigned.
    QCOMPARE(huge.feed(hex("FFFFFFFF")), IpcFrameReader::Status::TooLong);
}

void TstIpcFrame::handlerResettingStopsThePass()
{
    IpcFrameReader reader;
    QByteArray bytes;
    for (quint32 t = 1; t <= 3; ++t)
        bytes += IpcFrame::frame(envelope(t, 0, {}));
    QList<quint32> seen;
    const auto status = reader.feed(bytes, [&](const IpcEnvelope &e) {
        seen.append(e.type);
        reader.reset(); // as a handler closing its connection does
    });
    // After the reset the two frames left in this call are discarded, not handed over. Stopped
    // tells the caller that the handler ended the pass, which is neither success nor a length
    // fault.
    QCOMPARE(status, IpcFrameReader::Status::Stopped);
    QCOMPARE(seen, QList<quint32>{1});
    QCOMPARE(reader.bufferedBytes(), 0);
}

void TstIpcFrame::handlerDestroyingTheReaderStopsThePass()
{
    auto *reader = new IpcFrameReader;
    QByteArray bytes;
    for (quint32 t = 1; t <= 3; ++t)
        bytes += IpcFrame::frame(envelope(t, 0, {}));
    int calls = 0;
    const auto status = reader->feed(bytes, [&](const IpcEnvelope &) {
        ++calls;
        // feed() is still running on this object. Once the handler returns, it must find out that
        // the reader is gone without touching a member, and give back its status from local data.
        delete reader;
        reader = nullptr;
    });
    QCOMPARE(status, IpcFrameReader::Status::Stopped);
    QCOMPARE(calls, 1);
    QVERIFY(!reader);
}

namespace {

// Both ends of one local connection within the same thread. The server owns serverSide, so the
// pair has to outlive the channels built on it; the tests declare the pair first for that reason.
struct SocketPair
{
    QLocalServer server;
    QLocalSocket client;
    QLocalSocket *serverSide = nullptr;

    bool open()
    {
        // A fresh name for each pair keeps it clear of other test runs and of sockets they left
        // behind.
        const QString name = QStringLiteral("ipcframe-") + QUuid::createUuid().toString(QUuid::Id128);
        if (!server.listen(name))
            return false;
        client.connectToServer(name);
        // These waits block on the sockets themselves, so the pair can be opened without the event
        // loop. False means that a step failed or took over two seconds.
        if (!client.waitForConnected(2000))
            return false;
        if (!server.waitForNewConnection(2000))
            return false;
        serverSide = server.nextPendingConnection();
        return serverSide != nullptr;
    }
};

} // namespace

void TstIpcFrame::socketPairCarriesFramesInOrder()
{
    SocketPair pair;
    QVERIFY(pair.open());
    IpcChannel receiver(pair.serverSide);
    IpcChannel sender(&pair.client);
    QList<IpcEnvelope> received;
    connect(&receiver, &IpcChannel::messageReceived, this,
            [&](const IpcEnvelope &e) { received.append(e); });

    // At one MiB the frame is unlikely to arrive in a single read, so the channel has to put it
    // together from several.
    const QByteArray big(1024 * 1024, 'z');
    QVERIFY(sender.send(envelope(1, 11, {})));
    QVERIFY(sender.send(envelope(2, 22, "")));
    QVERIFY(sender.send(envelope(3, 33, big)));
    // Envelopes are delivered by the event loop, which this macro runs while it waits.
    QTRY_COMPARE(received.size(), 3);
    QCOMPARE(received[0].type, 1u);
    QVERIFY(received[0].payload.isNull());
    QCOMPARE(received[1].requestId, 22u);
    QVERIFY(!received[1].payload.isNull());
    QCOMPARE(received[2].payload, big);

    // and back the other way
    QList<quint32> back;
    connect(&sender, &IpcChannel::messageReceived, this,
            [&](const IpcEnvelope &e) { back.append(e.type); });
    QVERIFY(receiver.send(envelope(7, 0, "x")));
    QTRY_COMPARE(back, QList<quint32>{7});
}

void TstIpcFrame::socketPairDropsOverCapFrame()
{
    SocketPair pair;
    QVERIFY(pair.open());
    IpcChannel receiver(pair.serverSide);
    QSignalSpy rejected(&receiver, &IpcChannel::frameRejected);
    QSignalSpy clientGone(&pair.client, &QLocalSocket::disconnected);
    // Written straight to the socket, since the test needs a bare length with nothing behind it.
    // The value is far above the 64 MiB cap.
    pair.client.write(hex("7FFFFFFF"));
    pair.client.flush();
    QTRY_COMPARE(rejected.size(), 1);
    // The client sees the disconnect, so rejecting a frame also ends the connection.
    QTRY_COMPARE(clientGone.size(), 1);
}

void TstIpcFrame::socketPairHandlerMayDeleteTheChannel()
{
    SocketPair pair;
    QVERIFY(pair.open());
    QPointer<IpcChannel> receiver = new IpcChannel(pair.serverSide);
    int handled = 0;
    connect(receiver, &IpcChannel::messageReceived, this, [&](const IpcEnvelope &) {
        ++handled;
        // The socket may still be in the middle of emitting its signal, so its deletion is left to
        // the event loop. The channel is deleted on the spot, which is the case under test.
        pair.serverSide->deleteLater();
        delete receiver.data();
    });
    // Both frames go out in one write, so the second is probably already buffered when the handler
    // deletes the channel. It must not be handed over: handled stays at 1.
    QByteArray two = IpcFrame::frame(envelope(1, 0, {})) + IpcFrame::frame(envelope(2, 0, {}));
    pair.client.write(two);
    pair.client.flush();
    QTRY_VERIFY(receiver.isNull());
    QTRY_COMPARE(pair.client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(handled, 1);
}

void TstIpcFrame::sendRefusesWhileNotConnected()
{
    QLocalSocket unconnected;
    IpcChannel channel(&unconnected);
    QVERIFY(!channel.send(envelope(1, 1, {})));
    // A null socket is refused like an unconnected one, with false.
    QVERIFY(!IpcFrame::send(nullptr, envelope(1, 1, {})));
}

// Local sockets need an event loop, which the core application provides without a GUI.
QTEST_GUILESS_MAIN(TstIpcFrame)
#include "tst_ipcframe.moc"
