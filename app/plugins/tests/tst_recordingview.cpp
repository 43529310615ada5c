// The main application's recording view against a private audio server of the test's own: the
// devices chosen for a channel, recording files made by the test loaded for their duration and
// level strip, the failures, the input that refuses the recorder's format, the worker's
// announcements and its shutdown on the recorder's thread.
#include "appdatafolder.h"
#include "audiorecorder.h"
#include "audiorecorderworker.h"
#include "logcapture.h"
#include "privateaudio.h"
#include "recordingfile.h"
#include "testpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace {

// Builds signed 16-bit PCM at the given rate and channel count. At 48000 Hz stereo one second
// takes 48000 * 2 * 2 = 192000 bytes, the figure from which the sizes in the tests below are
// built.
QAudioFormat format(int rate, int channels)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// A header claiming dataSize bytes, followed by the audio given.
QByteArray wav(qint32 dataSize, const QByteArray &audio = {})
{
    // The claimed size and the audio that follows are independent, so a file can announce ten
    // seconds and carry a few bytes. The cast keeps the bit pattern of a negative size:
    // -2000000000 is written as 2294967296.
    return RecordingFile::header(format(48000, 2), quint32(dataSize)) + audio;
}

// Makes count single samples, not stereo frames: 48000 of them are 96000 bytes, half a second at
// 48000 Hz stereo.
QByteArray samples(qint16 value, int count)
{
    // The buffer starts uninitialized, which is fine only because the loop writes both bytes of
    // every sample.
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian(value, bytes.data() + 2 * i);
    return bytes;
}

// Creates the folder first, since init() removes it before each test. The file is closed when the
// function returns, so a worker that loads it afterwards reads the full content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An empty name gives the recording folder itself, which is how init() finds what to remove.
QString recordingPath(const QString &fileName)
{
    return AppDataFolder::path() + "/RecordingFile/" + fileName;
}

// Everything asked of the recorder so far has run, and what it sent back has arrived.
void settle(AudioRecorderWorker &worker)
{
    // The empty call queues behind the work already posted to the recorder and blocks until it has
    // run, so it acts as a barrier. The recorder must live on another thread, or this call would
    // deadlock. Only after it are the recorder's answers waiting in this thread's queue, where the
    // next line delivers them.
    QMetaObject::invokeMethod(worker.audioRecorder(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
}

// Has the signature the recorder's format check expects. It refuses every format for an input
// whose description starts with "Mono In" and asks the device itself for any other, so the refusal
// does not depend on what the audio backend reports.
bool refuseMono(const QAudioDevice &device, const QAudioFormat &wanted)
{
    return !device.description().startsWith(QLatin1String("Mono In")) && device.isFormatSupported(wanted);
}

} // namespace

// Each test builds its own worker, usually writes a recording, loads it through the
// three-argument-free slots' shared helper and then reads the worker's properties, signal spies
// and the log. The log capture, the recording folder and the server's devices outlive a single
// test: init() resets the first two, while a test that changes the devices has to restore them
// itself.
class TstRecordingView : public QObject
{
    Q_OBJECT

    LogCapture m_log;

    // Chooses the channel and loads its recording; waits until the load has answered.
    static void load(AudioRecorderWorker &worker, const QString &channel)
    {
        // Takes the channel's name, not a path, despite the method's name. It must come before the
        // load, which works on the channel chosen here.
        worker.setCurrentFilePath(channel);
        worker.loadRecordingFile();
        settle(worker);
    }

private slots:
    void initTestCase()
    {
        m_log.install();
        // Without an input the device tests mean nothing; a failure here makes Qt Test skip all
        // the test functions.
        QVERIFY(!QMediaDevices::audioInputs().isEmpty());
    }

    void init()
    {
        // Runs before every data row too, so a recording or a log line from an earlier row can't
        // satisfy the next one.
        QDir(recordingPath({})).removeRecursively();
        m_log.clear();
    }

    void devicesOfTheChannel()
    {
        AudioRecorderWorker worker;
        QSignalSpy devices(&worker, &AudioRecorderWorker::initAudioDevices);
        QSignalSpy names(&worker, &AudioRecorderWorker::currentFilePathChanged);
        worker.setCurrentFilePath("In 1/2");
        // Checked without running the event loop: on the worker's own thread the lookup and its
        // signal happen inside the setter.
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.at(0).at(0).toString(), QString("In 1/2"));
        // the last input of the interface, and its headphone output
        QCOMPARE(devices.at(0).at(1).value<QAudioDevice>().description(), QString("OTG Input 1/2 (Kavro Velmorix 2)"));
        QCOMPARE(devices.at(0).at(2).value<QAudioDevice>().description(), QString("HP Out 1/2 (Kavro Velmorix 2)"));
        QCOMPARE(names.size(), 1);
        QCOMPARE(worker.currentFilePath(), QString("In 1/2"));

        // Choosing the channel already set announces nothing and looks up no devices.
        worker.setCurrentFilePath("In 1/2");
        QCOMPARE(devices.size(), 1);
        QCOMPARE(names.size(), 1);

        // a write from another thread is looked up on the main thread
        std::atomic<QThread *> lookedUpOn{nullptr};
        // The direct connection runs the lambda on the thread that emits. An automatic one would
        // be queued to the main thread and would record that thread wherever the lookup had run.
        // The pointer is atomic because the lambda could run on the writer.
        connect(&worker, &AudioRecorderWorker::initAudioDevices, this,
                [&] { lookedUpOn = QThread::currentThread(); }, Qt::DirectConnection);
        QScopedPointer<QThread> writer(QThread::create([&] { worker.setCurrentFilePath("OTG"); }));
        writer->start();
        // The main thread blocks here without handling events, so the setter must return without
        // waiting for it. The lookup follows only when QTRY_COMPARE runs the event loop.
        QVERIFY(writer->wait(10000));
        QTRY_COMPARE(devices.size(), 2);
        QCOMPARE(lookedUpOn.load(), QThread::currentThread());
        QCOMPARE(names.last().at(0).toString(), QString("OTG"));
    }

    void outputWithoutTheHeadphonesIsTheDefault()
    {
        const int module = PrivateAudioServer::moduleOf("sink_name=velmorix_hpout12").toInt();
        // toInt() gives 0 for text that is no number, so this also catches a sink that was not
        // found.
        QVERIFY(module > 0);
        QVERIFY(PrivateAudioServer::unloadModule(module));
        // Puts the headphone sink back if a check below returns early, since later tests expect
        // it.
        auto restore = qScopeGuard(
            [] { QVERIFY(PrivateAudioServer::addSink("velmorix_hpout12", "HP Out 1/2 (Kavro Velmorix 2)") >= 0); });
        const auto listed = [] {
            const auto outputs = QMediaDevices::audioOutputs();
            return std::any_of(outputs.begin(), outputs.end(),
                               [](const QAudioDevice &d) { return d.description().startsWith("HP Out 1/2"); });
        };
        // The device list follows the server with a delay, so the removal is polled for before a
        // worker looks up its devices.
        QTRY_VERIFY(!listed());

        AudioRecorderWorker worker;
        QSignalSpy devices(&worker, &AudioRecorderWorker::initAudioDevices);
        worker.setCurrentFilePath("In 1/2");
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.at(0).at(2).value<QAudioDevice>().id(), QMediaDevices::defaultAudioOutput().id());
        // Dismissed before the sink is added by hand, otherwise the guard would add a second one
        // on return. The wait for the sink to be listed keeps the next test from starting without
        // it.
        restore.dismiss();
        QVERIFY(PrivateAudioServer::addSink("velmorix_hpout12", "HP Out 1/2 (Kavro Velmorix 2)") >= 0);
        QTRY_VERIFY(listed());
    }

    void load_data()
    {
        // The expected duration follows the size claimed in the header, not the bytes present: 10
        // * 192000 gives 10000 ms though only 48000 bytes follow, and 96000 gives 500 ms.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("duration");
        QTest::addColumn<double>("lastLevel"); // -1: no strip
        QTest::addColumn<QString>("error");

        QTest::newRow("ten seconds of silence") << wav(10 * 192000, QByteArray(48000, '\0')) << 10000 << 0.0 << QString();
        // 16384 / 32768 is 0.5; shown three times that would be 1.5, so the bar is capped at 1.0.
        QTest::newRow("samples of 16384: level 0.5, a full bar")
            << wav(96000, samples(16384, 48000)) << 500 << 1.0 << QString();
        // 24000 samples of 3277 fill exactly the first 48000 bytes, and 3277 / 32768 * 3 is about
        // 0.3. The full-scale samples after them would lift the bar far above that if they were
        // counted.
        QTest::newRow("only the first 48000 bytes count: 0.1 shown three times")
            << wav(96000, samples(3277, 24000) + samples(32767, 24000)) << 500 << 0.3 << QString();
        // One byte short of the 44-byte header.
        QTest::newRow("43 bytes") << wav(0).left(43) << 0 << -1.0 << QString("Invalid WAV file");
        QTest::newRow("not RIFF") << QByteArray("RIFX") + wav(192000, QByteArray(100, '\1')).mid(4) << 0 << -1.0
                                  << QString("Not a valid WAV file");
        QTest::newRow("not WAVE") << wav(192000, QByteArray(100, '\1')).replace(8, 4, "AVI ") << 0 << -1.0
                                  << QString("Not a valid WAV file");
        QTest::newRow("data size 0: cut off before its header was finished")
            << wav(0, samples(16384, 4800)) << 0 << -1.0 << QString("WAV has no audio data");
        // Read as unsigned, the size would be 2294967296 bytes, or close to 11953 seconds.
        QTest::newRow("a negative data size is no audio, not a negative time")
            << wav(-2000000000, samples(16384, 4800)) << 0 << -1.0 << QString("WAV has no audio data");
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, duration);
        QFETCH(double, lastLevel);
        QFETCH(QString, error);
        QVERIFY(writeFile(recordingPath("In 1_2.wav"), file));

        AudioRecorderWorker worker;
        QSignalSpy names(&worker, &AudioRecorderWorker::currentFilePathChanged);
        QSignalSpy playProgress(&worker, &AudioRecorderWorker::playProgressChanged);
        load(worker, "In 1/2");
        QCOMPARE(worker.recordDuration(), duration);
        QCOMPARE(worker.playDuration(), duration);
        // Progress is announced once per load, whether the load succeeds or fails.
        QCOMPARE(playProgress.size(), 1);
        QCOMPARE(worker.playProgress(), 0.0);
        if (lastLevel < 0) {
            QVERIFY(worker.waveformData().isEmpty());
            QVERIFY(!worker.hasPlayableFile());
        } else {
            const QList<qreal> strip = worker.waveformData();
            // The strip has a fixed length of 60 bars. A loaded file fills just the last one, and
            // the 59 before it stay at zero.
            QCOMPARE(strip.size(), 60);
            QCOMPARE(strip.mid(0, 59), QList<qreal>(59, 0.0));
            QVERIFY2(qAbs(strip.last() - lastLevel) < 1e-3, qPrintable(QString::number(strip.last())));
            QVERIFY(worker.hasPlayableFile());
        }
        if (error.isEmpty()) {
            QCOMPARE(m_log.count("AudioRecorder Error"), 0);
            QCOMPARE(worker.currentFilePath(), QString("In 1/2"));
        } else {
            // The pattern stops after the error text, so details that follow it in the log line
            // don't matter. The opening quote is the one QDebug puts around a QString.
            QCOMPARE(m_log.count("AudioRecorder Error:  \"" + error), 1);
        }
        // a failed load forgets the channel without a word
        if (lastLevel < 0)
            QCOMPARE(worker.currentFilePath(), QString());
        // The single announcement comes from choosing the channel; the clearing after a failed
        // load adds none.
        QCOMPARE(names.size(), 1);
    }

    void fileNameFromTheChannel_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("slash") << "In 1/2" << "In 1_2.wav";
        // A trailing dot and blank are dropped, while the characters in the other rows are
        // replaced by an underscore, even at the end of the name.
        QTest::newRow("trailing dot and blank") << "Mic. " << "Mic.wav";
        QTest::newRow("colon and question mark") << "OTG:In?" << "OTG_In_.wav";
    }

    void fileNameFromTheChannel()
    {
        QFETCH(QString, channel);
        QFETCH(QString, fileName);
        // The header alone is enough for a duration. A worker that looked for another file name
        // would stay at 0, so 3000 ms shows that this file was found.
        QVERIFY(writeFile(recordingPath(fileName), wav(3 * 192000)));
        AudioRecorderWorker worker;
        load(worker, channel);
        QCOMPARE(worker.recordDuration(), 3000);
    }

    void emptyChannelAsksNothing()
    {
        // A recording that could be picked up if an empty channel were turned into a fallback
        // name.
        QVERIFY(writeFile(recordingPath("unnamed.wav"), wav(3 * 192000)));
        AudioRecorderWorker worker;
        QSignalSpy loads(&worker, &AudioRecorderWorker::updataRecordingFile);
        QSignalSpy devices(&worker, &AudioRecorderWorker::initAudioDevices);
        worker.setCurrentFilePath(QString());
        worker.loadRecordingFile();
        settle(worker);
        QCOMPARE(loads.size(), 0);
        QCOMPARE(devices.size(), 0);
        QCOMPARE(worker.recordDuration(), 0);
    }

    void missingFileChangesNothing()
    {
        QVERIFY(writeFile(recordingPath("In 1_2.wav"), wav(10 * 192000, samples(16384, 100))));
        AudioRecorderWorker worker;
        load(worker, "In 1/2");
        QCOMPARE(worker.recordDuration(), 10000);
        const QList<qreal> strip = worker.waveformData();

        // Created after the first load, so they count only what the second one sends.
        QSignalSpy durations(&worker, &AudioRecorderWorker::recordDurationChanged);
        QSignalSpy waveforms(&worker, &AudioRecorderWorker::waveformDataChanged);
        load(worker, "In 2");
        QCOMPARE(durations.size(), 0);
        QCOMPARE(waveforms.size(), 0);
        QCOMPARE(worker.recordDuration(), 10000);
        QCOMPARE(worker.waveformData(), strip);
        // A missing file keeps the new channel, unlike a file that fails to load, which clears it.
        QCOMPARE(worker.currentFilePath(), QString("In 2"));
        QCOMPARE(m_log.count("AudioRecorder Error"), 0);
    }

    void failedLoadLetsTheSameChannelLoadAgain()
    {
        QVERIFY(writeFile(recordingPath("In 1_2.wav"), QByteArray(43, 'x')));
        AudioRecorderWorker worker;
        QSignalSpy devices(&worker, &AudioRecorderWorker::initAudioDevices);
        load(worker, "In 1/2");
        // The cleared name is what makes the retry work: the setter ignores a channel that is
        // already set, so keeping "In 1/2" would leave the device count at 1 below.
        QCOMPARE(worker.currentFilePath(), QString());
        QCOMPARE(devices.size(), 1);

        QVERIFY(writeFile(recordingPath("In 1_2.wav"), wav(2 * 192000)));
        load(worker, "In 1/2");
        QCOMPARE(devices.size(), 2);
        QCOMPARE(worker.recordDuration(), 2000);
        QCOMPARE(worker.currentFilePath(), QString("In 1/2"));
    }

    void inputRefusingTheFormatGivesItsPreferredFormat()
    {
        // the last input of the interface, mono at 44100 Hz, refuses 48000 Hz stereo 16-bit
        const int module = PrivateAudioServer::pactl({"load-module", "module-null-source", "source_name=mono_in",
                                                      "rate=44100", "channels=1",
                                                      "description=Mono\\ In\\ (Kavro\\ Velmorix\\ 2)"})
                               .toInt();
        QVERIFY(module > 0);
        // The format check is static and the source stays on the server, so both would reach into
        // later tests if they were left in place.
        auto unload = qScopeGuard([module] {
            PrivateAudioServer::unloadModule(module);
            AudioRecorder::setFormatSupportCheck(nullptr);
        });
        const auto lastInput = [] { return QMediaDevices::audioInputs().last(); };
        // The new source shows up with a delay, and the worker must find it as the last input.
        QTRY_COMPARE(lastInput().description(), QString("Mono In (Kavro Velmorix 2)"));
        QCOMPARE(lastInput().preferredFormat().sampleRate(), 44100);
        AudioRecorder::setFormatSupportCheck(refuseMono);

        // ten seconds in the preferred format: 44100 frames of one 16-bit sample
        QVERIFY(writeFile(recordingPath("In 1_2.wav"), wav(10 * 88200, samples(16384, 100))));
        AudioRecorderWorker worker;
        load(worker, "In 1/2");
        QCOMPARE(m_log.count("Default audio input format not supported, trying nearest"), 1);
        // 882000 bytes at 88200 per second are 10000 ms. The header still says 48000 Hz stereo,
        // which would give 4593 ms, so the duration comes from the format the recorder settled on.
        QCOMPARE(worker.recordDuration(), 10000);
        QCOMPARE(worker.playDuration(), 10000);
    }

    void announcements()
    {
        QVERIFY(writeFile(recordingPath("In 1_2.wav"), wav(10 * 192000, samples(16384, 100))));
        AudioRecorderWorker worker;
        load(worker, "In 1/2");
        // Called directly, in place of the recorder's signals, to give the worker values that
        // differ from those after a reset.
        worker.onRecordingChanged(true);
        worker.onPlayProgressChanged(0.5);

        QSignalSpy waveforms(&worker, &AudioRecorderWorker::waveformDataChanged);
        QSignalSpy playable(&worker, &AudioRecorderWorker::hasPlayableFileChanged);
        QSignalSpy names(&worker, &AudioRecorderWorker::currentFilePathChanged);
        QSignalSpy recording(&worker, &AudioRecorderWorker::isRecordingChanged);
        QSignalSpy durations(&worker, &AudioRecorderWorker::recordDurationChanged);
        QSignalSpy progress(&worker, &AudioRecorderWorker::playProgressChanged);
        worker.onResetWaveform();
        QCOMPARE(waveforms.size(), 1);
        QCOMPARE(playable.size(), 1);
        QVERIFY(worker.waveformData().isEmpty());
        QVERIFY(!worker.hasPlayableFile());
        // the rest is cleared silently
        QCOMPARE(names.size() + recording.size() + durations.size() + progress.size(), 0);
        QCOMPARE(worker.currentFilePath(), QString());
        QVERIFY(!worker.isRecording());
        QCOMPARE(worker.recordDuration(), 0);
        QCOMPARE(worker.playProgress(), 0.0);

        // values are announced whether they changed or not; the playable flag only on a change
        worker.onRecordDurationChanged(0);
        worker.onRecordDurationChanged(0);
        QCOMPARE(durations.size(), 2);
        worker.onWaveformDataChanged({0.5});
        worker.onWaveformDataChanged({0.25});
        QCOMPARE(waveforms.size(), 3);
        // One change from the reset and one from the first waveform, which makes the file playable
        // again. The second waveform leaves the flag as it is.
        QCOMPARE(playable.size(), 2);
        QCOMPARE(worker.maxRecordDuration(), 600);
    }

    void shutdownRunsOnTheRecorderThread()
    {
        auto *worker = new AudioRecorderWorker;
        worker->setCurrentFilePath("OTG");
        settle(*worker);
        std::atomic<QThread *> deletedOn{nullptr};
        // The direct connection runs the lambda on the thread that destroys the recorder.
        connect(worker->audioRecorder(), &QObject::destroyed, worker->audioRecorder(),
                [&] { deletedOn = QThread::currentThread(); }, Qt::DirectConnection);
        delete worker;
        // Read right after the delete with no waiting, so the worker's destructor has to finish
        // only once the recorder is gone.
        QVERIFY(deletedOn.load() != nullptr);
        QVERIFY(deletedOn.load() != QThread::currentThread());
        QCOMPARE(m_log.count("Recording saved to: \"" + QDir::homePath()), 1);
        QCOMPARE(m_log.count("OTG.wav"), 1);
        // Nothing was recorded, yet the shutdown still writes a file for the chosen channel, with
        // no audio in it.
        QCOMPARE(m_log.count("Audio data size: 0 bytes"), 1);
    }
};

int main(int argc, char **argv)
{
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-recordingview");
    // The server has to run before the application object exists, so that Qt Multimedia finds it
    // when it first looks for devices.
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        // The inner scope destroys the test and the application before the server stops, so
        // neither outlives the devices it uses.
        QGuiApplication app(argc, argv);
        TstRecordingView test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}
#include "tst_recordingview.moc"
