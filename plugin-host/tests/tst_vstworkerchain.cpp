// The worker's plug-in chain in-process, with the plug-in library, its call log and the test
// plug-ins: state lists and replays, single loads and closes, the silent flush, reset.
#include "appdatafolder.h"
#include "crashcontext.h"
#include "crashvstfile.h"
#include "logcapture.h"
#include "presetsfile.h"
#include "testpaths.h"
#include "vsteditorqueries.h"
#include "vsthost.h"
#include "vstparameterpreset.h"
#include "vstworkerisolated.h"

#include <QAudioFormat>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstring>

#include <memory>
#include <thread>
#include <vector>

using VstList = QHash<QString, int>;

namespace {

const QString kPlugins = TestPaths::binFile("vst-plugins");
QString plugin(const char *name) { return kPlugins + "/" + QLatin1String(name) + ".dll"; }

QString callLogPath() { return QDir::tempPath() + "/vstworkerchain-calls.log"; }

// The library's call log from a point on: lines "function\thandle\tpath\tthread".
struct CallLog
{
    qint64 start = QFileInfo(callLogPath()).size();
    QList<QStringList> lines() const
    {
        QFile file(callLogPath());
        QList<QStringList> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        file.seek(start);
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                result.append(QString::fromUtf8(line).split('\t'));
        return result;
    }
    int count(const QString &function, const QString &pathOrHandle) const
    {
        int n = 0;
        for (const QStringList &line : lines())
            if (line.value(0) == function && (line.value(2) == pathOrHandle || line.value(1) == pathOrHandle))
                ++n;
        return n;
    }
};

// the worker's log; only failures reach the output
LogCapture g_log(LogCapture::PassOn::Failures);

class EditorStandIn : public VstEditorQueries
{
public:
    QString openPath;
    qint64 handle = 0;
    bool isVstWindowOpen(const QString &path) const override { return !openPath.isEmpty() && path == openPath; }
    qint64 getVstHandle(const QString &path) const override { return path == openPath ? handle : 0; }
};

qint64 handleOf(const VstWorkerIsolated &worker, const QString &path)
{
    return worker.snapshot()->handleByPath.value(path, 0);
}

// Gain's last parameter counts the blocks it processed.
quint64 blocksOf(qint64 handle)
{
    return quint64(getParameter(handle, getParameterSize(handle) - 1));
}

QList<float> savedPreset(const QString &deviceName, const QString &path)
{
    QFile file(VstParameterPreset::folderFor(deviceName) + "/" + VstParameterPreset::kPresetFileName);
    QJsonObject root;
    QString error;
    QList<float> values;
    if (file.open(QIODevice::ReadOnly) && PresetsFile::parse(file.readAll(), &root, &error))
        PresetsFile::presetOf(root, path, &values);
    return values;
}

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int channels)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    return format;
}

// frames copies of one interleaved frame, as Float bytes
QByteArray floatFrames(const QList<float> &frame, int frames)
{
    QByteArray bytes;
    for (int f = 0; f < frames; ++f)
        for (float v : frame)
            bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return bytes;
}

QList<float> floatsOf(const QByteArray &bytes)
{
    QList<float> values(bytes.size() / qsizetype(sizeof(float)));
    std::memcpy(values.data(), bytes.constData(), std::size_t(values.size()) * sizeof(float));
    return values;
}

} // namespace

class TstVstWorkerChain : public QObject
{
    Q_OBJECT

    std::unique_ptr<VstWorkerIsolated> m_worker;
    std::unique_ptr<QSignalSpy> m_acks;
    std::unique_ptr<QSignalSpy> m_errors;
    quint64 m_seq = 0;

    // Sends a list and waits until it is applied.
    void apply(const VstList &list)
    {
        m_worker->onVstStateListChanged(++m_seq, list);
        QTRY_COMPARE_WITH_TIMEOUT(m_worker->appliedSeq(), m_seq, 10000);
    }
    QStringList order() const { return m_worker->snapshot()->order; }
    QList<QVariantList> acks() const { return *m_acks; }

private slots:
    void initTestCase() { g_log.install(); }

    void init()
    {
        m_worker = std::make_unique<VstWorkerIsolated>();
        m_acks = std::make_unique<QSignalSpy>(m_worker.get(), &VstWorkerIsolated::vstStateAck);
        m_errors = std::make_unique<QSignalSpy>(m_worker.get(), &VstWorkerIsolated::pluginError);
        m_seq = 0;
        g_log.clear();
    }

    void cleanup()
    {
        m_worker->resetSessionState();
        m_acks.reset();
        m_errors.reset();
        m_worker.reset();
    }

    void flushInterval_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("ms");
        QTest::newRow("48000") << 48000 << 10;
        QTest::newRow("44100") << 44100 << 11;
        QTest::newRow("96000") << 96000 << 5;
        QTest::newRow("192000 rounds to 3") << 192000 << 3;
        QTest::newRow("never below 1 ms") << 1000000 << 1;
    }

    void flushInterval()
    {
        QFETCH(int, rate);
        QTEST(VstWorkerIsolated::flushIntervalMs(rate), "ms");
    }

    void safeProcessAudioChecksItsArguments()
    {
        const qint64 gain = loadPlugin(plugin("Gain").toUtf8().constData());
        QVERIFY(gain > 0);
        std::vector<float> in(960, 0.5f), out(960, 0.0f);
        QVERIFY(VstWorkerIsolated::safeProcessAudio(plugin("Gain"), gain, in.data(), out.data(), 480, 2));
        QCOMPARE(out[959], 0.5f);
        QVERIFY(!VstWorkerIsolated::safeProcessAudio("", 0, in.data(), out.data(), 480, 2));
        QVERIFY(!VstWorkerIsolated::safeProcessAudio("", gain, nullptr, out.data(), 480, 2));
        QVERIFY(!VstWorkerIsolated::safeProcessAudio("", gain, in.data(), nullptr, 480, 2));
        QVERIFY(!VstWorkerIsolated::safeProcessAudio("", gain, in.data(), out.data(), 0, 2));
        QVERIFY(!VstWorkerIsolated::safeProcessAudio("", gain, in.data(), out.data(), 480, 0));
        QCOMPARE(blocksOf(gain), quint64(1));
        unloadPlugin(gain);
    }

    // A list of the applied number is dropped; so is an older one.
    void staleListsDropped()
    {
        apply({{plugin("Gain"), 0}});
        m_worker->onVstStateListChanged(m_seq, {});
        m_worker->onVstStateListChanged(m_seq - 1, {});
        QCOMPARE(g_log.count("onVstStateListChanged skip stale dispatchSeq="), 2);
        QTest::qWait(VstWorkerIsolated::kReplayDelayMs * 2);
        QCOMPARE(order(), QStringList{plugin("Gain")});
    }

    // Three lists within the replay delay: only the newest is replayed.
    void onlyTheNewestOfABurst()
    {
        CallLog calls;
        m_worker->onVstStateListChanged(1, {{plugin("Gain"), 0}});
        m_worker->onVstStateListChanged(2, {{plugin("Offset"), 0}});
        m_worker->onVstStateListChanged(3, {{plugin("Offset"), 1}, {plugin("Gain"), 0}});
        QTRY_COMPARE(m_worker->appliedSeq(), quint64(3));
        QCOMPARE(order(), (QStringList{plugin("Gain"), plugin("Offset")}));
        QCOMPARE(calls.count("loadPlugin", plugin("Gain")), 1);
        QCOMPARE(calls.count("loadPlugin", plugin("Offset")), 1);
        QCOMPARE(acks().size(), 2);
    }

    // A newer list arriving while a replay loads is replayed after the commit.
    void newerListDuringAReplay()
    {
        qputenv("VELMORIX_SLOWLOAD_MS", "400");
        m_worker->onVstStateListChanged(1, {{plugin("SlowLoad"), 0}});
        QTRY_VERIFY(m_worker->replayInProgress());
        m_worker->onVstStateListChanged(2, {{plugin("SlowLoad"), 0}, {plugin("Gain"), 1}});
        QTRY_COMPARE_WITH_TIMEOUT(m_worker->appliedSeq(), quint64(2), 5000);
        QCOMPARE(order(), (QStringList{plugin("SlowLoad"), plugin("Gain")}));
        // list 1 was committed on its own first
        QCOMPARE(acks().at(0), (QVariantList{plugin("SlowLoad"), 1}));
        QCOMPARE(acks().at(1), (QVariantList{plugin("Gain"), 1}));
    }

    // Indexes 2 and 0 give the order index 0, index 2, whatever the hash order.
    void orderFollowsTheIndexes()
    {
        apply({{plugin("Offset"), 2}, {plugin("Gain"), 0}});
        QCOMPARE(order(), (QStringList{plugin("Gain"), plugin("Offset")}));
        apply({{plugin("Offset"), 2}, {plugin("Gain"), 0}, {plugin("NoParams"), 1}});
        QCOMPARE(order(), (QStringList{plugin("Gain"), plugin("NoParams"), plugin("Offset")}));
        // single loads: a new entry goes after equal indexes
        m_worker->onOpenVstPlugin(5, plugin("Failing"), 0);
        QCOMPARE(order(), (QStringList{plugin("Gain"), plugin("Failing"), plugin("NoParams"), plugin("Offset")}));
    }

    // A plug-in switched off keeps its instance and is fed silence; switched on again it is not
    // loaded again, its flush stops and its saved parameters come back.
    void switchedOffAndOnAgain()
    {
        CallLog calls;
        VstParameterPreset::instance()->setDeviceName("In 1");
        apply({{plugin("Gain"), 0}});
        const qint64 gain = handleOf(*m_worker, plugin("Gain"));
        setParameter(gain, 0, 0.5f);

        apply({});
        QCOMPARE(acks().last(), (QVariantList{plugin("Gain"), 0}));
        QCOMPARE(handleOf(*m_worker, plugin("Gain")), gain);
        QVERIFY(VstParameterPreset::instance()->waitForBackgroundSaves(10000)); // written off the live thread
        QCOMPARE(savedPreset("In 1", plugin("Gain")).value(0), 0.5f);
        QTRY_VERIFY(blocksOf(gain) >= 5); // the flush feeds it
        setParameter(gain, 0, 1.7f);

        apply({{plugin("Gain"), 0}});
        QTRY_COMPARE(g_log.count("silent flush cancelled because plugin active:"), 1);
        const quint64 stopped = blocksOf(gain);
        QVERIFY(stopped < VstWorkerIsolated::kSilentFlushBlocks);
        QTest::qWait(100);
        QCOMPARE(blocksOf(gain), stopped);
        QCOMPARE(calls.count("loadPlugin", plugin("Gain")), 1);
        QCOMPARE(getParameter(gain, 0), 0.5f);
    }

    // With its editor open, a plug-in coming back keeps the editor's values.
    void reactivationWithTheEditorOpenRestoresNothing()
    {
        EditorStandIn editors;
        m_worker->setEditorQueries(&editors);
        VstParameterPreset::instance()->setDeviceName("In 1");
        apply({{plugin("Offset"), 0}});
        const qint64 offset = handleOf(*m_worker, plugin("Offset"));
        setParameter(offset, 0, 0.25f);
        apply({});
        setParameter(offset, 0, -0.75f);
        editors.openPath = plugin("Offset");
        editors.handle = offset;
        apply({{plugin("Offset"), 0}});
        QCOMPARE(order(), QStringList{plugin("Offset")});
        QCOMPARE(getParameter(offset, 0), -0.75f);
        m_worker->setEditorQueries(nullptr);
    }

    // A reset while SlowLoad loads: the late result belongs to an old generation and is unloaded.
    void resetDuringALoad()
    {
        CallLog calls;
        qputenv("VELMORIX_SLOWLOAD_MS", "300");
        m_worker->onVstStateListChanged(1, {{plugin("SlowLoad"), 0}});
        QTRY_VERIFY(m_worker->replayInProgress());
        m_worker->resetSessionState();
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count("async load finished but session superseded, unloading"), 1, 5000);
        QCOMPARE(calls.count("loadPlugin", plugin("SlowLoad")), 1);
        QCOMPARE(calls.count("unloadPlugin", plugin("SlowLoad")), 1);
        QVERIFY(order().isEmpty());
        QVERIFY(m_worker->snapshot()->handleByPath.isEmpty());
        QCOMPARE(m_worker->appliedSeq(), quint64(0));
        QVERIFY(acks().isEmpty());
        // the worker takes lists from 1 again
        apply({{plugin("Gain"), 0}});
        QCOMPARE(order(), QStringList{plugin("Gain")});
    }

    // A close while the editor shows the plug-in keeps its handle.
    void closeWithTheEditorOpen()
    {
        EditorStandIn editors;
        m_worker->setEditorQueries(&editors);
        m_worker->onOpenVstPlugin(7, plugin("Gain"), 0);
        const qint64 gain = handleOf(*m_worker, plugin("Gain"));
        QVERIFY(gain > 0);
        editors.openPath = plugin("Gain");
        editors.handle = gain;
        m_worker->onCloseVstPlugin(8, plugin("Gain"), 0);
        QCOMPARE(handleOf(*m_worker, plugin("Gain")), gain);
        QVERIFY(order().isEmpty());
        QCOMPARE(acks().last(), (QVariantList{plugin("Gain"), 0}));
        QCOMPARE(g_log.count("Plugin closed but window is open, handle kept:"), 1);
        m_worker->setEditorQueries(nullptr);
    }

    // A close older than the latest open of an active plug-in is skipped.
    void outdatedCloseSkipped()
    {
        m_worker->onOpenVstPlugin(10, plugin("Gain"), 0);
        m_worker->onCloseVstPlugin(9, plugin("Gain"), 0);
        QCOMPARE(g_log.count("Skip outdated close plugin request."), 1);
        QCOMPARE(order(), QStringList{plugin("Gain")});
        m_worker->onCloseVstPlugin(0, plugin("Never loaded"), 0);
        QCOMPARE(acks().last(), (QVariantList{plugin("Never loaded"), 0}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << plugin("Missing") << "Plugin file not found";
        QTest::newRow("not a plug-in") << plugin("NotAPlugin") << "Failed to load plugin";
        QTest::newRow("other ABI version") << plugin("OtherVersion") << "Failed to load plugin";
    }

    // In a replay: the error alone, and an identical list does not try again.
    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        CallLog calls;
        apply({{path, 0}});
        QCOMPARE(m_errors->size(), 1);
        QCOMPARE(m_errors->at(0), (QVariantList{path, error}));
        QVERIFY(acks().isEmpty());
        QVERIFY(order().isEmpty());
        const int loads = calls.count("loadPlugin", path);
        apply({{path, 0}});
        QCOMPARE(calls.count("loadPlugin", path), loads);
        QCOMPARE(m_errors->size(), 1);
    }

    // A single load: a missing file gives -1 alone, a failed load the error and then -1.
    void failures_single_data() { failures_data(); }
    void failures_single()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        m_worker->onOpenVstPlugin(3, path, 0);
        if (error == QLatin1String("Plugin file not found")) {
            QVERIFY(m_errors->isEmpty());
        } else {
            QCOMPARE(m_errors->size(), 1);
            QCOMPARE(m_errors->at(0), (QVariantList{path, error}));
        }
        QCOMPARE(acks(), (QList<QVariantList>{{path, -1}}));
    }

    // A plug-in exception reported by the library: "CrashVst.json" names it and the worker
    // reports it; then the callback is unregistered, so a second exception goes unreported.
    void exceptionReportedOnce()
    {
        apply({{plugin("Throwing"), 0}});
        const qint64 throwing = handleOf(*m_worker, plugin("Throwing"));
        std::vector<float> in(480, 0.25f), out(480, 0.0f);
        QVERIFY(VstWorkerIsolated::safeProcessAudio(plugin("Throwing"), throwing, in.data(), out.data(), 480, 1));
        QCOMPARE(out[0], 0.25f); // the library passes the input on
        QTRY_COMPARE(m_errors->size(), 1);
        QCOMPARE(m_errors->at(0), (QVariantList{plugin("Throwing"), "vsthost catchException callback"}));
        QTRY_COMPARE(CrashVstFile::read().value("currentVst").toString(), plugin("Throwing"));
        QVERIFY(VstWorkerIsolated::safeProcessAudio(plugin("Throwing"), throwing, in.data(), out.data(), 480, 1));
        QTest::qWait(50);
        QCOMPARE(m_errors->size(), 1);
        QCOMPARE(g_log.count("vsthost catchException callback, path:"), 1);
    }

    // A fault inside a plug-in fails the protected call, and the process goes on.
    void faultInsideThePluginFailsTheCall()
    {
        CrashContext::instance()->setLogDirectory(AppDataFolder::logFolder());
        CrashContext::instance()->install();
        const qint64 faulting = loadPlugin(plugin("Faulting").toUtf8().constData());
        QVERIFY(faulting > 0);
        std::vector<float> in(960, 0.0f), out(960, 0.0f);
        QVERIFY(!VstWorkerIsolated::safeProcessAudio(plugin("Faulting"), faulting, in.data(), out.data(), 480, 2));
        QTRY_COMPARE(CrashVstFile::read().value("currentStage").toString(), QStringLiteral("before_safeProcessAudio"));
    }


    // --- the live block and the chain over a buffer, on buffers ---

    // Publishes the applied chain again with another channel style.
    void useStyle(int style)
    {
        auto snapshot = std::make_shared<VstChainSnapshot>(*m_worker->snapshot());
        snapshot->channelStyle = style;
        m_worker->publishSnapshot(snapshot);
    }

    void liveBlockChannels_data()
    {
        QTest::addColumn<bool>("withGain");
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<float>>("inFrame");
        QTest::addColumn<int>("outChannels");
        QTest::addColumn<QList<float>>("outFrame");
        QTest::newRow("stereo, style 1: right to right only") << true << 1 << QList<float>{0.2f, 0.4f} << 2
                                                            << QList<float>{0.0f, 0.2f};
        QTest::newRow("style 0, 4 outputs: channel 0 only") << true << 0 << QList<float>{0.2f, 0.4f} << 4
                                                           << QList<float>{0.1f, 0.0f, 0.0f, 0.0f};
        QTest::newRow("mono input, style 2: both channels") << true << 2 << QList<float>{0.4f} << 2
                                                           << QList<float>{0.2f, 0.2f};
        QTest::newRow("style 2, further outputs: right") << true << 2 << QList<float>{0.2f, 0.4f} << 3
                                                        << QList<float>{0.1f, 0.2f, 0.2f};
        QTest::newRow("style 2 into a mono output: the mean") << true << 2 << QList<float>{0.2f, 0.4f} << 1
                                                             << QList<float>{0.15f};
        QTest::newRow("no plug-in, style 1: picked input") << false << 1 << QList<float>{0.2f, 0.4f} << 2
                                                          << QList<float>{0.0f, 0.4f};
        QTest::newRow("no plug-in, mono input, style 2: widened") << false << 2 << QList<float>{0.3f} << 2
                                                                 << QList<float>{0.3f, 0.3f};
    }

    // One live block of Float samples through Gain at half (or no plug-in) onto the output.
    void liveBlockChannels()
    {
        QFETCH(bool, withGain);
        QFETCH(int, style);
        QFETCH(QList<float>, inFrame);
        QFETCH(int, outChannels);
        QFETCH(QList<float>, outFrame);
        if (withGain) {
            apply({{plugin("Gain"), 0}});
            setParameter(handleOf(*m_worker, plugin("Gain")), 0, 0.5f);
        }
        useStyle(style);
        m_worker->setFormatsForTest(audioFormat(QAudioFormat::Float, int(inFrame.size())),
                                    audioFormat(QAudioFormat::Float, outChannels));
        const int frames = VstWorkerIsolated::kBlockFrames;
        m_worker->processOneBlock(floatFrames(inFrame, frames).constData(), frames);
        const QList<float> out = floatsOf(m_worker->takePendingOutput());
        QCOMPARE(out.size(), qsizetype(frames) * outChannels);
        QCOMPARE(out.mid(0, outChannels), outFrame);
        QCOMPARE(out.mid(out.size() - outChannels), outFrame);
    }

    void playbackChain_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<float>>("inFrame");
        QTest::addColumn<QList<float>>("outFrame");
        QTest::newRow("style 0, stereo: on both channels") << 0 << QList<float>{0.2f, 0.4f} << QList<float>{0.1f, 0.1f};
        QTest::newRow("style 1, stereo: the right on both") << 1 << QList<float>{0.2f, 0.4f} << QList<float>{0.2f, 0.2f};
        QTest::newRow("style 2, mono: the mean") << 2 << QList<float>{0.4f} << QList<float>{0.2f};
        QTest::newRow("style 2, 3 channels: right further") << 2 << QList<float>{0.2f, 0.4f, 0.9f}
                                                           << QList<float>{0.1f, 0.2f, 0.2f};
    }

    // A recording's buffer through the chain in its own format; the same size back.
    void playbackChain()
    {
        QFETCH(int, style);
        QFETCH(QList<float>, inFrame);
        QFETCH(QList<float>, outFrame);
        apply({{plugin("Gain"), 0}});
        setParameter(handleOf(*m_worker, plugin("Gain")), 0, 0.5f);
        useStyle(style);
        const QAudioFormat format = audioFormat(QAudioFormat::Float, int(inFrame.size()));
        const QByteArray out = m_worker->processChain(floatFrames(inFrame, 1000), format, true);
        QCOMPARE(out.size(), qsizetype(1000) * inFrame.size() * 4);
        QCOMPARE(floatsOf(out).mid(0, outFrame.size()), outFrame);
        QCOMPARE(floatsOf(out).mid(out.size() / 4 - outFrame.size()), outFrame);
    }

    // Int16 through the chain; without an active plug-in the buffer comes back as it was.
    void playbackChainInt16()
    {
        QByteArray pcm;
        for (qint16 v : {qint16(16384), qint16(-8192), qint16(32767), qint16(0)})
            pcm.append(reinterpret_cast<const char *>(&v), 2);
        const QAudioFormat format = audioFormat(QAudioFormat::Int16, 2);
        QCOMPARE(m_worker->processChain(pcm, format, true), pcm);
        apply({{plugin("Gain"), 0}});
        setParameter(handleOf(*m_worker, plugin("Gain")), 0, 0.5f);
        const QByteArray out = m_worker->processChain(pcm, format, true);
        QCOMPARE(out.size(), pcm.size());
        const auto *samples = reinterpret_cast<const qint16 *>(out.constData());
        // style 0: the left, halved, on both channels; 0.25 * 32767 truncated
        QCOMPARE((QList<qint16>{samples[0], samples[1], samples[2], samples[3]}),
                 (QList<qint16>{8191, 8191, 16383, 16383}));
    }

    // The snapshot's order is the processing order.
    void chainOrder()
    {
        m_worker->setFormatsForTest(audioFormat(QAudioFormat::Float, 1), audioFormat(QAudioFormat::Float, 1));
        const QByteArray block = floatFrames({0.25f}, VstWorkerIsolated::kBlockFrames);
        auto run = [&](int gainIndex, int offsetIndex) {
            apply({{plugin("Gain"), gainIndex}, {plugin("Offset"), offsetIndex}});
            setParameter(handleOf(*m_worker, plugin("Gain")), 0, 2.0f);
            setParameter(handleOf(*m_worker, plugin("Offset")), 0, 0.25f);
            m_worker->processOneBlock(block.constData(), VstWorkerIsolated::kBlockFrames);
            return floatsOf(m_worker->takePendingOutput()).value(0);
        };
        QCOMPARE(run(0, 1), 0.75f); // (0.25 * 2) + 0.25
        QCOMPARE(order(), (QStringList{plugin("Gain"), plugin("Offset")}));
        QCOMPARE(run(1, 0), 1.0f); // (0.25 + 0.25) * 2
        QCOMPARE(order(), (QStringList{plugin("Offset"), plugin("Gain")}));
    }

    // Failing and Faulting amid the chain are bypassed in their block, then closed and
    // reported one by one; the rest of the chain goes on.
    void failingPluginsInTheChain()
    {
        CrashContext::instance()->setLogDirectory(AppDataFolder::logFolder());
        CrashContext::instance()->install();
        apply({{plugin("Gain"), 0}, {plugin("Failing"), 1}, {plugin("Faulting"), 2}, {plugin("Offset"), 3}});
        QCOMPARE(order().size(), 4);
        setParameter(handleOf(*m_worker, plugin("Gain")), 0, 0.5f);
        setParameter(handleOf(*m_worker, plugin("Offset")), 0, 0.25f);
        m_acks->clear();
        QStringList events;
        connect(m_worker.get(), &VstWorkerIsolated::vstStateAck, this,
                [&](const QString &path, int state) { events.append(QFileInfo(path).baseName() + " " + QString::number(state)); });
        connect(m_worker.get(), &VstWorkerIsolated::pluginError, this,
                [&](const QString &path, const QString &error) { events.append(QFileInfo(path).baseName() + " " + error); });
        m_worker->setFormatsForTest(audioFormat(QAudioFormat::Float, 1), audioFormat(QAudioFormat::Float, 1));
        const QByteArray block = floatFrames({0.5f}, VstWorkerIsolated::kBlockFrames);
        m_worker->processOneBlock(block.constData(), VstWorkerIsolated::kBlockFrames);
        QCOMPARE(floatsOf(m_worker->takePendingOutput()).value(0), 0.5f); // 0.5 * 0.5 + 0.25
        QTRY_COMPARE(CrashVstFile::read().value("currentStage").toString(), QStringLiteral("before_safeProcessAudio"));
        QTRY_COMPARE(events.size(), 6);
        QCOMPARE(events, (QStringList{"Failing 0", "Failing Audio processing failed", "Failing -1", "Faulting 0",
                                      "Faulting Audio processing failed", "Faulting -1"}));
        QCOMPARE(order(), (QStringList{plugin("Gain"), plugin("Offset")}));
        m_worker->processOneBlock(block.constData(), VstWorkerIsolated::kBlockFrames);
        QCOMPARE(floatsOf(m_worker->takePendingOutput()).value(0), 0.5f);
    }

    // Processed data the output does not take stays at its cap, the newest blocks; every drop is
    // counted, a burst of them logged once, and the count given when the streams stop.
    void pendingOutputBounded()
    {
        m_worker->setFormatsForTest(audioFormat(QAudioFormat::Float, 1), audioFormat(QAudioFormat::Float, 2));
        const int frames = VstWorkerIsolated::kBlockFrames;
        const int cap = VstWorkerIsolated::kMaxPendingOutputBlocks;
        for (int i = 0; i < 2 * cap; ++i)
            m_worker->processOneBlock(floatFrames({float(i)}, frames).constData(), frames);
        const QList<float> out = floatsOf(m_worker->takePendingOutput());
        QCOMPARE(out.size(), qsizetype(cap) * frames * 2);
        QCOMPARE(out.first(), float(cap));
        QCOMPARE(out.last(), 0.0f); // style 0: the right channel silent
        QCOMPARE(out.at(out.size() - 2), float(2 * cap - 1));
        QCOMPARE(g_log.count(QStringLiteral("Output pending above %1 blocks, dropped oldest bytes: 3840").arg(cap)), 1);
        QCOMPARE(g_log.count("(since the start: 1 drops, 1.0 blocks)"), 1);
        m_worker->stopAudioDevices();
        QCOMPARE(g_log.count(QStringLiteral("Live path drops since the start - input: 0 drops, 0.0 blocks; output: %1 drops, "
                                       "%1.0 blocks").arg(cap)),
                 1);
    }

    // 150 blocks at the block interval, its output discarded.
    void silentFlushRunsItsBlocks()
    {
        apply({{plugin("Gain"), 0}});
        const qint64 gain = handleOf(*m_worker, plugin("Gain"));
        QElapsedTimer clock;
        clock.start();
        apply({});
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count("silent flush done:"), 1, 10000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(blocksOf(gain), quint64(VstWorkerIsolated::kSilentFlushBlocks));
        // 149 waits of 10 ms at 48000 Hz (no input format yet)
        QVERIFY2(elapsed >= 149 * 10, qPrintable(QString::number(elapsed)));
        QCOMPARE(g_log.count("ch= 1"), 1);
    }

    // A newer token (a single load and close meanwhile) ends the first flush.
    void silentFlushCancelledByANewerToken()
    {
        apply({{plugin("Gain"), 0}});
        apply({});
        m_worker->onOpenVstPlugin(0, plugin("Gain"), 0);
        m_worker->onCloseVstPlugin(0, plugin("Gain"), 0);
        QTRY_COMPARE(g_log.count("silent flush cancelled by newer token:"), 1);
    }

    // A plug-in that fails every block: the other channel count, then failure.
    void silentFlushOfAFailingPlugin()
    {
        apply({{plugin("Failing"), 0}});
        apply({});
        QTRY_COMPARE_WITH_TIMEOUT(g_log.count("silent flush failed:"), 1, 10000);
        QCOMPARE(g_log.count("silent flush switch fallback channel:"), 1);
        QCOMPARE(g_log.count("ch= 2"), 1);
    }

    // A reset while a flush runs: no call with the unloaded handle afterwards; parameters saved.
    void resetEndsTheFlushAndSavesParameters()
    {
        CallLog calls;
        VstParameterPreset::instance()->setDeviceName("In 2");
        apply({{plugin("Gain"), 0}, {plugin("Offset"), 1}});
        const qint64 gain = handleOf(*m_worker, plugin("Gain"));
        const qint64 offset = handleOf(*m_worker, plugin("Offset"));
        setParameter(offset, 0, -0.5f);
        apply({{plugin("Offset"), 1}});
        QTRY_VERIFY(blocksOf(gain) >= 3);
        setParameter(gain, 0, 1.25f);
        m_worker->resetSessionState();
        QCOMPARE(savedPreset("In 2", plugin("Gain")).value(0), 1.25f);
        QCOMPARE(savedPreset("In 2", plugin("Offset")).value(0), -0.5f);
        QTRY_COMPARE(g_log.count("silent flush cancelled by newer token:"), 1);
        const QList<QStringList> lines = calls.lines();
        bool unloaded = false;
        for (const QStringList &line : lines) {
            if (line.value(1) != QString::number(gain))
                continue;
            QVERIFY2(!unloaded, qPrintable(line.join(' '))); // nothing after the unload
            unloaded = line.value(0) == "unloadPlugin";
        }
        QVERIFY(unloaded);
        QCOMPARE(calls.count("unloadPlugin", QString::number(offset)), 1);
    }
    // Requests from several threads at once reach the worker's thread whole and in each
    // thread's order (run under ThreadSanitizer too): without an output device every start
    // fails there with its warning.
    void requestsFromManyThreads()
    {
        QThread thread;
        auto *worker = new VstWorkerIsolated;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // the thread's event dispatcher (its wake-up) exists before anything is posted to it: a
        // lock the sanitizer sees orders it, as Qt's own do not; nothing is posted for this
        static QMutex running;
        static bool started = false;
        connect(&thread, &QThread::started, &thread, [] { QMutexLocker lock(&running); started = true; }, Qt::DirectConnection);
        thread.start();
        QTRY_VERIFY([] { QMutexLocker lock(&running); return started; }());
        constexpr int kThreads = 4;
        constexpr int kRequests = 50;
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([worker, t] {
                for (int i = 0; i < kRequests; ++i) {
                    worker->postStartPlaybackHighPriority(QStringLiteral("/no/such/%1-%2.wav").arg(t).arg(i));
                    worker->postStopPlaybackHighPriority();
                }
            });
        }
        for (std::thread &sender : senders)
            sender.join();
        QTRY_COMPARE(g_log.count("Playback device not available (output device not set)"), kThreads * kRequests);
        QCOMPARE(g_log.count("startPlayback called - filePath: \"/no/such/"), kThreads * kRequests);
        QCOMPARE(g_log.count("startPlayback called - filePath: \"/no/such/2-49.wav\""), 1);
        thread.quit();
        thread.wait();
    }
};

int main(int argc, char **argv)
{
    QFile::remove(callLogPath());
    qputenv(VSTHOST_CALL_LOG_ENV, callLogPath().toUtf8());
    QCoreApplication app(argc, argv);
    TstVstWorkerChain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vstworkerchain.moc"
