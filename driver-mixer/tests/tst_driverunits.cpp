// Units and tables of the driver mixer library that need no device.
#include "gainunits.h"
#include "mixersettings.h"
#include "nodetables.h"

#include <QTest>

#include <climits>

class TstDriverUnits : public QObject
{
    Q_OBJECT
private slots:
    void percentToGain_data()
    {
        QTest::addColumn<qint64>("percent");
        QTest::addColumn<quint32>("gain");
        QTest::newRow("100 percent is unity") << qint64(100) << quint32(0x1000000);
        QTest::newRow("0 percent is silence") << qint64(0) << quint32(0);
        QTest::newRow("50 percent is half") << qint64(50) << quint32(0x800000);
        QTest::newRow("1 percent truncates") << qint64(1) << quint32(167772);
        QTest::newRow("256 percent is clamped, not wrapped") << qint64(256) << quint32(0x1000000);
        QTest::newRow("a negative percent is silence") << qint64(-5) << quint32(0);
        QTest::newRow("the largest int is clamped") << qint64(INT_MAX) << quint32(0x1000000);
    }
    void percentToGain()
    {
        QFETCH(qint64, percent);
        QTEST(GainUnits::percentToGain(percent), "gain");
    }

    void gainToPercent_data()
    {
        QTest::addColumn<quint32>("gain");
        QTest::addColumn<int>("percent");
        QTest::newRow("unity reads 100") << quint32(0x1000000) << 100;
        QTest::newRow("99 percent reads back as 98") << GainUnits::percentToGain(99) << 98;
        QTest::newRow("0 reads 0") << quint32(0) << 0;
        QTest::newRow("a gain above unity does not overflow") << quint32(0xFFFFFFFF) << 25599;
    }
    void gainToPercent()
    {
        QFETCH(quint32, gain);
        QTEST(GainUnits::gainToPercent(gain), "percent");
    }

    void decodeLevel_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("level");
        QTest::newRow("below -60 dB is 0") << -7000 << 0;
        QTest::newRow("-60 dB is 0") << -6000 << 0;
        QTest::newRow("-30 dB is 3000") << -3000 << 3000;
        QTest::newRow("0 dB is 6000") << 0 << 6000;
        QTest::newRow("above 0 dB is 6000") << 200 << 6000;
        QTest::newRow("the quietest meter value") << -32768 << 0;
    }
    void decodeLevel()
    {
        QFETCH(int, value);
        QTEST(GainUnits::decodeLevel(qint16(value)), "level");
    }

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
        for (const MixerNode &n : t->inputs)
            QVERIFY(n.type <= 2);
        for (const MixerNode &n : t->outputs)
            QVERIFY(n.type >= 4 && n.type <= 6);
        QVERIFY(!modelTable(4));
    }

    void velmorixChannels()
    {
        const ModelTable *t = modelTable(kModelN6);
        // "Fx 1/2" is entries 10 and 11, nodes (2,16) and (2,17); "Loopback 1/2" (2,8), (2,9)
        QCOMPARE(QString(velmorixInputName(10)), QString("Fx 1/2"));
        QCOMPARE(t->inputs[10].id, 16);
        QCOMPARE(t->inputs[16].id, 8);
        QCOMPARE(QString(velmorixInputName(17)), QString("Loopback 1/2"));
        QCOMPARE(QString(velmorixInputName(18)), QString());
        // Stream and Chat mixes at columns 4..7
        QCOMPARE(t->outputs[4].type, 6u);
        QCOMPARE(t->outputs[7].id, 3);
    }

    void zq44LiveColumnsBeyondTheIdList()
    {
        const ModelTable *t = modelTable(kModelZQ44Live);
        const int expected[20][2] = {{5, 0}, {5, 1}, {5, 0},  {5, 1},  {6, 2},  {6, 3},  {6, 6},
                                     {6, 7}, {6, 4}, {6, 5},  {6, 8},  {6, 9},  {6, 10}, {6, 11},
                                     {6, 0}, {6, 1}, {6, 12}, {6, 13}, {4, 0},  {4, 1}};
        for (int c = 0; c < 20; ++c) {
            QCOMPARE(int(t->outputs[c].type), expected[c][0]);
            QCOMPARE(int(t->outputs[c].id), expected[c][1]);
        }
    }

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

        MixerSettingsRecord back;
        QVERIFY(back.fromBytes(deviceType, raw));
        QCOMPARE(back.toBytes(), raw);
        std::vector<uint8_t> shorter(raw.begin(), raw.end() - 4);
        QVERIFY(!back.fromBytes(deviceType, shorter));
    }
};

QTEST_GUILESS_MAIN(TstDriverUnits)
#include "tst_driverunits.moc"
