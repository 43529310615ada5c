// Sound pad playback on a private audio server of the test's own: a pad's file is heard on the
// "Fx 1/2" output (measured on its probe source), the playing state follows, continue and replay
// start where they should, the built-in sounds play, a missing file fails, and losing the output
// stops everything.
#include "audiomanager.h"
#include "padaudio.h"
#include "soundpadmodel.h"
#include "testpaths.h"

#include "childprocess.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>

#include <cstdio>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using SoundPad::Preset;

namespace {

const QString kStandIn = TestPaths::sourceFile("stand-ins/audio");

QString stateDir() { return qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse"; }

bool writeTone(const QString &path, double seconds)
{
    return PadAudio::writeWav(path, PadAudio::tone(seconds));
}

// Records the probe until it has delivered the given time of sound (the source may take a while
// to start); the level of its loudest half second.
double loudestOnProbe(const QString &probe, int ms)
{
    QAudioFormat format;
    format.setSampleRate(PadAudio::kRate);
    format.setChannelCount(PadAudio::kChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSource source(PadAudio::inputByDescription(probe), format);
    source.setBufferSize(format.bytesForDuration(20000));
    QIODevice *io = source.start();
    if (!io)
        return -1;
    QByteArray captured;
    QObject::connect(io, &QIODevice::readyRead, [&] { captured += io->readAll(); });
    // a source that delivers less in time shows in the level it gives
    (void)QTest::qWaitFor([&] { return captured.size() >= format.bytesForDuration(qint64(ms) * 1000); }, 4000);
    captured += io->readAll();
    source.stop();
    const qsizetype half = format.bytesForDuration(500000);
    double loudest = 0;
    for (qsizetype at = 0; at + half <= captured.size(); at += half / 2)
        loudest = std::max(loudest, std::pow(10.0, PadAudio::levelDb(captured.constData() + at, half) / 20));
    return loudest;
}

Preset preset(int id, const QString &file, bool isContinue = false, bool isLoop = false)
{
    Preset p;
    p.id = id;
    p.name = QStringLiteral("Tone");
    p.audioFilePath = file;
    p.isContinue = isContinue;
    p.isLoop = isLoop;
    return p;
}

} // namespace

class TstAudioManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void padIsHeardOnFx12AndEnds();
    void builtInSoundsPlay_data();
    void builtInSoundsPlay();
    void continueResumesWhereItPaused();
    void replayStartsAgain();
    void nonLocalAndEmptyAreIgnoredMissingFails();
    void losingTheOutputStopsEverything();

private:
    AudioManager *manager() { return AudioManager::instance(); }
    QTemporaryDir m_files;
    QString m_short;
    QString m_long;
};

void TstAudioManager::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_short = m_files.filePath(QStringLiteral("short.wav"));
    m_long = m_files.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeTone(m_short, 3));
    QVERIFY(writeTone(m_long, 8));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->fxDevice().description().contains(QStringLiteral("Fx 1/2")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!PadAudio::inputByDescription(QStringLiteral("Tap fx12")).isNull(), 10000);
}

void TstAudioManager::cleanup()
{
    manager()->stopAll();
}

void TstAudioManager::padIsHeardOnFx12AndEnds()
{
    QSignalSpy states(manager(), &AudioManager::playbackStateChanged);
    QSignalSpy progress(manager(), &AudioManager::playbackProgressChanged);
    manager()->playPreset(preset(1, m_short));
    // the media back end may take a moment to start (its plug-in registry is new in each test home)
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(QVariantList{1, true}), 10000);
    const double level = loudestOnProbe(QStringLiteral("Tap fx12"), 800);
    // a sine of amplitude 0.5 has an RMS of 0.354
    QVERIFY2(level > 0.25, qPrintable(QString::number(level)));
    QTRY_VERIFY_WITH_TIMEOUT(states.last() == (QVariantList{1, false}), 5000);
    QVERIFY(!manager()->isPresetPlaying(1));
    QCOMPARE(manager()->presetProgress(1), 0.0); // the player is gone at its end
    QVERIFY(!progress.isEmpty());
    QVERIFY(progress.last().at(1).toDouble() > 0.5);
}

void TstAudioManager::builtInSoundsPlay_data()
{
    QTest::addColumn<QString>("file");
    for (const auto &sound : SoundPadModel::builtInSounds())
        QTest::newRow(qPrintable(sound.file)) << sound.file;
}

void TstAudioManager::builtInSoundsPlay()
{
    QFETCH(QString, file);
    const QString path = SoundPadModel::builtInSoundsFolder() + QLatin1Char('/') + file;
    QVERIFY(QFile::exists(path));
    QSignalSpy states(manager(), &AudioManager::playbackStateChanged);
    manager()->playPreset(preset(40, path));
    // a one-second sound; a loaded machine may take far longer to start and end the pipeline
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(QVariantList{40, true}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(states.last() == (QVariantList{40, false}), 20000);
}

void TstAudioManager::continueResumesWhereItPaused()
{
    manager()->playPreset(preset(2, m_long, true));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->presetProgress(2) > 0.15, 5000);
    manager()->pausePreset(2);
    QTest::qWait(100);
    const double paused = manager()->presetProgress(2);
    QVERIFY(!manager()->isPresetPlaying(2));
    QVERIFY(paused > 0.15);

    manager()->playPreset(preset(2, m_long, true));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->isPresetPlaying(2), 5000);
    QTest::qWait(200);
    QVERIFY2(manager()->presetProgress(2) >= paused - 0.02, qPrintable(QString::number(manager()->presetProgress(2))));

    // a request while playing changes nothing
    const double now = manager()->presetProgress(2);
    manager()->playPreset(preset(2, m_long, true));
    QTest::qWait(100);
    QVERIFY(manager()->presetProgress(2) >= now);
}

void TstAudioManager::replayStartsAgain()
{
    manager()->playPreset(preset(3, m_long));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->presetProgress(3) > 0.15, 5000);
    manager()->pausePreset(3);
    const double paused = manager()->presetProgress(3);

    manager()->playPreset(preset(3, m_long));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->isPresetPlaying(3), 5000);
    QTest::qWait(100);
    QVERIFY2(manager()->presetProgress(3) < paused - 0.05, qPrintable(QString::number(manager()->presetProgress(3))));
}

void TstAudioManager::nonLocalAndEmptyAreIgnoredMissingFails()
{
    QSignalSpy states(manager(), &AudioManager::playbackStateChanged);
    QSignalSpy failed(manager(), &AudioManager::playbackFailed);
    Preset device = preset(4, m_short);
    device.isLocal = false;
    manager()->playPreset(device);
    manager()->playPreset(preset(6, QString()));
    manager()->setVolume(30);
    QTest::qWait(300);
    QVERIFY(states.isEmpty());
    QVERIFY(failed.isEmpty());

    const QVariant missing = QVariant::fromValue(AudioManager::Failure::FileMissing);
    manager()->playPreset(preset(5, m_files.filePath(QStringLiteral("missing.wav"))));
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.first(), (QVariantList{5, missing}));
    QCOMPARE(states.last(), (QVariantList{5, false}));

    // removed while its player is paused: it fails as well, and does not play on
    const QString gone = m_files.filePath(QStringLiteral("gone.wav"));
    QVERIFY(QFile::copy(m_long, gone));
    manager()->playPreset(preset(9, gone, true));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->isPresetPlaying(9), 5000);
    QTest::qWait(300);
    manager()->pausePreset(9);
    QTRY_VERIFY(!manager()->isPresetPlaying(9));
    QVERIFY(QFile::remove(gone));
    manager()->playPreset(preset(9, gone, true));
    QTRY_COMPARE(failed.size(), 2);
    QCOMPARE(failed.last(), (QVariantList{9, missing}));
    QCOMPARE(states.last(), (QVariantList{9, false}));
    QTest::qWait(300);
    QVERIFY(!manager()->isPresetPlaying(9));
}

void TstAudioManager::losingTheOutputStopsEverything()
{
    manager()->playPreset(preset(7, m_long, false, true));
    manager()->playPreset(preset(8, m_long, true));
    QTRY_VERIFY_WITH_TIMEOUT(manager()->isPresetPlaying(7) && manager()->isPresetPlaying(8), 5000);
    QSignalSpy states(manager(), &AudioManager::playbackStateChanged);
    QSignalSpy progress(manager(), &AudioManager::playbackProgressChanged);

    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    QVERIFY(pactl.waitForFinished(5000));
    QString module;
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
        if (line.contains(QStringLiteral("sink_name=velmorix_fx12 ")))
            module = line.section('\t', 0, 0);
    }
    QVERIFY(!module.isEmpty());
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}), 0);

    QTRY_VERIFY_WITH_TIMEOUT(states.contains(QVariantList{7, false}) && states.contains(QVariantList{8, false}), 8000);
    QVERIFY(progress.contains(QVariantList{7, 0.0}));
    QVERIFY(progress.contains(QVariantList{8, 0.0}));
    QVERIFY(!manager()->isPresetPlaying(7));
    QTRY_VERIFY(manager()->fxDevice().isNull());

    // without the output a request is dropped
    states.clear();
    manager()->playPreset(preset(9, m_short));
    QTest::qWait(1000);
    QVERIFY(states.isEmpty());
}

int main(int argc, char **argv)
{
    // The server must exist before the multimedia back end connects.
    QProcess start;
    start.start(kStandIn + "/start-audio-server.sh", {stateDir()});
    if (!start.waitForFinished(20000) || start.exitCode() != 0) {
        qCritical("could not start the private audio server: %s", start.readAllStandardError().constData());
        return 1;
    }
    qputenv("PULSE_SERVER", start.readAllStandardOutput().trimmed());

    int rc = 0;
    {
        QApplication app(argc, argv);
        TstAudioManager test;
        rc = QTest::qExec(&test, argc, argv);
        // quitting ends the manager's playback and device search before the application goes
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        app.exec();
        AudioManager::instance()->playPreset(preset(10, QStringLiteral("/none.wav")));
        AudioManager::instance()->requestDeviceScan();
    }
    if (rc != 0) {
        // the server's own account of a lost connection (its warnings and errors)
        QFile log(stateDir() + "/pulse.log");
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (line.startsWith("W:") || line.startsWith("E:"))
                    fprintf(stderr, "audio server: %s\n", line.constData());
            }
        }
    }
    QProcess::execute(kStandIn + "/stop-audio-server.sh", {stateDir()});
    return rc;
}

#include "tst_audiomanager.moc"
