// The host's audio devices against a private audio server of the test's own: finding the
// channel's devices, retries while one is missing, the device watcher, the configured list
// after the devices, and the worker's device requests and streams.
#include "activevstlist.h"
#include "appdatafolder.h"
#include "audiotestsupport.h"
#include "livepathsupport.h"
#include "audiodeviceapplier.h"
#include "audiodevicewatcher.h"
#include "logcapture.h"
#include "privateaudio.h"
#include "vsthostserver.h"
#include "vsthost.h"
#include "vstparameterpreset.h"
#include "vstworkerisolated.h"
#include "testpaths.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <functional>
#include <cmath>

using VstList = QHash<QString, int>;

namespace {

// The host's log: it logs much more than QtTest lets through, so only failures of the test
// itself reach the output.
LogCapture g_log(LogCapture::PassOn::Failures);

// Stands in for the worker: records what reaches it, in order.
class RecordingWorker : public QObject
{
    Q_OBJECT
public:
    struct Devices
    {
        QAudioDevice input;
        int style;
        QAudioDevice output;
        QString inputName;
    };
    QList<Devices> devices;
    QStringList events;

public slots:
    void setIODevicesByDeviceWithName(const QAudioDevice &input, int style, const QAudioDevice &output, const QString &name)
    {
        devices.append({input, style, output, name});
        events.append(QStringLiteral("devices"));
    }
    void onVstStateListChanged(qulonglong seq, const QHash<QString, int> &list)
    {
        events.append(QStringLiteral("list %1 of %2").arg(seq).arg(list.size()));
    }
};

VstChainSnapshotPtr chainWithOnePlugin()
{
    auto snapshot = std::make_shared<VstChainSnapshot>();
    snapshot->order = {QStringLiteral("/plugins/Gain.so")};
    snapshot->indexByPath = {{QStringLiteral("/plugins/Gain.so"), 0}};
    snapshot->handleByPath = {{QStringLiteral("/plugins/Gain.so"), 0}};
    return snapshot;
}

} // namespace

class TstHostAudioDevices : public QObject
{
    Q_OBJECT

    QAudioDevice m_in12;
    QAudioDevice m_fx34;
    QAudioDevice m_hp12;

private slots:
    void initTestCase()
    {
        g_log.install();
        m_in12 = findDescription(QMediaDevices::audioInputs(), "In 1/2 (Kavro");
        m_fx34 = findDescription(QMediaDevices::audioOutputs(), "Fx 3/4");
        m_hp12 = findDescription(QMediaDevices::audioOutputs(), "HP Out 1/2");
        QVERIFY(!m_in12.isNull() && !m_fx34.isNull() && !m_hp12.isNull());
    }

    void init() { g_log.clear(); }

    void findDevice_data()
    {
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("found");
        QTest::newRow("decoy without a maker word passed over")
            << QStringList{"In 1/2 (Generic USB)", "In 1/2 (Kavro Velmorix 2)"} << "In 1/2" << 1;
        QTest::newRow("case ignored in pattern and maker")
            << QStringList{"fx 3/4 (VELMORIX)"} << "Fx 3/4" << 0;
        QTest::newRow("first of two matches") << QStringList{"Fx 3/4 Kavro", "Fx 3/4 (Kavro Velmorix 2)"} << "Fx 3/4" << 0;
        QTest::newRow("maker word alone is not enough") << QStringList{"Fx 1/2 (Kavro Velmorix 2)"} << "Fx 3/4" << -1;
        QTest::newRow("no maker word") << QStringList{"In 1/2"} << "In 1/2" << -1;
    }

    void findDevice()
    {
        QFETCH(QStringList, descriptions);
        QFETCH(QString, pattern);
        QTEST(AudioDeviceApplier::findDevice(descriptions, pattern), "found");
    }

    void inputSearchPattern()
    {
        QCOMPARE(AudioDeviceApplier::inputSearchPattern("In 1"), QStringLiteral("In 1/2"));
        QCOMPARE(AudioDeviceApplier::inputSearchPattern("In 2"), QStringLiteral("In 1/2"));
        QCOMPARE(AudioDeviceApplier::inputSearchPattern("in 2"), QStringLiteral("in 2"));
        QCOMPARE(AudioDeviceApplier::inputSearchPattern("OTG Input 1/2"), QStringLiteral("OTG Input 1/2"));
    }

    // "In 2" captures "In 1/2" of the interface, not a decoy of the same name without a maker word.
    void in2FindsTheInterfacesStereoInput()
    {
        const int decoy = PrivateAudioServer::addSource("decoy_in12", "feed_in12", "In 1/2 (Generic USB)");
        QVERIFY(decoy >= 0);
        QTRY_VERIFY(!findDescription(QMediaDevices::audioInputs(), "Generic USB").isNull());
        RecordingWorker worker;
        VstHostServer server("unused");
        AudioDeviceApplier applier(&worker, &server);
        applier.onSetAudioDevices("In 2", 2, "Fx 3/4", "In 2", "N6");
        QTRY_COMPARE(worker.devices.size(), 1);
        QCOMPARE(worker.devices[0].input.id(), m_in12.id());
        QCOMPARE(worker.devices[0].output.id(), m_fx34.id());
        QCOMPARE(worker.devices[0].style, 2);
        QCOMPARE(worker.devices[0].inputName, QStringLiteral("In 2"));
        QVERIFY(g_log.contains("candidate:"));
        QVERIFY(PrivateAudioServer::unloadModule(decoy));
    }

    // SetAudioDevices always hands the devices on (the worker keeps streams whose devices did
    // not change); a device notice with the same ids does nothing.
    void setAudioDevicesAlwaysHandsTheDevicesOn()
    {
        RecordingWorker worker;
        VstHostServer server("unused");
        AudioDeviceApplier applier(&worker, &server);
        applier.onSetAudioDevices("In 1", 0, "Fx 3/4", "In 1", "N6");
        applier.onSetAudioDevices("In 1", 0, "Fx 3/4", "In 1", "N6");
        QTRY_COMPARE(worker.devices.size(), 2);
        QCOMPARE(g_log.count("Reinitializing IO"), 2);

        applier.onAudioOutputsChanged();
        applier.onAudioInputsChanged();
        QTRY_COMPARE(g_log.count("Audio device ids unchanged, skip reinit."), 1);
        QCOMPARE(g_log.count("audioOutputsChanged detected, scheduling IO reinit"), 1);
        QCOMPARE(g_log.count("audioInputsChanged detected"), 0); // the timer was already running
        QTest::qWait(100);
        QCOMPARE(worker.devices.size(), 2);
        QVERIFY(!applier.state().retryActive);
    }

    // One device missing: retries every 30 ms for 40 attempts, then every 120 ms, until a sink
    // added later is found.
    void retriesUntilTheMissingSinkArrives()
    {
        RecordingWorker worker;
        VstHostServer server("unused");
        AudioDeviceApplier applier(&worker, &server);
        applier.onSetAudioDevices("In 1", 2, "Late 1/2", "In 1", "N6");
        QTRY_VERIFY_WITH_TIMEOUT(g_log.count("Device not ready, scheduling retry.") >= 44, 10000);

        const QList<LogCapture::Line> retries = g_log.entries("Device not ready, scheduling retry.");
        for (int i = 0; i < retries.size(); ++i) {
            const int attempt = i + 1;
            QVERIFY2(retries[i].text.contains(QStringLiteral("attempt= %1 ").arg(attempt)), qPrintable(retries[i].text));
            const int expectedMs = attempt <= AudioDeviceApplier::kFastRetryAttempts ? AudioDeviceApplier::kFastRetryMs
                                                                                     : AudioDeviceApplier::kSlowRetryMs;
            QVERIFY2(retries[i].text.contains(QStringLiteral("nextRetryMs= %1 ").arg(expectedMs)), qPrintable(retries[i].text));
        }
        // the pace: 30 ms between the fast attempts, 120 ms after them (a coarse timer may fire
        // up to 5 % early; single gaps also carry the logging's own delays, so means are compared)
        const int fast = AudioDeviceApplier::kFastRetryAttempts;
        const double fastMean = double(retries[fast - 1].ms - retries[0].ms) / (fast - 1);
        const double slowMean = double(retries.last().ms - retries[fast].ms) / (retries.size() - fast - 1);
        QVERIFY2(fastMean >= AudioDeviceApplier::kFastRetryMs * 0.95 - 1, qPrintable(QString::number(fastMean)));
        QVERIFY2(slowMean >= AudioDeviceApplier::kSlowRetryMs * 0.95 - 1, qPrintable(QString::number(slowMean)));
        // the worker is given the devices on every attempt, the missing one as null (the hand-over
        // of the attempt logged last may still be on its way when the log is read)
        QTRY_VERIFY(worker.devices.size() >= retries.size());
        QVERIFY(worker.devices.last().output.isNull());
        QCOMPARE(worker.devices.last().input.id(), m_in12.id());

        const int module = PrivateAudioServer::addSink("late12", "Late 1/2 (Kavro Velmorix 2)");
        QVERIFY(module >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count("Device recovery success, stop retry timer."), 1, 2000);
        QVERIFY(!applier.state().retryActive);
        QCOMPARE(applier.state().retryAttempts, 0);
        QTRY_VERIFY(!worker.devices.last().output.isNull());
        QVERIFY(worker.devices.last().output.description().startsWith("Late 1/2"));
        const int after = g_log.count("Device not ready");
        QTest::qWait(300);
        QCOMPARE(g_log.count("Device not ready"), after);
        QVERIFY(PrivateAudioServer::unloadModule(module));
    }

    // Both missing: the first retry finds the same empty ids and ends the chain; the next
    // device notice (through the watcher) tries again and finds them.
    void bothMissingRetryOnceThenOnNotice()
    {
        RecordingWorker worker;
        VstHostServer server("unused");
        AudioDeviceApplier applier(&worker, &server);
        AudioDeviceWatcher watcher;
        connect(&watcher, &AudioDeviceWatcher::audioInputsChanged, &applier, &AudioDeviceApplier::onAudioInputsChanged);
        connect(&watcher, &AudioDeviceWatcher::audioOutputsChanged, &applier, &AudioDeviceApplier::onAudioOutputsChanged);
        applier.onSetAudioDevices("Later In", 0, "Later Out", "In 1", "N6");
        QTRY_COMPARE(g_log.count("Audio device ids unchanged, skip reinit."), 1);
        QTest::qWait(200);
        QCOMPARE(g_log.count("Device not ready, scheduling retry."), 1);
        QCOMPARE(worker.devices.size(), 1);
        QVERIFY(applier.state().retryActive);

        const int sink = PrivateAudioServer::addSink("later_out", "Later Out (Velmorix)");
        const int source = PrivateAudioServer::addSource("later_in", "later_out", "Later In (Kavro)");
        QVERIFY(sink >= 0 && source >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count("Device recovery success"), 1, 2000);
        QVERIFY(!worker.devices.last().input.isNull());
        QVERIFY(!worker.devices.last().output.isNull());
        QVERIFY(PrivateAudioServer::unloadModule(source));
        QVERIFY(PrivateAudioServer::unloadModule(sink));
    }

    // A sink or source added or removed at run time is reported within a second, by the audio
    // server's notices.
    void watcherNoticesChanges()
    {
        AudioDeviceWatcher watcher;
        QSignalSpy outputs(&watcher, &AudioDeviceWatcher::audioOutputsChanged);
        QSignalSpy inputs(&watcher, &AudioDeviceWatcher::audioInputsChanged);
        // the earlier tests' devices may still be settling: let them, then expect quiet
        QTest::qWait(AudioDeviceWatcher::kLastRecheckMs + 100);
        outputs.clear();
        inputs.clear();
        QTest::qWait(AudioDeviceWatcher::kLastRecheckMs + 100);
        QCOMPARE(outputs.size(), 0); // nothing changed, nothing reported
        QCOMPARE(inputs.size(), 0);

        const int sink = PrivateAudioServer::addSink("watched", "Watched");
        QVERIFY(sink >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(outputs.size() >= 1, 1000);
        outputs.clear();
        QVERIFY(PrivateAudioServer::unloadModule(sink));
        QTRY_VERIFY_WITH_TIMEOUT(outputs.size() >= 1, 1000);
        const int source = PrivateAudioServer::addSource("watched_in", "feed_in12", "Watched In");
        QVERIFY(source >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(inputs.size() >= 1, 1000);
        QVERIFY(PrivateAudioServer::unloadModule(source));
        // found through the server's notices: nothing was compared while nothing happened
        QVERIFY(!watcher.polling());
    }

    // The configured list goes to the server with the next dispatch number, after the devices,
    // also while a device is still missing.
    void configuredListAfterTheDevices_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("devices found") << "Fx 3/4" << "Applying active VST list after SetAudioDevices.";
        QTest::newRow("output missing") << "Missing 9/10" << "Applying active VST list after SetAudioDevices (devices not found yet).";
    }

    void configuredListAfterTheDevices()
    {
        QFETCH(QString, output);
        QFETCH(QString, message);
        const QString plugin = QDir::homePath() + "/A.so";
        QFile pluginFile(plugin);
        QVERIFY(pluginFile.open(QIODevice::WriteOnly));
        QDir().mkpath(AppDataFolder::path() + "/N6");
        QFile config(ActiveVstList::configFilePath("N6"));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QStringLiteral("{\"channels\":{\"In 1\":{\"vstPlugsList\":[\"%1\"]}},"
                                    "\"vsts\":[{\"vstFilePath\":\"%1\",\"vstIndex\":3}]}")
                         .arg(plugin)
                         .toUtf8());
        config.close();

        RecordingWorker worker;
        VstHostServer server("unused");
        connect(&server, &VstHostServer::requestVstStateList, &worker, &RecordingWorker::onVstStateListChanged,
                Qt::QueuedConnection);
        QSignalSpy lists(&server, &VstHostServer::requestVstStateList);
        server.emitVstStateListUpdate({});
        AudioDeviceApplier applier(&worker, &server);
        applier.onSetAudioDevices("In 1", 0, output, " In 1 ", "N6");
        QTRY_COMPARE(worker.events.size(), 3);
        QCOMPARE(worker.events, (QStringList{"list 1 of 0", "devices", "list 2 of 1"}));
        QCOMPARE(lists.at(1).at(1).value<VstList>(), (VstList{{plugin, 0}}));
        QCOMPARE(g_log.count(message), 1);
    }

    // --- the worker ---

    void streamBufferBytes_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qsizetype>("bytes");
        QTest::newRow("48000 Float stereo") << 48000 << QAudioFormat::Float << 2 << qsizetype(38400);
        QTest::newRow("44100 Int16 stereo") << 44100 << QAudioFormat::Int16 << 2 << qsizetype(17640);
        QTest::newRow("96000 Int32 6 channels") << 96000 << QAudioFormat::Int32 << 6 << qsizetype(230400);
        QTest::newRow("48000 UInt8 mono") << 48000 << QAudioFormat::UInt8 << 1 << qsizetype(4800);
        QTest::newRow("unknown sample format") << 48000 << QAudioFormat::Unknown << 2 << qsizetype(0);
    }

    // 100 ms of the output format
    void streamBufferBytes()
    {
        QFETCH(int, rate);
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QFETCH(int, channels);
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setSampleFormat(sampleFormat);
        format.setChannelCount(channels);
        QTEST(VstWorkerIsolated::streamBufferBytes(format), "bytes");
    }

    void workerTwoRequestsInOneTurnApplyTheSecond()
    {
        VstWorkerIsolated worker;
        worker.setIODevicesByDeviceWithName(m_in12, 0, m_fx34, "In 1");
        worker.setIODevicesByDeviceWithName(m_in12, 2, m_hp12, "In 2");
        QTRY_COMPARE(worker.outputDeviceName(), m_hp12.description());
        QCOMPARE(worker.inputDeviceName(), QStringLiteral("In 2"));
        QCOMPARE(worker.channelStyle(), 2);
        QCOMPARE(g_log.count("setIODevicesByDeviceWithName - Input:"), 1);
        QVERIFY(worker.inputFormat().isValid() && worker.outputFormat().isValid());
        QVERIFY(worker.outputFormat().channelCount() >= 2);
        // an empty chain opens no stream and remembers no retry
        QVERIFY(!worker.audioSource() && !worker.audioSink());
        QVERIFY(!worker.retryAfterDevices());
        QVERIFY(g_log.contains("Devices set successfully (no plugins loaded yet)"));
    }

    void workerInputNameFallsBackToTheDescription()
    {
        VstWorkerIsolated worker;
        worker.setIODevicesByDeviceWithName(m_in12, 0, m_fx34, QString());
        QTRY_COMPARE(worker.inputDeviceName(), m_in12.description());
        worker.setIODevicesByDeviceWithName(QAudioDevice(), 0, m_fx34, QString());
        QTRY_COMPARE(worker.inputDeviceName(), QString());
    }

    // A start asked for before any devices happens right after the next device request; the
    // streams then run on the channel's devices; a stop closes them.
    void workerStreams()
    {
        VstWorkerIsolated worker;
        worker.publishSnapshot(chainWithOnePlugin());
        QVERIFY(!worker.startAudioDevices());
        QVERIFY(worker.retryAfterDevices());

        worker.setIODevicesByDeviceWithName(m_in12, 2, m_fx34, "In 1");
        QTRY_VERIFY(worker.isAudioRunning());
        QVERIFY(!worker.retryAfterDevices());
        QVERIFY(!worker.isStopping());
        QCOMPARE(g_log.count("Audio started"), 1);
        QTRY_COMPARE(PrivateAudioServer::streamDevicesOfThisProcess("source-outputs", "sources"),
                     QStringList{"velmorix_in12"});
        QTRY_COMPARE(PrivateAudioServer::streamDevicesOfThisProcess("sink-inputs", "sinks"), QStringList{"velmorix_fx34"});

        // the same devices again, with another style: the same streams run on, in the new style
        QAudioSource *opened = worker.audioSource();
        QAudioSink *openedSink = worker.audioSink();
        worker.setIODevicesByDeviceWithName(m_in12, 0, m_fx34, "In 1");
        QTRY_COMPARE(worker.channelStyle(), 0);
        QCOMPARE(worker.audioSource(), opened);
        QCOMPARE(worker.audioSink(), openedSink);
        QCOMPARE(g_log.count("Audio started"), 1);

        // an input gone: the name stays, the formats empty, the running streams stay open
        QAudioSource *source = worker.audioSource();
        worker.setIODevicesByDeviceWithName(QAudioDevice(), 2, m_fx34, "In 1");
        QTRY_VERIFY(!worker.inputFormat().isValid());
        QCOMPARE(worker.inputDeviceName(), QStringLiteral("In 1"));
        QCOMPARE(worker.audioSource(), source);
        QVERIFY(worker.isAudioRunning());

        worker.stopAudioDevices();
        QVERIFY(!worker.isAudioRunning());
        QVERIFY(worker.isStopping());
        QTRY_VERIFY(PrivateAudioServer::streamDevicesOfThisProcess("source-outputs", "sources").isEmpty());
        QTRY_VERIFY(PrivateAudioServer::streamDevicesOfThisProcess("sink-inputs", "sinks").isEmpty());
    }

    // The commit of a non-empty list opens the streams on the channel's devices; the commit of
    // an empty list closes them.
    void workerCommitOpensAndClosesTheStreams()
    {
        VstWorkerIsolated worker;
        worker.setIODevicesByDeviceWithName(m_in12, 0, m_fx34, "In 1");
        QTRY_VERIFY(worker.outputFormat().isValid());
        QVERIFY(!worker.isAudioRunning());
        worker.onVstStateListChanged(1, {{TestPaths::binFile("vst-plugins/Gain.dll"), 0}});
        QTRY_VERIFY(worker.isAudioRunning());
        QTRY_COMPARE(PrivateAudioServer::streamDevicesOfThisProcess("source-outputs", "sources"),
                     QStringList{"velmorix_in12"});
        QTRY_COMPARE(PrivateAudioServer::streamDevicesOfThisProcess("sink-inputs", "sinks"), QStringList{"velmorix_fx34"});
        worker.onVstStateListChanged(2, {});
        QTRY_VERIFY(!worker.isAudioRunning());
        QTRY_VERIFY(PrivateAudioServer::streamDevicesOfThisProcess("source-outputs", "sources").isEmpty());
        QTRY_VERIFY(PrivateAudioServer::streamDevicesOfThisProcess("sink-inputs", "sinks").isEmpty());
        worker.resetSessionState();
    }

    void workerLivePath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("inputName");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("feed");  // the server's name of the sink feeding the input
        QTest::addColumn<QString>("probe"); // the server's name of the output's monitor
        QTest::addColumn<bool>("leftOut");
        QTest::addColumn<bool>("rightOut");
        QTest::newRow("In 1, style 0: left only") << "In 1/2" << "In 1" << 0 << "Fx 3/4" << "feed_in12" << "probe_fx34"
                                                  << true << false;
        QTest::newRow("In 2, style 1: right only") << "In 1/2" << "In 2" << 1 << "Fx 3/4" << "feed_in12" << "probe_fx34"
                                                   << false << true;
        QTest::newRow("In 1/2, style 2: both") << "In 1/2" << "In 1/2" << 2 << "Fx 3/4" << "feed_in12" << "probe_fx34"
                                               << true << true;
        QTest::newRow("OTG Input 1/2 to Fx 5/6") << "OTG Input 1/2" << "OTG" << 2 << "Fx 5/6" << "feed_otg12"
                                                 << "probe_fx56" << true << true;
    }

    // The live path: a tone played into an input's feed (left and right at their own levels)
    // comes out of the output through Gain, set to half by its preset, 6 dB lower on the
    // channels the style gives; the scheduler registration follows the streams. In steady state
    // (200 ms after the output first sounds, for 2 s) every 5 ms window of a channel the style
    // feeds is at that level, every window of the other silent. How soon audio flows is not
    // measured: a stand-in's idle sink can hold a new stream back for up to 2 s, more when loaded.
    void workerLivePath()
    {
        QFETCH(QString, input);
        QFETCH(QString, inputName);
        QFETCH(int, style);
        QFETCH(QString, output);
        QFETCH(QString, feed);
        QFETCH(QString, probe);
        QFETCH(bool, leftOut);
        QFETCH(bool, rightOut);
        constexpr int kSettleMs = 200;
        constexpr int kMeasureMs = 2000;
        constexpr int kStartTimeoutMs = 20000;
        constexpr double kGapDb = -1.0;          // a window this far below the level holds a gap
        constexpr double kLevelToleranceDb = 0.5; // of the RMS over all windows
        constexpr double kSilence = 1e-3;
        const QString gainPath = TestPaths::binFile("vst-plugins/Gain.dll");
        const QString presetFolder = VstParameterPreset::folderFor(inputName);
        QVERIFY(QDir().mkpath(presetFolder));
        QFile presets(presetFolder + "/" + VstParameterPreset::kPresetFileName);
        QVERIFY(presets.open(QIODevice::WriteOnly));
        presets.write(QStringLiteral(R"({"presets": {"%1": [0.5, 0]}})").arg(gainPath).toUtf8());
        presets.close();
        VstParameterPreset::instance()->setDeviceName(QString()); // the next name reads its file anew

        const QAudioDevice source = findDescription(QMediaDevices::audioInputs(), input);
        const QAudioDevice sink = findDescription(QMediaDevices::audioOutputs(), output);
        QVERIFY(!source.isNull() && !sink.isNull());
        const QList<double> amplitudes{0.4, 0.2};
        const QString tone = QDir::temp().filePath("worker-live-path-tone.raw");
        QVERIFY(LivePath::writeSignal(tone, (kStartTimeoutMs + kSettleMs + kMeasureMs + 2000) / 1000.0, amplitudes.at(0),
                                      amplitudes.at(1)));

        LivePath::WorkerThread host;
        VstWorkerIsolated *worker = host.worker();
        host.call([&] { worker->setIODevicesByDeviceWithName(source, style, sink, inputName); });
        QTRY_VERIFY([&] {
            bool valid = false;
            host.call([&] { valid = worker->outputFormat().isValid(); });
            return valid;
        }());
        host.call([&] { worker->onVstStateListChanged(1, {{gainPath, 0}}); });
        QTRY_VERIFY(host.audioRunning());
        QVERIFY(g_log.contains("MMCSS enabled (Pro Audio), taskIndex="));
        const qint64 gain = worker->snapshot()->handleByPath.value(gainPath);
        QCOMPARE(getParameter(gain, 0), 0.5f);

        LivePath::Recorder recorder;
        ChildProcess player;
        QVERIFY(recorder.start(probe));
        QVERIFY(player.start("pacat", QStringList{"--device=" + feed} + LivePath::rawFormat() + QStringList{tone}));
        const double quietest = std::min(amplitudes.at(0), amplitudes.at(1)) / std::sqrt(2.0) / 2; // -6 dB
        QList<qint64> firsts;
        const bool sounded = LivePath::waitForSound({&recorder}, quietest / 2, kSettleMs + kMeasureMs, kStartTimeoutMs, &firsts);
        recorder.stop();
        player.stop();
        QVERIFY2(sounded, "the output did not sound for long enough");

        const qint64 from = firsts.at(0) + qint64(kSettleMs) * LivePath::kRate / 1000;
        const QByteArray steady = recorder.data().mid(from * LivePath::kFrameBytes,
                                                      qint64(kMeasureMs) * LivePath::kRate / 1000 * LivePath::kFrameBytes);
        const bool expected[2] = {leftOut, rightOut};
        QString figures;
        bool ok = true;
        for (int c = 0; c < 2; ++c) {
            const QList<double> levels = LivePath::windowLevels(steady, c);
            const double level = amplitudes.at(c) / std::sqrt(2.0) / 2;
            int wrong = 0;
            QList<int> wrongAtMs;
            for (qsizetype i = 0; i < levels.size(); ++i) {
                const bool bad = expected[c] ? AudioWindows::decibels(levels.at(i), level) < kGapDb : levels.at(i) >= kSilence;
                if (bad && ++wrong <= 5)
                    wrongAtMs.append(int(i * 5));
            }
            const double db = AudioWindows::decibels(AudioWindows::overallLevel(levels), level);
            figures += QStringLiteral(" channel %1: %2 windows, %3 wrong%4, %5 dB against -6 dB;")
                           .arg(c)
                           .arg(levels.size())
                           .arg(wrong)
                           .arg(wrongAtMs.isEmpty() ? QString() : QStringLiteral(" (first at %1 ms)").arg(wrongAtMs.first()))
                           .arg(db, 0, 'f', 2);
            ok = ok && levels.size() >= kMeasureMs / 5 - 1 && wrong == 0
                 && (!expected[c] || std::abs(db) <= kLevelToleranceDb);
        }
        QVERIFY2(ok, qPrintable(figures));
        QVERIFY(getParameter(gain, getParameterSize(gain) - 1) > 0); // Gain counted its blocks
        host.call([&] { worker->resetSessionState(); });
        QVERIFY(g_log.contains("MMCSS reverted"));
    }

    // A block held inside a slow plug-in (SlowLoad, 1500 ms its first block): waiting for the block
    // path from another thread gives up after 500 ms with its warnings; once the streams have
    // stopped no block runs.
    void waitForABlockHeldInAPlugin()
    {
        const QString slowPath = TestPaths::binFile("vst-plugins/SlowLoad.dll");
        LivePath::WorkerThread host; // also on a failure, the thread ends before it is destroyed
        VstWorkerIsolated *worker = host.worker();
        host.call([&] {
            worker->setIODevicesByDeviceWithName(m_in12, 0, m_fx34, "In 1");
            worker->onVstStateListChanged(1, {{slowPath, 0}});
        });
        // Inside SlowLoad's first block: it has counted that block and a block is in flight. A
        // block in flight alone may be a short one before the plug-in joined the chain.
        const auto slowBlocks = [&] {
            const qint64 handle = worker->snapshot()->handleByPath.value(slowPath);
            return handle > 0 ? getParameter(handle, 0) : 0.0f;
        };
        QTRY_VERIFY_WITH_TIMEOUT(slowBlocks() == 1.0f && worker->blocksInFlight() == 1, 15000);
        QElapsedTimer clock;
        clock.start();
        worker->waitForCallbackToFinish();
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= VstWorkerIsolated::kCallbackWaitMs - 10 && waited < 1400, qPrintable(QString::number(waited)));
        QCOMPARE(g_log.count("waitForCallbackToFinish timeout, processing count: 1"), 1);
        QCOMPARE(g_log.count("waitForCallbackToFinish timeout, callback still active"), 1);

        host.call([&] { worker->stopAudioDevices(); }); // runs once the block has ended
        QCOMPARE(worker->blocksInFlight(), 0);
        const qint64 slow = worker->snapshot()->handleByPath.value(slowPath);
        const float blocks = getParameter(slow, 0);
        QTest::qWait(300);
        QCOMPARE(getParameter(slow, 0), blocks);
    }

    // A plug-in failing in the live path leaves the chain: closed, the error, then failed.
    void workerLivePathDropsAFailingPlugin()
    {
        const QString failingPath = TestPaths::binFile("vst-plugins/Failing.dll");
        VstWorkerIsolated worker;
        QSignalSpy acks(&worker, &VstWorkerIsolated::vstStateAck);
        QSignalSpy errors(&worker, &VstWorkerIsolated::pluginError);
        worker.setIODevicesByDeviceWithName(m_in12, 1, m_fx34, "In 1");
        QTRY_VERIFY(worker.outputFormat().isValid());
        worker.onVstStateListChanged(1, {{failingPath, 0}});
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 1, 5000);
        QCOMPARE(errors.at(0), (QVariantList{failingPath, "Audio processing failed"}));
        QCOMPARE(acks.at(0), (QVariantList{failingPath, 1}));
        QCOMPARE(acks.at(1), (QVariantList{failingPath, 0}));
        QCOMPARE(acks.at(2), (QVariantList{failingPath, -1}));
        QVERIFY(worker.snapshot()->order.isEmpty());
        // the emptied chain stops the streams
        QTRY_VERIFY(!worker.isAudioRunning());
        worker.resetSessionState();
    }

    // An output gone changes neither the formats nor the running streams.
    void workerNullOutputChangesNothing()
    {
        VstWorkerIsolated worker;
        worker.publishSnapshot(chainWithOnePlugin());
        worker.setIODevicesByDeviceWithName(m_in12, 0, m_fx34, "In 1");
        QTRY_VERIFY(worker.isAudioRunning());
        const QAudioFormat in = worker.inputFormat();
        const QAudioFormat out = worker.outputFormat();
        QAudioSink *sink = worker.audioSink();
        worker.setIODevicesByDeviceWithName(m_in12, 0, QAudioDevice(), "In 1");
        QTRY_VERIFY(g_log.contains("Output device is null"));
        QCOMPARE(worker.inputFormat(), in);
        QCOMPARE(worker.outputFormat(), out);
        QCOMPARE(worker.audioSink(), sink);
        QVERIFY(worker.isAudioRunning());
        QCOMPARE(worker.outputDeviceName(), QString());
        worker.resetSessionState();
        QVERIFY(!worker.isAudioRunning());
        QVERIFY(!worker.isStopping());
        QCOMPARE(worker.inputDeviceName(), QString());
        QVERIFY(!worker.inputFormat().isValid());
    }
};

int main(int argc, char **argv)
{
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-own");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        qputenv("VELMORIX_SLOWLOAD_MS", "0");
        qputenv("VELMORIX_SLOWLOAD_FIRST_BLOCK_MS", "1500");
        QGuiApplication app(argc, argv);
        TstHostAudioDevices test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "tst_hostaudiodevices.moc"
