// Recording and playback in the host program, driven over the protocol, on a private audio
// server of the test's own: StartRecording and StopRecording give the states, the durations,
// the progress and the waveform at the client, and the channel's file; a reset empties the
// waveform; a tone recorded from "In 1/2" plays back through Gain at half on "Fx 3/4".
#include "appdatafolder.h"
#include "audiorecorder.h"
#include "audiotestsupport.h"
#include "audiowindows.h"
#include "childprocess.h"
#include "hostlog.h"
#include "privateaudio.h"
#include "protocoltestclient.h"
#include "recordingfile.h"
#include "testpaths.h"
#include "vsthostprotocol.h"
#include "vstparameterpreset.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QtEndian>

#include <csignal>

using namespace VstHostProtocol;

namespace {

QByteArray hostLog()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The median gap in ms between arrivals of a message type.
qint64 medianGap(const TestClient &client, quint32 type)
{
    QList<qint64> times;
    for (const auto &r : client.received)
        if (r.first.type == type)
            times.append(r.second);
    QList<qint64> gaps;
    for (qsizetype i = 1; i < times.size(); ++i)
        gaps.append(times.at(i) - times.at(i - 1));
    if (gaps.isEmpty())
        return -1;
    std::sort(gaps.begin(), gaps.end());
    return gaps.at(gaps.size() / 2);
}

// The level of one channel of 16-bit stereo where it sounds: the median of the 10 ms windows
// above a floor, so that the silence before a stream starts does not count; 0 with fewer than
// minWindows of them.
double soundingLevel(const QByteArray &pcm, int channel, int minWindows)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    QList<double> windows;
    for (qsizetype start = 0; start + 480 <= frames; start += 480) {
        double sum = 0;
        for (qsizetype f = start; f < start + 480; ++f) {
            const double v = samples[f * 2 + channel] / 32768.0;
            sum += v * v;
        }
        const double level = std::sqrt(sum / 480);
        if (level > 0.01)
            windows.append(level);
    }
    if (windows.size() < minWindows)
        return 0;
    std::sort(windows.begin(), windows.end());
    return windows.at(windows.size() / 2);
}

QAudioFormat stereo16()
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// The host program started under name and connected, ready, with the channel "In 1/2" set:
// input "In 1", output "Fx 3/4", stereo.
void startHostWithDevices(ChildProcess &host, TestClient &client, const QString &name)
{
    QVERIFY(host.start(TestPaths::binFile("PluginHostProcess"), {name, QString::number(QCoreApplication::applicationPid())}));
    QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Ready and waiting for connections"), 10000);
    QVERIFY(client.connectTo(name));
    // Ready only once the record thread runs
    QTRY_COMPARE_WITH_TIMEOUT(client.count(Ready), 1, 5000);
    AudioDevicesPayload devices;
    devices.inputDeviceName = "In 1";
    devices.outputDeviceName = "Fx 3/4";
    devices.channelStyle = 2;
    devices.sampleRate = 48000;
    devices.bufferSize = 480;
    devices.channelName = "In 1/2";
    devices.deviceType = "N6";
    client.send(SetAudioDevices, 1, devices.encode());
}

} // namespace

class TstHostRecording : public QObject
{
    Q_OBJECT
private slots:
    void recordingOverTheProtocol()
    {
        QDir(AppDataFolder::path()).removeRecursively();
        ChildProcess host;
        TestClient client;
        startHostWithDevices(host, client, QStringLiteral("VstHostRec_%1").arg(QCoreApplication::applicationPid()));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Devices set successfully (no plugins loaded yet)"), 5000);

        client.send(StartRecording, 2);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 1, 5000);
        QCOMPARE(decodeBool(client.ofType(RecordingState).at(0).payload), true);
        QTRY_VERIFY_WITH_TIMEOUT(client.count(RecordDuration) >= 5 && client.count(RecordProgress) >= 5
                                     && client.count(WaveformData) >= 10, 5000);
        QCOMPARE(decodeDoubleList(client.ofType(WaveformData).last().payload).size(), 60);
        // samples after the header while recording (an idle input of the stand-in can take up to 2 s)
        const QString path = RecordingFile::folder() + "/In 1_2.wav";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 44, 10000);
        client.send(StopRecording, 3);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 2, 5000);
        QCOMPARE(decodeBool(client.ofType(RecordingState).at(1).payload), false);
        const qint32 lastDuration = decodeInt32(client.ofType(RecordDuration).last().payload);
        QVERIFY2(lastDuration >= 300, qPrintable(QString::number(lastDuration))); // 4 ticks of 100 ms after the first, a coarse timer early

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));

        // a reset sends an empty waveform
        const int waveforms = client.count(WaveformData);
        client.send(ResetToCleanState, 4);
        QTRY_VERIFY_WITH_TIMEOUT(client.count(WaveformData) > waveforms, 5000);
        QVERIFY(decodeDoubleList(client.ofType(WaveformData).last().payload).isEmpty());
        QVERIFY(host.stop());
    }

    // The host ends mid-recording without a stop (killed, or crashed in its own code): the
    // file is whole for every other program, its header's sizes those of the samples written,
    // and every 5 ms window of them, from the first that sounds, holds the tone at its level.
    void hostEndedWhileRecording_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("crashed in its own code") << int(SIGSEGV);
    }

    void hostEndedWhileRecording()
    {
        QFETCH(int, signal);
        QDir(AppDataFolder::path()).removeRecursively();
        const QAudioDevice feed = findDescription(QMediaDevices::audioOutputs(), "Feed a");
        QVERIFY(!feed.isNull());
        ChildProcess host;
        TestClient client;
        startHostWithDevices(host, client, QStringLiteral("VstHostRecKill_%1").arg(QCoreApplication::applicationPid()));
        if (QTest::currentTestFailed())
            return;
        // a start before the devices are in place records nothing
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Devices set successfully (no plugins loaded yet)"), 15000);

        const QList<double> amplitudes{0.4, 0.2};
        SineSource tone(stereo16(), amplitudes);
        QAudioSink player(feed, stereo16());
        player.start(&tone);
        client.send(StartRecording, 2);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 1, 15000);
        const QString path = RecordingFile::folder() + "/In 1_2.wav";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= 44 + 2 * 192000, 15000);
        ::kill(pid_t(host.process().processId()), signal);
        QVERIFY(host.waitForEnd(10000));
        player.stop();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() >= 44 + 2 * 192000);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        // the header follows each captured block: an end between a block and its header update
        // leaves that block beyond the size the header gives
        const qint64 dataSize = qFromLittleEndian<quint32>(bytes.constData() + 40);
        QCOMPARE(qint64(qFromLittleEndian<quint32>(bytes.constData() + 4)), dataSize + 36);
        QVERIFY2(dataSize <= bytes.size() - 44 && dataSize >= bytes.size() - 44 - 2 * AudioRecorder::kSourceBufferBytes,
                 qPrintable(QStringLiteral("data size %1 in a file of %2 bytes").arg(dataSize).arg(bytes.size())));
        const QByteArray samples = bytes.mid(44, dataSize);
        for (int c = 0; c < 2; ++c) {
            const double level = amplitudes.at(c) / std::sqrt(2.0);
            const QList<double> windows = AudioWindows::levels(samples, 2, c, 240);
            qsizetype first = 0;
            while (first < windows.size() && windows.at(first) < level / 2)
                ++first;
            QVERIFY2(windows.size() - first >= 200, "less than a second of the tone recorded");
            const AudioWindows::RangeCheck check = AudioWindows::checkLevel(windows.mid(first), level, 1.0);
            QVERIFY2(check.allWithin(), qPrintable(QStringLiteral("channel %1: %2").arg(c).arg(check.describe(5))));
        }
    }

    // A tone into "In 1/2" recorded for 3 s, then played back through Gain at half: the file
    // holds the tone at its level, the states, durations, progress and waveform arrive at their
    // pace, and "Fx 3/4" carries the tone 6 dB lower while PlaybackState is true.
    void recordAndPlayBackEndToEnd()
    {
        QDir(AppDataFolder::path()).removeRecursively();
        const QString gainPath = TestPaths::binFile("vst-plugins/Gain.dll");
        const QString presetFolder = VstParameterPreset::folderFor("In 1");
        QVERIFY(QDir().mkpath(presetFolder));
        QFile presets(presetFolder + "/" + VstParameterPreset::kPresetFileName);
        QVERIFY(presets.open(QIODevice::WriteOnly));
        presets.write(QStringLiteral(R"({"presets": {"%1": [0.5, 0]}})").arg(gainPath).toUtf8());
        presets.close();
        const QAudioDevice feed = findDescription(QMediaDevices::audioOutputs(), "Feed a");
        const QAudioDevice tap = findDescription(QMediaDevices::audioInputs(), "Tap fx34");
        QVERIFY(!feed.isNull() && !tap.isNull());

        ChildProcess host;
        TestClient client;
        startHostWithDevices(host, client, QStringLiteral("VstHostRecPlay_%1").arg(QCoreApplication::applicationPid()));
        if (QTest::currentTestFailed())
            return;
        VstStateListPayload chain;
        chain.seq = 1;
        chain.list = {{gainPath, 0}};
        client.send(VstStateList, 2, chain.encode());
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Audio started"), 10000);
        // no recording on disk yet: refused, nothing sent
        client.send(StartPlayback, 20);
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Cannot start playback: file does not exist:"), 5000);
        client.send(Ping, 21);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(Pong), 1, 5000);
        QCOMPARE(client.count(PlaybackState), 0);

        // the tone plays into the input's feed all along the recording
        const QList<double> amplitudes{0.4, 0.2};
        SineSource tone(stereo16(), amplitudes);
        QAudioSink player(feed, stereo16());
        player.start(&tone);
        client.send(StartRecording, 3);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 1, 5000);
        QCOMPARE(decodeBool(client.ofType(RecordingState).at(0).payload), true);
        // 3 s of samples in the file (an idle input of the stand-in can take up to 2 s to deliver)
        const QString path = RecordingFile::folder() + "/In 1_2.wav";
        const qint64 target = 44 + 3 * 192000;
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(path).size() < target - 192000 / 20 && waited.elapsed() < 15000)
            QTest::qWait(5);
        client.send(StopRecording, 4);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 2, 5000);
        QCOMPARE(decodeBool(client.ofType(RecordingState).at(1).payload), false);
        player.stop();
        const qint64 recordGap = medianGap(client, RecordDuration);
        const qint64 progressGap = medianGap(client, RecordProgress);
        const qint64 waveformGap = medianGap(client, WaveformData);
        QVERIFY2(recordGap >= 70 && recordGap <= 130, qPrintable(QString::number(recordGap)));
        QVERIFY2(progressGap >= 70 && progressGap <= 130, qPrintable(QString::number(progressGap)));
        QVERIFY2(waveformGap >= 30 && waveformGap <= 70, qPrintable(QString::number(waveformGap)));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        const qint64 fileMs = (bytes.size() - 44) * 1000 / 192000;
        QVERIFY2(fileMs >= 2950 && fileMs <= 3100, qPrintable(QString::number(fileMs)));
        const QByteArray samples = bytes.mid(44);
        for (int c = 0; c < 2; ++c) {
            const double db = 20 * std::log10(std::max(soundingLevel(samples, c, 100), 1e-9) / (amplitudes.at(c) / std::sqrt(2.0)));
            QVERIFY2(std::abs(db) <= 0.5, qPrintable(QStringLiteral("channel %1: %2 dB").arg(c).arg(db)));
        }

        // playback through the chain, heard on the output
        QAudioSource probe(tap, stereo16());
        QIODevice *heard = probe.start();
        QVERIFY(heard);
        QByteArray captured;
        bool playing = false;
        connect(heard, &QIODevice::readyRead, this, [&] {
            const QByteArray data = heard->readAll();
            if (playing)
                captured += data;
        });
        const int before = client.count(WaveformData);
        client.send(StartPlayback, 5);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(PlaybackState), 1, 5000);
        playing = true;
        QCOMPARE(decodeBool(client.ofType(PlaybackState).at(0).payload), true);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(PlayDuration), 1, 5000);
        const qint32 playDuration = decodeInt32(client.ofType(PlayDuration).at(0).payload);
        QCOMPARE(qint64(playDuration), fileMs);
        QVERIFY2(std::abs(playDuration - 3000) <= 100, qPrintable(QString::number(playDuration)));
        QTRY_VERIFY_WITH_TIMEOUT(!decodeBool(client.ofType(PlaybackState).last().payload), 10000);
        playing = false;
        probe.stop();
        QVERIFY(client.count(PlayProgress) >= 10);
        QVERIFY(client.count(WaveformData) >= before + 20);
        for (int c = 0; c < 2; ++c) {
            const double db = 20 * std::log10(std::max(soundingLevel(captured, c, 50), 1e-9) / (amplitudes.at(c) / std::sqrt(2.0)));
            QVERIFY2(std::abs(db + 6.02) <= 0.5, qPrintable(QStringLiteral("channel %1: %2 dB").arg(c).arg(db)));
        }
        QVERIFY(host.stop());
    }
};

int main(int argc, char **argv)
{
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-hostrecording");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        QGuiApplication app(argc, argv);
        TstHostRecording test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "tst_hostrecording.moc"
