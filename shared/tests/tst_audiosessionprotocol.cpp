/*
 * Checks that the session messages keep their values through encode and decode, and that their
 * bytes stay exactly as the other side expects. Small builders make the records and raw streams,
 * onTheWire() gives the form a decoded session should have, and fixed hex strings pin the layout
 * independently of the decoder. The remaining tests feed payloads that are cut short or announce
 * more records than they carry, and expect defaults or just the complete records. The tests share
 * no state, so their order does not matter.
 */
#include "audiosessionprotocol.h"
#include "ipcframe.h"

#include <QDataStream>
#include <QTest>

using namespace AudioSessionProtocol;

namespace {

// deviceName and the client's own fields are left at their defaults. The name is appended to the
// icon text, so sessions with different names have different icons and a mix-up between records
// shows.
AudioSession session(quint64 id, const QString &name, qint32 state, const QString &device = QStringLiteral("Playback 1/2"))
{
    AudioSession s;
    s.sessionId = id;
    s.sessionName = name;
    s.sessionAliasName = name;
    s.curDeviceName = device;
    s.deviceType = true;
    s.audioSessionState = state;
    s.appIcon = QStringLiteral("data:image/png;base64,AAAA") + name;
    return s;
}

// The wire form drops the client's own fields.
AudioSession onTheWire(AudioSession s)
{
    // The record is taken by value, so the caller's copy keeps its client fields and can still be
    // passed to the encoder.
    s.isPending = false;
    s.firstIconChannelName.clear();
    return s;
}

// Builds payloads by hand, without the encoder under test. The stream version is pinned because
// the layout QDataStream writes depends on it, and the default follows the Qt release in use.
QByteArray stream(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    write(out);
    return bytes;
}

} // namespace

class TstAudioSessionProtocol : public QObject
{
    Q_OBJECT
private slots:
    void sessionRoundTrips_data()
    {
        QTest::addColumn<AudioSession>("record");
        QTest::newRow("active with icon") << session(4242, "Player", 1);
        // The id is 0x100000006, too large for 32 bits: cut to 32 bits it would read back as 6.
        // The name checks text outside Latin-1.
        AudioSession everything = session(0xFFFFFFFFull + 7, QString::fromUtf8("播放器"), 0, "HP Out 1/2");
        everything.deviceName = "x";
        everything.isCheck = true;
        everything.isFailed = true;
        everything.isPending = true;
        everything.firstIconChannelName = "Playback 3/4";
        QTest::newRow("every field set, client fields dropped") << everything;
        QTest::newRow("empty record") << AudioSession();
    }
    void sessionRoundTrips()
    {
        QFETCH(AudioSession, record);
        QCOMPARE(decodeSession(encodeSession(record)), onTheWire(record));
        // A second record follows the one under test, so a reader that takes too few or too many
        // bytes for the first spoils the second.
        const QList<AudioSession> list{record, session(1, "Other", 0)};
        const QList<AudioSession> decoded = decodeSessionsList(encodeSessionsList(list));
        QCOMPARE(decoded.size(), 2);
        QCOMPARE(decoded[0], onTheWire(record));
        QCOMPARE(decoded[1], list[1]);
    }

    void requestsAndAnswersRoundTrip()
    {
        const SetProcessEndpointRequest toEndpoint{0x1234567890ull, "Playback 3/4", true};
        QCOMPARE(decodeSetProcessEndpoint(encodeSetProcessEndpoint(toEndpoint)), toEndpoint);
        for (bool isOutput : {true, false}) {
            // The two flags are always opposite, so a reader that swaps them fails.
            const SetProcessToDefaultEndpointRequest toDefault{77, isOutput, !isOutput};
            QCOMPARE(decodeSetProcessToDefaultEndpoint(encodeSetProcessToDefaultEndpoint(toDefault)), toDefault);
        }
        const ProcessEndpointConfirmation confirmation{9, "Player", "", "Playback 1/2", true, true, false, true};
        QCOMPARE(decodeProcessEndpointConfirmed(encodeProcessEndpointConfirmed(confirmation)), confirmation);
        const DefaultDevices devices{"In 1/2", "Speakers"};
        QCOMPARE(decodeDefaultAudioDevices(encodeDefaultAudioDevices(devices)), devices);
        const QList<ActiveSessionIconInfo> icons{{"Playback 1/2", "data:a"}, {"", ""}};
        QCOMPARE(decodeActiveSessionIcons(encodeActiveSessionIcons(icons)), icons);
    }

    void goldenBytes_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        // The length 0x10 counts the body without itself: 4 bytes of type, 8 of request id and 4
        // for the payload's length. A null byte array has ffffffff as its length and no bytes
        // after it.
        QTest::newRow("Pong 42 with a null payload")
            << IpcFrame::frame(message(Pong, 42))
            << QByteArray::fromHex("00000010" "00000001" "000000000000002a" "ffffffff");
        // value() gives a default envelope when the list is too short, so a missing message fails
        // the comparison instead of reading out of range.
        const QList<IpcEnvelope> empty = sessionsListMessages({});
        // The body is 4 + 8 + 4 + 4 = 20 bytes, 0x14: type, request id, the payload's length of 4,
        // and the count 0.
        QTest::newRow("message 7 with count 0")
            << IpcFrame::frame(empty.value(0))
            << QByteArray::fromHex("00000014" "00000007" "0000000000000000" "00000004" "00000000");
        QTest::newRow("message 14 with count 0 after it")
            << IpcFrame::frame(empty.value(1))
            << QByteArray::fromHex("00000014" "0000000e" "0000000000000000" "00000004" "00000000");
        // String lengths count bytes, not characters: "a" is length 2 and the UTF-16 unit 0061. An
        // empty string that is not null has length 0. The alternating flags, one byte each, give
        // away a changed order.
        const ProcessEndpointConfirmation confirmation{0x0102, "a", "", "b", true, false, true, false};
        QTest::newRow("message 12")
            << encodeProcessEndpointConfirmed(confirmation)
            << QByteArray::fromHex("0000000000000102" "00000002" "0061" "00000000" "00000002" "0062" "01" "00" "01" "00");
        // In order: the id, the name twice, ffffffff for the null device name, "D", three flags,
        // the state in 4 bytes and the icon. The icon text is long, so it is written through
        // stream() and not spelled out in hex.
        QTest::newRow("a session record")
            << encodeSession(session(3, "P", 1, "D"))
            << QByteArray::fromHex("0000000000000003" "00000002" "0050" "00000002" "0050" "ffffffff" "00000002" "0044"
                                   "01" "00" "00" "00000001")
                   + stream([](QDataStream &out) { out << QStringLiteral("data:image/png;base64,AAAAP"); });
    }
    void goldenBytes()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(frame.toHex(), expected.toHex());
    }

    void nullAndEmptyStringsReadAsEmpty()
    {
        // 0xFFFFFFFF is the length QDataStream writes for a null string and 0 that of an empty
        // one. Neither is followed by text, so the two numbers are the whole payload.
        for (quint32 count : {0xFFFFFFFFu, 0u}) {
            const QByteArray payload = stream([&](QDataStream &out) { out << quint32(count) << quint32(count); });
            const DefaultDevices devices = decodeDefaultAudioDevices(payload);
            QVERIFY(devices.defaultInputDevice.isEmpty());
            QVERIFY(devices.defaultOutputDevice.isEmpty());
        }
    }

    void confirmationCutShort_data()
    {
        QTest::addColumn<int>("fields"); // how many of the eight fields are present
        QTest::addColumn<bool>("hrOk");
        QTest::addColumn<bool>("isShow");
        // Six fields are the id, three strings, success and toDefault. A missing hrOk reads as
        // true, unlike a missing isShow, which reads as false.
        QTest::newRow("ends before hrOk: hrOk true, isShow false") << 6 << true << false;
        // The seventh field is written as false, the opposite of hrOk's default, which proves it
        // was read and not filled in.
        QTest::newRow("ends before isShow: isShow false") << 7 << false << false;
        QTest::newRow("complete") << 8 << false << true;
    }
    void confirmationCutShort()
    {
        QFETCH(int, fields);
        QFETCH(bool, hrOk);
        QFETCH(bool, isShow);
        const QByteArray payload = stream([&](QDataStream &out) {
            out << quint64(5) << QString("s") << QString("t") << QString("c") << true << true;
            if (fields > 6)
                out << false;
            if (fields > 7)
                out << true;
        });
        const ProcessEndpointConfirmation confirmation = decodeProcessEndpointConfirmed(payload);
        QCOMPARE(confirmation.processId, quint64(5));
        QCOMPARE(confirmation.curDeviceName, QString("c"));
        QVERIFY(confirmation.success && confirmation.toDefault);
        QCOMPARE(confirmation.hrOk, hrOk);
        QCOMPARE(confirmation.isShow, isShow);
    }

    void shortPayloadsReadAsZero()
    {
        // Two bytes cannot fill the 8-byte id, so that field and those after it read as zero,
        // empty and false.
        const SetProcessEndpointRequest request = decodeSetProcessEndpoint(QByteArray::fromHex("0000"));
        QCOMPARE(request.processId, quint64(0));
        QVERIFY(request.deviceName.isEmpty());
        QVERIFY(!request.isShow);
        QCOMPARE(decodeSession(QByteArray()), AudioSession());
        QVERIFY(decodeSessionsList(QByteArray()).isEmpty());
    }

    void activeSessionsFollowTheList()
    {
        // The states are 1, 0 and 1, so the icon message carries the first and third session in
        // list order, while the sessions message carries all three.
        const QList<AudioSession> list{session(1, "A", 1, "Playback 1/2"), session(2, "B", 0), session(3, "C", 1, "Fx 1/2")};
        const QList<IpcEnvelope> messages = sessionsListMessages(list);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].type, quint32(SessionsList));
        QCOMPARE(messages[1].type, quint32(ActiveSessionIcons));
        QCOMPARE(messages[0].requestId, quint64(0));
        QCOMPARE(messages[1].requestId, quint64(0));
        QCOMPARE(decodeSessionsList(messages[0].payload), list);
        QCOMPARE(decodeActiveSessionIcons(messages[1].payload),
                 (QList<ActiveSessionIconInfo>{{"Playback 1/2", list[0].appIcon}, {"Fx 1/2", list[2].appIcon}}));
    }

    void countBeyondThePayload_data()
    {
        QTest::addColumn<quint32>("count");
        QTest::addColumn<int>("present");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("1000 announced, 2 present") << 1000u << 2 << QByteArray();
        QTest::newRow("the largest count, none present") << 0xFFFFFFFFu << 0 << QByteArray();
        QTest::newRow("the largest count, 3 present") << 0xFFFFFFFFu << 3 << QByteArray();
        // bytes too few for the next record's length are no record
        QTest::newRow("2 present, 2 bytes after them") << 1000u << 2 << QByteArray("\x23\xff", 2);
        QTest::newRow("1 present, a length past the end") << 5u << 1 << QByteArray::fromHex("00000100") + "ab";
    }
    void countBeyondThePayload()
    {
        QFETCH(quint32, count);
        QFETCH(int, present);
        QFETCH(QByteArray, rest);
        const QByteArray payload = stream([&](QDataStream &out) {
            // The list is a count followed by records, each written as a byte array with its own
            // 4-byte length. The count is written as given, whatever number of records really
            // follows.
            out << count;
            for (int i = 0; i < present; ++i)
                out << encodeSession(session(quint64(i), "P", 1));
        }) + rest;
        const QList<AudioSession> sessions = decodeSessionsList(payload);
        QCOMPARE(sessions.size(), present);
        for (int i = 0; i < present; ++i)
            QCOMPARE(sessions[i], session(quint64(i), "P", 1));
        // The icon list has the same outer shape, so its reader must stop at the same record. Only
        // the number is compared, because the records hold sessions and not icons.
        QCOMPARE(decodeActiveSessionIcons(payload).size(), present);
    }
};

QTEST_GUILESS_MAIN(TstAudioSessionProtocol)
#include "tst_audiosessionprotocol.moc"
