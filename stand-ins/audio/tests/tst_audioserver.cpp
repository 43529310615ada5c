// Starts a private audio server of its own, finds the "Fx 1/2" output through QMediaDevices,
// plays a tone into it and measures it on the output's probe source; then stops the server
// and checks that no process of it is left.
#include "childprocess.h"
#include "testpaths.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QDir>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QTest>
#include <QtMath>

#include <cmath>

namespace {

const QString kStandIn = TestPaths::sourceFile("stand-ins/audio");

QString stateDir() { return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse"; }

// Endless sine at a fixed amplitude, 16-bit stereo.
class Tone : public QIODevice
{
public:
    Tone(const QAudioFormat &format, double hz, double amplitude)
        : m_format(format), m_step(2 * M_PI * hz / format.sampleRate()), m_amplitude(amplitude)
    {
        open(QIODevice::ReadOnly);
    }
    // Fills whole frames only and returns their size: with 4 bytes a frame, a request for 10 gives
    // 8. The same value goes to each channel.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const int frameBytes = m_format.bytesPerFrame();
        const qint64 frames = maxSize / frameBytes;
        auto *out = reinterpret_cast<qint16 *>(data);
        for (qint64 f = 0; f < frames; ++f) {
            const auto v = qint16(std::lround(std::sin(m_phase) * m_amplitude * 32767));
            m_phase += m_step;
            for (int c = 0; c < m_format.channelCount(); ++c)
                *out++ = v;
        }
        return frames * frameBytes;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    // A constant amount, so the sink that pulls from this device finds data whenever it looks.
    qint64 bytesAvailable() const override { return 1 << 20; }
    bool isSequential() const override { return true; }

private:
    QAudioFormat m_format;
    double m_step;
    double m_amplitude;
    double m_phase = 0;
};

// One format for the tone, the sink and the recording; Tone and rms both rely on its 16-bit
// samples.
QAudioFormat format()
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(2);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// Takes the samples of both channels together and scales the result so that full scale is 1. No
// samples give 0, which avoids a division by zero.
double rms(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / n) / 32768.0;
}

// Returns the first device whose description contains the text, or a null device when there is
// none.
QAudioDevice findByDescription(const QList<QAudioDevice> &devices, const QString &text)
{
    for (const QAudioDevice &d : devices)
        if (d.description().contains(text))
            return d;
    return {};
}

// Records for the given time and returns the level of the last second.
double recordLevel(const QAudioDevice &device, int ms)
{
    QAudioSource source(device, format());
    // 20000 microseconds, which is 960 frames or 3840 bytes, so the data arrives in small pieces.
    source.setBufferSize(format().bytesForDuration(20000));
    QIODevice *io = source.start();
    if (!io)
        return -1;
    QByteArray captured;
    QObject::connect(io, &QIODevice::readyRead, [&] { captured += io->readAll(); });
    // The wait runs the event loop, which delivers readyRead to the lambda and also keeps a
    // playing sink supplied.
    QTest::qWait(ms);
    captured += io->readAll();
    source.stop();
    // One second is 192000 bytes. Using only the end leaves out the time before a tone has come
    // through: of 2500 ms, the first 1500 do not count.
    const qsizetype lastSecond = format().bytesForDuration(1000000);
    return rms(captured.right(lastSecond));
}

} // namespace

class TstAudioServer : public QObject
{
    Q_OBJECT
private slots:
    // The other test, too, finds its devices by parts of these descriptions.
    void endpointsCarryTheirNames()
    {
        const auto outputs = QMediaDevices::audioOutputs();
        for (const char *name : {"Playback 1/2", "Playback 3/4", "Playback 5/6", "Fx 1/2", "Fx 3/4",
                                 "Fx 5/6", "HP Out 1/2"}) {
            const QAudioDevice d = findByDescription(outputs, name);
            QVERIFY2(!d.isNull(), name);
            QVERIFY(d.description().contains("Kavro Velmorix 2"));
        }
        const auto inputs = QMediaDevices::audioInputs();
        for (const char *name : {"In 1/2", "OTG Input 1/2"})
            QVERIFY2(!findByDescription(inputs, name).isNull(), name);
        // No probe is found by a search for a channel or the maker.
        for (const QAudioDevice &d : inputs) {
            if (d.description().startsWith("Tap ")) {
                QVERIFY(!d.description().contains("Kavro"));
                QVERIFY(!d.description().contains("/"));
            }
        }
    }

    void toneOnFx12ReachesItsProbe()
    {
        const QAudioDevice fx = findByDescription(QMediaDevices::audioOutputs(), "Fx 1/2");
        const QAudioDevice probe = findByDescription(QMediaDevices::audioInputs(), "Tap fx12");
        QVERIFY(!fx.isNull());
        QVERIFY(!probe.isNull());

        // Measured before anything plays, so that the level found later can only come from the
        // tone.
        const double silence = recordLevel(probe, 1500);
        QVERIFY2(silence >= 0 && silence < 0.01, qPrintable(QString::number(silence)));

        // Declared before the sink and so destroyed after it, because the sink reads from it while
        // playing.
        Tone tone(format(), 1000, 0.5);
        QAudioSink sink(fx, format());
        sink.start(&tone);
        // Recording and playback run together here: the sink started above plays during the wait
        // inside recordLevel.
        const double level = recordLevel(probe, 2500);
        sink.stop();
        // A sine of amplitude 0.5 has an RMS of 0.354.
        QVERIFY2(std::abs(level - 0.354) < 0.05, qPrintable(QString::number(level)));

        // The tone reaches no other output.
        const QAudioDevice other = findByDescription(QMediaDevices::audioInputs(), "Tap fx34");
        // Plays into the same output as before, while the recording listens at the probe of a
        // different one.
        sink.start(&tone);
        const double elsewhere = recordLevel(other, 1500);
        sink.stop();
        QVERIFY2(elsewhere < 0.01, qPrintable(QString::number(elsewhere)));
    }
};

int main(int argc, char **argv)
{
    // The server must exist before the multimedia back end connects.
    QProcess start;
    start.start(kStandIn + "/start-audio-server.sh", {stateDir()});
    // Blocks without an event loop, since no application object exists yet.
    if (!start.waitForFinished(20000) || start.exitCode() != 0) {
        qCritical("could not start the private audio server: %s", start.readAllStandardError().constData());
        return 1;
    }
    const QByteArray server = start.readAllStandardOutput().trimmed();
    // Set before the application object is created, so that the multimedia back end finds the
    // private server and not the user's.
    qputenv("PULSE_SERVER", server);

    QFile pidFile(stateDir() + "/pulse.pid");
    pidFile.open(QIODevice::ReadOnly);
    // Read while the server runs, for the check after the stop. A missing or empty file gives 0,
    // which that check treats as a failure.
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();

    int rc = 0;
    {
        // The inner block destroys the application, and its use of the audio server with it,
        // before the stop script runs.
        QGuiApplication app(argc, argv);
        TstAudioServer test;
        rc = QTest::qExec(&test, argc, argv);
    }

    QProcess::execute(kStandIn + "/stop-audio-server.sh", {stateDir()});
    // A surviving process fails the program even when the tests passed; otherwise their own result
    // is returned.
    if (pid <= 0 || processGroupIsAlive(pid)) {
        qCritical("the audio server (pid %lld) outlived its stop", pid);
        return 1;
    }
    qInfo("stopping the audio server left no process behind");
    return rc;
}

#include "tst_audioserver.moc"
