// The host recorder against a private audio server of the test's own: the file it writes,
// its signals, the limit, its audio source, failed starts; the channel pick and the waveform
// value on buffers.
#include "appdatafolder.h"
#include "audiorecorder.h"
#include "audiotestsupport.h"
#include "audiowindows.h"
#include "privateaudio.h"
#include "recordingfile.h"
#include "testpaths.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

namespace {

// The rate is fixed at 48000 Hz, so Int16 stereo is 4 bytes a frame and 192000 bytes a second, the
// figure behind the sizes and limits below.
QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int channels = 2)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Puts the samples one after another, frame by frame, in the machine's byte order: {{1, 9}, {2,
// 9}} becomes 1, 9, 2, 9 in 8 bytes.
QByteArray int16Frames(const QList<QList<qint16>> &frames)
{
    QByteArray bytes;
    for (const QList<qint16> &frame : frames)
        for (qint16 v : frame)
            bytes.append(reinterpret_cast<const char *>(&v), 2);
    return bytes;
}

// A file that cannot be opened reads as empty, so the waiting checks can poll a recording before
// it exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Does not check the size: the four bytes from the offset on must be in the array.
quint32 le32(const QByteArray &bytes, int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); }

// The tone in a recording: 0.5 of full scale on both channels, its RMS 0.354 in every 5 ms
// window, from the first window at that level and a settling time after it.
constexpr qsizetype kWindowFrames = 240; // whole periods of the 1 kHz tone
// 0.5 divided by the root of 2 is 0.354; a window counts as tone between 0.324 and 0.384.
constexpr double kToneLow = 0.354 - 0.03;
constexpr double kToneHigh = 0.354 + 0.03;
constexpr qsizetype kSettleWindows = 40;  // 200 ms
constexpr qsizetype kSteadyWindows = 100; // 500 ms at least

// The levels of one channel after the 44 header bytes, from the first window in the tone's range
// and 40 windows further. With 200 windows and the first match at 10, 150 remain. If nothing
// matches, or fewer than 40 follow, the list is empty, so callers have to check its size.
QList<double> toneWindows(const QByteArray &file, int channel)
{
    const QList<double> levels = AudioWindows::levels(file.mid(44), 2, channel, kWindowFrames);
    const auto first = std::find_if(levels.cbegin(), levels.cend(),
                                    [](double level) { return level > kToneLow && level < kToneHigh; });
    return QList<double>(first, levels.cend()).mid(kSettleWindows);
}

} // namespace

class TstAudioRecorder : public QObject
{
    Q_OBJECT

    QAudioDevice m_in12;
    QAudioDevice m_fx34;
    // Shared by all tests; init() deletes the file before each of them.
    QString m_path;
    QAudioFormat m_toneFormat = audioFormat(QAudioFormat::Int16);
    std::unique_ptr<SineSource> m_tone;
    // Declared after m_tone, which it reads from, so it is destroyed before it.
    std::unique_ptr<QAudioSink> m_player;

private slots:
    void initTestCase()
    {
        m_in12 = findDescription(QMediaDevices::audioInputs(), "In 1/2 (Kavro Velmorix 2)");
        m_fx34 = findDescription(QMediaDevices::audioOutputs(), "Fx 3/4 (Kavro Velmorix 2)");
        // A device that is not found stops the run here, as a failed initTestCase() skips the
        // tests.
        QVERIFY(!m_in12.isNull() && !m_fx34.isNull());
        m_path = RecordingFile::pathFor("In 1/2");
        // a tone into the feed of "In 1/2" all along
        m_tone = std::make_unique<SineSource>(m_toneFormat, QList<double>{0.5, 0.5});
        m_player = std::make_unique<QAudioSink>(findDescription(QMediaDevices::audioOutputs(), "Feed a"), m_toneFormat);
        // The sink pulls its data from the tone while events are processed, so the tone must live
        // until the stop in cleanupTestCase().
        m_player->start(m_tone.get());
    }

    void cleanupTestCase() { m_player->stop(); }

    // Runs before each test and each data row. The limit is static, so the short one of
    // stopsAtTheLimit() would otherwise carry over to later tests.
    void init()
    {
        AudioRecorder::maxRecordingMs = AudioRecorder::kMaxRecordingMs;
        QFile::remove(m_path);
    }

    void stereoBlock_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QByteArray>("expected");
        // The left samples count up and the right ones stay at 9, so a wrong channel or a shifted
        // frame shows in the result.
        const QByteArray captured = int16Frames({{1, 9}, {2, 9}, {3, 9}});
        QTest::newRow("style 0: the left twice") << 0 << int16Frames({{1, 1}, {2, 2}, {3, 3}});
        QTest::newRow("style 1: the right twice") << 1 << int16Frames({{9, 9}, {9, 9}, {9, 9}});
        QTest::newRow("style 2: as captured") << 2 << captured;
    }

    void stereoBlock()
    {
        QFETCH(int, style);
        const QByteArray captured = int16Frames({{1, 9}, {2, 9}, {3, 9}});
        QTEST(AudioRecorder::stereoBlock(captured, audioFormat(QAudioFormat::Int16), style), "expected");
    }

    void stereoBlockOfFourChannels()
    {
        // Style 1 takes the second channel of a frame, whatever the channel count: 2 out of 1, 2,
        // 3, 4 and 6 out of 5, 6, 7, 8. The result is stereo, so 16 bytes become 8.
        const QByteArray captured = int16Frames({{1, 2, 3, 4}, {5, 6, 7, 8}});
        QCOMPARE(AudioRecorder::stereoBlock(captured, audioFormat(QAudioFormat::Int16, 4), 1),
                 int16Frames({{2, 2}, {6, 6}}));
    }

    void reachesLimit_data()
    {
        QTest::addColumn<qint64>("blockBytes");
        QTest::addColumn<qint64>("dataBytes");
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<bool>("reaches");
        // 115,200,000 bytes. The rows count on the full limit that init() has set.
        const qint64 tenMinutes = 600LL * 192000; // Int16 stereo at 48000 Hz
        // Data and block together make exactly 600 s, which already counts as reaching the limit.
        QTest::newRow("Int16: the block that reaches 600 s") << qint64(16384) << tenMinutes - 16384 << QAudioFormat::Int16 << true;
        QTest::newRow("Int16: 1 ms short") << qint64(16384) << tenMinutes - 16384 - 192 << QAudioFormat::Int16 << false;
        // 100 bytes are about half a millisecond, so the length is 599999.48 ms; it must not be
        // rounded up to the limit.
        QTest::newRow("Int16: a part of a ms short") << qint64(16384) << tenMinutes - 16384 - 100 << QAudioFormat::Int16
                                                     << false;
        // A Float frame has 8 bytes, so the same amount of data lasts only 300 s.
        QTest::newRow("Float: 600 s are twice the bytes") << qint64(16384) << tenMinutes - 16384 << QAudioFormat::Float
                                                          << false;
        // An unknown sample format has 0 bytes a sample, so no length can be worked out from the
        // bytes, however many there are.
        QTest::newRow("unknown format: never") << qint64(1) << tenMinutes * 8 << QAudioFormat::Unknown << false;
    }

    void reachesLimit()
    {
        QFETCH(qint64, blockBytes);
        QFETCH(qint64, dataBytes);
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QTEST(AudioRecorder::reachesLimit(blockBytes, dataBytes, audioFormat(sampleFormat)), "reaches");
    }

    void waveformValue_data()
    {
        QTest::addColumn<qint16>("sample");
        QTest::addColumn<double>("value");
        // The value is three times the level, at most 1: 16384 / 32768 is 0.5, and 1.5 is cut to
        // 1.0.
        QTest::newRow("16384: level 0.5, value 1.0") << qint16(16384) << 1.0;
        // Below the cut: 3 x 3277 / 32768 is about 0.3.
        QTest::newRow("3277: level 0.1, value 0.3") << qint16(3277) << 3 * 3277 / 32768.0;
        QTest::newRow("silence") << qint16(0) << 0.0;
    }

    void waveformValue()
    {
        QFETCH(qint16, sample);
        // In a block of equal samples the RMS is the sample's own size, so the expected value
        // follows directly from it.
        const QByteArray block = int16Frames(QList<QList<qint16>>(480, {sample, sample}));
        QTEST(AudioRecorder::waveformValue(block, audioFormat(QAudioFormat::Int16)), "value");
    }

    // A recording of the tone: the signals in order, progress every 100 ms, the waveform every
    // 50 ms, the header while recording and after the stop; the file holds the tone, every 5 ms
    // window of it once it has settled.
    void recordsTheInput()
    {
        AudioRecorder recorder;
        recorder.initialize();
        recorder.onInitAudioDevices(m_path, m_in12, m_fx34, 2);
        QCOMPARE(recorder.audioFormat(), audioFormat(QAudioFormat::Int16));
        // Of progress and duration only the zeros are noted, since later values depend on timing.
        // That keeps the list of events the same from run to run.
        QStringList events;
        connect(&recorder, &AudioRecorder::isRecordingChanged, this, [&](bool on) { events << QStringLiteral("recording %1").arg(on); });
        connect(&recorder, &AudioRecorder::recordProgressChanged, this, [&](double p) { if (p == 0) events << "progress 0"; });
        connect(&recorder, &AudioRecorder::recordDurationChanged, this, [&](int d) { if (d == 0) events << "duration 0"; });
        connect(&recorder, &AudioRecorder::currentFilePathChanged, this, [&] { events << "path"; });
        // Created before the start, so the first entry is the reset to 0 and the measured times
        // begin at index 1.
        QSignalSpy durations(&recorder, &AudioRecorder::recordDurationChanged);
        QSignalSpy waveforms(&recorder, &AudioRecorder::waveformDataChanged);
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        // No events are processed between the start and this line, so the four signals must come
        // from within startRecording(), in this order.
        QCOMPARE(events, (QStringList{"recording 1", "progress 0", "duration 0", "path"}));
        QCOMPARE(waveforms.size(), 1); // the reset

        // while recording the header's sizes are those of the samples written so far (a host
        // killed now leaves a whole file)
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(m_path).size() > 44 + 48000, 10000);
        // One snapshot serves all three checks, because the file goes on growing.
        const QByteArray during = fileBytes(m_path);
        QCOMPARE(during.left(4), QByteArray("RIFF"));
        // The first size leaves out the 8 bytes up to and including itself, the second the whole
        // header: a file of 48044 bytes holds 48036 and 48000.
        QCOMPARE(le32(during, 4), quint32(during.size() - 8));
        QCOMPARE(le32(during, 40), quint32(during.size() - 44));

        QTRY_VERIFY_WITH_TIMEOUT(durations.size() >= 6, 5000);
        // Time from the first signal after the reset to the last one. Six signals leave four steps
        // between them, so at least 360 ms must have passed; 90 instead of 100 ms a step leaves
        // some room for timers.
        const qint64 step = durations.last().at(0).toInt() - durations.at(1).at(0).toInt();
        QVERIFY2(step >= (durations.size() - 2) * 90, qPrintable(QString::number(step)));
        QVERIFY(waveforms.size() >= 5);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.waveformData().last() > 0.9, 10000); // the tone: 3 x 0.354, at most 1
        // Waits for enough steady tone before stopping, or the checks of the finished file would
        // have too little to look at.
        QTRY_VERIFY_WITH_TIMEOUT(toneWindows(fileBytes(m_path), 0).size() >= kSteadyWindows, 10000);

        recorder.stopRecording();
        QCOMPARE(events.last(), QStringLiteral("recording 0"));
        QVERIFY(!recorder.isRecording());
        const QByteArray file = fileBytes(m_path);
        QCOMPARE(le32(file, 4), quint32(file.size() - 8));
        QCOMPARE(le32(file, 40), quint32(file.size() - 44));
        // Together these say 48000 Hz stereo Int16: 192000 bytes a second, 4 bytes a frame, 16
        // bits a sample.
        QCOMPARE(le32(file, 28), 192000u);
        QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 32), quint16(4));
        QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 34), quint16(16));
        for (int channel = 0; channel < 2; ++channel) {
            const QList<double> tone = toneWindows(file, channel);
            const AudioWindows::RangeCheck check = AudioWindows::checkRange(tone, kToneLow, kToneHigh);
            // The number of windows is checked as well, since a channel without the tone gives an
            // empty list, in which no window can be out of range.
            QVERIFY2(tone.size() >= kSteadyWindows && check.allWithin(),
                     qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(check.describe(5))));
        }

        // a stop with nothing recording: the signal again, the file untouched
        recorder.stopRecording();
        QCOMPARE(events.last(), QStringLiteral("recording 0"));
        QCOMPARE(fileBytes(m_path), file);
    }

    // A start while recording does nothing; a second recording on the same device and format
    // uses the same audio source.
    void secondStartAndSecondRecording()
    {
        AudioRecorder recorder;
        recorder.initialize();
        recorder.onInitAudioDevices(m_path, m_in12, m_fx34);
        recorder.startRecording();
        QAudioSource *source = recorder.audioSource();
        QVERIFY(source);
        // The spies start after the first recording has begun, so anything they catch comes from
        // the second call.
        QSignalSpy recording(&recorder, &AudioRecorder::isRecordingChanged);
        QSignalSpy paths(&recorder, &AudioRecorder::currentFilePathChanged);
        recorder.startRecording();
        QVERIFY(recording.isEmpty() && paths.isEmpty());
        recorder.stopRecording();
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        // The same pointer as before the stop: the source was kept, not made anew.
        QCOMPARE(recorder.audioSource(), source);
        recorder.stopRecording();
    }

    // With the limit shortened, the recording stops by itself, by the clock or before the block
    // that would bring the data to the limit.
    void stopsAtTheLimit()
    {
        // 700 ms are 134400 bytes of Int16 stereo.
        AudioRecorder::maxRecordingMs = 700;
        AudioRecorder recorder;
        recorder.initialize();
        recorder.onInitAudioDevices(m_path, m_in12, m_fx34);
        QSignalSpy recording(&recorder, &AudioRecorder::isRecordingChanged);
        recorder.startRecording();
        // Two signals: the start's, and the one of a stop that the test never asks for.
        QTRY_COMPARE_WITH_TIMEOUT(recording.size(), 2, 10000);
        QCOMPARE(recording.at(1).at(0).toBool(), false);
        const QByteArray file = fileBytes(m_path);
        const qint64 dataBytes = le32(file, 40);
        QCOMPARE(dataBytes, file.size() - 44);
        // The block that would reach the limit is left out, so the data stays below 700 ms; 134400
        // bytes would already fail.
        QVERIFY2(dataBytes * 1000 / 192000 < 700, qPrintable(QString::number(dataBytes)));
    }

    // The path "*" stands for m_path, so the row without an input points at the recording made
    // just before.
    void failedStarts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withInput");
        QTest::addColumn<QString>("message");
        QTest::newRow("no path") << QString() << true << "Recording file path is not set";
        QTest::newRow("no input") << "*" << false << "No audio input device available";
        QTest::newRow("file cannot be made") << "/nonexistent-folder/x.wav" << true
                                             << "Cannot create recording file: /nonexistent-folder/x.wav";
    }

    // A failed start: its error, nothing recording, and the previous recording as it was.
    void failedStarts()
    {
        QFETCH(QString, path);
        QFETCH(bool, withInput);
        QFETCH(QString, message);
        if (path == "*")
            path = m_path;
        AudioRecorder recorder;
        recorder.initialize();
        recorder.onInitAudioDevices(m_path, m_in12, m_fx34);
        recorder.startRecording();
        // 9600 bytes are 50 ms, enough for a previous recording that a failed start could damage.
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(m_path).size() > 44 + 9600, 10000);
        recorder.stopRecording();
        const QByteArray previous = fileBytes(m_path);

        recorder.onInitAudioDevices(path, withInput ? m_in12 : QAudioDevice(), m_fx34);
        // Created after the good recording, so its signals are not counted.
        QSignalSpy errors(&recorder, &AudioRecorder::error);
        QSignalSpy recording(&recorder, &AudioRecorder::isRecordingChanged);
        recorder.startRecording();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), message);
        // Not even a short on and off: the start has to fail before it reports a recording.
        QVERIFY(recording.isEmpty());
        QVERIFY(!recorder.isRecording());
        // With no input the path is that of the previous file, so the missing device must be
        // noticed before the file is opened for writing and emptied.
        QCOMPARE(fileBytes(m_path), previous);
    }
};

// Written out instead of a QTEST macro, because the server has to run before the application
// exists and to outlast it.
int main(int argc, char **argv)
{
    // A state folder of its own keeps this server apart from those of other tests.
    PrivateAudioServer server(TestPaths::sourceFile("stand-ins/audio"),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-recorder");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        // The inner block destroys the test and then the application, with their audio objects,
        // while the server is still running.
        QGuiApplication app(argc, argv);
        TstAudioRecorder test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // Reached whether the tests pass or fail, as qExec() returns their result instead of ending
    // the process.
    server.stop();
    return rc;
}

#include "tst_audiorecorder.moc"
