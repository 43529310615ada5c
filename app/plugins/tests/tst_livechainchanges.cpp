// The sound through the real manager, chain models, proxies and hosts (build/bin) while a user
// changes things, on a private audio server of its own: a tone into "In 1/2", Gain at half for
// "In 1" (the left channel of "Fx 3/4") and for "In 2" (its right channel), and beside them the
// server's recorder piped into its player, "In 1/2" to "Fx 5/6", with the hosts' own stream
// buffers. Every 5 ms window of both outputs is measured; the hosts' outputs may have no more
// holes than the plain loop's.
#include "../../../plugin-host/tests/audiotestsupport.h"
#include "appdatafolder.h"
#include "audiowindows.h"
#include "childprocess.h"
#include "configmanager.h"
#include "crashvstfile.h"
#include "privateaudio.h"
#include "testpaths.h"
#include "vsthostproxy.h"
#include "vstlistmodel.h"
#include "vstlistmodeltesting.h"
#include "vstmanage.h"

#include <QApplication>
#include <QAudioSink>
#include <QAudioSource>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using VstListModelTesting::record;
using VstListModelTesting::rowOf;

constexpr double kAmplitude = 0.4;
constexpr double kInputLevel = kAmplitude / M_SQRT2;
constexpr double kGainLevel = 0.5 * kInputLevel; // through Gain at half
constexpr qsizetype kWindowFrames = 240;         // 5 ms at 48 kHz
constexpr double kWindowMs = 5;
constexpr int kChannels = 2;
constexpr double kGapDb = -1.0; // a window this far below its path's level holds a gap
constexpr qsizetype kSteadyWindows = 200; // a second

QString testPlugin(const char *name)
{
    return TestPaths::binFile(QStringLiteral("vst-plugins/%1.dll").arg(QLatin1String(name)));
}

// The windows of one channel with a gap, and the runs of them.
struct Holes
{
    qsizetype windows = 0;
    qsizetype gaps = 0;
    qsizetype holes = 0;
    qsizetype longest = 0; // windows
    QString describe() const
    {
        return QStringLiteral("%1 of %2 windows with a gap (%3 %), %4 holes, the longest %5 ms")
            .arg(gaps)
            .arg(windows)
            .arg(windows ? 100.0 * double(gaps) / double(windows) : 0.0, 0, 'f', 2)
            .arg(holes)
            .arg(double(longest) * kWindowMs);
    }
};

Holes holesIn(const QByteArray &pcm, int channel, double level)
{
    const QList<double> levels = AudioWindows::levels(pcm, kChannels, channel, kWindowFrames);
    Holes result;
    result.windows = levels.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i <= levels.size(); ++i) {
        if (i < levels.size() && AudioWindows::decibels(levels.at(i), level) < kGapDb) {
            ++result.gaps;
            ++run;
            continue;
        }
        if (run > 0) {
            ++result.holes;
            result.longest = std::max(result.longest, run);
        }
        run = 0;
    }
    return result;
}

// What a source captures, kept while asked.
class Capture
{
public:
    bool start(const QString &description, const QAudioFormat &format)
    {
        const QAudioDevice device = findDescription(QMediaDevices::audioInputs(), description);
        if (device.isNull())
            return false;
        m_source = std::make_unique<QAudioSource>(device, format);
        m_io = m_source->start();
        if (!m_io)
            return false;
        QObject::connect(m_io, &QIODevice::readyRead, [this] { m_data += m_io->readAll(); });
        return true;
    }
    void stop()
    {
        if (m_source)
            m_source->stop();
    }
    void clear() { m_data.clear(); }
    const QByteArray &data() const { return m_data; }

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_data;
};

// The hosts of the sanitizer build are several times slower than the plain loop's programs
// beside them: the loaded comparison is made in the normal build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIX_LIVECHAIN_SANITIZED
#endif
#endif
#ifdef VELMORIX_LIVECHAIN_SANITIZED
constexpr bool kHostsSlowedBySanitizers = true;
#else
constexpr bool kHostsSlowedBySanitizers = false;
#endif

class TstLiveChainChanges : public QObject
{
    Q_OBJECT

    const QString m_gain = testPlugin("Gain");
    const QString m_offset = testPlugin("Offset");
    const QString m_crashOnLoad = testPlugin("CrashOnLoad");
    QTemporaryDir m_state;
    std::unique_ptr<PrivateAudioServer> m_server;
    std::unique_ptr<VstManage> m_manager;
    std::unique_ptr<VstListModel> m_in1;
    std::unique_ptr<VstListModel> m_in2;
    QAudioFormat m_format;
    std::unique_ptr<SineSource> m_tone;
    std::unique_ptr<QAudioSink> m_player;
    Capture m_hosts; // "Fx 3/4": "In 1" left, "In 2" right
    Capture m_loop;  // "Fx 5/6"
    ChildProcess m_plainLoop;

    bool setActive(VstListModel &model, const QString &path, bool on)
    {
        return model.setData(model.index(rowOf(model, path)), on ? 1 : 0, VstListModel::vstState);
    }

    // Until the last second of a capture has every window of the channel at its level.
    bool waitForSteady(const Capture &capture, int channel, double level, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<double> levels = AudioWindows::levels(capture.data(), kChannels, channel, kWindowFrames);
                return levels.size() >= kSteadyWindows
                       && AudioWindows::checkLevel(levels.mid(levels.size() - kSteadyWindows), level, -kGapDb).allWithin();
            },
            timeoutMs);
    }

    // Measures from here for ms, with a process spinning on every core or not.
    void measure(int ms, bool loaded, const std::function<void()> &during)
    {
        std::vector<std::unique_ptr<ChildProcess>> spinners;
        for (int i = 0; loaded && i < QThread::idealThreadCount(); ++i) {
            spinners.push_back(std::make_unique<ChildProcess>());
            QVERIFY(spinners.back()->start("sh", {"-c", "while :; do :; done"}));
        }
        QTest::qWait(200); // the load in place
        m_hosts.clear();
        m_loop.clear();
        QElapsedTimer clock;
        clock.start();
        if (during)
            during();
        QTest::qWait(int(std::max<qint64>(0, ms - clock.elapsed())));
    }

    static QString figures(const Holes &host, const Holes &loop)
    {
        return "host: " + host.describe() + "; plain loop: " + loop.describe();
    }

    // The host's path has no more holes than the loop's, and no more windows with a gap but
    // for where the windows fall on the same hole. With every core busy either path now and then
    // misses the scheduler: loaded, the host may have one hole more, of up to three blocks
    // (6 windows of 5 ms), and where the machine starves both paths alike their holes differ in
    // length by the scheduler's grain, an eighth of the loop's lost windows. The faults this
    // guards against cost many holes or far longer ones.
    static bool noWorseThanTheLoop(const Holes &host, const Holes &loop, bool loaded)
    {
        constexpr qsizetype kSpareWindows = 6;
        const qsizetype spareHoles = loaded && host.longest <= std::max(loop.longest, kSpareWindows) ? 1 : 0;
        const qsizetype starvedWindows = loaded ? loop.gaps / 8 : 0;
        return host.windows > 0 && host.holes <= loop.holes + spareHoles
               && host.gaps <= loop.gaps + loop.holes + spareHoles * kSpareWindows + starvedWindows;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_state.isValid());
        VstListModel::timing.refreshMs = 200; // the model's tick is not what is measured here
        m_server = std::make_unique<PrivateAudioServer>(TestPaths::sourceFile("stand-ins/audio"), m_state.filePath("pulse"));
        QVERIFY(m_server->start());
        for (const char *device : {"In_1", "In_2"}) {
            const QString presets = AppDataFolder::path() + QStringLiteral("/vst/") + QLatin1String(device);
            QVERIFY(QDir().mkpath(presets));
            QFile file(presets + QStringLiteral("/presets.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral(R"({"presets": {"%1": [0.5, 0]}})").arg(m_gain).toUtf8());
        }
        ConfigManager *store = ConfigManager::instance();
        QVERIFY(store->loadConfig(QStringLiteral("N6")));
        store->setChannel(QStringLiteral("In 1"), AudioChannelInfo());
        store->setChannel(QStringLiteral("In 2"), AudioChannelInfo());
        for (const QString &path : {m_gain, m_offset, m_crashOnLoad})
            store->setVst(path, record(path));

        m_manager = std::make_unique<VstManage>();
        m_manager->startUp();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->vstList().size(), 3, 10000);
        for (const char *channel : {"In 1", "In 2"})
            QTRY_VERIFY_WITH_TIMEOUT(m_manager->hostForChannel(QLatin1String(channel))->isHostReady(), 20000);

        m_format.setSampleRate(48000);
        m_format.setChannelCount(kChannels);
        m_format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice feed = findDescription(QMediaDevices::audioOutputs(), QStringLiteral("Feed a"));
        QVERIFY(!feed.isNull());
        m_tone = std::make_unique<SineSource>(m_format, QList<double>{kAmplitude, kAmplitude});
        m_player = std::make_unique<QAudioSink>(feed, m_format);
        m_player->start(m_tone.get());
        QVERIFY(m_hosts.start(QStringLiteral("Tap fx34"), m_format));
        QVERIFY(m_loop.start(QStringLiteral("Tap fx56"), m_format));
        // the host's stream buffers: a 10 ms capture period, a 100 ms output buffer
        QVERIFY(m_plainLoop.start("sh", {"-c", "parec --device=velmorix_in12 --latency-msec=10 --raw --format=s16le "
                                               "--rate=48000 --channels=2 | pacat --device=velmorix_fx56 "
                                               "--latency-msec=100 --raw --format=s16le --rate=48000 --channels=2"}));

        m_in1 = std::make_unique<VstListModel>();
        m_in1->connectVstManage(m_manager.get());
        m_in1->setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        QVERIFY(setActive(*m_in1, m_gain, true));
        QVERIFY2(waitForSteady(m_hosts, 0, kGainLevel, 30000), "no Gain level from \"In 1\"");
        QVERIFY2(waitForSteady(m_loop, 0, kInputLevel, 10000), "no level from the plain loop");
    }

    void cleanupTestCase()
    {
        m_in1.reset();
        m_in2.reset();
        m_hosts.stop();
        m_loop.stop();
        if (m_player)
            m_player->stop();
        m_plainLoop.stop();
        m_manager.reset();
    }

    void switchingAPlugInKeepsTheSound_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("normal load") << false;
        QTest::newRow("every core busy") << true;
    }

    // Offset (a plug-in that leaves the level as it is) switched on and off beside Gain, eight
    // times, as a user does in the popup: the chain model's own sequence of messages each time.
    void switchingAPlugInKeepsTheSound()
    {
        QFETCH(bool, loaded);
        if (loaded && kHostsSlowedBySanitizers)
            QSKIP("the hosts are built with the sanitizers, the plain loop is not: compared in the normal build");
        QVERIFY(waitForSteady(m_hosts, 0, kGainLevel, 10000));
        QList<int> acks;
        const auto watch = connect(m_in1->boundProxy(), &VstHostProxy::vstStateAck, this,
                                   [&](const QString &path, int state) {
                                       if (path == m_offset)
                                           acks.append(state);
                                   });
        measure(8 * 600 + 600, loaded, [&] {
            for (int i = 0; i < 8; ++i) {
                QVERIFY(setActive(*m_in1, m_offset, i % 2 == 0));
                QTest::qWait(600);
            }
        });
        disconnect(watch);
        const Holes host = holesIn(m_hosts.data(), 0, kGainLevel);
        const Holes loop = holesIn(m_loop.data(), 0, kInputLevel);
        qInfo().noquote() << (loaded ? "loaded," : "normal load,") << "8 switches;" << figures(host, loop);
        QCOMPARE(acks, (QList<int>{1, 0, 1, 0, 1, 0, 1, 0})); // each switch reached the host
        QVERIFY2(host.windows >= 800, qPrintable(figures(host, loop)));
        QVERIFY2(noWorseThanTheLoop(host, loop, loaded), qPrintable(figures(host, loop)));
    }

    void twoHostsInOneDataFolder_data() { switchingAPlugInKeepsTheSound_data(); }

    // Both channels streaming through hosts of one data folder: neither host rewrites
    // "CrashVst.json" while nothing changes, and neither output has more holes than the loop.
    void twoHostsInOneDataFolder()
    {
        QFETCH(bool, loaded);
        if (loaded && kHostsSlowedBySanitizers)
            QSKIP("the hosts are built with the sanitizers, the plain loop is not: compared in the normal build");
        if (!m_in2) {
            m_in2 = std::make_unique<VstListModel>();
            m_in2->connectVstManage(m_manager.get());
            m_in2->setCurrenDevice(QStringLiteral("In 2"), QStringLiteral("N6"));
            QVERIFY(setActive(*m_in2, m_gain, true));
        }
        QVERIFY2(waitForSteady(m_hosts, 1, kGainLevel, 30000), "no Gain level from \"In 2\"");
        QVERIFY(waitForSteady(m_hosts, 0, kGainLevel, 10000));

        int rewrites = 0;
        measure(3000, loaded, [&] {
            CrashVstFile::Identity last = CrashVstFile::identity();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3000) {
                QTest::qWait(1);
                const CrashVstFile::Identity now = CrashVstFile::identity();
                if (!(now == last))
                    ++rewrites;
                last = now;
            }
        });
        const Holes in1 = holesIn(m_hosts.data(), 0, kGainLevel);
        const Holes in2 = holesIn(m_hosts.data(), 1, kGainLevel);
        const Holes loop = holesIn(m_loop.data(), 0, kInputLevel);
        const QString text = QStringLiteral("%1, \"CrashVst.json\" rewritten %2 times in 3 s; In 1 %3; In 2 %4")
                                 .arg(loaded ? "loaded" : "normal load")
                                 .arg(rewrites)
                                 .arg(figures(in1, loop), figures(in2, loop));
        qInfo().noquote() << text;
        QVERIFY2(rewrites == 0, qPrintable(text));
        QVERIFY2(noWorseThanTheLoop(in1, loop, loaded) && noWorseThanTheLoop(in2, loop, loaded), qPrintable(text));
    }

    // CrashOnLoad switched on while Gain streams on the same host: the host crashes in the
    // plug-in's load, and "CrashVst.json" names the load's stage, not the processing's that
    // went on meanwhile.
    void crashWhileLoadingNamesTheLoadsStage()
    {
        QVERIFY(waitForSteady(m_hosts, 0, kGainLevel, 10000));
        VstHostProxy *proxy = m_in1->boundProxy();
        QString stage = QStringLiteral("(no crash)");
        const auto watch = connect(proxy, &VstHostProxy::hostCrashed, this, [&] {
            stage = CrashVstFile::read().value(QLatin1String(CrashVstFile::kCurrentStage)).toString();
        });
        QVERIFY(setActive(*m_in1, m_crashOnLoad, true));
        QTRY_VERIFY_WITH_TIMEOUT(stage != QLatin1String("(no crash)"), 10000);
        disconnect(watch);
        QCOMPARE(stage, QStringLiteral("before_loadPlugin"));
        // the host comes back with Gain, without the plug-in that crashed it
        QVERIFY(waitForSteady(m_hosts, 0, kGainLevel, 30000));
    }
};

} // namespace

QTEST_MAIN(TstLiveChainChanges)
#include "tst_livechainchanges.moc"
