// The chain model end to end: a real manager with its pool of three real hosts (build/bin) on a
// private audio server of the test's own. A tone played into "Feed a" reaches "In 1/2"; the
// left channel of "Fx 3/4" is measured on its probe source "Tap fx34", every 5 ms window of a
// second of steady state.
#include "../../../plugin-host/tests/audiotestsupport.h"
#include "appdatafolder.h"
#include "audiowindows.h"
#include "configmanager.h"
#include "privateaudio.h"
#include "testpaths.h"
#include "vsthostproxy.h"
#include "vstlistmodel.h"
#include "vstlistmodeltesting.h"
#include "vstmanage.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using VstListModelTesting::record;
using VstListModelTesting::rowOf;

const QString kGain = TestPaths::binFile("vst-plugins/Gain.dll");
const QString kFaulting = TestPaths::binFile("vst-plugins/Faulting.dll");
constexpr double kAmplitude = 0.4;
constexpr double kGainLevel = 0.5 * kAmplitude / M_SQRT2; // RMS of the tone through Gain at half
constexpr double kToleranceDb = 0.7;
constexpr double kSilence = kAmplitude / M_SQRT2 / 100;   // -40 dB against the tone
constexpr qsizetype kWindowFrames = 240;                  // 5 ms: whole periods of the 1 kHz tone
constexpr int kBegunMs = 50;   // the last windows at the level: it has been reached
constexpr int kSettleMs = 200; // then left alone before the steady stretch
constexpr int kSteadyMs = 1000;
constexpr int kReachTimeoutMs = 30000;

} // namespace

class TstVstListModelHost : public QObject
{
    Q_OBJECT

    QTemporaryDir m_state;
    std::unique_ptr<PrivateAudioServer> m_server;
    std::unique_ptr<VstManage> m_manager;
    QAudioFormat m_format;
    std::unique_ptr<SineSource> m_tone;
    std::unique_ptr<QAudioSink> m_player;
    std::unique_ptr<QAudioSource> m_probe;
    QIODevice *m_probed = nullptr;
    QByteArray m_captured;
    QElapsedTimer m_clock;
    qint64 m_reachedAtMs = -1; // on m_clock, when reaches() last saw its level reached

    // Waits for the left channel of "Fx 3/4" to reach a level (with silent, to fall under it):
    // every 5 ms window of its last 50 ms so; then every window of a second of steady state
    // after a settling time must stay so. What was found goes to figures.
    bool reaches(double level, bool silent, QString *figures)
    {
        const auto check = [&](const QByteArray &pcm) {
            const QList<double> levels = AudioWindows::levels(pcm, 2, 0, kWindowFrames);
            return silent ? AudioWindows::checkSilent(levels, level) : AudioWindows::checkLevel(levels, level, kToleranceDb);
        };
        const qsizetype begun = m_format.bytesForDuration(kBegunMs * 1000);
        const bool reached = QTest::qWaitFor(
            [&] { return m_captured.size() >= begun && check(m_captured.right(begun)).allWithin(); }, kReachTimeoutMs);
        if (!reached) {
            *figures = QStringLiteral("not reached: ") + check(m_captured.right(begun)).describe(5);
            return false;
        }
        m_reachedAtMs = m_clock.elapsed();
        m_captured.clear();
        const qsizetype settle = m_format.bytesForDuration(kSettleMs * 1000);
        const qsizetype steady = m_format.bytesForDuration(kSteadyMs * 1000);
        if (!QTest::qWaitFor([&] { return m_captured.size() >= settle + steady; }, 10000)) {
            *figures = QStringLiteral("the capture stalled");
            return false;
        }
        const AudioWindows::RangeCheck result = check(m_captured.mid(settle, steady));
        *figures = QStringLiteral("steady state: ") + result.describe(5);
        return result.allWithin();
    }

    void verifyGainLevel()
    {
        QString figures;
        QVERIFY2(reaches(kGainLevel, false, &figures), qPrintable(figures));
    }

    void verifySilent()
    {
        QString figures;
        QVERIFY2(reaches(kSilence, true, &figures), qPrintable(figures));
    }

    static int starts(const QSignalSpy &spy)
    {
        int n = 0;
        for (const QList<QVariant> &args : spy)
            n += args.first().toBool() ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        m_clock.start();
        QVERIFY(m_state.isValid());
        m_server = std::make_unique<PrivateAudioServer>(TestPaths::sourceFile("stand-ins/audio"), m_state.filePath("pulse"));
        QVERIFY(m_server->start());

        // Gain at half for the channel "In 1"
        const QString presets = AppDataFolder::path() + QStringLiteral("/vst/In_1");
        QVERIFY(QDir().mkpath(presets));
        QFile file(presets + QStringLiteral("/presets.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"presets": {"%1": [0.5, 0]}})").arg(kGain).toUtf8());
        file.close();

        ConfigManager *store = ConfigManager::instance();
        QVERIFY(store->loadConfig(QStringLiteral("N6")));
        store->setChannel(QStringLiteral("In 1"), AudioChannelInfo());
        store->setChannel(QStringLiteral("In 2"), AudioChannelInfo());
        store->setVst(kGain, record(kGain));
        store->setVst(kFaulting, record(kFaulting));

        m_manager = std::make_unique<VstManage>();
        QSignalSpy inited(m_manager.get(), &VstManage::vstListInited);
        m_manager->startUp();
        QVERIFY(inited.wait(10000));
        QCOMPARE(m_manager->vstList().size(), 2);
        for (const char *channel : {"In 1", "In 2", "OTG Input 1/2"})
            QTRY_VERIFY_WITH_TIMEOUT(m_manager->hostForChannel(QLatin1String(channel))->isHostReady(), 20000);

        m_format.setSampleRate(48000);
        m_format.setChannelCount(2);
        m_format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice feed = findDescription(QMediaDevices::audioOutputs(), QStringLiteral("Feed a"));
        const QAudioDevice probe = findDescription(QMediaDevices::audioInputs(), QStringLiteral("Tap fx34"));
        QVERIFY(!feed.isNull() && !probe.isNull());
        m_tone = std::make_unique<SineSource>(m_format, QList<double>{kAmplitude, kAmplitude});
        m_player = std::make_unique<QAudioSink>(feed, m_format);
        m_player->start(m_tone.get());
        m_probe = std::make_unique<QAudioSource>(probe, m_format);
        m_probed = m_probe->start();
        QVERIFY(m_probed);
        connect(m_probed, &QIODevice::readyRead, this, [this] {
            m_captured += m_probed->readAll();
            if (m_captured.size() > m_format.bytesForDuration(4000000))
                m_captured = m_captured.right(m_format.bytesForDuration(2000000));
        });
    }

    void cleanupTestCase()
    {
        if (m_probe)
            m_probe->stop();
        if (m_player)
            m_player->stop();
        m_manager.reset();
    }

    // Models for "In 1" and "In 2" bind the "in1" and "in2" hosts; Gain switched on for "In 1"
    // halves the left channel of "Fx 3/4". Then Faulting beside it: failed, stored, the host
    // restarted once, and Gain active again.
    void switchesAndFailures()
    {
        VstListModel in1;
        in1.connectVstManage(m_manager.get());
        in1.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        VstListModel in2;
        in2.connectVstManage(m_manager.get());
        in2.setCurrenDevice(QStringLiteral("In 2"), QStringLiteral("N6"));
        QCOMPARE(in1.boundProxy(), m_manager->hostForChannel(QStringLiteral("In 1/2")));
        QCOMPARE(m_manager->hostKeyForChannel(QStringLiteral("In 1")), QStringLiteral("in1"));
        QCOMPARE(in2.boundProxy(), m_manager->hostForChannel(QStringLiteral("In 2")));
        QCOMPARE(m_manager->hostKeyForChannel(QStringLiteral("In 2")), QStringLiteral("in2"));
        QVERIFY(in1.boundProxy() != in2.boundProxy());
        QCOMPARE(in1.rowCount(), 2);

        const int gain = rowOf(in1, kGain);
        const qint64 switchedAtMs = m_clock.elapsed();
        QVERIFY(in1.setData(in1.index(gain), 1, VstListModel::vstState));
        verifyGainLevel();
        if (QTest::currentTestFailed())
            return;
        qInfo() << "Gain on: the left channel of Fx 3/4 at -6 dB after" << m_reachedAtMs - switchedAtMs << "ms";

        VstHostProxy *host = in1.boundProxy();
        QSignalSpy processes(host, &VstHostProxy::processStateChanged);
        QSignalSpy restarted(&in1, &VstListModel::hostRestartedNotify);
        const int faulting = rowOf(in1, kFaulting);
        QVERIFY(in1.setData(in1.index(faulting), 1, VstListModel::vstState));
        QTRY_COMPARE_WITH_TIMEOUT(in1.get(faulting).value("vstState").toInt(), -1, 30000);
        QCOMPARE(ConfigManager::instance()->vst(kFaulting).vstState, -1);
        QTRY_VERIFY_WITH_TIMEOUT(restarted.count() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(host->isHostReady(), 20000);
        QCOMPARE(in1.activeVsts(), (QHash<QString, int>{{kGain, gain}}));
        verifyGainLevel();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(starts(processes), 1);
        QCOMPARE(ConfigManager::instance()->channel(QStringLiteral("In 1")).vstPlugsList, QStringList{kGain});

        // off again, for the next case: the output falls silent
        QVERIFY(in1.setData(in1.index(gain), 0, VstListModel::vstState));
        QTRY_VERIFY_WITH_TIMEOUT(!in1.isActive(), 10000);
        verifySilent(); // the host stops its streams with its chain empty
    }

    // A crash in the host's own code, outside every plug-in call (SIGSEGV sent to its main
    // thread, which waits in its event loop), names no plug-in: Gain is not marked failed, and
    // the restarted host runs the same chain.
    void crashOutsidePluginCodeKeepsTheChain()
    {
        VstListModel in1;
        in1.connectVstManage(m_manager.get());
        in1.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        const int gain = rowOf(in1, kGain);
        QVERIFY(in1.setData(in1.index(gain), 1, VstListModel::vstState));
        verifyGainLevel();
        if (QTest::currentTestFailed())
            return;

        VstHostProxy *host = in1.boundProxy();
        QSignalSpy crashed(host, &VstHostProxy::hostCrashed);
        QSignalSpy restarted(&in1, &VstListModel::hostRestartedNotify);
        const qint64 pid = host->hostProcessId();
        QVERIFY(pid > 0);
        QCOMPARE(::syscall(SYS_tgkill, pid_t(pid), pid_t(pid), SIGSEGV), 0L);
        QTRY_COMPARE_WITH_TIMEOUT(crashed.count(), 1, 10000);
        QCOMPARE(crashed.first().at(0).toString(), QString());
        const QString report = crashed.first().at(1).toString();
        QVERIFY2(report.contains(QStringLiteral("\nCurrent Plugin: \n")), qPrintable(report));

        QTRY_VERIFY_WITH_TIMEOUT(restarted.count() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(host->isHostReady(), 20000);
        QVERIFY(host->hostProcessId() != pid);
        QCOMPARE(in1.get(gain).value("vstState").toInt(), 1);
        QVERIFY(ConfigManager::instance()->vst(kGain).vstState != -1);
        QCOMPARE(in1.activeVsts(), (QHash<QString, int>{{kGain, gain}}));
        verifyGainLevel();
        if (QTest::currentTestFailed())
            return;

        QVERIFY(in1.setData(in1.index(gain), 0, VstListModel::vstState));
        QTRY_VERIFY_WITH_TIMEOUT(!in1.isActive(), 10000);
        verifySilent(); // the host stops its streams with its chain empty
    }

    // After the configuration is saved, a newly started host given the channel's devices
    // applies the channel's stored list by itself.
    void savedListAppliedByANewHost()
    {
        ConfigManager *store = ConfigManager::instance();
        store->setChannelVstPlugsList(QStringLiteral("In 1"), {kGain});
        QVERIFY(store->saveConfig(QStringLiteral("N6")));
        // the pool's "in1" host (it would add its own output to Fx 3/4) is stopped
        m_manager->hostForChannel(QStringLiteral("In 1"))->stop();
        verifySilent();
        if (QTest::currentTestFailed())
            return;

        VstHostProxy fresh;
        fresh.setHostExecutablePath(QCoreApplication::applicationDirPath() + QStringLiteral("/PluginHostProcess"));
        QVERIFY(fresh.start());
        fresh.setAudioDevices(QStringLiteral("In 1"), 0, QStringLiteral("Fx 3/4"), QStringLiteral("In 1"),
                              QStringLiteral("N6"));
        QTRY_VERIFY_WITH_TIMEOUT(fresh.isHostReady(), 20000);
        verifyGainLevel();
        if (QTest::currentTestFailed())
            return;
        fresh.stop();
    }
};

QTEST_MAIN(TstVstListModelHost)
#include "tst_vstlistmodel_host.moc"
