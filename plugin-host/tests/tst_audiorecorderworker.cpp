// The host's recorder worker on the main thread against a private audio server of the test's
// own: the recording file's name, the device search, refused starts, a recording handed to
// the recorder, a missing "HP Out 1/2", the reset and readiness.
#include "audiorecorder.h"
#include "audiorecorderworker.h"
#include "logcapture.h"
#include "privateaudio.h"
#include "recordingfile.h"
#include "testpaths.h"
#include "vstworkerisolated.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

namespace {

// Takes the first match in list order, case-sensitive. Without a match the device is null, which
// initTestCase turns into a failure.
QAudioDevice byDescription(const QList<QAudioDevice> &devices, const QString &text)
{
    for (const QAudioDevice &device : devices)
        if (device.description().contains(text))
            return device;
    return {};
}

// A file that cannot be opened reads as empty, so a QTRY_ check on its size keeps polling until
// the recorder has created it.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstAudioRecorderWorker : public QObject
{
    Q_OBJECT

    LogCapture m_log;

    // Both devices are looked up once in initTestCase and only read afterwards, as the chain's
    // input and output in giveDevices.
    QAudioDevice m_in12;
    QAudioDevice m_fx34;

    // A chain worker that names its input as the host's would after SetAudioDevices.
    static void giveDevices(VstWorkerIsolated &chain, const QAudioDevice &input, const QAudioDevice &output, int style,
                            const QString &name)
    {
        chain.setIODevicesByDeviceWithName(input, style, output, name);
        // The name may arrive later, so it is polled for. A failed macro returns from this helper
        // only, not from the test that called it.
        QTRY_COMPARE(chain.inputDeviceName(), name);
    }

private slots:
    void initTestCase()
    {
        m_log.install();
        m_in12 = byDescription(QMediaDevices::audioInputs(), "In 1/2 (Kavro Velmorix 2)");
        m_fx34 = byDescription(QMediaDevices::audioOutputs(), "Fx 3/4 (Kavro Velmorix 2)");
        // A failure here makes Qt Test skip the test functions, so none of them runs with null
        // devices.
        QVERIFY(!m_in12.isNull() && !m_fx34.isNull());
    }

    void init()
    {
        // The tests compare exact message counts, so each has to begin with an empty log.
        m_log.clear();
    }

    void findInput_data()
    {
        QTest::addColumn<QString>("name");
        // Holds the description of the expected device. A null QAudioDevice has an empty
        // description, so "" stands for "nothing found".
        QTest::addColumn<QString>("found");
        QTest::newRow("In 1 as In 1/2") << "In 1" << "In 1/2 (Kavro Velmorix 2)";
        QTest::newRow("In 2 as In 1/2") << "In 2" << "In 1/2 (Kavro Velmorix 2)";
        QTest::newRow("In 2 and a blank unchanged") << "In 2 " << "";
        QTest::newRow("case aside") << "otg input" << "OTG Input 1/2 (Kavro Velmorix 2)";
        QTest::newRow("no maker word") << "Tap fx34" << "";
        QTest::newRow("built-in microphone") << "Microphone" << "";
        QTest::newRow("empty") << "" << "";
    }

    void findInput()
    {
        QFETCH(QString, name);
        QTEST(AudioRecorderWorker::findInputDevice(name).description(), "found");
    }

    void findOutput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found");
        QTest::newRow("HP Out 1/2") << "HP Out 1/2" << "HP Out 1/2 (Kavro Velmorix 2)";
        QTest::newRow("In 1 not widened for outputs") << "In 1" << "";
        QTest::newRow("no maker word") << "Speakers" << "";
    }

    void findOutput()
    {
        QFETCH(QString, name);
        QTEST(AudioRecorderWorker::findOutputDevice(name).description(), "found");
    }

    void filePath_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("file");
        // A slash in the channel name would split the path into folders, so it becomes an
        // underscore. The dot at the end of "OTG." goes before ".wav" is added, and a name of dots
        // alone leaves nothing, which gives "unnamed".
        QTest::newRow("In 1/2") << "In 1/2" << "In 1_2.wav";
        QTest::newRow("OTG.") << "OTG." << "OTG.wav";
        QTest::newRow("three dots") << "..." << "unnamed.wav";
    }

    // The channel name of SetAudioDevices names the file in the recording folder.
    void filePath()
    {
        QFETCH(QString, channel);
        QFETCH(QString, file);
        AudioRecorderWorker worker;
        QSignalSpy paths(&worker, &AudioRecorderWorker::currentFilePathChanged);
        // Only the fourth argument varies between the rows. The path is compared right after the
        // call, so it has to be set before the call returns.
        worker.onAudioDevicesChanged("In 1", 2, "Fx 3/4", channel, "N6");
        QCOMPARE(worker.currentFilePath(), RecordingFile::folder() + "/" + file);
        QCOMPARE(paths.size(), 1);
        QVERIFY(QDir(RecordingFile::folder()).exists());
    }

    // Refused starts: no path, no chain worker, a chain worker without a device name. None
    // reaches the recorder.
    void refusedStarts()
    {
        // Each step removes the reason for the previous refusal, so the next start gets one check
        // further: first the path, then the chain worker, then its input name.
        AudioRecorderWorker worker;
        QSignalSpy starts(&worker, &AudioRecorderWorker::startRecorded);
        worker.startRecording();
        QCOMPARE(m_log.count("Cannot start recording: file path is empty"), 1);
        worker.onAudioDevicesChanged("In 1", 2, "Fx 3/4", "In 1", "N6");
        worker.startRecording();
        QCOMPARE(m_log.count("Cannot start recording: vstWorker is null"), 1);
        VstWorkerIsolated chain;
        worker.setVstWorker(&chain);
        worker.startRecording();
        QCOMPARE(m_log.count("Cannot start recording: input device name is empty"), 1);
        // An accepted start would reach the recorder only after kStartDelayMs, so an immediate
        // look at the spy would prove nothing. The extra 100 ms leave room for a late timer.
        QTest::qWait(AudioRecorderWorker::kStartDelayMs + 100);
        QVERIFY(starts.isEmpty());
    }

    // StartRecording: the devices to the recorder with the chain's style, the recorder started
    // 300 ms later; the recorder's signals come back mirrored; a stop ends it; a reset during
    // a recording finishes the file, empties the waveform and forgets the path.
    void recordingThroughTheWorker()
    {
        AudioRecorderWorker worker;
        // Readiness comes through the event loop some time after construction, so it is waited for
        // before anything is handed over.
        QTRY_VERIFY(worker.isReady());
        VstWorkerIsolated chain;
        worker.setVstWorker(&chain);
        // The chain needs its devices before onAudioDevicesChanged, because the first hand-over
        // already takes the input from the chain.
        giveDevices(chain, m_in12, m_fx34, 1, "In 2");
        QSignalSpy devices(&worker, &AudioRecorderWorker::initAudioDevices);
        worker.onAudioDevicesChanged("In 2", 1, "Fx 3/4", "In 2", "N6");
        QCOMPARE(devices.size(), 1); // from the file path, with the chain's device
        QCOMPARE(devices.at(0).at(1).value<QAudioDevice>().id(), m_in12.id());
        // The output handed over is "HP Out 1/2", although both the chain and the device change
        // name "Fx 3/4". The signal's arguments 1, 2 and 3 are input, output and style.
        QCOMPARE(devices.at(0).at(2).value<QAudioDevice>().description(), QStringLiteral("HP Out 1/2 (Kavro Velmorix 2)"));
        QCOMPARE(devices.at(0).at(3).toInt(), 1);
        // Waiting for the delayed hand-over here makes sure that the third one counted below comes
        // from startRecording.
        QTRY_COMPARE(devices.size(), 2); // 50 ms later

        QSignalSpy recording(&worker, &AudioRecorderWorker::isRecordingChanged);
        QSignalSpy durations(&worker, &AudioRecorderWorker::recordDurationChanged);
        QSignalSpy progress(&worker, &AudioRecorderWorker::recordProgressChanged);
        QSignalSpy waveforms(&worker, &AudioRecorderWorker::waveformDataChanged);
        QSignalSpy starts(&worker, &AudioRecorderWorker::startRecorded);
        QElapsedTimer clock;
        clock.start();
        worker.startRecording();
        // Compared without returning to the event loop: startRecording hands the devices over at
        // once, and only the start itself is delayed.
        QCOMPARE(devices.size(), 3);
        QCOMPARE(m_log.count("Using cached input device before recording:"), 1);
        QTRY_COMPARE(starts.size(), 1);
        // Qt's coarse timers may fire up to 5 % early, so with a delay of 300 ms anything from 285
        // ms passes.
        QVERIFY2(clock.elapsed() >= AudioRecorderWorker::kStartDelayMs * 0.95, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(recording.size(), 1);
        QVERIFY(recording.at(0).at(0).toBool());
        QVERIFY(worker.isRecording());
        // These are minimums, since the number of signals that arrive while polling depends on
        // timing.
        QTRY_VERIFY(durations.size() >= 3 && progress.size() >= 3 && waveforms.size() >= 5);
        QVERIFY(worker.hasPlayableFile());
        QCOMPARE(worker.waveformData().size(), AudioRecorder::kWaveformValues);

        worker.stopRecording();
        QTRY_COMPARE(recording.size(), 2);
        QVERIFY(!worker.isRecording());
        // Kept as a copy because the reset below empties the worker's path, while the file still
        // has to be read afterwards.
        const QString path = worker.currentFilePath();
        QCOMPARE(path, RecordingFile::folder() + "/In 2.wav");

        // a reset while recording
        worker.startRecording();
        // The spy counts both edges: 1 and 2 were the first recording's start and stop, 3 is this
        // start, and 4 will be the end caused by the reset.
        QTRY_COMPARE(recording.size(), 3);
        // A plain WAV header takes 44 bytes, so a longer file already holds samples when the reset
        // comes.
        QTRY_VERIFY(fileBytes(path).size() > 44);
        // Drops the recorder's earlier waveforms, so that the single signal counted next is the
        // empty one from the reset.
        waveforms.clear();
        worker.resetSessionState();
        QCOMPARE(waveforms.size(), 1);
        QVERIFY(waveforms.at(0).at(0).value<QList<qreal>>().isEmpty());
        QVERIFY(!worker.hasPlayableFile());
        QVERIFY(worker.currentFilePath().isEmpty());
        // The recording ends only after resetSessionState has returned. The file is read after
        // this signal, when its header is expected to be final.
        QTRY_COMPARE(recording.size(), 4);
        const QByteArray file = fileBytes(path);
        // Bytes 40 to 43 of the header hold the length of the sample data, little-endian. A file
        // of 1044 bytes has to say 1000 there.
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
        worker.startRecording();
        QCOMPARE(m_log.count("Cannot start recording: file path is empty"), 1);
        chain.resetSessionState();
    }

    // With "HP Out 1/2" gone the request hands over no devices, and the recorder is still
    // started 300 ms later.
    void missingOutput()
    {
        // The module number is needed to unload the sink. Text that is no number converts to 0,
        // which the next check rejects.
        const int module = PrivateAudioServer::moduleOf("sink_name=velmorix_hpout12").toInt();
        QVERIFY(module > 0);
        QVERIFY(PrivateAudioServer::unloadModule(module));
        // Qt learns of the removed sink with a delay. Starting earlier could still find the output
        // and defeat the test.
        QTRY_VERIFY(AudioRecorderWorker::findOutputDevice("HP Out 1/2").isNull());
        AudioRecorderWorker worker;
        VstWorkerIsolated chain;
        worker.setVstWorker(&chain);
        giveDevices(chain, m_in12, m_fx34, 2, "In 1");
        QSignalSpy devices(&worker, &AudioRecorderWorker::initAudioDevices);
        worker.onAudioDevicesChanged("In 1", 2, "Fx 3/4", "In 1", "N6");
        // Both hand-overs have to be over before the spy is cleared, or a late one would look like
        // the work of startRecording.
        QTRY_COMPARE(devices.size(), 2); // the path's and the delayed step's hand-over, the output null
        QVERIFY(devices.at(1).at(2).value<QAudioDevice>().isNull());
        devices.clear();
        QSignalSpy starts(&worker, &AudioRecorderWorker::startRecorded);
        worker.startRecording();
        QTRY_COMPARE(starts.size(), 1);
        // Checked after the delayed start has arrived, so a hand-over at any point of the request
        // would have been seen.
        QVERIFY(devices.isEmpty());
        worker.stopRecording();
        // Puts the sink back under the name and description that the other tests search for.
        QVERIFY(PrivateAudioServer::addSink("velmorix_hpout12", "HP Out 1/2 (Kavro Velmorix 2)") >= 0);
        chain.resetSessionState();
    }
};

int main(int argc, char **argv)
{
    // The server has to run before the application object exists and Qt lists the audio devices,
    // otherwise the tests would see other devices or none.
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-recorderworker");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    // Declared outside the block so that the result outlives it. The block destroys the test and
    // the application, which use the server, before the server is stopped.
    int rc;
    {
        QGuiApplication app(argc, argv);
        TstAudioRecorderWorker test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}
#include "tst_audiorecorderworker.moc"
