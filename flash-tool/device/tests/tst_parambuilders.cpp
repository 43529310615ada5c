/*
 * Checks which frames the builders of send_receive_massage_control make and where they queue them,
 * with no device or daemon running. A data row names a builder, a table turns the name into a
 * call, and the frames left in the global queues are turned back into short text and compared with
 * the row. Queues, pending frames, the connected flag and the value lists are all globals shared
 * by the builders and the tests, so the state is reset before each case. The other cases cover the
 * TZS300 frames, the preset file on disk, and the reset that the rest relies on.
 */
#include "devicestate.h"
#include "paramframe.h"
#include "send_receive_massage_control.h"
#include "tzs300frames.h"
#include "userpresetfile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace KavroFirmwareUpdata;
using Builder = std::function<void(send_receive_massage_control &, int)>;

namespace {

// Lets a data row pick a builder by its name. The row's int is cast here where a builder takes a
// narrower type, so for those entries the cut to 8 or 16 bits happens in this table and not in the
// builder. Builders without a parameter ignore the int.
const QMap<QString, Builder> &builderTable()
{
    using C = send_receive_massage_control;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QMap<QString, Builder> table{
        {"send_dynamics_off", [](C &c, int) { c.send_dynamics_off(); }},
        {"send_page_mode", [](C &c, int v) { c.send_page_mode(v); }},
        {"prepare_compressor_attack", [](C &c, int v) { c.prepare_compressor_attack(uint8_t(v)); }},
        {"prepare_limiter_attack", [](C &c, int v) { c.prepare_limiter_attack(uint8_t(v)); }},
        {"prepare_compressor_threshold", [](C &c, int v) { c.prepare_compressor_threshold(v); }},
        {"send_compressor_reset", [](C &c, int) { c.send_compressor_reset(); }},
        {"send_compressor_switch", [](C &c, int v) { c.send_compressor_switch(uint8_t(v)); }},
        {"send_limiter_switch", [](C &c, int v) { c.send_limiter_switch(uint8_t(v)); }},
        {"prepare_headphone_volume", [](C &c, int v) { c.prepare_headphone_volume(uint8_t(v)); }},
        {"prepare_limiter_threshold", [](C &c, int v) { c.prepare_limiter_threshold(v); }},
        {"send_limiter_reset", [](C &c, int) { c.send_limiter_reset(); }},
        {"prepare_compressor_gain", [](C &c, int v) { c.prepare_compressor_gain(v); }},
        {"send_eq_mode", [](C &c, int v) { c.send_eq_mode(v); }},
        {"prepare_mic_gain", [](C &c, int v) { c.prepare_mic_gain(uint8_t(v)); }},
        {"prepare_monitor_mix", [](C &c, int v) { c.prepare_monitor_mix(v); }},
        {"send_mute", [](C &c, int v) { c.send_mute(v); }},
        {"prepare_compressor_ratio", [](C &c, int v) { c.prepare_compressor_ratio(uint8_t(v)); }},
        {"prepare_compressor_release", [](C &c, int v) { c.prepare_compressor_release(v); }},
        {"prepare_limiter_release", [](C &c, int v) { c.prepare_limiter_release(v); }},
        {"send_tone", [](C &c, int v) { c.send_tone(v); }},
        {"send_pickup_distance", [](C &c, int v) { c.send_pickup_distance(v); }},
        {"prepare_light_brightness", [](C &c, int v) { c.prepare_light_brightness(uint8_t(v)); }},
        {"send_light_color", [](C &c, int v) { c.send_light_color(uint8_t(v)); }},
        {"send_light_switch", [](C &c, int v) { c.send_light_switch(v); }},
        {"send_preset_a", [](C &c, int) { c.send_preset_a(); }},
        {"send_preset_b", [](C &c, int) { c.send_preset_b(); }},
        {"send_preset_c", [](C &c, int v) { c.send_preset_c(quint16(v)); }},
        {"send_system_switch", [](C &c, int v) { c.send_system_switch(uint8_t(v)); }},
        {"read_all_params", [](C &c, int) { c.read_all_params(); }},
        {"read_device_info", [](C &c, int) { c.read_device_info(); }},
        {"read_dfu_mode", [](C &c, int) { c.read_dfu_mode(); }},
        {"read_param_2024", [](C &c, int) { c.read_param_2024(); }},
    };
    return table;
}

// Copies a frame of any length into a QByteArray. The frame's elements must be one byte wide,
// because size() counts elements and is used as the byte count.
template <class Frame>
QByteArray bytes(const Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

// "2022=1" per write; the frame must be the full ParamFrame of that id and value
QStringList writes(const QList<WriteRequest> &frames)
{
    // A valid frame adds one entry and a malformed one adds two, so the text of a correct queue
    // has exactly as many entries as the queue has frames.
    QStringList list;
    for (const WriteRequest &frame : frames) {
        // Both numbers are stored low byte first: bytes 6 to 9 of 22 20 01 00 give id 0x2022 and
        // value 1, shown as "2022=1". The id is printed in hexadecimal and the value in decimal.
        const quint16 id = quint16(frame[6] | frame[7] << 8);
        const quint16 value = quint16(frame[8] | frame[9] << 8);
        list.append(QStringLiteral("%1=%2").arg(id, 4, 16, QLatin1Char('0')).arg(value));
        // Id and value alone would not show a wrong header, length or checksum. The frame is
        // therefore built again from the two numbers and compared whole; a difference adds an
        // entry with the hex bytes, which makes the caller's comparison fail and shows the cause.
        if (bytes(frame) != ParamFrame::write(id, value))
            list.append(QStringLiteral("bad frame %1").arg(QString::fromLatin1(bytes(frame).toHex())));
    }
    return list;
}

// The counterpart for read frames, which carry an id but no value, so an entry is the id alone,
// such as "1008".
QStringList reads(const QList<ReadRequest> &frames)
{
    QStringList list;
    for (const ReadRequest &frame : frames) {
        const quint16 id = quint16(frame[6] | frame[7] << 8);
        list.append(QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')));
        if (bytes(frame) != ParamFrame::read(id))
            list.append(QStringLiteral("bad frame %1").arg(QString::fromLatin1(bytes(frame).toHex())));
    }
    return list;
}

// Expected text for writes to consecutive ids, both ends included. The values are indexed by id
// minus first, so the list needs one for each id: 0x202D to 0x202F takes three.
QStringList range(quint16 first, quint16 last, const QList<quint16> &values)
{
    QStringList list;
    for (quint16 id = first; id <= last; ++id)
        list.append(QStringLiteral("%1=%2").arg(id, 4, 16, QLatin1Char('0')).arg(values[id - first]));
    return list;
}

} // namespace

class TstParamBuilders : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees frames queued by the one before it.
    void init();

    void builders_data();
    void builders();
    void exactFrames_data();
    void exactFrames();
    void multiFrameBuilderStopsAtTheFirstFailedTest();
    void tzs300Requests();
    void tzs300Frames();
    void presetFileBytes();
    void presetFileFailures_data();
    void presetFileFailures();
    void resetRestoresStartValues();
};

void TstParamBuilders::init()
{
    resetDeviceState();
}

void TstParamBuilders::builders_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<int>("argument");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("queuedWrites");
    QTest::addColumn<QStringList>("infoReads");
    QTest::addColumn<QStringList>("paramReads");
    QTest::addColumn<QString>("pending"); // the last frame built, "id=value", or a read id

    // An empty list is a check too: the row then fails if the builder puts anything into that
    // queue.
    const QStringList none;
    QTest::newRow("mute: any non-zero is 1") << "send_mute" << 5 << true << QStringList{"2022=1"} << none << none << "2022=1";
    QTest::newRow("mute off") << "send_mute" << 0 << true << QStringList{"2022=0"} << none << none << "2022=0";
    // The frame is built before the connection is tested, so it is pending although nothing was
    // queued.
    QTest::newRow("mute while not connected") << "send_mute" << 1 << false << none << none << none << "2022=1";
    // The table passes this int on without a cast, so the cut from 0x1FF to 0xFF, which is 255,
    // belongs to the builder call itself.
    QTest::newRow("eq mode: low byte only") << "send_eq_mode" << 0x1FF << true << QStringList{"2025=255"} << none << none << "2025=255";
    QTest::newRow("tone") << "send_tone" << 0x102 << true << QStringList{"2032=2"} << none << none << "2032=2";
    QTest::newRow("pickup distance") << "send_pickup_distance" << 3 << true << QStringList{"2033=3"} << none << none << "2033=3";
    // As with mute, the argument counts as a switch: 7 is sent as 1.
    QTest::newRow("page mode") << "send_page_mode" << 7 << true << QStringList{"2035=1"} << none << none << "2035=1";
    QTest::newRow("light switch") << "send_light_switch" << 0 << true << QStringList{"2036=0"} << none << none << "2036=0";
    // This builder queues its frame whether or not a device is connected, unlike mute above.
    QTest::newRow("light colour without a device") << "send_light_color" << 9 << false << QStringList{"2038=9"} << none << none << "2038=9";
    QTest::newRow("system switch") << "send_system_switch" << 1 << true << QStringList{"100b=1"} << none << none << "100b=1";
    QTest::newRow("compressor switch") << "send_compressor_switch" << 1 << true << QStringList{"2026=1"} << none << none << "2026=1";
    QTest::newRow("limiter switch") << "send_limiter_switch" << 1 << true << QStringList{"202c=1"} << none << none << "202c=1";
    QTest::newRow("dynamics off") << "send_dynamics_off" << 0 << true
                                  << QStringList{"2026=0", "2027=2000", "202c=0", "202d=2000"} << none << none << "202d=2000";
    // Without a device the builder gives up after its first frame, so 2026=0 is pending and not
    // the 202d=2000 that ends the full sequence.
    QTest::newRow("dynamics off without a device") << "send_dynamics_off" << 0 << false << none << none << none << "2026=0";
    QTest::newRow("compressor reset") << "send_compressor_reset" << 0 << true
                                      << range(0x2027, 0x202B, {2000, 2010, 100, 200, 1}) << none << none << "202b=1";
    QTest::newRow("limiter reset") << "send_limiter_reset" << 0 << true << range(0x202D, 0x202F, {2000, 100, 200})
                                   << none << none << "202f=200";

    // built only, never queued, also while connected
    QTest::newRow("compressor threshold -20") << "prepare_compressor_threshold" << -20 << true << none << none << none << "2027=1000";
    // The value sent is the argument plus 120, times 10, which makes it unsigned: -120 gives 0,
    // -20 gives 1000 and 0 gives 1200.
    QTest::newRow("compressor threshold -120") << "prepare_compressor_threshold" << -120 << true << none << none << none << "2027=0";
    QTest::newRow("compressor threshold 0") << "prepare_compressor_threshold" << 0 << true << none << none << none << "2027=1200";
    // The same scaling with an offset of 160: (0 + 160) * 10 is 1600.
    QTest::newRow("limiter threshold -160") << "prepare_limiter_threshold" << -160 << true << none << none << none << "202d=0";
    QTest::newRow("limiter threshold 0") << "prepare_limiter_threshold" << 0 << true << none << none << none << "202d=1600";
    // Here the offset is 200, so 0 becomes 2000, the same value the compressor reset writes to
    // 0x2028.
    QTest::newRow("compressor gain -200") << "prepare_compressor_gain" << -200 << true << none << none << none << "2028=0";
    QTest::newRow("compressor gain 0") << "prepare_compressor_gain" << 0 << true << none << none << none << "2028=2000";
    // With an offset of 100 the range from -100 to 100 becomes 0 to 2000.
    QTest::newRow("monitor mix -100") << "prepare_monitor_mix" << -100 << true << none << none << none << "2031=0";
    QTest::newRow("monitor mix 100") << "prepare_monitor_mix" << 100 << true << none << none << none << "2031=2000";
    // Here the table's uint8_t cast turns 0x1FE into 0xFE, which is 254, before the builder sees
    // it.
    QTest::newRow("compressor attack: low byte") << "prepare_compressor_attack" << 0x1FE << true << none << none << none << "2029=254";
    QTest::newRow("limiter attack") << "prepare_limiter_attack" << 5 << true << none << none << none << "202e=5";
    QTest::newRow("headphone volume") << "prepare_headphone_volume" << 255 << true << none << none << none << "2030=255";
    QTest::newRow("mic gain") << "prepare_mic_gain" << 60 << true << none << none << none << "2023=60";
    QTest::newRow("compressor ratio") << "prepare_compressor_ratio" << 4 << true << none << none << none << "202b=4";
    // The release time keeps both bytes: 0x1234 is 4660. A cut to the low byte would give 52.
    QTest::newRow("compressor release: 16 bits") << "prepare_compressor_release" << 0x1234 << true << none << none << none << "202a=4660";
    QTest::newRow("limiter release") << "prepare_limiter_release" << 500 << true << none << none << none << "202f=500";
    QTest::newRow("light brightness") << "prepare_light_brightness" << 80 << true << none << none << none << "2037=80";

    // Ten values for the ids 0x2026 to 0x202F, in id order. The writes to 0x2023 and 0x2024 come
    // after them, and the last one carries the microphone gain set by the row's argument.
    QList<quint16> presetA{0, 1720, 2150, 10, 2000, 2, 0, 2000, 100, 200};
    QStringList presetAWrites = range(0x2026, 0x202F, presetA) << "2023=100" << "2024=60";
    QTest::newRow("preset a with mic gain 60") << "send_preset_a" << 60 << true << presetAWrites << none << none << "2024=60";
    QTest::newRow("preset a without a device") << "send_preset_a" << 60 << false << none << none << none << "2026=0";
    QList<quint16> presetB{0, 2000, 2010, 100, 200, 1, 0, 2000, 100, 200};
    QTest::newRow("preset b") << "send_preset_b" << 100 << true << (range(0x2026, 0x202F, presetB) << "2023=100" << "2024=100")
                              << none << none << "2024=100";
    // Preset c takes its gain as an argument and writes it to 0x2023; unlike a and b it sends
    // nothing to 0x2024.
    QTest::newRow("preset c 77") << "send_preset_c" << 77 << true << (range(0x2026, 0x202F, presetB) << "2023=77")
                                 << none << none << "2023=77";

    // The identification reads are queued even while device_connected is false. The dfu mode read
    // below is not, though it uses the same queue.
    QTest::newRow("device info without a device") << "read_device_info" << 0 << false << none
                                                  << QStringList{"0000", "0001", "0002"} << none << "0002";
    QTest::newRow("dfu mode") << "read_dfu_mode" << 0 << true << none << QStringList{"1008"} << none << "1008";
    QTest::newRow("dfu mode without a device") << "read_dfu_mode" << 0 << false << none << none << none << "1008";
    QTest::newRow("param 2024 without a device") << "read_param_2024" << 0 << false << none << QStringList{"2024"} << none << "2024";
    QStringList all;
    // The order matters, since the queues are compared as lists. The loop gives 18 ids and 14
    // follow, 32 reads in all; 0x2034 is not among them.
    for (int id = 0x2022; id <= 0x2033; ++id)
        all << QStringLiteral("%1").arg(id, 4, 16);
    all << "2035" << "2036" << "2037" << "2038" << "0003" << "0004" << "0005" << "000b" << "000c" << "000d" << "000e"
        << "0010" << "0011" << "0012";
    QTest::newRow("all params") << "read_all_params" << 0 << true << none << none << all << "0012";
    // The first read, 0x2022, is built and then held back by the connection test, which ends the
    // whole sequence.
    QTest::newRow("all params without a device") << "read_all_params" << 0 << false << none << none << none << "2022";
}

void TstParamBuilders::builders()
{
    QFETCH(QString, builder);
    QFETCH(int, argument);
    QFETCH(bool, connected);
    QFETCH(QStringList, queuedWrites);
    QFETCH(QStringList, infoReads);
    QFETCH(QStringList, paramReads);
    QFETCH(QString, pending);
    // Indexing the constant table with an unknown name would give an empty function, and calling
    // that throws. A mistyped row fails here with its name instead.
    QVERIFY2(builderTable().contains(builder), qPrintable(builder));

    device_connected = connected;
    // Presets a and b have no parameter and read the gain from this global, so the row's argument
    // has to be stored before the call.
    if (builder.startsWith(QLatin1String("send_preset_")) && builder != QLatin1String("send_preset_c"))
        mic_gain_value = argument;
    send_receive_massage_control control;
    builderTable()[builder](control, argument);

    QCOMPARE(writes(write_queue.items()), queuedWrites);
    QCOMPARE(reads(info_read_queue.items()), infoReads);
    QCOMPARE(reads(param_read_queue.items()), paramReads);
    // Read and write builders leave their last frame in different globals, and the name's prefix
    // tells which one to look at.
    const bool isRead = builder.startsWith(QLatin1String("read_"));
    const QString built = isRead ? reads({pending_read_frame.get()}).join(QLatin1Char(' '))
                                 : writes({pending_write_frame.get()}).join(QLatin1Char(' '));
    QCOMPARE(built, pending);
}

void TstParamBuilders::exactFrames_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QByteArray>("frame");
    // Spelled out in full because the table above checks frames against ParamFrame, which could be
    // wrong in the same way. The last two bytes are the negated 16-bit sum of the bytes after the
    // first, low byte first: c4 + 0b + 03 + 22 + 20 + 01 is 0x115, and its negative is 0xfeeb,
    // stored as eb fe.
    QTest::newRow("mute 5") << "send_mute" << 5 << QByteArray::fromHex("4bc40b00000322200100ebfe");
    QTest::newRow("write 0x2035 = 1") << "send_page_mode" << 1 << QByteArray::fromHex("4bc40b00000335200100d8fe");
    QTest::newRow("read 0x1008") << "read_dfu_mode" << 0 << QByteArray::fromHex("4bc409000004081017ff");
}

void TstParamBuilders::exactFrames()
{
    QFETCH(QString, builder);
    QFETCH(int, argument);
    QFETCH(QByteArray, frame);
    device_connected = true;
    send_receive_massage_control control;
    builderTable()[builder](control, argument);
    // A write frame has 12 bytes and a read frame 10, so the expected length picks the queue.
    // value(0) gives a default frame when the queue is empty, so a builder that queued nothing
    // fails the comparison instead of reading past the end.
    const QByteArray queued = frame.size() == 12 ? bytes(write_queue.items().value(0)) : bytes(info_read_queue.items().value(0));
    QCOMPARE(queued, frame);
}

void TstParamBuilders::multiFrameBuilderStopsAtTheFirstFailedTest()
{
    // The reset in init leaves device_connected false, so the builder's first connection test
    // fails.
    send_receive_massage_control control;
    control.send_preset_c(77);
    QVERIFY(write_queue.isEmpty());
    // the first frame was built and stays pending; the list's last entry was set
    QCOMPARE(writes({pending_write_frame.get()}), QStringList{"2026=0"});
    // The argument is stored before the connection test, so it is kept even though nothing is
    // sent.
    QCOMPARE(preset_c_values.get().last(), quint16(77));
}

void TstParamBuilders::tzs300Requests()
{
    // A reply left from an earlier exchange, to show that asking again empties the reply list.
    tzs300_reply_list.append(Tzs300Frames::request(0x1234));
    send_receive_massage_control control;
    control.send_tzs300_requests();
    // The second call adds to the request queue and does not replace it: 16 codes twice make 32
    // requests, and entry 17 is code 1 again.
    control.send_tzs300_requests();
    QVERIFY(tzs300_reply_list.isEmpty());
    const QList<Tzs300Frame> queued = tzs300_request_queue.items();
    QCOMPARE(queued.size(), 32);
    for (int i = 0; i < 32; ++i) {
        const quint16 code = tzs300_request_codes[i % 16];
        QCOMPARE(bytes(queued[i]), bytes(Tzs300Frames::request(code)));
    }
}

void TstParamBuilders::tzs300Frames()
{
    // Both kinds are 11 bytes long with the code low byte first after the leading 4b. Byte 5 is 76
    // in a request and 77 in a write, and the four data bytes start at byte 7.
    QCOMPARE(bytes(Tzs300Frames::request(0x00FC)), QByteArray::fromHex("4bfc00000076""0000000000"));
    QCOMPARE(bytes(Tzs300Frames::write(0x01FB, {0xEC, 0x00, 0x78, 0x00})), QByteArray::fromHex("4bfb0100007700""ec007800"));
}

void TstParamBuilders::presetFileBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diveda.dat"));
    const QList<QStringList> presets{{QStringLiteral("A"), QStringLiteral("12")}, {}};
    QVERIFY(UserPresetFile::write(path, presets));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // count 2; preset 1: count 2, "A" (2 bytes, UTF-16), "12" (4 bytes); preset 2: count 0
    QCOMPARE(file.readAll().toHex(), QByteArray("00000002" "00000002" "000000020041" "0000000400310032" "00000000"));
    // The second preset is empty and must come back as an empty list, not be dropped.
    QCOMPARE(UserPresetFile::read(path), presets);

    // the builder writes user_presets there
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    // The location is derived from XDG_DATA_HOME at the time of the call, so the variable has to
    // be set first; otherwise the test would write into the user's own data folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(folder));
    // The file is compared with this one preset alone, so user_presets must be empty before the
    // append.
    user_presets.append({QStringLiteral("mine"), QStringLiteral("3")});
    send_receive_massage_control().save_user_sound_effects();
    QCOMPARE(UserPresetFile::read(folder + QStringLiteral("/diveda.dat")), (QList<QStringList>{{"mine", "3"}}));
}

void TstParamBuilders::presetFileFailures_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("the folder is a file") << "folder";
    QTest::newRow("the target cannot be replaced") << "target";
}

// Both obstacles come from what kind of entry is in the way, not from permissions, so they also
// hold when the tests run as root.
void TstParamBuilders::presetFileFailures()
{
    QFETCH(QString, obstacle);
    QTemporaryDir dir;
    QString path;
    if (obstacle == QLatin1String("folder")) {
        // Opening creates the file "data", so "data/diveda.dat" has no folder it could be created
        // in.
        QFile blocker(dir.filePath(QStringLiteral("data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        path = dir.filePath(QStringLiteral("data/diveda.dat"));
    } else {
        // a non-empty folder where the file should go: the rename over it fails
        path = dir.filePath(QStringLiteral("diveda.dat"));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/kept")));
    }
    // Listed before and after the failed write: a temporary file left beside the target would show
    // up as an additional name.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(!UserPresetFile::write(path, {{QStringLiteral("x")}}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The listing does not descend into folders, so the content of the obstacle needs a check of
    // its own.
    if (obstacle == QLatin1String("target"))
        QVERIFY(QDir(path + QStringLiteral("/kept")).exists());
}

void TstParamBuilders::resetRestoresStartValues()
{
    // Needed for the preset below to reach the write queue; without a connection the queue would
    // be empty anyway and the check after the reset would prove nothing.
    device_connected = true;
    mic_gain_value = 3;
    limiter_values.set({1, 2, 3});
    send_receive_massage_control control;
    control.send_preset_c(9);
    control.send_tzs300_requests();
    current_language = 1;
    resetDeviceState();
    // Each value checked from here on was changed above or is a start value the other cases build
    // on, such as the cleared connection flag.
    QVERIFY(!device_connected);
    QCOMPARE(mic_gain_value.load(), 100);
    QCOMPARE(limiter_values.get(), (QList<int>{40, 0, 0}));
    QCOMPARE(compressor_values.get(), (QList<int>{40, 0, 0, 1, 1}));
    QCOMPARE(preset_c_values.get().last(), quint16(50));
    QVERIFY(write_queue.isEmpty());
    QVERIFY(tzs300_request_queue.isEmpty());
    QCOMPARE(current_language.load(), 0);
}

// Creates the application object before the tests run; its name is part of the folder
// AppDataLocation returns. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TstParamBuilders)
#include "tst_parambuilders.moc"
