/*
 * Pins the byte layout of the protocol's records and how their decoders treat damaged input. Small
 * helpers write integers, doubles, strings and flags by hand, independently of the encoders, so an
 * error made alike in encode() and decode() still shows. The records are compared with those
 * bytes, then sent through encode() and decode(), and last decoded from payloads that the same
 * helpers cut short or give a false count. Such payloads must yield zeros, empty strings or empty
 * lists.
 */
#include "ipcenvelope.h"
#include "vsthostprotocol.h"

#include <QFile>
#include <QTest>

using namespace VstHostProtocol;

namespace {

// Hand-built stream bytes, big-endian as version 20 writes them.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    // The highest byte comes first: 0x12345678 gives 12 34 56 78, as the shifts are 24, 16, 8 and
    // 0 and the cast keeps the low 8 bits.
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// The high half goes first, so the byte order holds across all 8 bytes: 7 is seven zero bytes and
// then 07.
QByteArray u64(quint64 value)
{
    return u32(quint32(value >> 32)) + u32(quint32(value));
}

QByteArray f64(double value)
{
    // The bits are copied because a double cannot be shifted: 0.5 becomes 0x3FE0000000000000,
    // which u64() then writes.
    quint64 bits;
    memcpy(&bits, &value, sizeof bits);
    return u64(bits);
}

// A string is its length in bytes and then its UTF-16 units, high byte first: "Gain" is the length
// 8 and 8 bytes, 12 in all. A null string is the marker 0xFFFFFFFF alone, which keeps it apart
// from an empty one of length 0.
QByteArray text(const QString &value)
{
    if (value.isNull())
        return u32(0xFFFFFFFF);
    QByteArray bytes = u32(quint32(value.size() * 2));
    for (QChar c : value) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    return bytes;
}

// Here the length is the size itself, not doubled as in text(); null has the same marker.
QByteArray bytesOf(const QByteArray &value)
{
    return value.isNull() ? u32(0xFFFFFFFF) : u32(quint32(value.size())) + value;
}

QByteArray flag(bool value)
{
    return QByteArray(1, value ? '\1' : '\0');
}

// No two fields hold the same value, so a pair swapped in encode() or decode() shows; the -1
// covers a negative number.
VstInfoPayload gain()
{
    VstInfoPayload info;
    info.vstId = 7;
    info.vstName = QStringLiteral("Gain");
    info.vstFilePath = QStringLiteral("/plugins/Gain.dll");
    info.vstIndex = 2;
    info.vstState = -1;
    info.vstView = true;
    info.width = 400;
    info.height = 300;
    return info;
}

// The bytes of gain() in wire order, 75 in all: 8 + 12 + 38 for the number and the strings, then 4
// + 4 + 1 + 4 + 4. A change to gain() has to be repeated here.
QByteArray gainBytes()
{
    return u64(7) + text("Gain") + text("/plugins/Gain.dll") + u32(2) + u32(quint32(-1)) + flag(true) + u32(400)
           + u32(300);
}

// The process's peak of virtual memory: a reservation raises it even when never touched.
qint64 peakVirtualKb()
{
    // This file exists on Linux. Elsewhere the result is -1 at each call, so the difference taken
    // by the caller is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line has the form "VmPeak:   123456 kB": 7 cuts off the label, and the first word of
        // the trimmed rest is the number.
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class TstVstHostProtocol : public QObject
{
    Q_OBJECT
private slots:
    void messageNumbers()
    {
        // a sample across the table: both sides depend on every number
        QCOMPARE(quint32(Ping), 0u);
        QCOMPARE(quint32(Ready), 4u);
        QCOMPARE(quint32(SetAudioDevices), 10u);
        QCOMPARE(quint32(StopPlayback), 15u);
        QCOMPARE(quint32(CrashReport), 20u);
        QCOMPARE(quint32(HeartbeatResponse), 22u);
        QCOMPARE(quint32(PlayProgress), 29u);
    }

    void recordsMatchHandBuiltBytes_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("VstInfoPayload") << gain().encode() << gainBytes();
        // Strings never assigned are null and travel as the marker; the next row has empty ones,
        // written as length 0.
        QTest::newRow("VstInfoPayload with null strings")
            << VstInfoPayload().encode() << u64(0) + u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + u32(0) + u32(0) + flag(false) + u32(0) + u32(0);
        QTest::newRow("VstInfoPayload with empty strings")
            << VstInfoPayload{0, QString(""), QString(""), 0, 0, false, 0, 0}.encode()
            << u64(0) + u32(0) + u32(0) + u32(0) + u32(0) + flag(false) + u32(0) + u32(0);
        QTest::newRow("ParentWindowPayload")
            << ParentWindowPayload{0x1234567890, "/p/A.dll"}.encode() << u64(0x1234567890) + text("/p/A.dll");
        // The 32-bit entry count stands before the pairs, and each pair is the path followed by
        // its number.
        QTest::newRow("VstStateListPayload, one entry")
            << VstStateListPayload{3, {{"/p/A.dll", 1}}}.encode() << u64(3) + u32(1) + text("/p/A.dll") + u32(1);
        QTest::newRow("VstStateListPayload, empty") << VstStateListPayload{1, {}}.encode() << u64(1) + u32(0);
        QTest::newRow("AudioDevicesPayload")
            << AudioDevicesPayload{"In 1/2", "Fx 1/2", 2, 48000, 480, "In 1/2", "N6"}.encode()
            << text("In 1/2") + text("Fx 1/2") + u32(2) + u32(48000) + u32(480) + text("In 1/2") + text("N6");
        // The nested record is preceded by its own length, 75, so the error text begins at a known
        // place.
        QTest::newRow("PluginErrorPayload: the plug-in nested as bytes")
            << PluginErrorPayload{gain(), "Audio processing failed"}.encode()
            << bytesOf(gainBytes()) + text("Audio processing failed");
        // The null string takes up just its 4-byte marker, and -2 travels as 64-bit two's
        // complement, FF seven times and then FE.
        QTest::newRow("CrashReportPayload")
            << CrashReportPayload{"/p/A.dll", "Access Violation", QString(), -2}.encode()
            << text("/p/A.dll") + text("Access Violation") + u32(0xFFFFFFFF) + u64(quint64(-2));
        QTest::newRow("RecordingState") << encodeBool(true) << flag(true);
        QTest::newRow("RecordDuration") << encodeInt32(-5) << u32(quint32(-5));
        QTest::newRow("RecordProgress") << encodeDouble(0.25) << f64(0.25);
        QTest::newRow("WaveformData") << encodeDoubleList({0.5, -1.0}) << u32(2) + f64(0.5) + f64(-1.0);
        QTest::newRow("WaveformData, empty") << encodeDoubleList({}) << u32(0);
    }

    void recordsMatchHandBuiltBytes()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex, so that a failure prints bytes that can be read.
        QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
    }

    void recordsRoundTrip()
    {
        QCOMPARE(VstInfoPayload::decode(gain().encode()), gain());
        const VstInfoPayload nulls;
        const VstInfoPayload back = VstInfoPayload::decode(nulls.encode());
        // QString's == treats null and empty as equal, so comparing the records would not show a
        // mix-up; isNull() does, here and for the empty strings below.
        QVERIFY(back.vstName.isNull());
        QVERIFY(back.vstFilePath.isNull());
        const VstInfoPayload empties{0, QString(""), QString(""), 0, 0, false, 0, 0};
        QVERIFY(!VstInfoPayload::decode(empties.encode()).vstName.isNull());

        const ParentWindowPayload window{-1, "/p/B.dll"};
        QCOMPARE(ParentWindowPayload::decode(window.encode()), window);
        // All 64 bits are set, so a number narrowed on the way would not come back equal.
        const VstStateListPayload states{~quint64(0), {{"/p/A.dll", 0}, {"/p/B.dll", 1}, {"/p/C.dll", 2}}};
        QCOMPARE(VstStateListPayload::decode(states.encode()), states);
        const AudioDevicesPayload devices{"In 1/2", "Playback 1/2", 1, 44100, 480, "In 1", "N5"};
        QCOMPARE(AudioDevicesPayload::decode(devices.encode()), devices);
        const PluginErrorPayload error{gain(), "vsthost catchException callback"};
        QCOMPARE(PluginErrorPayload::decode(error.encode()), error);
        const CrashReportPayload crash{"/p/A.dll", "Stack Overflow", "details", 99};
        QCOMPARE(CrashReportPayload::decode(crash.encode()), crash);
        QCOMPARE(decodeBool(encodeBool(true)), true);
        QCOMPARE(decodeInt32(encodeInt32(123456)), 123456);
        QCOMPARE(decodeDouble(encodeDouble(0.75)), 0.75);
        QCOMPARE(decodeDoubleList(encodeDoubleList({1.0, 0.5, 0.0})), QList<double>({1.0, 0.5, 0.0}));

        // inside an envelope, as it travels
        const IpcEnvelope envelope{quint32(PluginError), 42, error.encode()};
        const IpcEnvelope received = IpcEnvelope::decode(envelope.encode());
        QCOMPARE(received.type, quint32(PluginError));
        QCOMPARE(PluginErrorPayload::decode(received.payload).info.vstFilePath, QStringLiteral("/plugins/Gain.dll"));
    }

    void shortPayloadsReadZeros()
    {
        // cut inside vstIndex: the rest reads as 0, false or empty
        const QByteArray cut = gainBytes().left(8 + text("Gain").size() + text("/plugins/Gain.dll").size() + 2);
        // The cut leaves 8 + 12 + 38 + 2 = 60 bytes. Two of the four bytes of vstIndex are there,
        // yet it has to read as 0 and not as a number made from half of them.
        const VstInfoPayload info = VstInfoPayload::decode(cut);
        QCOMPARE(info.vstId, 7);
        QCOMPARE(info.vstFilePath, QStringLiteral("/plugins/Gain.dll"));
        QCOMPARE(info.vstIndex, 0);
        QCOMPARE(info.vstState, 0);
        QCOMPARE(info.vstView, false);
        QCOMPARE(info.height, 0);

        QCOMPARE(VstInfoPayload::decode({}), VstInfoPayload());
        QCOMPARE(AudioDevicesPayload::decode(text("In 1/2")).outputDeviceName, QString());
        QCOMPARE(AudioDevicesPayload::decode(text("In 1/2")).sampleRate, 0);
        QCOMPARE(PluginErrorPayload::decode({}), PluginErrorPayload());
        QCOMPARE(decodeBool({}), false);
        // The two bytes 01 01 must not come back as 257.
        QCOMPARE(decodeInt32(QByteArray(2, '\1')), 0);
        QCOMPARE(decodeDouble({}), 0.0);
        QCOMPARE(CrashReportPayload::decode(text("/p/A.dll")).pluginPath, QStringLiteral("/p/A.dll"));
    }

    void hashCutShortReadsAsAnEmptyList_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<quint64>("seq");
        // The count promises two entries and one is whole: that one is dropped as well, so a
        // caller never gets part of a list. The number in front was read before the damage and is
        // kept.
        QTest::newRow("second entry missing") << u64(9) + u32(2) + text("/p/A.dll") + u32(1) << quint64(9);
        QTest::newRow("value cut") << u64(9) + u32(1) + text("/p/A.dll") + QByteArray(2, '\0') << quint64(9);
        QTest::newRow("huge count") << u64(9) + u32(0xFFFFFFF0) + text("/p/A.dll") + u32(1) << quint64(9);
        QTest::newRow("count missing") << u64(9) << quint64(9);
        // Five of the eight bytes are there, so the number itself reads as 0.
        QTest::newRow("seq cut") << QByteArray(5, '\1') << quint64(0);
    }

    void hashCutShortReadsAsAnEmptyList()
    {
        QFETCH(QByteArray, payload);
        QFETCH(quint64, seq);
        const VstStateListPayload states = VstStateListPayload::decode(payload);
        QCOMPARE(states.seq, seq);
        QVERIFY(states.list.isEmpty());
    }

    void hugeListCountReadsAsShortWithoutAllocating_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("count 2^32 - 1, no values") << u32(0xFFFFFFFF);
        // 2^28 doubles would take 2 GiB, while the 16 bytes that follow hold two. The count has to
        // be weighed against the bytes left before memory is reserved for it.
        QTest::newRow("count 2^28 with two values") << u32(1u << 28) + f64(1.0) + f64(2.0);
        QTest::newRow("count 3 with two values") << u32(3) + f64(1.0) + f64(2.0);
    }

    void hugeListCountReadsAsShortWithoutAllocating()
    {
        QFETCH(QByteArray, payload);
        // The peak never falls while the process runs, so the difference shows just what rises
        // above the highest level reached before. The limit of 64 * 1024 kB is 64 MiB, far below
        // the 2 GiB of the second row.
        const qint64 before = peakVirtualKb();
        QVERIFY(decodeDoubleList(payload).isEmpty());
        QVERIFY2(peakVirtualKb() - before < 64 * 1024, "memory was reserved for the count"); // kB
    }
};

QTEST_GUILESS_MAIN(TstVstHostProtocol)
#include "tst_vsthostprotocol.moc"
