// Units and tables of the driver mixer library that need no device.
#include "gainunits.h"
#include "mixersettings.h"
#include "modeltablefixture.h"
#include "nodetables.h"

#include <QTest>

#include <climits>

namespace {

// Copies library entries into the fixture's Node type so that QCOMPARE can compare two lists of
// the same type. Order is kept, so swapped rows in a model table count as a difference.
QList<ModelTableFixture::Node> nodesOf(const std::vector<MixerNode> &entries)
{
    QList<ModelTableFixture::Node> nodes;
    for (const MixerNode &n : entries)
        nodes.append({int(n.type), int(n.id)});
    return nodes;
}

} // namespace

// Qt Test runs a slot ending in _data first to fill a table, then runs the slot of the same name
// once per row. A column's type must match both the QFETCH type and the type of the value handed
// to QTEST.
class TstDriverUnits : public QObject
{
    Q_OBJECT
private slots:
    // A gain word is percent * 0x1000000 / 100 with the fraction dropped, after the percent is
    // limited to 0..100.
    void percentToGain_data()
    {
        QTest::addColumn<qint64>("percent");
        QTest::addColumn<quint32>("gain");
        QTest::newRow("100 percent is unity") << qint64(100) << quint32(0x1000000);
        QTest::newRow("0 percent is silence") << qint64(0) << quint32(0);
        QTest::newRow("50 percent is half") << qint64(50) << quint32(0x800000);
        // 16777216 / 100 is 167772.16, so the expected word is 167772.
        QTest::newRow("1 percent truncates") << qint64(1) << quint32(167772);
        // 256 * 0x1000000 is exactly 2^32, which 32-bit arithmetic would turn into 0, making a too
        // large percent silent instead of full.
        QTest::newRow("256 percent is clamped, not wrapped") << qint64(256) << quint32(0x1000000);
        QTest::newRow("a negative percent is silence") << qint64(-5) << quint32(0);
        QTest::newRow("the largest int is clamped") << qint64(INT_MAX) << quint32(0x1000000);
    }
    void percentToGain()
    {
        QFETCH(qint64, percent);
        QTEST(GainUnits::percentToGain(percent), "gain");
    }

    // Reading back rounds to the nearest percent. It has to, because writing truncates: 99 percent
    // is stored as 16609443, which is 98.999995 percent and would read 98 if cut off again.
    void gainToPercent_data()
    {
        QTest::addColumn<quint32>("gain");
        QTest::addColumn<int>("percent");
        QTest::newRow("unity reads 100") << quint32(0x1000000) << 100;
        QTest::newRow("99 percent reads back as 99") << quint32(0xFD70A3) << 99;
        QTest::newRow("58 percent reads back as 58") << quint32(0x947AE1) << 58;
        // The two rows around the rounding edge: half a percent is 83886.08, so 83886 falls just
        // below it and 83887 just above.
        QTest::newRow("just under half a percent reads 0") << quint32(83886) << 0;
        QTest::newRow("half a percent reads 1") << quint32(83887) << 1;
        QTest::newRow("0 reads 0") << quint32(0) << 0;
        // 0xFFFFFFFF * 100 does not fit in 32 bits. The result is not limited to 100 either: the
        // word is just under 256 times unity, so it rounds to 25600.
        QTest::newRow("a gain above unity does not overflow") << quint32(0xFFFFFFFF) << 25600;
    }
    void gainToPercent()
    {
        QFETCH(quint32, gain);
        QTEST(GainUnits::gainToPercent(gain), "percent");
    }

    // Every whole percent written as a gain word reads back as itself.
    void percentRoundTrip_data()
    {
        QTest::addColumn<int>("percent");
        for (int p = 0; p <= 100; ++p)
            QTest::addRow("%d percent", p) << p;
    }
    // Checks the two conversions as a pair, so the rounding of one must stay matched to the other.
    // For example, 58 becomes 9730785, or 57.999998 percent, and must round back to 58.
    void percentRoundTrip()
    {
        QFETCH(int, percent);
        QCOMPARE(GainUnits::gainToPercent(GainUnits::percentToGain(percent)), percent);
    }

    // Values are hundredths of a dB. The level is the value plus 6000, held to 0..6000, so -3000
    // gives 3000 while 200 would give 6200 and is cut to 6000.
    void decodeLevel_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("level");
        QTest::newRow("below -60 dB is 0") << -7000 << 0;
        QTest::newRow("-60 dB is 0") << -6000 << 0;
        QTest::newRow("-30 dB is 3000") << -3000 << 3000;
        QTest::newRow("0 dB is 6000") << 0 << 6000;
        QTest::newRow("above 0 dB is 6000") << 200 << 6000;
        // The lowest qint16. Adding 6000 still leaves it far below zero, so it must end at 0.
        QTest::newRow("the quietest meter value") << -32768 << 0;
    }
    void decodeLevel()
    {
        QFETCH(int, value);
        QTEST(GainUnits::decodeLevel(qint16(value)), "level");
    }

    // Each model's rows and columns against the device's tables as written down, entry by entry.
    void modelTableEntries_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::newRow("N6") << 0;
        QTest::newRow("N5") << 1;
        QTest::newRow("ZQ44Live") << 2;
        QTest::newRow("ZQ44Lite") << 3;
    }
    void modelTableEntries()
    {
        QFETCH(int, deviceType);
        const ModelTableFixture::Table expected = ModelTableFixture::forModel(deviceType);
        const ModelTable *t = modelTable(deviceType);
        // A failed QVERIFY returns from the test here, so a null table is not dereferenced below.
        QVERIFY(t);
        QCOMPARE(nodesOf(t->inputs), expected.inputs);
        QCOMPARE(nodesOf(t->outputs), expected.outputs);
    }

    // In these rows the outer sizes are twice the inner ones, for example 36 x 24 outside and 18 x
    // 12 inside for N6.
    void modelTables_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("outerRows");
        QTest::addColumn<int>("outerColumns");
        QTest::addColumn<int>("innerRows");
        QTest::addColumn<int>("innerColumns");
        QTest::newRow("N6") << 0 << 36 << 24 << 18 << 12;
        QTest::newRow("N5") << 1 << 36 << 24 << 18 << 12;
        QTest::newRow("ZQ44Live") << 2 << 20 << 20 << 10 << 10;
        QTest::newRow("ZQ44Lite") << 3 << 16 << 16 << 8 << 8;
    }
    void modelTables()
    {
        QFETCH(int, deviceType);
        const ModelTable *t = modelTable(deviceType);
        QVERIFY(t);
        QTEST(t->outerRows(), "outerRows");
        QTEST(t->outerColumns(), "outerColumns");
        QTEST(t->innerRows, "innerRows");
        QTEST(t->innerColumns, "innerColumns");
        // Device types run from 0 to 3 here, so 4 is the first value past the end and must give a
        // null table.
        QVERIFY(!modelTable(4));
    }

    void velmorixChannelNames()
    {
        const QStringList pairs{"In 1/2",       "OTG Input 1/2", "Playback 1/2", "Playback 3/4", "Playback 5/6",
                                "Fx 1/2",       "Fx 3/4",        "Fx 5/6",       "Loopback 1/2"};
        // Two neighbouring entries share a pair name: entries 6 and 7 both divide to index 3,
        // "Playback 3/4".
        for (int entry = 0; entry < 18; ++entry)
            QCOMPARE(QString(velmorixInputName(entry)), pairs[entry / 2]);
        // One past the last entry and one before the first must give an empty name, which checks
        // both ends of the range.
        QCOMPARE(QString(velmorixInputName(18)), QString());
        QCOMPARE(QString(velmorixInputName(-1)), QString());
    }

    // The byte count is four per 32-bit word. N6 has 6 mutes, 12 percents and one spare word, so
    // 19 * 4 = 76. The number of percents equals the model's innerColumns in modelTables_data.
    void settingsRecordLayout_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QList<uint>>("percent");
        QTest::newRow("N6: outputs 10 and 11 start silent") << 0 << 76
                                                            << QList<uint>{100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0, 0};
        QTest::newRow("ZQ44Live") << 2 << 64 << QList<uint>(10, 100);
        QTest::newRow("ZQ44Lite") << 3 << 52 << QList<uint>(8, 100);
    }
    void settingsRecordLayout()
    {
        QFETCH(int, deviceType);
        QFETCH(int, bytes);
        QFETCH(QList<uint>, percent);
        const MixerSettingsRecord defaults = MixerSettingsRecord::defaults(deviceType);
        QCOMPARE(QList<uint>(defaults.percent.begin(), defaults.percent.end()), percent);
        QVERIFY(std::all_of(defaults.mute.begin(), defaults.mute.end(), [](uint32_t m) { return m == 0; }));
        QCOMPARE(defaults.spare, 0u);

        // Three different non-zero values in three different fields, so a field written to the
        // wrong place shows up. Each fits in one byte, so checking the lowest byte of its word is
        // enough.
        MixerSettingsRecord r = defaults;
        r.mute[1] = 1;
        r.percent[0] = 42;
        r.spare = 7;
        const std::vector<uint8_t> raw = r.toBytes();
        QCOMPARE(int(raw.size()), bytes);
        // mute words first, then percents, then the spare word, little-endian
        QCOMPARE(int(raw[4]), 1);
        QCOMPARE(int(raw[r.mute.size() * 4]), 42);
        QCOMPARE(int(raw[raw.size() - 4]), 7);

        // Comparing the bytes written again with the first ones covers the whole record, spare
        // word included.
        MixerSettingsRecord back;
        QVERIFY(back.fromBytes(deviceType, raw));
        QCOMPARE(back.toBytes(), raw);
        // Without its last word the data no longer has the length for this model, and fromBytes
        // must refuse it.
        std::vector<uint8_t> shorter(raw.begin(), raw.end() - 4);
        QVERIFY(!back.fromBytes(deviceType, shorter));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstDriverUnits)
#include "tst_driverunits.moc"
